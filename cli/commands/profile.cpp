// brantel-cli profile save MODEL FILE / profile show FILE / profile pull FILE.
#include <ostream>

#include "app/copy_read.h"
#include "cli_support.h"
#include "cmd_link.h"
#include "command_session.h"
#include "commissioning/profile.h"
#include "controller/page_from_reply.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "platform/text.h"

namespace brantel::cli {

std::string ProfileHelp() {
  return Tr(
        "用法: brantel-cli profile save MODEL FILE\n"
        "      brantel-cli profile show FILE\n"
        "      brantel-cli profile pull FILE\n"
        "参数方案是一个页面全部设置的 JSON 文本文件（可加 // 注释），按控件名称记录页面显示的值。\n"
        "  save  把型号页面当前的值（数据文件中上次写入的值）保存到 FILE；原子写入，\n"
        "        不跟随也不替换符号链接\n"
        "  show  检查方案（格式版本、页面、型号代码、每个值是否被页面接受）并列出\n"
        "        page、model、type_code 和每个 KEY=VALUE\n"
        "  pull  读取所连控制器（不让它采用新厂方编码），把它的型号和设置保存到 FILE；\n"
        "        应答中没有的设置取页面的值，并在标准错误上列出\n"
        "用 'brantel-cli write --profile FILE' 写入控制器。\n");
}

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

// A profile of what the connected controller holds (copying a working pole).
int PullProfileCommand(const CliOptions& options, Streams& io) {
  CommandSession session(options, io);
  if (!session.ready()) return session.Finish(kExitFileError);
  AppState* const app = &session.app();
  const CopiedPole copied = ReadIntoPage(*app, session.ui(), session.sinks());
  if (copied.result != CommandResult::kSuccess) {
    if (copied.result == CommandResult::kNoDevice) PrintAttempts(*app, io);
    return session.Finish(ExitFor(copied.result));
  }
  // Settings the reply does not carry come from the page; a page whose data
  // file could not be read shows defaults there, not the values last written.
  if (!copied.kept.empty() && !copied.page->load_status().ok) {
    io.err << Tr("数据文件读取失败，未保存参数方案") << "\n";
    return session.Finish(kExitFileError);
  }
  // Say which settings come from the page.
  if (!copied.kept.empty()) {
    std::string names;
    for (const ControlDef* c : copied.kept) names += (names.empty() ? "" : " ") + c->name;
    io.err << Format(Tr("控制器应答中没有这些设置，方案中取页面的值: %s"), {names}) << "\n";
  }
  const std::string& file = options.args[1];
  const Status saved = SaveProfile(*copied.page, app->current_model, PathFromUtf8(file));
  if (!saved) {
    io.err << saved.message << "\n";
    return session.Finish(kExitFileError);
  }
  io.err << Format(Tr("已保存参数方案: %s"), {file}) << "\n";
  return session.Finish(kExitOk);
}

}  // namespace

int ProfileCommand(const CliOptions& options, Streams& io) {
  if (options.args[0] == "save") return SaveProfileCommand(options, io);
  if (options.args[0] == "pull") return PullProfileCommand(options, io);
  return ShowProfileCommand(options, io);
}

}  // namespace brantel::cli
