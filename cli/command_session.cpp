/*
 * Builds the session state, opens the trace, then the log only if that worked; without a log,
 * Finish returns its code unchanged.
 */
#include "command_session.h"

namespace brantel::cli {

CommandSession::CommandSession(const CliOptions& options, Streams& io, SessionParts parts)
    : app_(MakeApp(options, io, parts.pages)), ui_(io, options.verbose || io.err_is_terminal) {
  ready_ = trace_.Open(options, io);
  if (ready_ && parts.log) log_.emplace(options, io, *app_);
}

CommandSinks CommandSession::sinks() {
  return CommandSinks{log_ ? log_->observer() : nullptr, trace_.get()};
}

}  // namespace brantel::cli
