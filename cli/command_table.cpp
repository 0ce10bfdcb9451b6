/*
 * Holds the table of options and the table of subcommands, with the lookups over them. An option's
 * row stores its value in CliOptions and may refuse it at once; a subcommand's row names the
 * restricted options and formats it takes, the check of its arguments, its help and the function
 * that runs it. CommandTakes joins the two by option name, so the spelling must be the same in
 * both tables. RunCommand dispatches, and checks only the factory codes itself, so the row's
 * argument check has to come earlier.
 */
#include "command_table.h"

#include <algorithm>
#include <array>
#include <ostream>

#include "cli_support.h"
#include "commands/commands.h"
#include "commands/monitor.h"
#include "i18n/tr.h"

namespace brantel::cli {

namespace {

// ---- the arguments of each subcommand -----------------------------------

Status NoArgs(CliOptions& o) {
  if (o.args.empty()) return Status::Ok();
  return Status::Fail(Format(Tr("%s 不带参数"), {o.command}));
}

// Used by report alone: whatever its arguments are, they pass this stage.
Status AnyArgs(CliOptions&) { return Status::Ok(); }

Status OneModel(CliOptions& o) {
  // Only the count is checked; an unknown model name passes here and is refused when its page is
  // looked up.
  if (o.args.size() == 1) return Status::Ok();
  return Status::Fail(Format(Tr("%s 需要一个型号 (MODEL)"), {o.command}));
}

Status ProfileArgs(CliOptions& o) {
  // The size is tested before args[0] is read, so an empty list is refused without indexing it.
  // The exact counts matter later, because the profile commands read args[1] and args[2] without
  // checking: "save M f" is three arguments, "show f" two.
  const std::size_t n = o.args.size();
  const bool save = n == 3 && o.args[0] == "save";
  const bool show = n == 2 && o.args[0] == "show";
  const bool pull = n == 2 && o.args[0] == "pull";
  if (save || show || pull) return Status::Ok();
  return Status::Fail(Tr("用法: profile save MODEL FILE、profile show FILE 或 profile pull FILE"));
}

Status LogArgs(CliOptions& o) {
  const std::size_t n = o.args.size();
  // Plain "log" and "log sync" pass; "log sync x" fails on the count and "log x" on the word. The
  // n == 1 test guards the read of args[0].
  if (n > 1 || (n == 1 && o.args[0] != "sync")) return Status::Fail(Tr("log 只接受子命令 sync"));
  return Status::Ok();
}

Status BatchArgs(CliOptions& o) {
  if (!o.args.empty()) return Status::Fail(Tr("batch 不带参数"));
  // An empty profile string means the option was not given, as its store function refuses an empty
  // file name.
  if (o.profile.empty()) return Status::Fail(Tr("batch 需要 --profile FILE"));
  return Status::Ok();
}

// Every argument from `first` on is a KEY=VALUE.
Status KeyValuesFrom(const CliOptions& o, std::size_t first) {
  // A start at or past the end is fine: the loop does not run and the result is Ok, so a command
  // line with no settings passes.
  for (std::size_t k = first; k < o.args.size(); ++k) {
    const std::size_t eq = o.args[k].find('=');
    // The key must not be empty, but the value may be: "k=" passes, "=5" and "k" fail. Whether the
    // key exists is left to the page.
    if (eq == std::string::npos || eq == 0) {
      return Status::Fail(Format(Tr("参数须为 KEY=VALUE 形式: %s"), {o.args[k]}));
    }
  }
  return Status::Ok();
}

Status WriteArgs(CliOptions& o) {
  // With --profile or --model every argument is a KEY=VALUE.
  const std::size_t first_value = o.profile.empty() && !o.model ? 1 : 0;
  // The first argument is the model only when neither --profile nor --model names one. "write M
  // a=1" is checked from index 1, while "write --profile F a=1" is checked from 0. A model given
  // next to --profile therefore fails as an argument without '='.
  if (o.args.empty() && first_value == 1) {
    return Status::Fail(Tr("write 需要一个型号 (MODEL)、--model 或 --profile"));
  }
  return KeyValuesFrom(o, first_value);
}

Status PlanArgs(CliOptions& o) {
  // With --profile every argument is a KEY=VALUE.
  const std::size_t first_value = o.profile.empty() ? 1 : 0;
  // Unlike write, plan has no --model, so only --profile frees the first argument from being the
  // model.
  if (o.args.empty() && first_value == 1) {
    return Status::Fail(Tr("plan 需要一个型号 (MODEL) 或 --profile"));
  }
  return KeyValuesFrom(o, first_value);
}

// ---- how each option is stored -------------------------------------------

using Kind = OptionSpec::Kind;

// A plan input's key as a template argument, so each option has its own
// store function.
template <std::size_t N>
struct InputKey {
  // The array must stay public: a class type can be a template argument only if its members are
  // public. N counts the terminating null, so "lat" has N = 4.
  char text[N];
  // Copies all N characters, the null included, which lets PlanInput use text as a C string.
  constexpr InputKey(const char (&key)[N]) { std::copy_n(key, N, text); }  // NOLINT: a literal
};

// Keeps the value for the plan, which checks it (a bad value exits 2).
template <InputKey kKey>
Status PlanInput(CliOptions& o, const std::string& v) {
  // Repeats are appended, not replaced, so "--lat 30 --lat 31" leaves two "lat" entries in order.
  // The key is the template argument, spelled with underscores where the option has hyphens.
  o.plan_inputs.emplace_back(kKey.text, v);
  return Status::Ok();
}

// N_ only marks the text for translation; the lookup waits for a Tr call, so the table does not
// fix a language before --lang is read.
constexpr const char* kPlanOnly = N_("--lat、--lamp-watts 等夜间计划的选项只用于 plan");

// Takes the untranslated message and translates it only on failure. The callers store the value
// first, so a refused option has already changed CliOptions.
Status NonEmpty(const std::string& value, const char* message) {
  return value.empty() ? Status::Fail(Tr(message)) : Status::Ok();
}

constexpr const char* kMonitorOnly = N_("--interval、--count、--duration 和 --record 只用于 monitor");

// The text after the store function makes an option restricted: CommandTakes then accepts it only
// for subcommands that list its name. A new restricted option needs both this text and an entry in
// a subcommand's row, or no subcommand will take it.
const std::array kOptions = {
    // Restricted options first: with several misused, the first one here is named.
    OptionSpec{"--dry-run", "", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.dry_run = true;
                 return Status::Ok();
               },
               N_("--dry-run 只用于 write")},
    OptionSpec{"--labels", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.labels_file = v;
                 return Status::Ok();
               },
               N_("--labels 只用于 batch")},
    OptionSpec{"--reuse-labels", "", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.reuse_labels = true;
                 return Status::Ok();
               },
               N_("--reuse-labels 只用于 batch")},
    OptionSpec{"--no-simulated", "", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.no_simulated = true;
                 return Status::Ok();
               },
               N_("--no-simulated 只用于 log")},
    OptionSpec{"--until", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.until = v;
                 return Status::Ok();
               },
               N_("--until 只用于 log")},
    OptionSpec{"--model", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // WriteArgs asks only whether a model was given, so an empty value must fail here
                 // or it would count as one.
                 o.model = v;
                 return NonEmpty(v, N_("--model 需要一个型号或 auto"));
               },
               N_("--model 只用于 write")},
    OptionSpec{"--profile", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // The rest of the code reads an empty string as "no profile", so an empty value
                 // has to be refused, not stored as if valid.
                 o.profile = v;
                 return NonEmpty(v, N_("--profile 需要一个文件"));
               },
               N_("--profile 只用于 write、batch 和 plan")},
    OptionSpec{"--verify", "", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.verify = true;
                 return Status::Ok();
               },
               N_("--verify 只用于 write 和 batch")},
    // The night plan's site, lamp and battery.
    OptionSpec{"--lat", "", Kind::kValue, PlanInput<"lat">, kPlanOnly},
    OptionSpec{"--lon", "", Kind::kValue, PlanInput<"lon">, kPlanOnly},
    OptionSpec{"--utc-offset", "", Kind::kValue, PlanInput<"utc_offset">, kPlanOnly},
    OptionSpec{"--lamp-watts", "", Kind::kValue, PlanInput<"lamp_watts">, kPlanOnly},
    OptionSpec{"--led-volts", "", Kind::kValue, PlanInput<"led_volts">, kPlanOnly},
    OptionSpec{"--battery-ah", "", Kind::kValue, PlanInput<"battery_ah">, kPlanOnly},
    OptionSpec{"--system-volts", "", Kind::kValue, PlanInput<"system_volts">, kPlanOnly},
    OptionSpec{"--usable", "", Kind::kValue, PlanInput<"usable">, kPlanOnly},
    OptionSpec{"--efficiency", "", Kind::kValue, PlanInput<"efficiency">, kPlanOnly},
    OptionSpec{"--standby-ma", "", Kind::kValue, PlanInput<"standby_ma">, kPlanOnly},
    OptionSpec{"--dusk-altitude", "", Kind::kValue, PlanInput<"dusk_altitude">, kPlanOnly},
    OptionSpec{"--min-autonomy", "", Kind::kValue, PlanInput<"min_autonomy">, kPlanOnly},
    // Reported after the pairs below; monitor checks their values itself.
    OptionSpec{"--interval", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.interval = v;
                 return Status::Ok();
               },
               kMonitorOnly, true},
    OptionSpec{"--count", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.count = v;
                 return Status::Ok();
               },
               kMonitorOnly, true},
    OptionSpec{"--duration", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.duration = v;
                 return Status::Ok();
               },
               kMonitorOnly, true},
    OptionSpec{"--record", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.record = v;
                 return Status::Ok();
               },
               kMonitorOnly, true},
    // Which subcommands take --format, and which values, is in their rows.
    OptionSpec{"--format", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // Stored without a check, because the accepted values differ by subcommand: "csv"
                 // is in the rows of log, monitor and plan, but not in that of read.
                 o.format = v;
                 return Status::Ok();
               }},
    // Options every subcommand takes.
    OptionSpec{"--port", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // Each --port adds to the list in the order given, where a repeated --data-dir
                 // replaces the earlier value.
                 o.ports.push_back(v);
                 return NonEmpty(v, N_("--port 需要一个设备路径"));
               }},
    OptionSpec{"--data-dir", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.data_dir = v;
                 return NonEmpty(v, N_("--data-dir 需要一个目录"));
               }},
    OptionSpec{"--factory-code", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // Only stored here; CheckCodes tests the digits later, so a malformed code ends
                 // with kExitBadInput and not as a parsing failure.
                 o.factory_code = v;
                 return Status::Ok();
               }},
    OptionSpec{"--new-factory-code", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // The optional keeps "not given" apart from an empty value, which is a valid
                 // request for no code.
                 o.new_factory_code = v;
                 return Status::Ok();
               }},
    OptionSpec{"--verbose", "-v", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.verbose = true;
                 return Status::Ok();
               }},
    OptionSpec{"--lang", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.language = ParseLanguage(v);
                 // An unknown name leaves the optional empty, which is how the failure is
                 // recognised.
                 if (o.language) return Status::Ok();
                 return Status::Fail(Format(Tr("--lang 须为 zh 或 en，而不是 \"%s\""), {v}));
               }},
    OptionSpec{"--trace", "", Kind::kFileValue,
               [](CliOptions& o, const std::string& v) {
                 o.trace = true;
                 // An empty name is kept on purpose: CliTrace::Open reads it as standard error,
                 // and the separate trace flag tells that from no trace.
                 o.trace_file = v;
                 return Status::Ok();
               }},
    OptionSpec{"--label", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 // Stored twice: the single label keeps the last value and the list keeps all, so
                 // "--label a --label b" gives "b" and {"a", "b"}.
                 o.label = v;
                 o.labels.push_back(v);  // monitor: every DEV=LABEL in order
                 return Status::Ok();
               }},
    OptionSpec{"--note", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.note = v;
                 return Status::Ok();
               }},
    OptionSpec{"--log-db", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.log_db = v;
                 return Status::Ok();
               }},
    // Read by log; the other subcommands have always let it pass unused.
    OptionSpec{"--since", "", Kind::kValue,
               [](CliOptions& o, const std::string& v) {
                 o.since = v;
                 return Status::Ok();
               }},
    OptionSpec{"--help", "-h", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.help = true;
                 return Status::Ok();
               }},
    OptionSpec{"--version", "", Kind::kFlag,
               [](CliOptions& o, const std::string&) {
                 o.version = true;
                 return Status::Ok();
               }},
};

// ---- the subcommands ------------------------------------------------------

const std::array kCommands = {
    CommandSpec{"models", {}, {}, NoArgs, ModelsHelp, ModelsCommand},
    CommandSpec{"fields", {}, {}, OneModel, FieldsHelp, FieldsCommand},
    CommandSpec{"show", {}, {}, OneModel, ShowHelp, ShowCommand},
    CommandSpec{"write",
                {"--dry-run", "--model", "--profile", "--verify"},
                {},
                WriteArgs,
                WriteHelp,
                WriteCommand},
    CommandSpec{"read", {}, {"text", "json", "kv"}, NoArgs, ReadHelp, ReadCommand},
    CommandSpec{"report", {}, {"text", "json", "kv"}, AnyArgs, ReportHelp, ReportCommand},
    CommandSpec{"scan", {}, {"tsv", "json"}, NoArgs, ScanHelp, ScanCommand},
    CommandSpec{"profile", {}, {}, ProfileArgs, ProfileHelp, ProfileCommand},
    CommandSpec{"detect", {}, {"text", "json"}, NoArgs, DetectHelp, DetectCommand},
    CommandSpec{"log", {"--no-simulated", "--until"}, {"table", "csv", "json"}, LogArgs, LogHelp,
                LogCommand},
    CommandSpec{"batch",
                {"--labels", "--reuse-labels", "--profile", "--verify"},
                {},
                BatchArgs,
                BatchHelp,
                BatchCommand},
    CommandSpec{"monitor",
                {"--interval", "--count", "--duration", "--record"},
                {"table", "csv", "jsonl"},
                CheckMonitorArguments,
                MonitorHelpText,
                MonitorCommand,
                true},
    CommandSpec{"plan",
                {"--profile", "--lat", "--lon", "--utc-offset", "--lamp-watts", "--led-volts",
                 "--battery-ah", "--system-volts", "--usable", "--efficiency", "--standby-ma",
                 "--dusk-altitude", "--min-autonomy"},
                {"table", "json", "csv"},
                PlanArgs,
                PlanHelp,
                PlanCommand},
};

}  // namespace

// The span refers to a table that lives as long as the program, so callers may keep pointers to
// its rows.
std::span<const CommandSpec> Commands() { return kCommands; }

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& command : kCommands) {
    // The comparison is exact and case-sensitive; abbreviations do not match. The pointer is into
    // the static table and must not be freed.
    if (command.name == name) return &command;
  }
  return nullptr;
}

std::span<const OptionSpec> Options() { return kOptions; }

const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    // The emptiness test matters because most options have no short form: without it an empty name
    // would match the first row, --dry-run.
    if (option.name == name || (!option.short_name.empty() && option.short_name == name)) {
      return &option;
    }
  }
  return nullptr;
}

// The codes are checked before the subcommand is looked up, so a bad code together with an unknown
// subcommand exits with kExitBadInput, not kExitUsage.
int RunCommand(const CliOptions& options, Streams& io) {
  // Every subcommand refuses a malformed code, also those that do not use it.
  if (const int code = CheckCodes(options, io); code != kExitOk) return code;
  const CommandSpec* command = FindCommand(options.command);
  if (command == nullptr) {
    io.err << Format(Tr("未知子命令: %s"), {options.command}) << "\n";
    return kExitUsage;
  }
  return command->run(options, io);
}

bool CommandTakes(const CommandSpec& command, const OptionSpec& option) {
  // --format carries no restriction text, so without this case the next test would let every
  // subcommand take it. The row's list of formats decides instead: scan takes it, write does not.
  if (option.name == "--format") return !command.formats.empty();
  // No restriction text means that every subcommand takes the option, even one that does not use
  // it.
  if (option.misused == nullptr) return true;
  // For example --verify is found in the rows of write and batch and gives true there; read has an
  // empty list, so the search reaches the end and gives false.
  return std::find(command.options.begin(), command.options.end(), option.name) !=
         command.options.end();
}

}  // namespace brantel::cli
