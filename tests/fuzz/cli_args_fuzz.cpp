// The command-line parser on any argument list (NUL-separated input), and
// `write MODEL KEY=VALUE... --dry-run` on any values: no crash, a parse error
// or a well-formed result, and every refusal explained. Nothing here opens a
// port: the data root is private and only the dry run is executed.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pages/catalogue.h"
#include "cli_commands.h"
#include "cli_options.h"

namespace {

namespace fs = std::filesystem;

fs::path& Root() {
  static fs::path root;
  return root;
}

void RemoveRoot() {
  std::error_code ec;
  fs::remove_all(Root(), ec);
}

std::vector<std::string> Split(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parts(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      parts.emplace_back();
    } else {
      parts.back() += static_cast<char>(data[i]);
    }
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "brantel-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  Root() = pattern;
  // No settings file of the user's; a private, empty one instead.
  setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brantel::cli;
  if (size > 2048) return 0;
  const std::vector<std::string> argv = Split(data, size);

  const brantel::Result<CliOptions> parsed = ParseCommandLine(argv);
  if (parsed ? parsed.message() != "" : parsed.message().empty()) std::abort();
  if (parsed && !parsed->help) {
    if (!IsKnownCommand(parsed->command)) std::abort();
    if (parsed->dry_run && parsed->command != "write") std::abort();
  }

  // The first byte picks a model; the remaining parts are KEY=VALUE values.
  if (size == 0) return 0;
  const auto& entries = brantel::ModelCatalogue::Entries();
  CliOptions options;
  options.command = "write";
  options.args.push_back(entries[data[0] % entries.size()].label);
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i].find('=') != std::string::npos && argv[i][0] != '=') options.args.push_back(argv[i]);
  }
  options.dry_run = true;
  options.data_dir = (Root() / "data").string();
  options.ports = {"/nonexistent/brantel-fuzz-tty"};
  options.factory_code = "582906";
  std::istringstream in;
  std::ostringstream out, err;
  Streams io{in, out, err, false};
  const int code = RunCommand(options, io);
  switch (code) {
    case kExitOk:
      // The frame: 80 bytes as hex pairs on one line.
      if (out.str().size() != 80 * 3) std::abort();
      break;
    case kExitBadInput:
      if (err.str().empty()) std::abort();
      break;
    default:
      std::abort();
  }
  return 0;
}
