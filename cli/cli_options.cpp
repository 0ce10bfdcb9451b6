#include "cli_options.h"

#include <array>
#include <string_view>

#include "i18n/tr.h"

namespace brantel::cli {

namespace {

constexpr std::array<std::string_view, 7> kCommands = {"models", "fields", "show", "write",
                                                       "read",   "report", "scan"};

constexpr const char* kCommonOptions = N_(
    "\n通用选项:\n"
    "  --port DEV               扫描列表中的串口设备（可重复；按给出顺序编号为 COM1、COM2…）\n"
    "  --data-dir DIR           参数数据目录（默认 $XDG_DATA_HOME/brantel）\n"
    "  --factory-code DDDDDD    当前厂方编码（默认取设置文件中的 start_code，否则 582906）\n"
    "  --new-factory-code DDDDDD  要求控制器改用的新厂方编码（默认不改）\n"
    "  --verbose                在标准错误上显示正在尝试的串口\n"
    "  --lang zh|en             界面语言（默认按 LC_ALL、LC_MESSAGES、LANG 选择）\n"
    "  --help                   显示帮助\n"
    "\n退出码: 0 成功, 1 用法错误, 2 输入错误或检查未通过, 3 未连接上设备,\n"
    "        4 控制器拒绝, 5 本地文件错误, 6 控制器型号代码无法识别（应答没有报告）\n");

std::string General() {
  return std::string(Tr(
             "用法: brantel-cli <子命令> [参数] [选项]\n"
             "\n"
             "子命令:\n"
             "  models                   列出型号树：层级、名称、页面类、型号代码、数据族、标题\n"
             "  fields MODEL             列出型号页面的控件：编号、名称、种类、范围、单位、当前值\n"
             "  show MODEL               以 编号=值 列出页面载入数据文件后显示的值\n"
             "  write MODEL [KEY=VALUE ...] [--dry-run]\n"
             "                           设置控件、检查、保存并写入控制器\n"
             "  read                     读取控制器参数并打印报告\n"
             "  report [HEX]             解码截获的应答帧（十六进制字节，来自参数或标准输入）\n"
             "  scan                     列出扫描列表以及哪个串口有控制器应答\n"
             "\n"
             "MODEL 为型号树中的名称（如 \"KT-4810\"、\"铅酸胶体系列\"）或页面类名"
             "（如 UserDlg_LD_ShengYa）。\n"
             "'brantel-cli <子命令> --help' 显示该子命令的帮助。\n")) +
         Tr(kCommonOptions);
}

bool TakesValue(std::string_view option) {
  return option == "--port" || option == "--data-dir" || option == "--factory-code" ||
         option == "--new-factory-code" || option == "--lang";
}

}  // namespace

bool IsKnownCommand(const std::string& command) {
  for (std::string_view known : kCommands) {
    if (known == command) return true;
  }
  return false;
}

std::string HelpText(const std::string& command) {
  std::string text;
  if (command == "models") {
    text =
        Tr("用法: brantel-cli models\n"
        "每个型号树条目一行，以制表符分隔：层级（0 系列，1 型号，2 升压型号）、名称、页面类、\n"
        "型号代码、数据族（lead-acid、lithium、mppt）、页面标题。\n");
  } else if (command == "fields") {
    text =
        Tr("用法: brantel-cli fields MODEL\n"
        "页面的每个控件一行，以制表符分隔：编号、名称、种类（decimal、whole、edit、list、\n"
        "combo、check、label）、范围或选项、单位、当前值、状态（enabled/disabled、hidden、\n"
        "read-only）、页面上的文字。\n");
  } else if (command == "show") {
    text =
        Tr("用法: brantel-cli show MODEL\n"
        "页面载入其数据文件后显示的值，每个控件一行 编号=值：编辑框为其文字，复选框为 1 或 0，\n"
        "下拉框为所选选项的序号（未选为空）。\n");
  } else if (command == "write") {
    text =
        Tr("用法: brantel-cli write MODEL [KEY=VALUE ...] [--dry-run]\n"
        "像窗口一样载入页面，设置给出的值，检查并保存，再写入控制器，打印控制器的应答。\n"
        "KEY 为控件编号（1011）或名称（lamp_on_voltage）。VALUE：编辑框为输入的文字；\n"
        "复选框为 1 或 0；下拉框为选项序号或选项文字。复选框按给出顺序先设置（与点击效果相同，\n"
        "仅在状态改变时），其余的值随后设置。编辑框不接受的字符或超出范围的值会被拒绝，\n"
        "不保存也不发送。\n"
        "  --dry-run   只检查，把 80 字节的写入帧以十六进制打印在一行上；不保存也不发送\n");
  } else if (command == "read") {
    text =
        Tr("用法: brantel-cli read\n"
        "读取控制器的参数和测量值，把报告打印在标准输出上。\n");
  } else if (command == "report") {
    text =
        Tr("用法: brantel-cli report [HEX ...]\n"
        "解码一个截获的读取应答帧。十六进制字节来自参数，没有参数时来自标准输入；\n"
        "可用任意空白分隔。帧头、长度或校验和不对的帧被拒绝。\n");
  } else if (command == "scan") {
    text =
        Tr("用法: brantel-cli scan\n"
        "列出扫描列表（COM 编号和设备），并用读取请求找出有控制器应答的串口。\n");
  } else {
    return General();
  }
  return text + Tr(kCommonOptions);
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& argv) {
  ParseOutcome out;
  CliOptions& o = out.options;
  bool options_ended = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    std::string arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> value;
      if (const std::size_t eq = arg.find('=');
          arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      if (TakesValue(name)) {
        if (!value) {
          if (i + 1 >= argv.size()) {
            out.error = Format(Tr("选项 %s 缺少值"), {name});
            return out;
          }
          value = argv[++i];
        }
        if (name == "--port") {
          if (value->empty()) {
            out.error = Tr("--port 需要一个设备路径");
            return out;
          }
          o.ports.push_back(*value);
        } else if (name == "--data-dir") {
          if (value->empty()) {
            out.error = Tr("--data-dir 需要一个目录");
            return out;
          }
          o.data_dir = *value;
        } else if (name == "--factory-code") {
          o.factory_code = *value;
        } else if (name == "--lang") {
          o.language = ParseLanguage(*value);
          if (!o.language) {
            out.error = Format(Tr("--lang 须为 zh 或 en，而不是 \"%s\""), {*value});
            return out;
          }
        } else {
          o.new_factory_code = *value;
        }
        continue;
      }
      if (value) {
        out.error = Format(Tr("选项 %s 不带值"), {name});
        return out;
      }
      if (name == "--help" || name == "-h") {
        o.help = true;
      } else if (name == "--dry-run") {
        o.dry_run = true;
      } else if (name == "--verbose" || name == "-v") {
        o.verbose = true;
      } else {
        out.error = Format(Tr("未知选项: %s"), {arg});
        return out;
      }
      continue;
    }
    if (o.command.empty()) {
      if (arg == "help") {
        o.help = true;
        // "help write" asks for the help of write.
        if (i + 1 < argv.size() && IsKnownCommand(argv[i + 1])) o.command = argv[++i];
        continue;
      }
      if (!IsKnownCommand(arg)) {
        out.error = Format(Tr("未知子命令: %s"), {arg});
        return out;
      }
      o.command = arg;
      continue;
    }
    o.args.push_back(arg);
  }
  if (o.help) return out;
  if (o.command.empty()) {
    out.error = Tr("缺少子命令");
    return out;
  }
  if (o.dry_run && o.command != "write") {
    out.error = Tr("--dry-run 只用于 write");
    return out;
  }

  const std::size_t n = o.args.size();
  if ((o.command == "models" || o.command == "read" || o.command == "scan") && n != 0) {
    out.error = Format(Tr("%s 不带参数"), {o.command});
  } else if ((o.command == "fields" || o.command == "show") && n != 1) {
    out.error = Format(Tr("%s 需要一个型号 (MODEL)"), {o.command});
  } else if (o.command == "write") {
    if (n == 0) {
      out.error = Format(Tr("%s 需要一个型号 (MODEL)"), {"write"});
    } else {
      for (std::size_t k = 1; k < n; ++k) {
        const std::size_t eq = o.args[k].find('=');
        if (eq == std::string::npos || eq == 0) {
          out.error = Format(Tr("参数须为 KEY=VALUE 形式: %s"), {o.args[k]});
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace brantel::cli
