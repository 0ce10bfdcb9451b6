/*
 * Delays opening the commissioning log until Get() is first called, then passes command events on
 * to a LogObserver built over it. The mutex guards the single attempt, its outcome and the
 * simulated flag.
 */
#include "commissioning/log/deferred_log.h"

#include <utility>

namespace brantel {

DeferredLog::DeferredLog(std::filesystem::path data_root, Sink open_failed, Sink write_failed)
    : data_root_(std::move(data_root)),
      open_failed_(std::move(open_failed)),
      write_failed_(std::move(write_failed)) {}

DeferredLog::~DeferredLog() = default;

CommissionLog* DeferredLog::Get() {
  std::string failure;
  {
    std::lock_guard lock(mutex_);
    if (tried_) return log_.get();
    tried_ = true;
    Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(data_root_);
    if (opened) {
      log_ = std::move(*opened);
      if (write_failed_) log_->set_error_sink(write_failed_);
      LogContext context;
      context.simulated = simulated_;
      // Built under the same lock as the log, so a non-null Get() means observer_ is set; the
      // forwarding methods rely on that.
      observer_ = std::make_unique<LogObserver>(*log_, context);
      return log_.get();
    }
    failure = opened.message();
  }
  // Told outside the lock: the sink may ask failed().
  if (open_failed_) open_failed_(failure);
  return nullptr;
}

void DeferredLog::set_simulated(bool simulated) {
  std::lock_guard lock(mutex_);
  simulated_ = simulated;
  // Before the log is open there is no observer; Get() then hands it the remembered flag.
  if (observer_) observer_->context().simulated = simulated;
}

bool DeferredLog::failed() const {
  std::lock_guard lock(mutex_);
  return tried_ && !log_;
}

std::int64_t DeferredLog::AboutToSend(const CommandEvent& event) {
  // With -1 as the token, Trying() and Done() skip this command.
  if (Get() == nullptr) return -1;
  return observer_->AboutToSend(event);
}

void DeferredLog::Trying(std::int64_t token, const std::string& device) {
  if (token >= 0 && Get() != nullptr) observer_->Trying(token, device);
}

void DeferredLog::Done(std::int64_t token, const CommandEvent& event) {
  // A token comes only from an open log, which stays open from then on.
  if (token >= 0 && Get() != nullptr) observer_->Done(token, event);
}

}  // namespace brantel
