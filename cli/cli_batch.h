// brantel-cli batch: the batch station on the command line.
#ifndef BRANTEL_CLI_CLI_BATCH_H_
#define BRANTEL_CLI_CLI_BATCH_H_

#include "cli_commands.h"
#include "cli_options.h"

namespace brantel::cli {

int RunBatch(const CliOptions& options, Streams& io);

}  // namespace brantel::cli

#endif  // BRANTEL_CLI_CLI_BATCH_H_
