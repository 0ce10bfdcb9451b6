// brantel-cli fields MODEL: the controls of a model's page.
#include <ostream>

#include "cli_support.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "pages/assignments.h"
#include "pages/numeric_input.h"

namespace brantel::cli {

namespace {

// An edit control is named after its number format, or plain "edit" when it takes neither decimals
// nor whole numbers. The switch has no default, so a compiler can warn about a new kind that is
// not handled; the empty string covers values outside the enum.
const char* KindName(const ControlDef& c) {
  switch (c.kind) {
    case ControlKind::kEdit:
      return c.input == InputKind::kDecimal ? "decimal"
             : c.input == InputKind::kWhole ? "whole"
                                            : "edit";
    case ControlKind::kModeCombo:
      return "list";
    case ControlKind::kEditableCombo:
      return "combo";
    case ControlKind::kCheck:
      return "check";
    case ControlKind::kLabel:
      return "label";
  }
  return "";
}

}  // namespace

std::string FieldsHelp() {
  return Tr("用法: brantel-cli fields MODEL\n"
           "页面的每个控件一行，以制表符分隔：编号、名称、种类（decimal、whole、edit、list、\n"
           "combo、check、label）、范围或选项、单位、当前值、状态（enabled/disabled、hidden、\n"
           "read-only）、页面上的文字。\n");
}

// Needs args[0], so the argument check must have run before. A row has eight columns, and scripts
// depend on their order.
int FieldsCommand(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  PageState* page = PageForModel(*app, options.args[0], io);
  if (page == nullptr) return kExitBadInput;
  for (const ControlDef& c : page->def().controls) {
    const ControlState& s = page->control(c.id);
    // The dash stays for labels and for edits without a number format, which have no range.
    std::string range = "-";
    if (c.kind == ControlKind::kEdit && c.input != InputKind::kNone) {
      // Limits use the precision of the input: 10 to 14.4 reads "10.00-14.40" for a decimal field,
      // 0 to 100 reads "0-100" for a whole one.
      const int decimals = c.input == InputKind::kDecimal ? 2 : 0;
      range = FormatFixed(c.min, decimals) + "-" + FormatFixed(c.max, decimals);
    } else if (IsCombo(c.kind)) {
      range.clear();
      for (std::size_t i = 0; i < c.items.size(); ++i) {
        // The options are numbered from 0 in list order, giving for instance "0=Off,1=On".
        range += (i ? "," : "") + std::to_string(i) + "=" + Tr(c.items[i]);
      }
    } else if (c.kind == ControlKind::kCheck) {
      range = "0,1";
    }
    std::string value = c.kind == ControlKind::kLabel ? Tr(s.text) : ShownValue(c, s);
    // A negative selection means that no item is chosen, so no item text is added.
    if (IsCombo(c.kind) && s.selected >= 0) value += " " + Tr(s.text);
    // The first word is there for every control and the others are appended, as in
    // "disabled,hidden,read-only".
    std::string state = s.enabled ? "enabled" : "disabled";
    if (!s.visible) state += ",hidden";
    if (c.read_only) state += ",read-only";
    std::string text = Tr(c.label) + Tr(c.text);
    if (!c.hint.empty()) text += (text.empty() ? "" : " ") + Tr(c.hint);
    io.out << c.id << '\t' << c.name << '\t' << KindName(c) << '\t' << range << '\t'
           << (c.unit.empty() ? "-" : c.unit) << '\t' << value << '\t' << state << '\t' << text
           << '\n';
  }
  // The rows are printed even when loading reported errors; the exit code is then what tells the
  // caller.
  return app->load_errors().empty() ? kExitOk : kExitFileError;
}

}  // namespace brantel::cli
