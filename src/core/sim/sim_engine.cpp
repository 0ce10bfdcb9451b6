/*
 * Turns request bytes into the replies of a simulated controller, and holds the settings and
 * factory code that those requests read and change. Receive appends bytes to a pending buffer,
 * HandleBytes cuts complete frames out of it, and HandleFrame records each one and answers it
 * according to the mode. An accepted write replaces the stored block, from which the next read
 * reply is built with measurements laid over it. The private methods use shared state without
 * locking, so a public method must hold the mutex before calling them.
 */
#include "sim/sim_engine.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "base/text_util.h"
#include "i18n/tr.h"
#include "pages/assignments.h"
#include "pages/page_definition.h"
#include "pages/page_state.h"
#include "plan/lamp_program.h"
#include "report/ntc.h"
#include "report/reply_layout.h"

namespace brantel {

namespace {

// Block bytes 23..28 travel as the two codes.
constexpr std::size_t kCodeBytes = kCodesEnd - kCurrentCodeAt;

// A partial frame older than this is dropped, so that a cut-off request does
// not spoil the next one.
constexpr auto kStaleFrame = std::chrono::milliseconds(500);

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
  // The remainder spans 2 * amplitude + 1 values: for amplitude 3, x % 7 gives 0..6, shifted to
  // -3..3. The amplitude must not be negative.
  return static_cast<int>(x % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
}

// Offsets count from the start of the record, not of the frame. The cast keeps the low 16 bits, so
// a negative value goes out in two's complement: -12 becomes 0xFFF4, sent as F4 FF.
void Put(FrameBuffer& frame, std::size_t record_offset, int value) {
  Put16(&frame[kReplyRecordStart + record_offset], static_cast<std::uint16_t>(value),
        ByteOrder::kLittle);
}

// The reading of `table` for `r.temperature_c` (entry i stands for i - 55 °C,
// and a reading between entries i and i + 1 reads as i - 55 °C).
int NtcReadingFor(const NtcTable& table, const SimReadings& r) {
  // Stops one short of the last entry because index + 1 is read below; the table needs at least
  // two entries.
  const int last = static_cast<int>(table.size()) - 2;
  const auto index = static_cast<std::size_t>(std::clamp(r.temperature_c + 55, 0, last));
  if (r.ntc_table_entry) return table[index];
  // The midpoint of the two neighbours, with halves rounded up: entries 100 and 103 give 102.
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
  // Types 2 and 4 send the compensation voltage whatever the block says; types 1, 5 and 6 do so
  // when their marker word is nonzero, so a write that changes the marker also changes what the
  // next read puts in the temperature slot. Type 3 sends the NTC reading.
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

}  // namespace

Status ValidateSimOptions(const ControllerSimOptions& options) {
  if (options.type_code < 1 || options.type_code > 10) {
    return Status::Fail(
        Format(Tr("型号代码 %s 无效（须为 1 到 10）"), {std::to_string(options.type_code)}));
  }
  if (!PackFactoryCode(options.factory_code)) {
    return Status::Fail(Format(Tr("厂方编码 \"%s\" 无效（须为六位数字）"), {options.factory_code}));
  }
  // Offset 0 is refused because that byte holds the type code; -1 turns the fault off.
  if (options.fault_store_offset != -1 &&
      (options.fault_store_offset < 1 ||
       options.fault_store_offset >= static_cast<int>(kBlockSize))) {
    return Status::Fail(Format(Tr("故障字节位置 %s 无效（须为 1 到 73）"),
                               {std::to_string(options.fault_store_offset)}));
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
  // speed and latitude checks use the same form.
  if (!(options.dropout >= 0 && options.dropout <= 1)) {
    return Status::Fail(Tr("丢失应答的比例须在 0 到 1 之间"));
  }
  if (!(options.living_options.speed > 0 && options.living_options.speed <= 1e6)) {
    return Status::Fail(Tr("时钟倍速须大于 0 且不超过 1000000"));
  }
  if (const auto& lat = options.living_options.latitude; lat && !(*lat >= -90 && *lat <= 90)) {
    return Status::Fail(Tr("纬度须在 -90 到 90 度之间"));
  }
  // Xorshift maps 0 to 0, so a zero seed would never produce another number.
  if (options.seed == 0) return Status::Fail(Tr("随机种子不能为 0"));
  return Status::Ok();
}

namespace {

// Types 1, 5 and 6 have a lead-acid and a lithium page; take the one asked
// for, else the first page of the type.
const PageDef* SimPage(int type_code, bool lithium) {
  // A family match ends the search. Otherwise the first page of the type stands, so asking for
  // lithium on a type without such a page still yields one; null means no page has the type.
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

}  // namespace

LivingSettings LivingSettingsOf(const ParamBlock& block, int type_code, bool lithium) {
  LivingSettings settings;
  const PageDef* page = SimPage(type_code, lithium);
  if (page == nullptr) return settings;
  if (const ControlDef* lamp_on = FindControl(*page, "lamp_on_voltage")) {
    if (const auto value = StoredValue(*page, block, lamp_on->id)) settings.lamp_on_cv = *value;
  }
  // The night plan's reading of the page: work mode, segments, capacity.
  settings.program = ReadLampProgram(*page, block);
  settings.capacity_ah = settings.program.capacity_ah.value_or(0);
  return settings;
}

bool SimEngine::DroppedLocked() {
  // A small generator of our own (xorshift), so a seed repeats a run.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 7;
  random_ ^= random_ << 17;
  // The top 53 bits over 2^53 give a number in [0, 1), so a dropout of 1 drops every read and 0.25
  // about one in four.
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
      // The fault adds one to a single byte, so it must hit the low one: a big-endian word at
      // offset 10 gives 11, a little-endian word there gives 10.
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
      // With 74 bytes a word fits up to offset 72; one at 73 stores just its low byte, and a
      // default beyond the block is skipped.
      if (d.width == 2 && d.offset + 2u <= kBlockSize) {
        Put16(&block[d.offset], d.value, ByteOrder::kLittle);
      } else if (d.offset < kBlockSize) {
        block[d.offset] = static_cast<std::uint8_t>(d.value & 0xFF);
      }
    }
  }
  // Set last, so no page default can replace the type code that picks the reply layout.
  block[0] = static_cast<std::uint8_t>(type_code);
  return block;
}

std::size_t BuildSimReadReply(const ParamBlock& block, std::uint32_t tick, FrameBuffer& frame) {
  return BuildSimReadReply(block, SteadyReadings(tick), frame);
}

std::size_t BuildSimReadReply(const ParamBlock& block, const SimReadings& readings,
                              FrameBuffer& frame) {
  // The order matters: clear, lay down the settings, overlay the measurements, then enclose.
  // Copying the block after the measurements would overwrite them, and the checksum has to cover
  // the finished record.
  frame.fill(0);
  const bool record_a = block[0] <= 6;
  const std::size_t length = record_a ? record_a::kFrameLength : record_b::kFrameLength;
  // Settings stand at their block positions; measurements go over the
  // positions the blocks leave free.
  std::copy(block.begin(), block.end(), frame.begin() + kReplyRecordStart);
  if (record_a) {
    FillRecordA(block, readings, frame);
  } else {
    FillRecordB(readings, frame);
  }
  EncloseReply(frame, length, 0);
  return length;
}

SimEngine::SimEngine(ControllerSimOptions options) : options_(std::move(options)) {
  block_ = DefaultSimBlock(options_.type_code, options_.lithium);
  code_ = PackFactoryCode(options_.factory_code).value_or(FactoryCode{});
  if (options_.living) {
    living_ = std::make_unique<LivingController>(options_.living_options,
                                                 LivingController::Clock::now());
  }
  random_ = options_.seed;
}

std::vector<std::uint8_t> SimEngine::Receive(const std::uint8_t* data, std::size_t count,
                                             Clock::time_point now) {
  std::vector<std::uint8_t> out;
  std::lock_guard<std::mutex> lock(mutex_);
  // Must precede the append, or new bytes would be joined to the stale remains and refresh their
  // time stamp.
  DropStaleLocked(now);
  // An echoing line returns bytes at once, whole frame or not. They still go through the frame
  // reader below, so echoed frames are recorded as well.
  if (options_.mode == ControllerSimOptions::Mode::kEcho) out.assign(data, data + count);
  pending_.insert(pending_.end(), data, data + count);
  last_byte_ = now;
  HandleBytes(out);
  return out;
}

void SimEngine::DropStale(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  DropStaleLocked(now);
}

void SimEngine::DropStaleLocked(Clock::time_point now) {
  if (!pending_.empty() && now - last_byte_ > kStaleFrame) {
    Log("dropped " + std::to_string(pending_.size()) + " bytes of an incomplete frame");
    pending_.clear();
  }
}

bool SimEngine::HasPartialFrame() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !pending_.empty();
}

std::size_t SimEngine::LastFrameLength() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_frame_length_;
}

std::vector<std::vector<std::uint8_t>> SimEngine::ReceivedFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

ParamBlock SimEngine::StoredBlock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return block_;
}

FactoryCode SimEngine::CurrentCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return code_;
}

void SimEngine::SetCurrentCode(FactoryCode code) {
  std::lock_guard<std::mutex> lock(mutex_);
  code_ = code;
}

void SimEngine::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

// Each pass either removes bytes or returns, so the loop ends. Several frames in one chunk are
// answered in order, and an incomplete tail stays pending.
void SimEngine::HandleBytes(std::vector<std::uint8_t>& out) {
  for (;;) {
    // Resynchronise: drop everything before the next FF 55 (or a trailing FF
    // that may be its start).
    std::size_t start = 0;
    // For 00 12 FF, start stops at 2: the lone FF is kept until the next byte shows whether it
    // opens a header.
    while (start < pending_.size() &&
           !(pending_[start] == kHeader0 &&
             (start + 1 == pending_.size() || pending_[start + 1] == kHeader1))) {
      ++start;
    }
    if (start > 0) {
      Log("skipped " + std::to_string(start) + " bytes before a frame header");
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    }
    if (pending_.size() < 4) return;
    // Bytes 2 and 3 hold the content length, high byte first, not counting these first four bytes:
    // 00 50 means 80, a frame of 84 bytes.
    const std::size_t content = static_cast<std::size_t>(pending_[2]) << 8 | pending_[3];
    const std::size_t length = content + 4;
    if (content < 2 || length > kFrameBufferSize) {
      pending_.erase(pending_.begin());  // no frame of ours is that long: look further
      continue;
    }
    if (pending_.size() < length) return;
    if (!CheckFrame(pending_.data(), length)) {
      Log("frame with a wrong checksum dropped");
      // One byte goes, not the whole claimed length: the length itself may be damaged, and a good
      // frame may begin inside it.
      pending_.erase(pending_.begin());
      continue;
    }
    std::vector<std::uint8_t> frame(pending_.begin(),
                                    pending_.begin() + static_cast<std::ptrdiff_t>(length));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
    last_frame_length_ = length;
    HandleFrame(frame, out);
  }
}

void SimEngine::HandleFrame(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& out) {
  // Recorded ahead of the mode test, so echoing and silent simulators keep a history too.
  received_.push_back(frame);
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
      const FactoryCode presented = {frame[kCurrentCodeAt], frame[kCurrentCodeAt + 1],
                                     frame[kCurrentCodeAt + 2]};
      const FactoryCode offered = {frame[kNewCodeAt], frame[kNewCodeAt + 1],
                                   frame[kNewCodeAt + 2]};
      // Type is checked before code, so a frame wrong in both reports the type. A refused write
      // leaves block and code unchanged but is still answered with its status.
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
          // The block was just copied afresh, so the error stays at one however many writes come;
          // a written 255 wraps to 0.
          ++block_[static_cast<std::size_t>(options_.fault_store_offset)];
        }
        // Takes effect after this write has been checked against the old code; the next write must
        // present the new one. kNoNewCode leaves the code alone.
        if (offered != kNoNewCode) code_ = offered;
      }
    }
    const FrameBuffer reply = BuildWriteReply(status);
    Log("write: type " + std::to_string(frame[kReplyRecordStart]) + ", code " + current +
        ", new code " + next + " -> status " + Hex(status));
    out.insert(out.end(), reply.begin(),
               reply.begin() + static_cast<std::ptrdiff_t>(kWriteReplyLength));
    return;
  }

  if (read_request) {
    // Reads are answered whatever code they carry: the code guards writes.
    if (options_.dropout > 0 && DroppedLocked()) {
      Log("read: reply dropped");
      return;
    }
    FrameBuffer reply;
    std::size_t length;
    if (living_) {
      // The settings are taken from the block anew each time, so an accepted write shapes the
      // model from the next read on.
      const SimReadings readings =
          living_->Advance(LivingSettingsOf(block_, options_.type_code, options_.lithium),
                           LivingController::Clock::now());
      length = BuildSimReadReply(block_, readings, reply);
    } else {
      length = BuildSimReadReply(block_, tick_++, reply);
    }
    Log("read: code " + CodeText(&frame[kCurrentCodeAt]) + " -> " + std::to_string(length) +
        "-byte reply, type " + std::to_string(reply[kReplyRecordStart]));
    out.insert(out.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length));
    return;
  }

  // Reached in controller mode for an unknown command or a known one of the wrong length; the
  // sender gets no reply.
  Log("ignored " + std::to_string(frame.size()) + "-byte frame, command " + Hex(command));
}

}  // namespace brantel
