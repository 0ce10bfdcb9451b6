// brantel-cli show MODEL: the values a page shows.
#include <ostream>

#include "cli_support.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "pages/assignments.h"

namespace brantel::cli {

// Loads the model's page and prints the value of each control except labels as id=value, without
// opening a command session.
std::string ShowHelp() {
  return Tr("用法: brantel-cli show MODEL\n"
           "页面载入其数据文件后显示的值，每个控件一行 编号=值：编辑框为其文字，复选框为 1 或 0，\n"
           "下拉框为所选选项的序号（未选为空）。\n");
}

int ShowCommand(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  for (const ControlDef& c : page->def().controls) {
    if (c.kind == ControlKind::kLabel) continue;
    io.out << c.id << '=' << ShownValue(c, page->control(c.id)) << '\n';
  }
  // The values are printed even after a load error, so a script must look at the exit code to tell
  // whether the data files were read.
  return app->load_errors().empty() ? kExitOk : kExitFileError;
}

}  // namespace brantel::cli
