/*
 * Polls controllers on one or more ports, shows the samples as a table, CSV or JSON lines, and can
 * record them; a second form prints a recording again. MonitorCommand checks the option values,
 * finds the devices, opens the recording and then starts a Monitor, whose callback counts, records
 * and prints under one mutex. The main loop merely waits for a reason to end. The order of
 * shutdown matters: the monitor stops first, then the recording closes, then the totals are read
 * and decide the exit code.
 */
#include "commands/monitor.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "cli_support.h"
#include "cmd_link.h"
#include "commissioning/monitor.h"
#include "base/utc_time.h"
#include "commissioning/monitor_format.h"
#include "i18n/tr.h"
#include "pages/numeric_input.h"
#include "platform/c_number.h"
#include "platform/console.h"
#include "platform/text.h"

#include "commissioning/log/monitor_recording.h"

namespace brantel::cli {

namespace {

// A positive number of seconds in C notation, within [min, max].
std::optional<double> ParseSeconds(const std::string& text, double min, double max) {
  // Digits and at most one point are let through, so signs, exponents and spaces are refused:
  // "0.5" and "5." pass, "1e3", "-1" and "1.2.3" do not.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text == ".") {
    return std::nullopt;
  }
  const double value = StrtodC(text.c_str());
  // Both limits are allowed. Written as a negated test, it would refuse NaN as well.
  if (!(value >= min && value <= max)) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ParseCount(const std::string& text) {
  // Nine digits at most keep the value below a billion, so stoull cannot throw for overflow; the
  // digit test rules out its other exception.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const std::uint64_t value = std::stoull(text);
  // Zero, also written as "000", is refused because a run of no readings has no end to reach.
  if (value == 0) return std::nullopt;
  return value;
}

// "COM1  /dev/pts/3  [P-12]  20:31:05  panel_voltage 18.30 V  …", or the gap
// and its reason.
std::string TableLine(const MonitorSample& s) {
  std::string line = "COM" + std::to_string(s.port_number) + "  " + s.device;
  // Skips the ten characters of the date and the separator, then takes the eight of HH:MM:SS,
  // leaving out the milliseconds.
  if (!s.label.empty()) line += "  [" + s.label + "]";
  // The time of day in UTC, as the records keep it.
  line += "  " + FormatUtc(s.utc, UtcPrecision::kMilliseconds).substr(11, 8);
  // A gap has a reason in place of measurements, so the type and values below are left out.
  if (s.gap) return line + "  -- " + s.gap_key + ": " + s.gap_text;
  line += "  type " + std::to_string(s.type_code);
  for (const Measurement& m : s.values) {
    // A measurement without a value keeps its name and shows "-", so the line still tells that it
    // exists.
    line += "  " + m.name + " " + (m.value ? MonitorValueText(m) : std::string("-"));
    if (!m.unit.empty()) line += " " + m.unit;
  }
  return line;
}

// Prints the samples in the chosen form. A table on a terminal keeps one
// line per port and redraws them in place.
class SamplePrinter {
 public:
  // in_place_ reads format_, which works because the members are initialised in the order of their
  // declaration: format_ has to stay declared before in_place_.
  SamplePrinter(std::ostream& out, std::string format, bool terminal, std::size_t ports)
      : out_(out), format_(std::move(format)), in_place_(format_ == "table" && terminal),
        rows_(ports) {}

  // Must run before the monitor starts, or a sample could come out ahead of the CSV header.
  void Start() {
    if (format_ == "csv") out_ << MonitorCsvHeader() << '\n' << std::flush;
  }

  // Takes no lock of its own; the caller holds the print mutex. Each line is flushed at once so
  // that a program reading from a pipe sees samples as they come.
  void Print(const MonitorSample& s) {
    if (format_ == "csv") {
      out_ << MonitorCsvLine(s) << '\n' << std::flush;
    } else if (format_ == "jsonl") {
      out_ << MonitorJsonLine(s) << '\n' << std::flush;
    } else if (!in_place_) {
      out_ << TableLine(s) << '\n' << std::flush;
    } else {
      // Port numbers start at 1 and rows at 0. A number of 0 or below turns into a huge unsigned
      // row, which the range check drops.
      const std::size_t row = static_cast<std::size_t>(s.port_number - 1);
      if (row < rows_.size()) rows_[row] = TableLine(s);
      Redraw();
    }
  }

  // Leaves the cursor below the table.
  void Finish() { out_ << std::flush; }

 private:
  void Redraw() {
    std::string text;
    // Back to the table's first line, then every line cleared and rewritten.
    if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "A";
    // Every row ends with a newline, so the cursor rests below the table, and that is the position
    // the next move up counts from. Ports without a sample yet show as blank rows.
    for (const std::string& row : rows_) text += "\r\x1b[2K" + row + "\n";
    drawn_ = rows_.size();
    out_ << text << std::flush;
  }

  std::ostream& out_;
  std::string format_;
  bool in_place_;
  std::vector<std::string> rows_;
  std::size_t drawn_ = 0;
};

// Relies on CheckMonitorArguments having made sure that args[1] exists and that the format is csv
// or jsonl.
int RunExport(const CliOptions& options, Streams& io) {
  const ExportFormat format =
      options.format == "jsonl" ? ExportFormat::kJsonLines : ExportFormat::kCsv;
  std::uint64_t count = 0;
  if (const Status exported = ExportRecording(PathFromUtf8(options.args[1]), format, io.out, &count);
      !exported) {
    // Rows already written are pushed out before the error message, so that the two appear in that
    // order on a terminal.
    io.out << std::flush;
    io.err << exported.message << "\n";
    return kExitFileError;
  }
  io.out << std::flush;
  return kExitOk;
}

}  // namespace

// Tells the two forms apart by the number of arguments: none means live monitoring, otherwise it
// must be exactly "export" and a file. This has to run before the general format check, because it
// may fill in the format.
Status CheckMonitorArguments(CliOptions& o) {
  const std::size_t n = o.args.size();
  if (n == 0) {
    if (!o.count.empty() && !o.duration.empty()) {
      return Status::Fail(Tr("--count 与 --duration 不能同用"));
    }
    return Status::Ok();
  }
  if (o.args[0] != "export" || n != 2) {
    return Status::Fail(Tr("用法: monitor [选项] 或 monitor export FILE --format csv|jsonl"));
  }
  // These options steer live polling and mean nothing for a finished recording, so they are
  // refused instead of being silently ignored.
  if (!o.interval.empty() || !o.count.empty() || !o.duration.empty() || !o.record.empty() ||
      !o.labels.empty() || !o.ports.empty()) {
    return Status::Fail(Tr("monitor export 只接受 --format"));
  }
  if (o.format.empty()) o.format = "csv";
  if (o.format != "csv" && o.format != "jsonl") {
    return Status::Fail(Tr("monitor export 的 --format 须为 csv 或 jsonl"));
  }
  return Status::Ok();
}

std::string MonitorHelpText() {
  return Format(
      Tr("用法: brantel-cli monitor [--interval S] [--count N | --duration S]\n"
         "                           [--format table|csv|jsonl] [--record FILE]\n"
         "                           [--label DEV=LABEL]... [--port DEV]...\n"
         "      brantel-cli monitor export FILE [--format csv|jsonl]\n"
         "按间隔向每个 --port 给出的串口发送读取请求，打印控制器的测量值（名称和单位与\n"
         "read --format json 相同）。没有 --port 时监测上次应答的串口，否则扫描列表中\n"
         "第一个应答的串口。读取请求从不要求控制器改用新厂方编码。没有应答或应答有误时\n"
         "打印一个缺口及其原因，然后继续；拔下的适配器按递增的间隔重试，插回后继续监测。\n"
         "监测不写入配置记录，也不改变记住的串口；--trace 时才记录收发的帧。\n"
         "  --interval S    两次读取之间的秒数（默认 1，最短 %s，即线路的极限）\n"
         "  --count N       每个串口读取 N 次后结束\n"
         "  --duration S    S 秒后结束\n"
         "  --format F      table（终端上默认：每个串口一行，原地刷新；否则逐行打印）、\n"
         "                  csv（带表头）或 jsonl（每行一个 JSON）；每个样本一行，立即输出\n"
         "  --record FILE   同时把样本记录到 SQLite 文件 FILE（不跟随符号链接）；\n"
         "                  设置 monitor_keep_days=N 决定保留多少天（默认 30，0 为全部保留）\n"
         "  --label DEV=LABEL  串口 DEV 的标签（灯杆编号），显示并记录在样本中\n"
         "export 把记录文件中的全部样本按时间顺序以 csv（默认）或 jsonl 打印在标准输出上，\n"
         "格式与实时输出相同。\n"
         "Ctrl+C 结束，并在标准错误上打印每个串口的样本数和缺口数。\n"
         "退出码: 0 完成（--count、--duration 或 Ctrl+C）, 1 用法错误, 2 值无效,\n"
         "        3 没有任何串口应答过, 5 无法写入记录文件\n"),
      {FormatFixed(std::chrono::duration<double>(kMonitorMinInterval).count(), 2)});
}

// The option values are checked before the application state is made and a port is touched, so a
// typing mistake costs nothing. The arguments must have passed CheckMonitorArguments, which is why
// a non-empty list can be taken for an export.
int MonitorCommand(const CliOptions& options, Streams& io) {
  if (!options.args.empty()) return RunExport(options, io);

  MonitorOptions monitor_options;
  if (!options.interval.empty()) {
    const auto seconds = ParseSeconds(
        options.interval, std::chrono::duration<double>(kMonitorMinInterval).count(), 86400);
    if (!seconds) {
      io.err << Format(Tr("--interval 的值 \"%s\" 无效：须为 %s 到 86400 之间的秒数"),
                       {options.interval,
                        FormatFixed(std::chrono::duration<double>(kMonitorMinInterval).count(), 2)})
             << "\n";
      return kExitBadInput;
    }
    // Adding 0.5 before the cast rounds to the nearest millisecond: 1.0006 s gives 1001.1 and so
    // 1001 ms.
    monitor_options.interval =
        std::chrono::milliseconds(static_cast<std::int64_t>(*seconds * 1000 + 0.5));
  }
  std::optional<std::uint64_t> count;
  if (!options.count.empty()) {
    count = ParseCount(options.count);
    if (!count) {
      io.err << Format(Tr("--count 的值 \"%s\" 无效：须为正整数"), {options.count}) << "\n";
      return kExitBadInput;
    }
  }
  std::optional<double> duration;
  if (!options.duration.empty()) {
    // The upper limit keeps the end time computable: 1e9 s is 1e18 ns, which still fits a signed
    // 64-bit nanosecond count.
    duration = ParseSeconds(options.duration, 0.001, 1e9);
    if (!duration) {
      io.err << Format(Tr("--duration 的值 \"%s\" 无效：须为正的秒数"), {options.duration})
             << "\n";
      return kExitBadInput;
    }
  }
  for (const std::string& label : options.labels) {
    // Splits at the first "=", so "/dev/ttyS0=P=12" gives the label "P=12". An empty label is
    // accepted, an empty device is not, and a later label for the same device replaces the earlier
    // one.
    const std::size_t eq = label.find('=');
    if (eq == std::string::npos || eq == 0) {
      io.err << Format(Tr("--label 的值须为 DEV=LABEL 形式: %s"), {label}) << "\n";
      return kExitBadInput;
    }
    monitor_options.labels[label.substr(0, eq)] = label.substr(eq + 1);
  }

  std::unique_ptr<AppState> app = MakeApp(options, io);
  CliTrace trace;
  // Opened before the devices are looked for, so that the search gets the same trace writer as the
  // monitoring.
  if (!trace.Open(options, io)) return kExitFileError;
  monitor_options.current_code = app->current_code;
  monitor_options.trace = trace.writer();
  monitor_options.devices = options.ports;
  if (monitor_options.devices.empty()) {
    monitor_options.devices = ResolveMonitorDevices(*app, trace.writer());
    if (monitor_options.devices.empty()) {
      io.err << Tr(kMsgNoDevice) << "\n";
      return kExitNoDevice;
    }
  }
  // Checked after the device list is settled, so that ports found by the search are covered too.
  if (const Status valid = ValidateMonitorOptions(monitor_options); !valid) {
    io.err << valid.message << "\n";
    return kExitBadInput;
  }

  std::unique_ptr<MonitorRecording> recording;
  if (!options.record.empty()) {
    Settings settings;
    // Settings already loaded by the application are used as they are. Otherwise the default file
    // is read here and its warnings are shown.
    if (app->settings()) {
      settings = *app->settings();
    } else {
      settings = LoadSettings(DefaultSettingsFile());
      for (const std::string& warning : settings.warnings) io.err << warning << "\n";
    }
    RecordingOptions recording_options;
    recording_options.keep_days = settings.monitor_keep_days;
    Status opened;
    recording = MonitorRecording::Open(PathFromUtf8(options.record), recording_options, &opened);
    if (!recording) {
      io.err << opened.message << "\n";
      return kExitFileError;
    }
  }

  // One row is reserved per device, which matches port numbers running from 1 to the number of
  // devices.
  SamplePrinter printer(io.out, options.format, StdoutIsTerminal(),
                        monitor_options.devices.size());
  std::mutex print_mutex;
  struct Counts {
    std::uint64_t samples = 0;
    std::uint64_t gaps = 0;
  };
  std::map<int, Counts> printed;  // per port number, what was shown
  std::size_t ports_done = 0;
  const std::size_t ports = monitor_options.devices.size();
  // Captures local variables by reference, so they must stay alive until the monitor has stopped;
  // the monitor is declared after them and is destroyed first.
  monitor_options.on_sample = [&](const MonitorSample& sample) {
    std::lock_guard lock(print_mutex);
    Counts& counts = printed[sample.port_number];
    // Gaps count as readings: with --count 3, two samples and one gap complete the port.
    const std::uint64_t n = counts.samples + counts.gaps + 1;
    // A port that has reached its count goes on being polled until the others catch up. Its extra
    // readings are dropped here, neither counted, recorded nor printed.
    if (count && n > *count) return;
    ++(sample.gap ? counts.gaps : counts.samples);
    if (recording) recording->Add(sample);
    printer.Print(sample);
    // Equality holds once per port, so a port cannot be counted as done twice.
    if (count && n == *count) ++ports_done;
  };

  printer.Start();
  Monitor monitor(monitor_options);
  if (const Status started = monitor.Start(); !started) {
    io.err << started.message << "\n";
    return kExitBadInput;
  }
  int code = kExitOk;
  {
    InterruptGuard guard;
    // Without --duration the end is the clock's maximum, so the time test does not end the loop.
    // With 0.5 s the sleeps are about 200, 200 and 100 ms, because the last one is cut to the time
    // that remains.
    const auto end = duration ? std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(*duration))
                              : std::chrono::steady_clock::time_point::max();
    for (;;) {
      if (Interrupted()) break;
      {
        std::lock_guard lock(print_mutex);
        if (count && ports_done >= ports) break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) break;
      // A failed recording ends the loop just as Ctrl+C does; the result of Close below then
      // decides the exit code.
      if (recording && !recording->status()) break;
      // The flag set by Ctrl+C is looked at a few times a second.
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(200), end - now));
    }
    // Has to come before the recording is closed and the totals are read: the callback uses both,
    // and the totals are read without the mutex.
    monitor.Stop();
  }
  {
    std::lock_guard lock(print_mutex);
    printer.Finish();
  }
  if (recording) {
    if (const Status closed = recording->Close(); !closed) {
      io.err << closed.message << "\n";
      code = kExitFileError;
    }
  }

  bool answered = false;
  for (std::size_t i = 0; i < ports; ++i) {
    const std::string& device = monitor_options.devices[i];
    const auto label = monitor_options.labels.find(device);
    // Device i was polled as port i + 1. A port that delivered nothing has no entry yet, and the
    // map's operator[] supplies zeros for it.
    const Counts counts = printed[static_cast<int>(i + 1)];
    answered = answered || counts.samples > 0;
    io.err << Format(Tr("%s: 样本 %s，缺口 %s"),
                     {device + (label == monitor_options.labels.end() ? ""
                                                                      : " [" + label->second + "]"),
                      std::to_string(counts.samples), std::to_string(counts.gaps)})
           << "\n";
  }
  // One good sample from one port is enough for success. An earlier recording error keeps its own
  // code and is not replaced by "no device".
  if (code == kExitOk && !answered) {
    io.err << Tr(kMsgNoDevice) << "\n";
    code = kExitNoDevice;
  }
  return code;
}

}  // namespace brantel::cli
