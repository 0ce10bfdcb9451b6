// The subcommands of brantel-cli, one file each: the help text and the run.
// The table in command_table.cpp ties them to their names and options.
#ifndef BRANTEL_CLI_COMMANDS_COMMANDS_H_
#define BRANTEL_CLI_COMMANDS_COMMANDS_H_

#include <string>

#include "cli_commands.h"
#include "cli_options.h"

namespace brantel::cli {

std::string ModelsHelp();
int RunModels(const CliOptions& options, Streams& io);
std::string FieldsHelp();
int RunFields(const CliOptions& options, Streams& io);
std::string ShowHelp();
int RunShow(const CliOptions& options, Streams& io);
std::string WriteHelp();
int RunWrite(const CliOptions& options, Streams& io);
std::string ReadHelp();
int RunRead(const CliOptions& options, Streams& io);
std::string ReportHelp();
int RunReport(const CliOptions& options, Streams& io);
std::string ScanHelp();
int RunScan(const CliOptions& options, Streams& io);
std::string ProfileHelp();
int RunProfile(const CliOptions& options, Streams& io);
std::string DetectHelp();
int RunDetect(const CliOptions& options, Streams& io);
std::string LogHelp();
int RunLog(const CliOptions& options, Streams& io);
std::string BatchHelp();
int RunBatch(const CliOptions& options, Streams& io);
std::string PlanHelp();
int RunPlan(const CliOptions& options, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_COMMANDS_COMMANDS_H_
