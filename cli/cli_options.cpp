/*
 * Turns the argument list into CliOptions or a single error message, and puts the help texts
 * together. The rules for options and subcommands come from the tables behind command_table.h,
 * which this code walks. ParseCommandLine applies each option as it meets it and notes its name in
 * the given list; CheckFit later uses that list to judge what goes together, so an option missing
 * from it escapes those checks. A request for help or the version returns before CheckFit runs.
 */
#include "cli_options.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "command_table.h"
#include "i18n/tr.h"

namespace brantel::cli {

namespace {

// N_ only marks the text for translation, since the constant is fixed before a language is chosen.
// Tr looks it up when the help is printed.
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
             "  plan MODEL [KEY=VALUE ...] --lat DEG --lamp-watts W|--led-volts V\n"
             "                           夜间计划：页面在一年各月的夜里让灯做什么、耗电多少、电池够几夜\n"
             "\n"
             "MODEL 为型号树中的名称（如 \"KT-4810\"、\"铅酸胶体系列\"）或页面类名"
             "（如 UserDlg_LD_ShengYa）。\n"
             "'brantel-cli <子命令> --help' 显示该子命令的帮助。\n")) +
         Tr(kCommonOptions);
}

}  // namespace

bool IsKnownCommand(const std::string& command) { return FindCommand(command) != nullptr; }

// An empty or unknown name gives the general help, so callers need not check it. A subcommand's
// help() must return text ready to print, as only the shared part goes through Tr here.
std::string HelpText(const std::string& command) {
  const CommandSpec* spec = FindCommand(command);
  if (spec == nullptr) return General();
  return spec->help() + Tr(kCommonOptions);
}

namespace {

// Pairs of options that do not go together, in the order they are reported.
struct Conflict {
  std::string_view first;
  std::string_view second;
  // Kept untranslated in the table; CheckFit calls Tr when it reports the conflict.
  const char* message;
};
constexpr std::array kConflicts = {
    Conflict{"--profile", "--model", N_("--profile 与 --model 不能同用（型号取自参数方案）")},
    Conflict{"--verify", "--dry-run", N_("--verify 不能与 --dry-run 同用")},
};

// Looks at whether the user typed the option, not at its current value, so a default never counts
// as given.
bool Given(const CliOptions& o, std::string_view name) {
  return std::find(o.given.begin(), o.given.end(), name) != o.given.end();
}

// Which options go with the subcommand, then its format and its arguments.
Status CheckFit(CliOptions& o, const CommandSpec& command) {
  // Reports the first option that was given but that the subcommand does not take. It runs once
  // before and once after the conflict pairs, and after_pairs picks the run for each option, so
  // the table controls which of several errors is shown. Options without a misused message are
  // skipped.
  const auto misused = [&](bool after_pairs) -> Status {
    for (const OptionSpec& option : Options()) {
      if (option.misused == nullptr || option.after_pairs != after_pairs) continue;
      if (Given(o, option.name) && !CommandTakes(command, option)) {
        return Status::Fail(Tr(option.misused));
      }
    }
    return Status::Ok();
  };
  if (Status problem = misused(false); !problem) return problem;
  for (const Conflict& conflict : kConflicts) {
    // The position on the command line does not matter: --profile before or after --model gives
    // the same message.
    if (Given(o, conflict.first) && Given(o, conflict.second)) {
      return Status::Fail(Tr(conflict.message));
    }
  }
  if (Status problem = misused(true); !problem) return problem;
  // A subcommand whose arguments decide its default format checks them first.
  if (command.args_before_format) {
    if (Status problem = command.check_args(o); !problem) return problem;
  }
  // A subcommand without formats refuses --format, and its format string stays empty.
  if (command.formats.empty()) {
    if (!o.format.empty()) {
      return Status::Fail(Tr("--format 只用于 scan、read、report、detect、log、monitor 和 plan"));
    }
  } else if (o.format.empty()) {
    // The first format in the table is the default, so the order of that list matters.
    o.format = command.formats.front();
  } else if (std::find(command.formats.begin(), command.formats.end(), o.format) ==
             command.formats.end()) {
    std::string names;
    for (std::string_view f : command.formats) {
      // The separator goes before each name but the first: text, json and kv become "text、json、kv"
      // ahead of translation.
      names += (names.empty() ? "" : Tr("、")) + std::string(f);
    }
    return Status::Fail(Format(Tr("%s 的 --format 须为 %s"), {o.command, names}));
  }
  // Arguments that were checked ahead of the format are not checked a second time.
  return command.args_before_format ? Status::Ok() : command.check_args(o);
}

}  // namespace

// Goes through the arguments once and stops at the first error. Options may stand before or after
// the subcommand; the first plain word names the subcommand and later ones become its arguments.
Result<CliOptions> ParseCommandLine(const std::vector<std::string>& argv) {
  CliOptions o;
  bool options_ended = false;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    // The first "--" is dropped and everything after it is a plain word, so an argument may begin
    // with a dash. A second "--" is itself such a word.
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" is too short to be an option and passes as a plain word, while "-5" is looked up
    // as an option unless "--" came before it.
    if (!options_ended && arg.size() > 1 && arg[0] == '-') {
      std::string name = arg;
      std::optional<std::string> value;
      // Only names with two dashes are split, and at the first "=": "--label=a=b" gives the name
      // --label and the value "a=b".
      if (const std::size_t eq = arg.find('=');
          arg.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = arg.substr(0, eq);
        value = arg.substr(eq + 1);
      }
      const OptionSpec* option = FindOption(name);
      const bool flag = option == nullptr || option->kind == OptionSpec::Kind::kFlag;
      if (flag && value) return Status::Fail(Format(Tr("选项 %s 不带值"), {name}));
      if (option == nullptr) return Status::Fail(Format(Tr("未知选项: %s"), {arg}));
      if (option->kind == OptionSpec::Kind::kValue && !value) {
        if (i + 1 >= argv.size()) return Status::Fail(Format(Tr("选项 %s 缺少值"), {name}));
        // The next word is taken as the value even if it begins with a dash, and advancing i keeps
        // the loop from reading it again.
        value = argv[++i];
      }
      // Only "--trace=FILE" names a file: a following word stays an argument.
      if (option->kind == OptionSpec::Kind::kFileValue && value && value->empty()) {
        return Status::Fail(Tr("--trace=FILE 需要一个文件名"));
      }
      // A flag, or --trace without a file, hands an empty string to apply.
      if (Status applied = option->apply(o, value.value_or("")); !applied) return applied;
      // An empty value counts as not given (--labels= leaves batch's list unset).
      if (option->kind == OptionSpec::Kind::kFlag || !value.value_or("").empty()) {
        o.given.emplace_back(option->name);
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
      // From here on the command is either empty or known, which lets the lookup at the end be
      // used without a null test.
      if (!IsKnownCommand(arg)) return Status::Fail(Format(Tr("未知子命令: %s"), {arg}));
      o.command = arg;
      continue;
    }
    o.args.push_back(arg);
  }
  // Must come before the test for a missing subcommand, or "--help" alone would fail. The format
  // default is not filled in on this path.
  if (o.help || o.version) return o;
  if (o.command.empty()) return Status::Fail(Tr("缺少子命令"));
  // CheckFit also changes o: it fills in the default format, so it must run before o is returned.
  if (Status fits = CheckFit(o, *FindCommand(o.command)); !fits) return fits;
  return o;
}

}  // namespace brantel::cli
