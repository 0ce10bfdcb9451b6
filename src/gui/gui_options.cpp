#include "gui/gui_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdlib>

#include "app/version.h"
#include "link/factory_code.h"

namespace brantel {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

struct OptionText {
  const char* names;  // comma-separated, without dashes
  const char* value;  // the value's name; nullptr for a switch
  const char* help;
  bool hidden = false;
};

// The program's own options, in the order the help lists them.
constexpr OptionText kOwnOptions[] = {
    {"port", "DEV", "a serial device to scan (repeatable; port n is the n-th)"},
    {"data-dir", "DIR", "where the pages keep their last values"},
    {"factory-code", "CODE", "the six-digit factory code presented to the controller"},
    {"demo", nullptr, "talk to a built-in simulated controller"},
    {"demo-type", "N", "the simulated controller's type code, 1 to 10 (default 1)"},
    {"screenshot", "FILE", "grab the window into a PNG file and exit", true},
    {"version", nullptr, "show the version and exit"},
    {"h,help", nullptr, "show this help and exit"},
};

// The toolkit's options that QApplication applies itself.
constexpr OptionText kToolkitOptions[] = {
    {"platform", "NAME", "the windowing system plug-in (xcb, wayland, offscreen)"},
    {"platformtheme", "NAME", "the platform theme plug-in"},
    {"platformpluginpath", "DIR", "where to look for platform plug-ins"},
    {"plugin", "NAME", "an extra input plug-in to load"},
    {"style", "NAME", "the widget style (Fusion, Windows)"},
    {"stylesheet", "FILE", "a style sheet for the whole window"},
    {"display", "DISPLAY", "the X11 display to use"},
    {"geometry", "GEOMETRY", "the X11 window geometry"},
    {"qwindowgeometry", "GEOMETRY", "the window geometry"},
    {"qwindowtitle", "TITLE", "the window's title"},
    {"qwindowicon", "FILE", "the window's icon"},
    {"session", "ID", "restore an earlier session"},
    {"reverse", nullptr, "lay out right to left"},
    {"widgetcount", nullptr, "print how many widgets were made, at exit"},
    {"nograb", nullptr, "never grab the mouse or keyboard"},
    {"dograb", nullptr, "grab even when running under a debugger"},
    {"sync", nullptr, "run X11 requests synchronously (debugging)"},
};

QCommandLineOption MakeOption(const OptionText& text) {
  QCommandLineOption option(QString::fromLatin1(text.names).split(','),
                            QString::fromUtf8(text.help));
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
      names += (name.size() == 1 ? "-" : dashes) + name.toStdString();
    }
    if (text->value != nullptr) names += std::string(" ") + text->value;
    std::string line = "  " + names;
    line.resize(std::max<std::size_t>(line.size() + 2, 28), ' ');
    out += line + text->help + "\n";
  }
}

}  // namespace

std::string GuiUsage() {
  std::string text =
      "usage: brantel [options]\n"
      "Configures solar street-light charge controllers over a serial line.\n"
      "\n"
      "Options:\n";
  AppendHelpLines(text, std::begin(kOwnOptions), std::end(kOwnOptions), "--");
  text += "\nToolkit options (applied by Qt):\n";
  AppendHelpLines(text, std::begin(kToolkitOptions), std::end(kToolkitOptions), "-");
  text +=
      "\nExit status: 0 when the window was closed normally, 1 when the built-in\n"
      "simulated controller could not start, 2 for a bad option or no display.\n";
  return text;
}

std::string GuiVersion() { return std::string("brantel ") + kVersion + "\n"; }

std::string ParseGuiOptions(const std::vector<std::string>& args, GuiOptions* options) {
  QCommandLineParser parser;
  // "-platform xcb" is one option with a value, as the toolkit spells it.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  for (const OptionText& text : kOwnOptions) parser.addOption(MakeOption(text));
  for (const OptionText& text : kToolkitOptions) parser.addOption(MakeOption(text));

  QStringList list{QStringLiteral("brantel")};
  for (const std::string& arg : args) list << QString::fromLocal8Bit(arg.c_str());
  if (!parser.parse(list)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      const QString name = unknown.first();
      return "unknown argument \"" + std::string(name.size() == 1 ? "-" : "--") +
             name.toStdString() + "\"";
    }
    return parser.errorText().toStdString();
  }
  if (!parser.positionalArguments().isEmpty()) {
    return "unknown argument \"" + parser.positionalArguments().first().toStdString() + "\"";
  }

  options->help = parser.isSet("help");
  options->version = parser.isSet("version");
  options->demo = parser.isSet("demo");
  for (const QString& port : parser.values("port")) {
    if (port.isEmpty()) return "--port needs a device path";
    options->app.ports.push_back(port.toLocal8Bit().toStdString());
  }
  if (parser.isSet("data-dir")) {
    const QString dir = parser.values("data-dir").constLast();
    if (dir.isEmpty()) return "--data-dir needs a directory";
    options->app.data_root = dir.toLocal8Bit().toStdString();
  }
  if (parser.isSet("factory-code")) {
    const std::string code = parser.values("factory-code").constLast().toStdString();
    if (!PackFactoryCode(code)) {
      return "--factory-code must be six decimal digits, not \"" + code + "\"";
    }
    options->app.factory_code = code;
  }
  if (parser.isSet("demo-type")) {
    const std::string value = parser.values("demo-type").constLast().toStdString();
    char* end = nullptr;
    const long type = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || type < 1 || type > 10) {
      return "--demo-type must be a type code from 1 to 10, not \"" + value + "\"";
    }
    options->demo_type = static_cast<int>(type);
  }
  if (parser.isSet("screenshot")) {
    const QString file = parser.values("screenshot").constLast();
    if (file.isEmpty()) return "--screenshot needs a file name";
    options->screenshot = file.toLocal8Bit().toStdString();
  }
  if (parser.isSet("platform")) {
    options->platform = parser.values("platform").constLast().toStdString();
  }
  options->style_given = parser.isSet("style") || !Env("QT_STYLE_OVERRIDE").empty();
  if (options->demo && !options->app.ports.empty()) {
    return "--demo brings its own port; leave out --port";
  }
  return {};
}

}  // namespace brantel
