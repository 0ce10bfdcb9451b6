// The subcommands of brantel-cli, one file each: the help text and the run.
// The table in command_table.cpp ties them to their names and options.
#ifndef BRANTEL_CLI_COMMANDS_COMMANDS_H_
#define BRANTEL_CLI_COMMANDS_COMMANDS_H_

#include <string>

#include "cli_commands.h"
#include "cli_options.h"

namespace brantel::cli {

std::string ModelsHelp();
int ModelsCommand(const CliOptions& options, Streams& io);
std::string FieldsHelp();
int FieldsCommand(const CliOptions& options, Streams& io);
std::string ShowHelp();
int ShowCommand(const CliOptions& options, Streams& io);
std::string WriteHelp();
int WriteCommand(const CliOptions& options, Streams& io);
std::string ReadHelp();
int ReadCommand(const CliOptions& options, Streams& io);
std::string ReportHelp();
int ReportCommand(const CliOptions& options, Streams& io);
std::string ScanHelp();
int ScanCommand(const CliOptions& options, Streams& io);
std::string ProfileHelp();
int ProfileCommand(const CliOptions& options, Streams& io);
std::string DetectHelp();
int DetectCommand(const CliOptions& options, Streams& io);
std::string LogHelp();
int LogCommand(const CliOptions& options, Streams& io);
std::string BatchHelp();
int BatchCommand(const CliOptions& options, Streams& io);
std::string PlanHelp();
int PlanCommand(const CliOptions& options, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_COMMANDS_COMMANDS_H_
