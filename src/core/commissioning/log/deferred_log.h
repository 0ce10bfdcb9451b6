// The commissioning log of a long-running program (the window), opened when
// it is first needed instead of at start-up: opening the SQLite file, and
// creating it on a first run, would otherwise hold up the window's first
// appearance. It is also the commands' observer, so the first command that
// sends a request opens it, before the request goes out.
//
// Safe to use from several threads: the window's thread (log view, batch
// station) and a command's worker may be the first to need it.
#ifndef BRANTEL_COMMISSIONING_LOG_DEFERRED_LOG_H_
#define BRANTEL_COMMISSIONING_LOG_DEFERRED_LOG_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/command_observer.h"
#include "commissioning/log/commission_log.h"

namespace brantel {

class DeferredLog : public CommandObserver {
 public:
  using Sink = std::function<void(const std::string&)>;

  // Nothing is opened here. `open_failed` hears once why the log cannot be
  // opened; `write_failed` hears about every record the open log could not
  // write. Either may be called from a command's thread.
  DeferredLog(std::filesystem::path data_root, Sink open_failed, Sink write_failed);
  ~DeferredLog() override;

  // The log, opened on the first call. nullptr when it cannot be opened:
  // the first call reports why, later calls return at once (one attempt
  // per run, so a broken log is reported once, not at every command).
  CommissionLog* Get();
  // Whether an open has been attempted and failed.
  bool failed() const;
  // Marks the records made from now on as sent to a simulated controller.
  void set_simulated(bool simulated);

  std::int64_t AboutToSend(const CommandEvent& event) override;
  void Trying(std::int64_t token, const std::string& device) override;
  void Done(std::int64_t token, const CommandEvent& event) override;

 private:
  const std::filesystem::path data_root_;
  const Sink open_failed_;
  const Sink write_failed_;
  mutable std::mutex mutex_;
  bool tried_ = false;
  bool simulated_ = false;
  std::unique_ptr<CommissionLog> log_;
  std::unique_ptr<LogObserver> observer_;
};

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_DEFERRED_LOG_H_
