#include "cli_options.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <vector>

#include "commands/monitor.h"
#include "i18n/tr.h"

namespace brantel::cli {

namespace {

constexpr std::array<std::string_view, 12> kCommands = {
    "models", "fields", "show", "write", "read", "report", "scan", "profile", "detect", "log",
    "batch", "monitor"};

constexpr const char* kCommonOptions =
    N_("\n通用选项:\n"
       "  --port DEV               扫描列表中的串口设备（可重复；按给出顺序编号为 COM1、COM2…）\n"
       "  --data-dir DIR           参数数据目录（默认 $XDG_DATA_HOME/brantel）\n"
       "  --factory-code DDDDDD    当前厂方编码（默认取设置文件中的 start_code，否则 582906）\n"
       "  --new-factory-code DDDDDD  要求控制器改用的新厂方编码（默认不改）\n"
       "  --verbose                在标准错误上显示正在尝试的串口\n"
       "  --lang zh|en             界面语言（默认按 LC_ALL、LC_MESSAGES、LANG 选择）\n"
       "  --trace[=FILE]           "
       "记录每个收发的帧（毫秒、设备、方向、长度、十六进制）及每次尝试的结果，\n"
       "                           写到标准错误或追加到文件 FILE（不跟随符号链接，权限 0600）\n"
       "  --label TEXT             配置记录中的站点/灯杆标签（write、read、detect）\n"
       "  --note TEXT              配置记录中的备注（write、read、detect、batch）\n"
       "  --log-db URL             同时把配置记录发送到 PostgreSQL（postgresql://…；密码请放在 "
       "~/.pgpass）\n"
       "  --help                   显示帮助\n"
       "  --version                显示版本\n"
       "\n退出码: 0 成功, 1 用法错误, 2 输入错误或检查未通过, 3 未连接上设备,\n"
       "        4 控制器拒绝（或所连控制器的型号与页面不符）, 5 本地文件错误（包括无法打开\n"
       "        通信记录文件）, 6 控制器型号代码无法识别（应答没有报告）, 7 写入后校验发现不一致,\n"
       "        8 配置记录无法写入\n");

std::string General() {
  return std::string(Tr(
             "用法: brantel-cli <子命令> [参数] [选项]\n"
             "\n"
             "子命令:\n"
             "  models                   列出型号树：层级、名称、页面类、型号代码、数据族、标题\n"
             "  fields MODEL             列出型号页面的控件：编号、名称、种类、范围、单位、当前值\n"
             "  show MODEL               以 编号=值 列出页面载入数据文件后显示的值\n"
             "  write MODEL [KEY=VALUE ...] [--dry-run] [--verify]\n"
             "  write --profile FILE [KEY=VALUE ...]\n"
             "  write --model auto [KEY=VALUE ...]\n"
             "                           设置控件、检查、保存并写入控制器\n"
             "  read [--format text|json|kv]  读取控制器参数并打印报告\n"
             "  report [HEX] [--format text|json|kv]\n"
             "                           解码截获的应答帧（十六进制字节，来自参数或标准输入）\n"
             "  scan                     列出扫描列表以及哪个串口有控制器应答\n"
             "  detect [--format text|json]  识别所连控制器：型号代码、产品、电池、对应型号与页面\n"
             "  profile save MODEL FILE  把页面当前的值保存为参数方案\n"
             "  profile show FILE        检查并列出参数方案\n"
             "  profile pull FILE        读取所连控制器，把它的设置保存为参数方案\n"
             "  log [sync]               列出配置记录；sync 把待发送的记录发往中心记录库\n"
             "  batch --profile FILE     批量写入：每个串口一个工位，并行配置控制器\n"
             "  monitor [--interval S] [--count N | --duration S] [--record FILE]\n"
             "                           按间隔读取控制器，实时显示测量值；可记录到文件\n"
             "  monitor export FILE --format csv|jsonl  导出监测记录\n"
             "\n"
             "MODEL 为型号树中的名称（如 \"KT-4810\"、\"铅酸胶体系列\"）或页面类名"
             "（如 UserDlg_LD_ShengYa）。\n"
             "'brantel-cli <子命令> --help' 显示该子命令的帮助。\n")) +
         Tr(kCommonOptions);
}

bool TakesValue(std::string_view option) {
  return option == "--port" || option == "--data-dir" || option == "--factory-code" ||
         option == "--new-factory-code" || option == "--profile" || option == "--model" ||
         option == "--format" || option == "--label" || option == "--note" ||
         option == "--log-db" || option == "--since" || option == "--labels" || option == "--lang" ||
         option == "--interval" || option == "--count" || option == "--duration" ||
         option == "--record";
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
        Tr("用法: brantel-cli write MODEL [KEY=VALUE ...] [--dry-run] [--verify]\n"
           "      brantel-cli write --profile FILE [KEY=VALUE ...] [--dry-run] [--verify]\n"
           "      brantel-cli write --model MODEL|auto [KEY=VALUE ...] [--dry-run] [--verify]\n"
           "像窗口一样载入页面，设置给出的值，检查并保存，再写入控制器，打印控制器的应答。\n"
           "KEY 为控件编号（1011）或名称（lamp_on_voltage）。VALUE：编辑框为输入的文字；\n"
           "复选框为 1 或 0；下拉框为选项序号或选项文字（可编辑的下拉框可为空，即不选）。\n"
           "复选框按给出顺序先设置（与点击效果相同，仅在状态改变时），其余的值随后设置。\n"
           "编辑框不接受的字符或超出范围的值会被拒绝，不保存也不发送。\n"
           "  --profile FILE  从参数方案取型号和值，随后的 KEY=VALUE 覆盖方案中的值；\n"
           "                  先读取所连控制器，型号与方案的页面不符时什么也不发送（退出码 4）\n"
           "  --model MODEL   型号，代替第一个参数；auto 表示先读取所连控制器，用与之相符的型号\n"
           "  --dry-run   只检查，把 80 字节的写入帧以十六进制打印在一行上；不保存也不发送\n"
           "              （--profile 时也不读取控制器；--model auto 仍需读取以识别型号）\n"
           "  --verify    写入成功后读回控制器，逐项比较应答中的每个设置；不一致的设置各占一行\n"
           "              打印在标准错误上（名称、写入值、读回值），退出码 7\n");
  } else if (command == "read") {
    text =
        Tr("用法: brantel-cli read [--format text|json|kv]\n"
           "读取控制器的参数和测量值，把报告打印在标准输出上。没有控制器应答时，\n"
           "在 \"未连接上设备!\" 之后为每个尝试过的串口打印一行：设备、适配器和原因。\n"
           "上次应答的串口记在 $XDG_STATE_HOME/brantel/last_port，下次运行时先尝试。\n"
           "  --format text  报告文字（默认）\n"
           "  --format json  结构化数据：型号代码、产品、按控件名称的设置（页面显示的值和单位）、\n"
           "                 测量值（名称、数值、单位；无温度传感器时温度为 null）；见 README\n"
           "  --format kv    同样的数据，每行一个 key=value\n");
  } else if (command == "report") {
    text =
        Tr("用法: brantel-cli report [HEX ...] [--format text|json|kv]\n"
           "解码一个截获的读取应答帧。十六进制字节来自参数，没有参数时来自标准输入；\n"
           "字节可带 0x 前缀，可用空白、逗号、冒号等任意分隔符分开，也可连写（FF5500…）；\n"
           "FF 55 之前的字节被跳过。没有帧头、帧比长度字段声明的短、或校验和不对的帧被拒绝，\n"
           "并说明原因。\n"
           "--format 同 read。\n");
  } else if (command == "detect") {
    text =
        Tr("用法: brantel-cli detect [--format text|json]\n"
           "读取所连控制器，打印其型号代码（type_code）、产品（product）、电池（battery：\n"
           "lead-acid、lithium 或 unknown）、相符的型号树名称（model）和页面类（page），\n"
           "以及应答的串口（port），每行一个 key=value。\n");
  } else if (command == "profile") {
    text = Tr(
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
  } else if (command == "log") {
    text =
        Tr("用法: brantel-cli log [--since DATE] [--label GLOB] [--format table|csv|json]\n"
           "       brantel-cli log sync [--log-db URL]\n"
           "列出数据目录中 commissioning.sqlite 的配置记录（每次写入、读取、校验、识别各一条）。\n"
           "  --since DATE    只列出此时刻（UTC，YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS）以后的记录\n"
           "  --label GLOB    只列出标签符合通配符的记录（* ? [...]）\n"
           "  --no-simulated  不列出写往模拟控制器的记录\n"
           "  --format F      table（默认，制表符分隔）、csv（带表头，可导入电子表格）或 json\n"
           "sync 把尚未发送的记录按顺序发往中心 PostgreSQL 记录库（--log-db 或设置 log_db），\n"
           "并报告发送了多少条；重复发送不会产生重复记录。\n");
  } else if (command == "batch") {
    text =
        Tr("用法: brantel-cli batch --profile FILE [--port DEV ...] [--verify] [--labels FILE]\n"
           "批量写入：扫描列表中的每个串口一个工位，并行工作。每个工位等到控制器应答，识别型号，\n"
           "写入参数方案，（--verify 时）读回校验，记录，打印一行（时间、串口、标签、型号、结果、\n"
           "用时），再等到该控制器被拔下，然后接待下一台。\n"
           "  --labels FILE   标签（灯杆编号）文件，每行一个，按顺序分配，每个只用一次；\n"
           "                  已用过的标签（记录中的批量写入）跳过，标签用完时工位结束\n"
           "  --reuse-labels  已用过的标签也重新分配\n"
           "  --verify        写入后读回并逐项比较\n"
           "Ctrl+C 结束，并打印汇总（成功、失败、不一致）。\n");
  } else if (command == "monitor") {
    text = MonitorHelpText();
  } else if (command == "scan") {
    text = Tr(
        "用法: brantel-cli scan [--format tsv|json]\n"
        "向扫描列表中的每个串口发送读取请求（不在第一个应答处停止），每个串口一行，以制表符分隔，\n"
        "首行为表头：port（COM 编号）、device（设备路径）、by_id（/dev/serial/by-id "
        "下的固定名称）、\n"
        "usb_id（USB 厂商:产品）、manufacturer、product、serial（sysfs "
        "中的制造商、产品、序列号）、\n"
        "outcome（answer、timeout、permission-denied 等）、type（应答控制器的型号代码）、\n"
        "model（其型号）、reason（未应答的原因）。没有的值为 \"-\"。\n"
        "  --format json   以 JSON 输出同样的内容（没有的值为 null）\n"
        "第一个应答的串口会被记住，下次运行时先尝试。\n");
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
        } else if (name == "--profile") {
          if (value->empty()) {
            out.error = Tr("--profile 需要一个文件");
            return out;
          }
          o.profile = *value;
        } else if (name == "--model") {
          if (value->empty()) {
            out.error = Tr("--model 需要一个型号或 auto");
            return out;
          }
          o.model = *value;
        } else if (name == "--format") {
          // Which forms a subcommand takes is checked once it is known.
          o.format = *value;
        } else if (name == "--label") {
          o.label = *value;
          o.labels.push_back(*value);
        } else if (name == "--interval") {
          o.interval = *value;
        } else if (name == "--count") {
          o.count = *value;
        } else if (name == "--duration") {
          o.duration = *value;
        } else if (name == "--record") {
          o.record = *value;
        } else if (name == "--note") {
          o.note = *value;
        } else if (name == "--log-db") {
          o.log_db = *value;
        } else if (name == "--since") {
          o.since = *value;
        } else if (name == "--labels") {
          o.labels_file = *value;
        } else {
          o.new_factory_code = *value;
        }
        continue;
      }
      if (name == "--trace") {
        // Only "--trace=FILE" names a file: a following word stays an argument.
        if (value && value->empty()) {
          out.error = Tr("--trace=FILE 需要一个文件名");
          return out;
        }
        o.trace = true;
        o.trace_file = value.value_or("");
        continue;
      }
      if (value) {
        out.error = Format(Tr("选项 %s 不带值"), {name});
        return out;
      }
      if (name == "--help" || name == "-h") {
        o.help = true;
      } else if (name == "--version") {
        o.version = true;
      } else if (name == "--dry-run") {
        o.dry_run = true;
      } else if (name == "--verify") {
        o.verify = true;
      } else if (name == "--no-simulated") {
        o.no_simulated = true;
      } else if (name == "--reuse-labels") {
        o.reuse_labels = true;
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
  if (o.help || o.version) return out;
  if (o.command.empty()) {
    out.error = Tr("缺少子命令");
    return out;
  }
  if (o.dry_run && o.command != "write") {
    out.error = Tr("--dry-run 只用于 write");
    return out;
  }
  if (!o.labels_file.empty() && o.command != "batch") {
    out.error = Tr("--labels 只用于 batch");
    return out;
  }
  if (o.reuse_labels && o.command != "batch") {
    out.error = Tr("--reuse-labels 只用于 batch");
    return out;
  }
  if (o.no_simulated && o.command != "log") {
    out.error = Tr("--no-simulated 只用于 log");
    return out;
  }
  if (o.model && o.command != "write") {
    out.error = Tr("--model 只用于 write");
    return out;
  }
  if ((!o.profile.empty() || o.verify) && o.command != "write" && o.command != "batch") {
    out.error = Tr("--profile 和 --verify 只用于 write 和 batch");
    return out;
  }
  if (!o.profile.empty() && o.model) {
    out.error = Tr("--profile 与 --model 不能同用（型号取自参数方案）");
    return out;
  }
  if (o.verify && o.dry_run) {
    out.error = Tr("--verify 不能与 --dry-run 同用");
    return out;
  }
  if (o.command != "monitor" &&
      !(o.interval.empty() && o.count.empty() && o.duration.empty() && o.record.empty())) {
    out.error = Tr("--interval、--count、--duration 和 --record 只用于 monitor");
    return out;
  }
  if (o.command == "monitor") {
    if (const std::string problem = CheckMonitorArguments(o); !problem.empty()) {
      out.error = problem;
      return out;
    }
  }
  // Each command has its own output formats; the first is its default.
  {
    static const std::map<std::string, std::vector<std::string>> kFormats = {
        {"scan", {"tsv", "json"}},          {"read", {"text", "json", "kv"}},
        {"report", {"text", "json", "kv"}}, {"detect", {"text", "json"}},
        {"log", {"table", "csv", "json"}}, {"monitor", {"table", "csv", "jsonl"}}};
    const auto formats = kFormats.find(o.command);
    if (formats == kFormats.end()) {
      if (!o.format.empty()) {
        out.error = Tr("--format 只用于 scan、read、report、detect、log 和 monitor");
        return out;
      }
    } else if (o.format.empty()) {
      o.format = formats->second.front();
    } else if (std::find(formats->second.begin(), formats->second.end(), o.format) ==
               formats->second.end()) {
      std::string names;
      for (const std::string& f : formats->second) names += (names.empty() ? "" : Tr("、")) + f;
      out.error = Format(Tr("%s 的 --format 须为 %s"), {o.command, names});
      return out;
    }
  }

  const std::size_t n = o.args.size();
  if ((o.command == "models" || o.command == "read" || o.command == "scan" ||
       o.command == "detect") &&
      n != 0) {
    out.error = Format(Tr("%s 不带参数"), {o.command});
  } else if ((o.command == "fields" || o.command == "show") && n != 1) {
    out.error = Format(Tr("%s 需要一个型号 (MODEL)"), {o.command});
  } else if (o.command == "profile") {
    const bool save = n == 3 && o.args[0] == "save";
    const bool show = n == 2 && o.args[0] == "show";
    const bool pull = n == 2 && o.args[0] == "pull";
    if (!save && !show && !pull) {
      out.error = Tr("用法: profile save MODEL FILE、profile show FILE 或 profile pull FILE");
    }
  } else if (o.command == "log") {
    if (n > 1 || (n == 1 && o.args[0] != "sync")) {
      out.error = Tr("log 只接受子命令 sync");
    }
  } else if (o.command == "batch") {
    if (n != 0) {
      out.error = Tr("batch 不带参数");
    } else if (o.profile.empty()) {
      out.error = Tr("batch 需要 --profile FILE");
    }
  } else if (o.command == "write") {
    // With --profile or --model every argument is a KEY=VALUE.
    const std::size_t first_value = o.profile.empty() && !o.model ? 1 : 0;
    if (n == 0 && first_value == 1) {
      out.error = Tr("write 需要一个型号 (MODEL)、--model 或 --profile");
    } else {
      for (std::size_t k = first_value; k < n; ++k) {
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
