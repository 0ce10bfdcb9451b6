// The commissioning log at a fleet's scale: logs of 10 000, 100 000 and
// 1 000 000 records (made in a temporary folder through the log's own
// schema, records shaped like a crew's), each measured side by side with the
// way it was read before -- every matching record gathered first, the whole
// text built, then printed:
//  1. `brantel-cli log`, `--format csv` and `--format json`, the real
//     program as a child process: wall time and peak resident memory
//     (wait4). The earlier way runs as a child of this program (the same
//     core, the records gathered into one vector and the text built whole,
//     JSON as one document tree); both outputs are hashed, so the row also
//     says whether the bytes are the same.
//  2. The window's "配置记录" view (when the window is built): opened under
//     the offscreen platform, the time to the first page and to the count,
//     scrolled to the end and to the middle, the longest the window's thread
//     went without turning (a 5 ms timer), and peak memory; beside it the
//     earlier view that read every record into a table on the window's
//     thread. Also the core's paged query alone (first page, count, last
//     page, a jump to the middle).
//  3. `--since` for one day on the largest log: the indexed query against
//     the earlier full scan, in this process (median of 21), and the real
//     `brantel-cli log --since DAY --until DAY`.
// Target: peak memory that does not grow with the records; --since of one
// day on 1 M records well under 100 ms.
// Usage: log_bench [--sizes N,N,...] [--whole-all] [--dir DIR]
//   --whole-all  also runs the earlier way of `--format json` and of the
//                view on the largest log (about 5 and 3 GB).
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/utc_time.h"
#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_export.h"
#include "commissioning/log/log_query.h"

#ifdef BRANTEL_LOG_BENCH_WINDOW
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

#include "gui/commissioning/log_model.h"
#include "gui/commissioning/log_view.h"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace brantel;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// ---- the logs ----------------------------------------------------------------

constexpr std::int64_t kSpanSeconds = std::int64_t{3} * 365 * 86400;  // three years
const std::chrono::system_clock::time_point kFirstRecord =
    std::chrono::sys_days{std::chrono::year{2023} / 1 / 1};

std::chrono::system_clock::time_point StartOf(int i, int count) {
  return kFirstRecord +
         std::chrono::milliseconds(static_cast<std::int64_t>(i) * kSpanSeconds * 1000 / count);
}

std::string Hex(int bytes, int seed) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (int k = 0; k < bytes * 2; ++k) hex += kDigits[(seed * 31 + k * 7) & 15];
  return hex;
}

// `count` records as a crew's commands leave them: writes with their
// verify, reads and detections, a label per pole, some simulated.
bool BuildLog(const fs::path& dir, int count) {
  {
    Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(dir);
    if (!log) {
      std::fprintf(stderr, "%s\n", log.message().c_str());
      return false;
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open((dir / kCommissionLogName).c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN", nullptr,
                         nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(
                 db,
                 "INSERT INTO records (uid, state, result, started_utc, finished_utc, host, user, "
                 "command, port, adapter_serial, model, page, type_code, profile, profile_hash, "
                 "sent_hex, reply_hex, outcome, verify, differences, firmware, label, note, "
                 "synced, simulated) VALUES (?1, 'done', ?2, ?3, ?4, 'crew-laptop-3', 'crew', ?5, "
                 "'/dev/ttyUSB0', 'A10K3XYZ', '通用防水型单路', 'UserDlg_QS_DanLu', 1, "
                 "'row3.json', ?6, ?7, ?8, ?9, ?10, '', '12', ?11, ?12, 1, ?13)",
                 -1, &insert, nullptr) == SQLITE_OK;
  const std::string profile_hash = std::string(64, 'a');
  for (int i = 0; ok && i < count; ++i) {
    static const char* const kCommands[] = {"write", "verify", "read", "detect", "read"};
    const std::string command = kCommands[i % 5];
    const bool write = command == "write";
    const std::string uid = Hex(16, i) + std::to_string(i);
    const std::string started = FormatUtc(StartOf(i, count), UtcPrecision::kMilliseconds);
    const std::string finished =
        FormatUtc(StartOf(i, count) + std::chrono::milliseconds(850), UtcPrecision::kMilliseconds);
    std::string sent = Hex(write ? 80 : 35, i);
    sent.replace(56, 12, "************");
    sent.replace(sent.size() - 2, 2, "**");
    const std::string reply = Hex(80, i + 1);
    const std::string label =
        "R" + std::to_string(i / 7 % 40) + "-" + std::to_string(100 + i % 997);
    const int pole = i % 97;
    sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, pole == 3 ? "failed" : "ok", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 3, started.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, finished.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 5, command.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 6, profile_hash.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 7, sent.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 8, reply.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 9,
                      pole == 3 ? "控制器没有应答"
                      : write   ? "写入成功!"
                                : "读取成功",
                      -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 10, command == "verify" ? "pass" : "", -1, SQLITE_STATIC);
    sqlite3_bind_text(insert, 11, label.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 12, pole == 5 ? "after storm repair, \"east\" side" : "", -1,
                      SQLITE_STATIC);
    sqlite3_bind_int(insert, 13, pole == 7 ? 1 : 0);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok &&
       sqlite3_exec(db, "COMMIT; PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::fprintf(stderr, "building the log: %s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  return ok;
}

// ---- child processes -----------------------------------------------------------

struct Run {
  double seconds = -1;
  double peak_mb = 0;
  std::uint64_t bytes = 0;
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a over the output
  std::string text;                             // the first 4 KiB of it
  bool ok = false;
};

// Runs `args` with its output read (and hashed) here: wall time, peak
// resident memory, the output's size and hash.
Run Spawn(const std::vector<std::string>& args) {
  Run run;
  int out[2];
  if (pipe(out) != 0) return run;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return run;
  }
  std::vector<char> buffer(1 << 16);
  ssize_t n;
  while ((n = read(out[0], buffer.data(), buffer.size())) > 0) {
    for (ssize_t k = 0; k < n; ++k) {
      run.hash ^= static_cast<unsigned char>(buffer[static_cast<std::size_t>(k)]);
      run.hash *= 1099511628211ull;
    }
    if (run.text.size() < 4096) run.text.append(buffer.data(), static_cast<std::size_t>(n));
    run.bytes += static_cast<std::uint64_t>(n);
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = Seconds(start);
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// ---- the earlier way, as a child ---------------------------------------------------

// The document as the listing built it before: one tree of every record.
std::string WholeJson(const std::vector<LogRecord>& records) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const LogRecord& r : records) {
    const std::vector<std::string> values = LogValues(r);
    nlohmann::ordered_json object;
    for (std::size_t i = 0; i < LogColumns().size(); ++i) {
      const std::string& column = LogColumns()[i];
      if (column == "id") {
        object[column] = r.id;
      } else if (column == "type_code") {
        object[column] = r.type_code;
      } else if (column == "synced") {
        object[column] = r.synced;
      } else if (column == "simulated") {
        object[column] = r.simulated;
      } else {
        object[column] = values[i];
      }
    }
    array.push_back(std::move(object));
  }
  return array.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

int WholeChild(const std::string& format, const fs::path& dir) {
  Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(dir);
  if (!log) return 8;
  Result<std::vector<LogRecord>> records = (*log)->Query({});
  if (!records) return 8;
  const std::string text = format == "json"  ? WholeJson(*records)
                           : format == "csv" ? LogToText(LogFormat::kCsv, *records)
                                             : LogToText(LogFormat::kTable, *records);
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 5;
}

// The core's paged query as the view uses it: milliseconds to the first
// page, the count, the last page and a page in the middle.
int PagerChild(const fs::path& dir) {
  Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(dir);
  if (!log) return 8;
  Result<std::unique_ptr<LogReader>> reader = (*log)->OpenReader();
  if (!reader) return 8;
  double ms[5];
  Clock::time_point t = Clock::now();
  Result<std::unique_ptr<LogPager>> pager = LogPager::Open(**reader, {}, {});
  if (!pager || !(*pager)->Rows(0, 100)) return 8;
  ms[0] = Seconds(t) * 1000;
  t = Clock::now();
  Result<std::int64_t> size = (*pager)->Size();
  if (!size) return 8;
  ms[1] = Seconds(t) * 1000;
  t = Clock::now();
  if (!(*pager)->Rows(*size - 100, 100)) return 8;
  ms[2] = Seconds(t) * 1000;
  // Newest first by time, then a jump to the middle (a scroll bar dragged):
  // counted through the start-time index; and the same with the real
  // controllers only, which reads the records to know.
  for (const bool real_only : {false, true}) {
    LogFilter filter;
    filter.without_simulated = real_only;
    t = Clock::now();
    Result<std::unique_ptr<LogPager>> timed =
        LogPager::Open(**reader, filter, LogOrder{LogSort::kStarted, true});
    if (!timed) return 8;
    Result<std::int64_t> timed_size = (*timed)->Size();
    if (!timed_size || !(*timed)->Rows(0, 100) || !(*timed)->Rows(*timed_size / 2, 100)) return 8;
    ms[real_only ? 4 : 3] = Seconds(t) * 1000;
  }
  std::printf("%.1f %.1f %.1f %.1f %.1f\n", ms[0], ms[1], ms[2], ms[3], ms[4]);
  return 0;
}

#ifdef BRANTEL_LOG_BENCH_WINDOW

// Keeps the event loop turning until `done`, at most `limit` seconds.
template <typename Done>
bool Await(Done done, double limit = 600) {
  const Clock::time_point start = Clock::now();
  while (!done()) {
    if (Seconds(start) > limit) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The longest the window's thread went without running a 5 ms timer.
class StallWatch {
 public:
  StallWatch() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout,
                     [this] { longest_ = std::max(longest_, clock_.restart()); });
    clock_.start();
    timer_.start();
  }
  qint64 longest() const { return std::max(longest_, clock_.elapsed()); }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 longest_ = 0;
};

int ViewChild(int argc, char** argv, const fs::path& dir) {
  QApplication qt(argc, argv);
  Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(dir);
  if (!log) return 8;
  StallWatch watch;
  const Clock::time_point start = Clock::now();
  LogView view(**log);
  view.resize(900, 480);
  view.show();
  LogTableModel* model = view.model();
  const auto shown = [model](int row) { return !model->index(row, 0).data().toString().isEmpty(); };
  if (!Await([&] { return model->rowCount() > 0 && shown(0); })) return 1;
  const double first_ms = Seconds(start) * 1000;
  if (!Await([&] { return model->size().has_value(); })) return 1;
  const double count_ms = Seconds(start) * 1000;
  const int rows = model->rowCount();
  Clock::time_point t = Clock::now();
  view.table()->scrollToBottom();
  if (!Await([&] { return shown(rows - 1); })) return 1;
  const double end_ms = Seconds(t) * 1000;
  t = Clock::now();
  view.table()->scrollTo(model->index(rows / 2, 0));
  if (!Await([&] { return shown(rows / 2); })) return 1;
  const double middle_ms = Seconds(t) * 1000;
  std::printf("%.1f %.1f %.1f %.1f %lld\n", first_ms, count_ms, end_ms, middle_ms,
              static_cast<long long>(watch.longest()));
  return 0;
}

// The earlier view: every record read and put in a table, on the window's
// thread.
int ViewWholeChild(int argc, char** argv, const fs::path& dir) {
  QApplication qt(argc, argv);
  Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(dir);
  if (!log) return 8;
  const Clock::time_point start = Clock::now();
  QTableWidget table;
  table.setColumnCount(9);
  table.horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table.horizontalHeader()->setStretchLastSection(true);
  Result<std::vector<LogRecord>> records = (*log)->Query({});
  if (!records) return 8;
  table.setRowCount(static_cast<int>(records->size()));
  for (int row = 0; row < static_cast<int>(records->size()); ++row) {
    const LogRecord& r = (*records)[static_cast<std::size_t>(row)];
    const std::string cells[] = {r.started_utc,
                                 LogValueShown(r.command),
                                 LogValueShown(r.state),
                                 LogValueShown(r.result),
                                 r.port,
                                 r.label,
                                 std::to_string(r.type_code),
                                 r.outcome,
                                 r.note};
    for (int column = 0; column < 9; ++column) {
      table.setItem(row, column, new QTableWidgetItem(QString::fromStdString(cells[column])));
    }
  }
  table.resize(900, 480);
  table.show();
  QCoreApplication::processEvents();
  const double open_ms = Seconds(start) * 1000;
  const Clock::time_point t = Clock::now();
  table.scrollToBottom();
  QCoreApplication::processEvents();
  std::printf("%.1f %.1f\n", open_ms, Seconds(t) * 1000);
  return 0;
}

#endif

// ---- --since ------------------------------------------------------------------

double MedianMs(int runs, const std::function<void()>& f) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    f();
    ms.push_back(Seconds(start) * 1000);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The listing's query before: one statement for every filter, whose
// "?1 = '' OR" form keeps SQLite from the start-time index.
std::int64_t EarlierSince(const fs::path& file, const std::string& since) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT id, uid, state, result, started_utc, finished_utc, host, user, "
                     "command, port, adapter_serial, model, page, type_code, profile, "
                     "profile_hash, sent_hex, reply_hex, outcome, verify, differences, firmware, "
                     "label, note, synced, simulated FROM records "
                     "WHERE (?1 = '' OR started_utc >= ?1) AND (?2 = '' OR label GLOB ?2) "
                     "AND (?3 = 0 OR synced = 0) AND (?4 = 0 OR simulated = 0) ORDER BY id",
                     -1, &select, nullptr);
  sqlite3_bind_text(select, 1, since.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(select, 2, "", -1, SQLITE_STATIC);
  sqlite3_bind_int(select, 3, 0);
  sqlite3_bind_int(select, 4, 0);
  std::int64_t n = 0;
  while (sqlite3_step(select) == SQLITE_ROW) ++n;
  sqlite3_finalize(select);
  sqlite3_close(db);
  return n;
}

std::string HashText(std::uint64_t hash) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--whole") == 0) return WholeChild(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "--pager") == 0) return PagerChild(argv[2]);
#ifdef BRANTEL_LOG_BENCH_WINDOW
  if (argc >= 3 && std::strcmp(argv[1], "--view") == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return ViewChild(argc, argv, argv[2]);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--view-whole") == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return ViewWholeChild(argc, argv, argv[2]);
  }
#endif

  std::vector<int> sizes = {10000, 100000, 1000000};
  bool whole_all = false;
  std::string base;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes.clear();
      for (const char* p = argv[++i]; *p != '\0';) {
        char* end = nullptr;
        sizes.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (arg == "--whole-all") {
      whole_all = true;
    } else if (arg == "--dir" && i + 1 < argc) {
      base = argv[++i];
    } else {
      std::fprintf(stderr, "usage: log_bench [--sizes N,N,...] [--whole-all] [--dir DIR]\n");
      return 1;
    }
  }
  std::string pattern =
      (base.empty() ? fs::temp_directory_path().string() : base) + "/brantel-log-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;
  // The programs' settings and state in a private place.
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  setenv("HOME", dir.c_str(), 1);
  fs::create_directory(dir / "runtime");
  fs::permissions(dir / "runtime", fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  const int largest = *std::max_element(sizes.begin(), sizes.end());

  std::printf(
      "commissioning log at scale, %ld cores; time is wall time, memory the peak "
      "resident set of the process\n\n",
      sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%9s  %-14s %10s %9s   %10s %9s   %s\n", "records", "listing", "streamed", "peak MB",
              "earlier", "peak MB", "same bytes");
  struct ViewFigures {
    int records;
    std::string pager, view, whole;
    Run pager_run, view_run, whole_run;
  };
  std::vector<ViewFigures> views;
  int failures = 0;
  for (const int count : sizes) {
    const fs::path data = dir / ("log-" + std::to_string(count));
    const Clock::time_point built = Clock::now();
    if (!BuildLog(data, count)) return 1;
    std::fprintf(stderr, "%d records made in %.1f s (%.0f MB)\n", count, Seconds(built),
                 static_cast<double>(fs::file_size(data / kCommissionLogName)) / 1e6);
    for (const char* format : {"table", "csv", "json"}) {
      const Run cli = Spawn({BRANTEL_CLI_PATH, "log", "--format", format, "--data-dir",
                             data.string(), "--lang", "en"});
      Run whole;
      const bool earlier = whole_all || count < largest || std::strcmp(format, "json") != 0;
      if (earlier) whole = Spawn({self, "--whole", format, data.string()});
      failures += !cli.ok || (earlier && !whole.ok);
      const std::string name = std::string("log ") + format;
      if (earlier) {
        std::printf("%9d  %-14s %9.2fs %9.1f   %9.2fs %9.1f   %s (%llu bytes, %s)\n", count,
                    name.c_str(), cli.seconds, cli.peak_mb, whole.seconds, whole.peak_mb,
                    cli.hash == whole.hash && cli.bytes == whole.bytes ? "yes" : "NO",
                    static_cast<unsigned long long>(cli.bytes), HashText(cli.hash).c_str());
      } else {
        std::printf(
            "%9d  %-14s %9.2fs %9.1f   %10s %9s   (%llu bytes; --whole-all runs the "
            "earlier way)\n",
            count, name.c_str(), cli.seconds, cli.peak_mb, "-", "-",
            static_cast<unsigned long long>(cli.bytes));
      }
      std::fflush(stdout);
    }
    ViewFigures figures;
    figures.records = count;
    figures.pager_run = Spawn({self, "--pager", data.string()});
    figures.pager = figures.pager_run.text;
#ifdef BRANTEL_LOG_BENCH_WINDOW
    figures.view_run = Spawn({self, "--view", data.string()});
    figures.view = figures.view_run.text;
    if (whole_all || count < largest) {
      figures.whole_run = Spawn({self, "--view-whole", data.string()});
      figures.whole = figures.whole_run.text;
    }
#endif
    views.push_back(figures);

    if (count == largest) {
      // One day in the middle of the three years, and the last day.
      const std::string day = "2024-07-01";
      const std::string last_day =
          FormatUtc(StartOf(count - 1, count), UtcPrecision::kSeconds).substr(0, 10);
      Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(data);
      Result<std::unique_ptr<LogReader>> reader =
          log ? (*log)->OpenReader() : Result<std::unique_ptr<LogReader>>(log.status());
      if (!reader) return 1;
      LogFilter one_day;
      one_day.since = day;
      one_day.until = day;
      LogFilter since_last;
      since_last.since = last_day;
      std::int64_t matched = 0;
      const auto count_of = [&](const LogFilter& filter) {
        matched = 0;
        (*reader)->ForEach(filter, {}, [&matched](const LogRecord&) {
          ++matched;
          return true;
        });
      };
      const double day_ms = MedianMs(21, [&] { count_of(one_day); });
      const std::int64_t day_records = matched;
      const double last_ms = MedianMs(21, [&] { count_of(since_last); });
      const std::int64_t last_records = matched;
      std::int64_t earlier_records = 0;
      const double earlier_ms =
          MedianMs(5, [&] { earlier_records = EarlierSince(data / kCommissionLogName, last_day); });
      const Run cli = Spawn({BRANTEL_CLI_PATH, "log", "--since", day, "--until", day, "--data-dir",
                             data.string(), "--lang", "en"});
      failures += !cli.ok;
      std::printf("\n--since one day on %d records:\n", count);
      std::printf("  --since %s --until %s: %lld records in %.2f ms (indexed, median of 21)\n",
                  day.c_str(), day.c_str(), static_cast<long long>(day_records), day_ms);
      std::printf(
          "  --since %s (the last day): %lld records in %.2f ms; the earlier query "
          "%.0f ms (%lld records, full scan)\n",
          last_day.c_str(), static_cast<long long>(last_records), last_ms, earlier_ms,
          static_cast<long long>(earlier_records));
      std::printf(
          "  brantel-cli log --since %s --until %s: %.0f ms wall, %.1f MB peak, %llu "
          "bytes\n",
          day.c_str(), day.c_str(), cli.seconds * 1000, cli.peak_mb,
          static_cast<unsigned long long>(cli.bytes));
    }
    std::error_code ec;
    if (count != largest) fs::remove_all(data, ec);
  }

  std::printf("\nthe window's view (ms; 'stall' is the longest the window's thread was busy)\n");
  std::printf("%9s  %-44s %-9s | %-40s\n", "records",
              "paged: first, count, last; by time: jump, real only", "peak MB",
              "view: first page, count, to end, to middle, stall; peak MB");
  for (const ViewFigures& v : views) {
    std::string pager = v.pager;
    std::string view = v.view;
    pager.erase(std::remove(pager.begin(), pager.end(), '\n'), pager.end());
    view.erase(std::remove(view.begin(), view.end(), '\n'), view.end());
    std::printf("%9d  %-44s %-9.1f | %s; %.1f MB\n", v.records, pager.c_str(), v.pager_run.peak_mb,
                view.empty() ? "(window not built)" : view.c_str(), v.view_run.peak_mb);
    if (!v.whole.empty()) {
      std::string whole = v.whole;
      whole.erase(std::remove(whole.begin(), whole.end(), '\n'), whole.end());
      std::printf(
          "%9s  %-54s | earlier view: open, to end: %s (the window's thread busy "
          "throughout); %.1f MB\n",
          "", "", whole.c_str(), v.whole_run.peak_mb);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (failures > 0) std::printf("\n%d runs failed\n", failures);
  return failures == 0 ? 0 : 1;
}
