// brantel-cli profile save MODEL FILE / profile show FILE.
#include <ostream>

#include "commissioning/profile.h"
#include "cli_support.h"
#include "platform/text.h"

namespace brantel::cli {

namespace {

int SaveProfileCommand(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[1], io);
  if (page == nullptr) return kExitBadInput;
  // A page that could not read its data file shows defaults, not the values
  // last written; saving those as the project's settings would mislead.
  if (!app->load_errors().empty()) {
    io.err << Tr("数据文件读取失败，未保存参数方案") << "\n";
    return kExitFileError;
  }
  const std::string& file = options.args[2];
  const Status saved = SaveProfile(*page, app->current_model, PathFromUtf8(file));
  if (!saved) {
    io.err << saved.message << "\n";
    return kExitFileError;
  }
  io.err << Format(Tr("已保存参数方案: %s"), {file}) << "\n";
  return kExitOk;
}

int ShowProfileCommand(const CliOptions& options, Streams& io) {
  const std::string& file = options.args[1];
  Profile profile;
  const Status loaded = LoadProfileFile(PathFromUtf8(file), &profile);
  if (!loaded) {
    io.err << loaded.message << "\n";
    return kExitBadInput;
  }
  // Every value is checked against the page, as a write would.
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, profile.model, io);
  if (page == nullptr) return kExitBadInput;
  const Status applied = ApplyProfile(*page, profile, file);
  if (!applied) {
    io.err << applied.message << "\n";
    return kExitBadInput;
  }
  io.out << "page=" << profile.page_class << "\n"
         << "model=" << profile.model << "\n"
         << "type_code=" << static_cast<int>(profile.type_code) << "\n";
  for (const auto& [key, value] : profile.settings) io.out << key << '=' << value << '\n';
  return kExitOk;
}

}  // namespace

int RunProfile(const CliOptions& options, Streams& io) {
  if (options.args[0] == "save") return SaveProfileCommand(options, io);
  return ShowProfileCommand(options, io);
}

}  // namespace brantel::cli
