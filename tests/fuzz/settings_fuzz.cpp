// Any settings text gives a six-digit start code, and every warning names the
// file and a line that exists, at most once per line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "app/settings.h"
#include "link/factory_code.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const brantel::Settings settings = brantel::ParseSettings(text, "fuzz.ini");
  if (!brantel::PackFactoryCode(settings.start_code)) std::abort();
  std::size_t lines = 1;
  for (char ch : text) lines += ch == '\n';
  std::set<long> reported;
  for (const std::string& warning : settings.warnings) {
    if (warning.rfind("fuzz.ini:", 0) != 0) std::abort();
    const long line = std::strtol(warning.c_str() + 9, nullptr, 10);
    if (line < 1 || static_cast<std::size_t>(line) > lines) std::abort();
    if (!reported.insert(line).second) std::abort();
  }
  for (const std::string& port : settings.ports) {
    if (port.empty()) std::abort();
  }
  return 0;
}
