// A monitor recording: the samples of a monitor run in a SQLite file of its
// own. Samples are queued by the polling threads and written by a writer
// thread in one transaction a second, so a poll never waits for the disk.
// Values are stored packed, one row per sample, with the names, units and
// decimals of each measurement set stored once; a day of 16 ports at 1 Hz
// stays well under 100 MB. Samples older than the retention are deleted
// when the file is opened and every hour while it is written.
#ifndef BRANTEL_COMMISSIONING_LOG_MONITOR_RECORDING_H_
#define BRANTEL_COMMISSIONING_LOG_MONITOR_RECORDING_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "commissioning/monitor.h"
#include "base/status.h"

namespace brantel {

struct RecordingOptions {
  int keep_days = 30;  // samples older than this are deleted; 0 keeps all
  std::chrono::milliseconds flush_interval{1000};
  std::chrono::milliseconds prune_interval{std::chrono::hours(1)};
};

class MonitorRecording {
 public:
  // Opens (creating if needed) the recording at `path`. The file is never
  // reached through a symbolic link, and a SQLite file that is not a
  // recording (the commissioning log, say) is refused rather than changed.
  static std::unique_ptr<MonitorRecording> Open(const std::filesystem::path& path,
                                                const RecordingOptions& options, Status* status);
  ~MonitorRecording();  // Close()
  MonitorRecording(const MonitorRecording&) = delete;
  MonitorRecording& operator=(const MonitorRecording&) = delete;

  // Queues one sample for the next batch; safe from any thread.
  void Add(const MonitorSample& sample);
  // Writes every queued sample now, in one transaction.
  Status Flush();
  // Flushes and ends the writer thread; the first failure, if any.
  Status Close();
  // The first failure so far (writing stops after it).
  Status status() const;
  // Deletes the samples older than the retention, counted back from `now`.
  Status Prune(std::chrono::system_clock::time_point now);
  std::uint64_t written() const;
  const std::filesystem::path& path() const;

 private:
  struct Impl;
  explicit MonitorRecording(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

enum class ExportFormat { kCsv, kJsonLines };

// Writes every sample of the recording at `path`, oldest first, as CSV (with
// its header) or as JSON lines, the same lines `brantel-cli monitor` prints.
// The file is opened read-only and must be a recording. `count` (may be
// null) receives the number of samples written.
Status ExportRecording(const std::filesystem::path& path, ExportFormat format, std::ostream& out,
                       std::uint64_t* count = nullptr);

}  // namespace brantel

#endif  // BRANTEL_COMMISSIONING_LOG_MONITOR_RECORDING_H_
