#include "sim/controller_sim.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "base/text_util.h"
#include "i18n/tr.h"
#include "pages/page_definition.h"
#include "report/ntc.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

// Block bytes 23..28 travel as the two codes.
constexpr std::size_t kCodeBytes = kCodesEnd - kCurrentCodeAt;

// A partial frame older than this is dropped, so that a cut-off request does
// not spoil the next one.
constexpr auto kStaleFrame = std::chrono::milliseconds(500);
// Replies go out in chunks of this many bytes, each after the time the line
// takes for it.
constexpr std::size_t kChunkBytes = 8;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string Hex(std::uint8_t byte) { return "0x" + HexByte(byte); }

std::string CodeText(const std::uint8_t* bytes) {
  const FactoryCode code = {bytes[0], bytes[1], bytes[2]};
  if (code == kNoNewCode) return "none";
  return UnpackFactoryCode(code);
}

// A small deterministic wobble in [-amplitude, amplitude] for measurement
// `salt` at read number `tick`, so successive reads differ a little.
int Wobble(std::uint32_t tick, std::uint32_t salt, int amplitude) {
  std::uint32_t x = tick * 2654435761u + salt * 40503u + 0x9E3779B9u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<int>(x % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

void Put(FrameBuffer& frame, std::size_t record_offset, int value) {
  Put16(&frame[kReplyRecordStart + record_offset], static_cast<std::uint16_t>(value),
        ByteOrder::kLittle);
}

// The reading of `table` for `r.temperature_c` (entry i stands for i - 55 °C,
// and a reading between entries i and i + 1 reads as i - 55 °C).
int NtcReadingFor(const NtcTable& table, const SimReadings& r) {
  const int last = static_cast<int>(table.size()) - 2;
  const auto index = static_cast<std::size_t>(std::clamp(r.temperature_c + 55, 0, last));
  if (r.ntc_table_entry) return table[index];
  return (table[index] + table[index + 1] + 1) / 2;
}

// Today's readings of the steady controller: fixed values with a small
// wobble by read number.
SimReadings SteadyReadings(std::uint32_t tick) {
  SimReadings r;
  r.panel_cv = 1830 + Wobble(tick, 1, 25);
  r.battery_cv = 1265 + Wobble(tick, 2, 5);
  r.temperature_comp_cv = -12 + Wobble(tick, 3, 3);
  r.temperature_c = 25 + Wobble(tick, 7, 3);
  r.ntc_table_entry = true;
  r.charge_ma = 1500 + Wobble(tick, 3, 20);
  r.output1_ma = 350 + Wobble(tick, 4, 3);
  r.output2_ma = 340 + Wobble(tick, 5, 3);
  r.output1_cv = 3600 + Wobble(tick, 5, 20);
  r.mains_dc_cv = 2400 + Wobble(tick, 6, 10);
  r.mains_cv = 22000 + Wobble(tick, 4, 150);
  return r;
}

void FillRecordA(const ParamBlock& block, const SimReadings& r, FrameBuffer& frame) {
  namespace a = record_a;
  const int type = block[0];
  const bool lead_acid_lines = type == 2 || type == 4 ||
                               ((type == 1 || type == 5 || type == 6) &&
                                Get16(&block[a::kLeadAcidMarker], ByteOrder::kLittle) != 0);
  Put(frame, a::kPanelVoltage, r.panel_cv);
  Put(frame, a::kBatteryVoltage, r.battery_cv);
  if (lead_acid_lines) {
    // Temperature compensation in 0.01 V, signed.
    Put(frame, a::kTemperature, r.temperature_comp_cv);
  } else {
    Put(frame, a::kTemperature, NtcReadingFor(NtcTableA(), r));
  }
  switch (type) {
    case 3:
      Put(frame, a::kOutput1Current, r.output1_ma);
      Put(frame, a::kOutput1Voltage, r.output1_cv);
      Put(frame, a::kMainsDcInputVoltage, r.mains_dc_cv);
      break;
    case 4:
      Put(frame, a::kMainsVoltage, r.mains_cv);
      break;
    case 5:
      Put(frame, a::kOutput1Current, r.output1_ma);
      Put(frame, a::kOutput2Current, r.output2_ma);
      break;
    case 6:
      Put(frame, a::kOutput1Current, r.output1_ma);
      Put(frame, a::kOutput1Voltage, r.output1_cv);
      break;
    default:
      break;
  }
  Put(frame, a::kVersion, 18);
}

void FillRecordB(const SimReadings& r, FrameBuffer& frame) {
  namespace b = record_b;
  Put(frame, b::kPanelVoltage, r.panel_cv);
  Put(frame, b::kBatteryVoltage, r.battery_cv);
  Put(frame, b::kChargeCurrent, r.charge_ma);
  Put(frame, b::kOutput1Voltage, r.output1_cv);
  Put(frame, b::kOutput1Current, r.output1_ma);
  Put(frame, b::kNtcReading, NtcReadingFor(NtcTableB(), r));
  Put(frame, b::kVersion, 18);
}

void MakeRaw(int fd) {
  struct termios tio {};
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  tcsetattr(fd, TCSANOW, &tio);
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Status ValidateSimOptions(const ControllerSimOptions& options) {
  if (options.type_code < 1 || options.type_code > 10) {
    return Status::Fail(
        Format(Tr("型号代码 %s 无效（须为 1 到 10）"), {std::to_string(options.type_code)}));
  }
  if (!PackFactoryCode(options.factory_code)) {
    return Status::Fail(Format(Tr("厂方编码 \"%s\" 无效（须为六位数字）"), {options.factory_code}));
  }
  if (options.fault_store_offset != -1 &&
      (options.fault_store_offset < 1 ||
       options.fault_store_offset >= static_cast<int>(kBlockSize))) {
    return Status::Fail(Format(Tr("故障字节位置 %s 无效（须为 1 到 73）"),
                               {std::to_string(options.fault_store_offset)}));
  }
  if (!(options.dropout >= 0 && options.dropout <= 1)) {
    return Status::Fail(Tr("丢失应答的比例须在 0 到 1 之间"));
  }
  if (!(options.living_options.speed > 0 && options.living_options.speed <= 1e6)) {
    return Status::Fail(Tr("时钟倍速须大于 0 且不超过 1000000"));
  }
  if (options.seed == 0) return Status::Fail(Tr("随机种子不能为 0"));
  return Status::Ok();
}

namespace {

// Types 1, 5 and 6 have a lead-acid and a lithium page; take the one asked
// for, else the first page of the type.
const PageDef* SimPage(int type_code, bool lithium) {
  const PageDef* chosen = nullptr;
  for (const PageDef& def : AllPageDefs()) {
    if (def.type_code != type_code) continue;
    if ((def.family == Family::kLithium) == lithium) {
      chosen = &def;
      break;
    }
    if (chosen == nullptr) chosen = &def;
  }
  return chosen;
}

// The value of a field of `def` in `block` as the block stores it, or nothing
// when the page has no such control with a field.
std::optional<int> FieldValue(const PageDef& def, const ParamBlock& block, const char* name) {
  for (const ControlDef& c : def.controls) {
    if (c.name != name) continue;
    for (const CollectStep& step : def.collect) {
      if (step.kind != CollectStep::Kind::kField || step.field.control_id != c.id) continue;
      const FieldDef& f = step.field;
      if (f.offset + f.width > kBlockSize) return std::nullopt;
      if (f.width == 1) return block[f.offset];
      return Get16(&block[f.offset], f.order);
    }
  }
  return std::nullopt;
}

}  // namespace

LivingSettings LivingSettingsOf(const ParamBlock& block, int type_code, bool lithium) {
  LivingSettings settings;
  const PageDef* page = SimPage(type_code, lithium);
  if (page == nullptr) return settings;
  if (const auto lamp_on = FieldValue(*page, block, "lamp_on_voltage")) {
    settings.lamp_on_cv = *lamp_on;
  }
  if (const auto capacity = FieldValue(*page, block, "battery_capacity")) {
    settings.capacity_ah = *capacity;
  }
  if (const auto mode = FieldValue(*page, block, "work_mode")) {
    for (const ControlDef& c : page->controls) {
      if (c.name == "work_mode" && *mode >= 0 && *mode < static_cast<int>(c.items.size())) {
        settings.work_mode = c.items[static_cast<std::size_t>(*mode)];
      }
    }
  }
  return settings;
}

bool ControllerSim::Dropped() {
  // A small generator of our own (xorshift), so a seed repeats a run.
  std::lock_guard<std::mutex> lock(mutex_);
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  return static_cast<double>(random_ >> 11) / 9007199254740992.0 < options_.dropout;
}

std::optional<int> SimSettingOffset(int type_code, bool lithium, std::string_view key) {
  const PageDef* page = SimPage(type_code, lithium);
  if (page == nullptr) return std::nullopt;
  for (const ControlDef& c : page->controls) {
    if (c.name != key && std::to_string(c.id) != key) continue;
    for (const CollectStep& step : page->collect) {
      if (step.kind != CollectStep::Kind::kField || step.field.control_id != c.id) continue;
      const FieldDef& f = step.field;
      const bool high_first = f.width == 2 && f.order == ByteOrder::kBig;
      return f.offset + (high_first ? 1 : 0);
    }
  }
  return std::nullopt;
}

ParamBlock DefaultSimBlock(int type_code, bool lithium) {
  const PageDef* chosen = SimPage(type_code, lithium);
  ParamBlock block{};
  if (chosen != nullptr) {
    for (const DefaultDef& d : chosen->defaults) {
      if (d.width == 2 && d.offset + 2u <= kBlockSize) {
        Put16(&block[d.offset], d.value, ByteOrder::kLittle);
      } else if (d.offset < kBlockSize) {
        block[d.offset] = static_cast<std::uint8_t>(d.value & 0xFF);
      }
    }
  }
  block[0] = static_cast<std::uint8_t>(type_code);
  return block;
}

std::size_t BuildSimReadReply(const ParamBlock& block, std::uint32_t tick, FrameBuffer& frame) {
  return BuildSimReadReply(block, SteadyReadings(tick), frame);
}

std::size_t BuildSimReadReply(const ParamBlock& block, const SimReadings& readings,
                              FrameBuffer& frame) {
  frame.fill(0);
  const bool record_a = block[0] <= 6;
  const std::size_t length = record_a ? record_a::kFrameLength : record_b::kFrameLength;
  const std::size_t content = length - 4;
  frame[0] = 0xFF;
  frame[1] = 0x55;
  frame[2] = static_cast<std::uint8_t>(content >> 8);
  frame[3] = static_cast<std::uint8_t>(content & 0xFF);
  frame[kCommandAt] = 0;
  // Settings stand at their block positions; measurements go over the
  // positions the blocks leave free.
  std::copy(block.begin(), block.end(), frame.begin() + kReplyRecordStart);
  if (record_a) {
    FillRecordA(block, readings, frame);
  } else {
    FillRecordB(readings, frame);
  }
  frame[length - 1] = Checksum(frame.data(), length - 1);
  return length;
}

ControllerSim::ControllerSim(ControllerSimOptions options) : options_(std::move(options)) {}

ControllerSim::~ControllerSim() {
  Stop();
  if (thread_.joinable()) thread_.join();
  CloseAll();
}

Status ControllerSim::Start() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  if (started_) return Status::Fail(Tr("模拟控制器已启动"));
  Status valid = ValidateSimOptions(options_);
  if (!valid) return valid;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    block_ = DefaultSimBlock(options_.type_code, options_.lithium);
    code_ = *PackFactoryCode(options_.factory_code);
    if (options_.living) {
      living_ = std::make_unique<LivingController>(options_.living_options,
                                                   LivingController::Clock::now());
    }
    random_ = options_.seed;
  }

  auto fail = [this](std::string message) {
    CloseAll();
    slave_path_.clear();
    return Status::Fail(std::move(message));
  };

  master_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) return fail(Errno("posix_openpt"));
  if (grantpt(master_fd_) != 0) return fail(Errno("grantpt"));
  if (unlockpt(master_fd_) != 0) return fail(Errno("unlockpt"));
  char name[128];
  if (ptsname_r(master_fd_, name, sizeof name) != 0) return fail(Errno("ptsname"));
  slave_path_ = name;

  // Holding the slave side open keeps the master from seeing a hang-up each
  // time a client closes the line, and lets us put the line in raw mode once.
  slave_hold_fd_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_hold_fd_ < 0) return fail(Errno(name));
  MakeRaw(slave_hold_fd_);
  const int flags = fcntl(master_fd_, F_GETFL);
  if (flags < 0 || fcntl(master_fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(Errno("fcntl"));
  }
  if (pipe2(wake_fd_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(Errno("pipe2"));
  // A client that set the terminal's exclusive flag and went away would leave
  // everybody but root locked out; the flag is cleared once no client has the
  // terminal open. Without the watch the simulator still serves.
  watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ < 0 || inotify_add_watch(watch_fd_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    Log(Errno("inotify"));
    CloseFd(watch_fd_);
  }

  started_ = true;
  running_ = true;
  thread_ = std::thread([this] { Serve(); });
  return Status::Ok();
}

void ControllerSim::Stop() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  if (!started_ || stopped_) return;
  stopped_ = true;
  const char wake = 'x';
  while (write(wake_fd_[1], &wake, 1) < 0 && errno == EINTR) {
  }
  // Called from the serving thread itself (a log callback): the loop ends on
  // its own and the destructor joins it.
  if (thread_.get_id() == std::this_thread::get_id()) return;
  if (thread_.joinable()) thread_.join();
  running_ = false;
  CloseAll();
}

void ControllerSim::CloseAll() {
  CloseFd(slave_hold_fd_);
  CloseFd(master_fd_);
  CloseFd(wake_fd_[0]);
  CloseFd(wake_fd_[1]);
  CloseFd(watch_fd_);
}

bool ControllerSim::OthersHoldTerminal() const {
  // Every process's open descriptors, as far as we may see them: those of our
  // own user are always visible, and a client of another user could not
  // have opened our terminal in the first place unless privileged.
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;  // unknown: leave the flag alone
  const pid_t self = getpid();
  bool held = false;
  while (!held) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string fd_dir = std::string("/proc/") + entry->d_name + "/fd";
    DIR* fds = opendir(fd_dir.c_str());
    if (fds == nullptr) continue;
    while (const dirent* fd_entry = readdir(fds)) {
      if (fd_entry->d_name[0] == '.') continue;
      if (pid == self && std::atoi(fd_entry->d_name) == slave_hold_fd_) continue;
      char target[256];
      const ssize_t n = readlinkat(dirfd(fds), fd_entry->d_name, target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (slave_path_ == target) {
        held = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return held;
}

void ControllerSim::OnTerminalEvents() {
  // inotify merges identical events that follow each other, so the events
  // only say that something happened; who still holds the terminal is
  // looked up afresh after every close.
  alignas(inotify_event) char events[4096];
  bool closed = false;
  for (;;) {
    const ssize_t got = read(watch_fd_, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW)) closed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (!closed) return;
  // Cleared through our own descriptor of the terminal: the flag belongs to
  // the terminal, not to the descriptor that set it.
  int exclusive = 0;
  if (ioctl(slave_hold_fd_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
  if (OthersHoldTerminal()) return;
  if (ioctl(slave_hold_fd_, TIOCNXCL) == 0) {
    Log("cleared the exclusive flag left by the last client");
  } else {
    Log(Errno("TIOCNXCL"));
  }
}

std::vector<std::vector<std::uint8_t>> ControllerSim::ReceivedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

ParamBlock ControllerSim::StoredBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return block_;
}

FactoryCode ControllerSim::CurrentCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return code_;
}

void ControllerSim::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void ControllerSim::Serve() {
  std::uint8_t buffer[256];
  for (;;) {
    struct pollfd fds[3] = {
        {master_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}, {watch_fd_, POLLIN, 0}};
    // With a partial frame waiting, wake up now and then to drop it if stale.
    const int timeout_ms = pending_.empty() ? -1 : 100;
    const int ready = poll(fds, watch_fd_ >= 0 ? 3 : 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log(Errno("poll"));
      break;
    }
    if (fds[1].revents != 0) break;  // Stop()
    if (watch_fd_ >= 0 && (fds[2].revents & POLLIN)) OnTerminalEvents();
    if (!pending_.empty() && std::chrono::steady_clock::now() - last_byte_ > kStaleFrame) {
      Log("dropped " + std::to_string(pending_.size()) + " bytes of an incomplete frame");
      pending_.clear();
    }
    if (fds[0].revents & POLLIN) {
      const ssize_t got = read(master_fd_, buffer, sizeof buffer);
      if (got > 0) {
        const auto count = static_cast<std::size_t>(got);
        if (options_.mode == ControllerSimOptions::Mode::kEcho) {
          SendPaced(buffer, count);
        }
        HandleBytes(buffer, count);
      } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        // Not expected while we hold the slave open; avoid a busy loop.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    } else if (fds[0].revents & (POLLHUP | POLLERR)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void ControllerSim::HandleBytes(const std::uint8_t* data, std::size_t count) {
  const auto now = std::chrono::steady_clock::now();
  if (pending_.empty()) frame_start_ = now;
  pending_.insert(pending_.end(), data, data + count);
  last_byte_ = now;
  for (;;) {
    // Resynchronise: drop everything before the next FF 55 (or a trailing FF
    // that may be its start).
    std::size_t start = 0;
    while (start < pending_.size() && !(pending_[start] == 0xFF && (start + 1 == pending_.size() ||
                                                                    pending_[start + 1] == 0x55))) {
      ++start;
    }
    if (start > 0) {
      Log("skipped " + std::to_string(start) + " bytes before a frame header");
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    }
    if (pending_.size() < 4) return;
    const std::size_t content = static_cast<std::size_t>(pending_[2]) << 8 | pending_[3];
    const std::size_t length = content + 4;
    if (content < 2 || length > kFrameBufferSize) {
      pending_.erase(pending_.begin());  // no frame of ours is that long: look further
      continue;
    }
    if (pending_.size() < length) return;
    if (CheckFrame(pending_.data(), length, nullptr) != kFrameOk) {
      Log("frame with a wrong checksum dropped");
      pending_.erase(pending_.begin());
      continue;
    }
    std::vector<std::uint8_t> frame(pending_.begin(),
                                    pending_.begin() + static_cast<std::ptrdiff_t>(length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
    if (options_.pace_requests && options_.byte_time.count() > 0) {
      // The request's own time on the line.
      std::this_thread::sleep_until(frame_start_ +
                                    options_.byte_time * static_cast<int>(length));
    }
    frame_start_ = std::chrono::steady_clock::now();
    HandleFrame(frame);
  }
}

void ControllerSim::HandleFrame(const std::vector<std::uint8_t>& frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(frame);
  }
  const std::uint8_t command = frame[kCommandAt];
  const bool write_request = command == kWriteCommand && frame.size() == kWriteFrameLength;
  const bool read_request = command == kReadCommand && frame.size() == kReadFrameLength;
  if (options_.mode != ControllerSimOptions::Mode::kController) {
    Log("received " + std::to_string(frame.size()) + "-byte frame, command " + Hex(command) +
        " (not answered)");
    return;
  }

  if (write_request) {
    std::uint8_t status = kStatusOk;
    const std::string current = CodeText(&frame[kCurrentCodeAt]);
    const std::string next = CodeText(&frame[kNewCodeAt]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const FactoryCode presented = {frame[kCurrentCodeAt], frame[kCurrentCodeAt + 1],
                                     frame[kCurrentCodeAt + 2]};
      const FactoryCode offered = {frame[kNewCodeAt], frame[kNewCodeAt + 1],
                                   frame[kNewCodeAt + 2]};
      if (frame[kReplyRecordStart] != options_.type_code) {
        status = kStatusWrongType;
      } else if (presented != code_) {
        status = kStatusWrongCode;
      } else {
        std::copy(frame.begin() + kReplyRecordStart,
                  frame.begin() + static_cast<std::ptrdiff_t>(kReplyRecordStart + kBlockSize),
                  block_.begin());
        // Those six bytes carried the codes, not settings.
        std::fill_n(block_.begin() + kFactoryCodeOffset, kCodeBytes, 0);
        if (options_.fault_store_offset >= 1 &&
            options_.fault_store_offset < static_cast<int>(kBlockSize)) {
          ++block_[static_cast<std::size_t>(options_.fault_store_offset)];
        }
        if (offered != kNoNewCode) code_ = offered;
      }
    }
    std::uint8_t reply[kWriteReplyLength] = {0xFF, 0x55, 0x00, 0x02, status, 0};
    reply[5] = Checksum(reply, kWriteReplyLength - 1);
    Log("write: type " + std::to_string(frame[kReplyRecordStart]) + ", code " + current +
        ", new code " + next + " -> status " + Hex(status));
    SendPaced(reply, sizeof reply);
    return;
  }

  if (read_request) {
    // Reads are answered whatever code they carry: the code guards writes.
    if (options_.dropout > 0 && Dropped()) {
      Log("read: reply dropped");
      return;
    }
    FrameBuffer reply;
    std::size_t length;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (living_) {
        const SimReadings readings =
            living_->Advance(LivingSettingsOf(block_, options_.type_code, options_.lithium),
                             LivingController::Clock::now());
        length = BuildSimReadReply(block_, readings, reply);
      } else {
        length = BuildSimReadReply(block_, tick_++, reply);
      }
    }
    Log("read: code " + CodeText(&frame[kCurrentCodeAt]) + " -> " + std::to_string(length) +
        "-byte reply, type " + std::to_string(reply[kReplyRecordStart]));
    SendPaced(reply.data(), length);
    return;
  }

  Log("ignored " + std::to_string(frame.size()) + "-byte frame, command " + Hex(command));
}

void ControllerSim::SendPaced(const std::uint8_t* data, std::size_t count) {
  const bool adapter = options_.latency_timer.count() > 0;
  const std::size_t step = adapter ? kUsbPacketBytes : kChunkBytes;
  std::size_t sent = 0;
  while (sent < count) {
    const std::size_t chunk =
        options_.byte_time.count() > 0 || adapter ? std::min(step, count - sent) : count - sent;
    if (options_.byte_time.count() > 0) {
      std::this_thread::sleep_for(options_.byte_time * static_cast<int>(chunk));
    }
    // A partial packet waits in the adapter for its latency timer.
    if (adapter && chunk < kUsbPacketBytes) std::this_thread::sleep_for(options_.latency_timer);
    std::size_t done = 0;
    while (done < chunk) {
      const ssize_t wrote = write(master_fd_, data + sent + done, chunk - done);
      if (wrote > 0) {
        done += static_cast<std::size_t>(wrote);
        continue;
      }
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && errno == EAGAIN) {
        struct pollfd out = {master_fd_, POLLOUT, 0};
        if (poll(&out, 1, 200) > 0) continue;
      }
      Log("reply cut short: " + Errno("write"));
      return;
    }
    sent += chunk;
  }
}

}  // namespace brantel
