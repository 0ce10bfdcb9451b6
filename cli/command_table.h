// The tables that drive brantel-cli: every subcommand with the options of its
// own, its output formats, the check of its arguments, its help and the
// function that runs it; every option with how it is read and which
// subcommands take it. The parser, the checks, the dispatch and the help all
// read these tables, and a test holds the bash completion to them.
#ifndef BRANTEL_CLI_COMMAND_TABLE_H_
#define BRANTEL_CLI_COMMAND_TABLE_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "cli_commands.h"
#include "cli_options.h"

namespace brantel::cli {

struct CommandSpec {
  std::string_view name;
  // Options only this subcommand (and the others naming them) takes; the
  // options without a restriction go with every subcommand.
  std::vector<std::string_view> options;
  // The --format values; the first is the default. Empty: no --format.
  std::vector<std::string_view> formats;
  // Refuses the subcommand's arguments (and required options) when they do
  // not fit, saying why. It may fill in a default its arguments decide
  // (monitor export's format).
  Status (*check_args)(CliOptions& options);
  // Its help text in the current language, without the common options.
  std::string (*help)();
  int (*run)(const CliOptions& options, Streams& io);
  // The arguments are checked before the format (which they may default).
  bool args_before_format = false;
};

struct OptionSpec {
  enum class Kind {
    kFlag,       // --verify
    kValue,      // --port DEV or --port=DEV
    kFileValue,  // --trace or --trace=FILE (a following word stays an argument)
  };
  std::string_view name;
  std::string_view short_name;  // "-h", or empty
  Kind kind;
  // Stores the option in `options`; refuses a value it cannot take, saying why.
  Status (*apply)(CliOptions& options, const std::string& value);
  // The message for a subcommand that does not take it (nullptr: every
  // subcommand takes it, or the subcommand's formats decide).
  const char* misused = nullptr;
  // Its misuse is reported after the pairs of options that do not go together.
  bool after_pairs = false;
};

// Every subcommand, in the order of the general help.
std::span<const CommandSpec> Commands();
// The subcommand called `name`, or nullptr.
const CommandSpec* FindCommand(std::string_view name);
// Every option, in the order their misuse is reported.
std::span<const OptionSpec> Options();
// The option called `name` (long or short form), or nullptr.
const OptionSpec* FindOption(std::string_view name);
// Whether the subcommand takes the option (unrestricted options: always).
bool CommandTakes(const CommandSpec& command, const OptionSpec& option);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_COMMAND_TABLE_H_
