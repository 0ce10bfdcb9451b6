/*
 * Turns the command line into GuiOptions and builds the help text from the same two option tables,
 * so a table entry is both parsed and, unless hidden, listed. A new option of the program's own
 * also needs a block in ParseGuiOptions to have an effect. Toolkit options are declared so that
 * the parser does not refuse them; only the platform and the style are looked at here. Parsing
 * stops at the first error and leaves the values stored so far in place, so the options are
 * meaningful only after an Ok status.
 */
#include "gui/gui_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdlib>

#include "app/version.h"
#include "i18n/tr.h"
#include "link/factory_code.h"

namespace brantel {
namespace {

// An unset variable and an empty one look the same to the callers.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

struct OptionText {
  const char* names;  // comma-separated, without dashes
  const char* value;  // the value's name; nullptr for a switch
  const char* help;
  // Hidden options are parsed like the others and left out of the help alone. The default lets
  // table entries omit this field.
  bool hidden = false;
};

// The program's own options, in the order the help lists them.
constexpr OptionText kOwnOptions[] = {
    {"port", "DEV", N_("扫描列表中的串口设备（可重复；第 n 个为串口 n）")},
    {"data-dir", "DIR", N_("页面保存最近一次数值的目录")},
    {"factory-code", "CODE", N_("向控制器出示的六位厂方编码")},
    {"demo", nullptr, N_("连接内置的模拟控制器")},
    {"demo-type", "N", N_("模拟控制器的型号代码，1 到 10（默认 1）")},
    {"lang", "zh|en", N_("界面语言（默认取设置 lang，否则按 LC_ALL、LC_MESSAGES、LANG 选择）")},
    {"screenshot", "FILE", N_("把窗口截图存为 PNG 文件后退出"), true},
    {"control-dump", "FILE", N_("把各窗口控件的文字与位置不断写入文件（测试用）"), true},
    {"version", nullptr, N_("显示版本后退出")},
    {"h,help", nullptr, N_("显示本帮助后退出")},
};

// The toolkit's options that QApplication applies itself.
constexpr OptionText kToolkitOptions[] = {
    {"platform", "NAME", N_("窗口系统插件（xcb、wayland、offscreen）")},
    {"platformtheme", "NAME", N_("平台主题插件")},
    {"platformpluginpath", "DIR", N_("查找平台插件的目录")},
    {"plugin", "NAME", N_("另外载入的输入插件")},
    {"style", "NAME", N_("控件风格（Fusion、Windows）")},
    {"stylesheet", "FILE", N_("整个窗口的样式表")},
    {"display", "DISPLAY", N_("使用的 X11 显示")},
    {"geometry", "GEOMETRY", N_("X11 窗口的位置与大小")},
    {"qwindowgeometry", "GEOMETRY", N_("窗口的位置与大小")},
    {"qwindowtitle", "TITLE", N_("窗口标题")},
    {"qwindowicon", "FILE", N_("窗口图标")},
    {"session", "ID", N_("恢复先前的会话")},
    {"reverse", nullptr, N_("从右向左布局")},
    {"widgetcount", nullptr, N_("退出时打印创建了多少个控件")},
    {"nograb", nullptr, N_("从不独占鼠标或键盘")},
    {"dograb", nullptr, N_("在调试器下运行时也独占")},
    {"sync", nullptr, N_("同步执行 X11 请求（调试用）")},
};

QCommandLineOption MakeOption(const OptionText& text) {
  QCommandLineOption option(QString::fromLatin1(text.names).split(','),
                            QString::fromUtf8(text.help));
  // The value name is what makes the parser expect a value; without it the option is a switch.
  if (text.value != nullptr) option.setValueName(QString::fromLatin1(text.value));
  return option;
}

void AppendHelpLines(std::string& out, const OptionText* begin, const OptionText* end,
                     const char* dashes) {
  for (const OptionText* text = begin; text != end; ++text) {
    if (text->hidden) continue;
    std::string names;
    for (const QString& name : QString::fromLatin1(text->names).split(',')) {
      if (!names.empty()) names += ", ";
      // One-letter names take a single dash whatever `dashes` says: "h,help" with "--" gives "-h,
      // --help".
      names += (name.size() == 1 ? "-" : dashes) + name.toStdString();
    }
    if (text->value != nullptr) names += std::string(" ") + text->value;
    std::string line = "  " + names;
    // Help texts line up at column 28, but at least two spaces always follow the names. "  --port
    // DEV" is padded from 12 to 28 characters, while "  -qwindowgeometry GEOMETRY" has 27 and
    // grows to 29.
    line.resize(std::max<std::size_t>(line.size() + 2, 28), ' ');
    out += line + Tr(text->help) + "\n";
  }
}

}  // namespace

std::string GuiUsage() {
  std::string text =
      Tr("用法: brantel [选项]\n"
         "通过串口配置太阳能路灯充放电控制器。\n"
         "\n"
         "选项:\n");
  AppendHelpLines(text, std::begin(kOwnOptions), std::end(kOwnOptions), "--");
  text += Tr("\n工具包选项（由 Qt 处理）:\n");
  AppendHelpLines(text, std::begin(kToolkitOptions), std::end(kToolkitOptions), "-");
  text += Tr("\n退出码: 0 窗口正常关闭, 1 内置模拟控制器无法启动, 2 选项错误或没有显示器\n");
  return text;
}

Language ChooseGuiLanguage(const GuiOptions& options, const Settings& settings) {
  // The command line wins over the saved setting, and the environment decides only when neither
  // names a language.
  if (options.language) return *options.language;
  if (settings.language) return *settings.language;
  return LanguageFromEnvironment();
}

std::string GuiVersion() { return std::string("brantel ") + kVersion + "\n"; }

Status ParseGuiOptions(const std::vector<std::string>& args, GuiOptions* options) {
  QCommandLineParser parser;
  // "-platform xcb" is one option with a value, as the toolkit spells it.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const OptionText& text : kOwnOptions) parser.addOption(MakeOption(text));
  for (const OptionText& text : kToolkitOptions) parser.addOption(MakeOption(text));

  // The parser skips the first entry as the program's name, so `args` must come without it.
  QStringList list{QStringLiteral("brantel")};
  for (const std::string& arg : args) list << QString::fromLocal8Bit(arg.c_str());
  // parse() reports errors to the caller, where process() would print them and end the program
  // itself.
  if (!parser.parse(list)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      const QString name = unknown.first();
      // The parser returns the bare name, so the dashes are put back by length: "x" becomes "-x"
      // and "foo" becomes "--foo", even if it was typed with one dash.
      return Status::Fail("unknown argument \"" + std::string(name.size() == 1 ? "-" : "--") +
                          name.toStdString() + "\"");
    }
    return Status::Fail(parser.errorText().toStdString());
  }
  if (!parser.positionalArguments().isEmpty()) {
    return Status::Fail("unknown argument \"" + parser.positionalArguments().first().toStdString() +
                        "\"");
  }

  // Help and version are only noted here; a bad option beside them still fails the parse.
  options->help = parser.isSet("help");
  options->version = parser.isSet("version");
  options->demo = parser.isSet("demo");
  // The order is kept because the nth port given becomes serial port n. Values are appended, so
  // the list is expected to start empty.
  for (const QString& port : parser.values("port")) {
    if (port.isEmpty()) return Status::Fail("--port needs a device path");
    options->app.ports.push_back(port.toLocal8Bit().toStdString());
  }
  if (parser.isSet("data-dir")) {
    // When an option with a single value is repeated, the last one counts. An empty argument is
    // still a value to the parser, hence the separate test.
    const QString dir = parser.values("data-dir").constLast();
    if (dir.isEmpty()) return Status::Fail("--data-dir needs a directory");
    options->app.data_root = dir.toLocal8Bit().toStdString();
  }
  if (parser.isSet("factory-code")) {
    const std::string code = parser.values("factory-code").constLast().toStdString();
    // Packing serves only as a check here; the code is stored as text.
    if (!PackFactoryCode(code)) {
      return Status::Fail("--factory-code must be six decimal digits, not \"" + code + "\"");
    }
    options->app.factory_code = code;
  }
  if (parser.isSet("demo-type")) {
    const std::string value = parser.values("demo-type").constLast().toStdString();
    char* end = nullptr;
    const long type = std::strtol(value.c_str(), &end, 10);
    // "3x" fails because strtol stops at the x, not at the end of the text. A number too large for
    // a long comes back as the type's limit and fails the range test.
    if (value.empty() || *end != '\0' || type < 1 || type > 10) {
      return Status::Fail("--demo-type must be a type code from 1 to 10, not \"" + value + "\"");
    }
    options->demo_type = static_cast<int>(type);
  }
  if (parser.isSet("lang")) {
    const std::string value = parser.values("lang").constLast().toStdString();
    options->language = ParseLanguage(value);
    if (!options->language) return Status::Fail("--lang must be zh or en, not \"" + value + "\"");
  }
  if (parser.isSet("screenshot")) {
    const QString file = parser.values("screenshot").constLast();
    if (file.isEmpty()) return Status::Fail("--screenshot needs a file name");
    options->screenshot = file.toLocal8Bit().toStdString();
  }
  if (parser.isSet("control-dump")) {
    const QString file = parser.values("control-dump").constLast();
    if (file.isEmpty()) return Status::Fail("--control-dump needs a file name");
    options->control_dump = file;
  }
  if (parser.isSet("platform")) {
    // Stays as it was when not given; on X11 and Wayland systems CheckDisplay takes an empty
    // platform as a cue to read QT_QPA_PLATFORM.
    options->platform = parser.values("platform").constLast().toStdString();
  }
  // Either source counts as a style chosen by the user, but an empty QT_STYLE_OVERRIDE does not.
  options->style_given = parser.isSet("style") || !Env("QT_STYLE_OVERRIDE").empty();
  // Tested after the whole line has been read, so the order of --demo and --port makes no
  // difference.
  if (options->demo && !options->app.ports.empty()) {
    return Status::Fail("--demo brings its own port; leave out --port");
  }
  return Status::Ok();
}

}  // namespace brantel
