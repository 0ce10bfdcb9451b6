// The simulated charge controller's behaviour without any line: request
// bytes in, reply bytes out. Writes are checked against its type code and
// factory code and stored, reads are answered with a reply record of its
// type built from the stored settings plus live-looking measurements. The
// pseudo-terminal simulator (controller_sim.h) and the in-process port
// (sim_port.h) both serve through it.
#ifndef BRANTEL_SIM_SIM_ENGINE_H_
#define BRANTEL_SIM_SIM_ENGINE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/factory_code.h"
#include "link/frame.h"
#include "link/param_block.h"
#include "base/status.h"
#include "sim/living_controller.h"

namespace brantel {

// Payload bytes of one full-speed USB packet of a serial adapter.
inline constexpr std::size_t kUsbPacketBytes = 62;

struct ControllerSimOptions {
  enum class Mode {
    kController,  // plays a controller
    kEcho,        // sends every received byte straight back (an echoing line)
    kSilent,      // reads everything and never answers
  };
  Mode mode = Mode::kController;
  int type_code = 1;                             // 1..10
  std::string factory_code = kDefaultStartCode;  // six digits
  // For types 1, 5 and 6, which a lead-acid and a lithium page share: start
  // from the lithium page's defaults instead of the lead-acid page's.
  bool lithium = false;
  // Time per reply byte; a 38400-baud line with 10 bits a byte takes ~260 us.
  // Zero sends every reply at once.
  std::chrono::microseconds byte_time{260};
  // The request crosses the line at the same pace: a frame is answered no
  // sooner than its last byte would have arrived, byte_time a byte from its
  // first. (The in-process port always paces both directions.)
  bool pace_requests = false;
  // A USB adapter's latency timer: the reply reaches the host in packets of
  // kUsbPacketBytes as they fill, and a last partial packet only when this
  // much time has passed after its last byte. Zero: no adapter.
  std::chrono::milliseconds latency_timer{0};
  // A faulty controller: after every accepted write the stored byte at this
  // block offset (1..73) is one higher than written, so one setting reads
  // back wrong. -1: none.
  int fault_store_offset = -1;
  // A living controller whose measurements change over time (see
  // living_controller.h) instead of today's steady values.
  bool living = false;
  LivingOptions living_options;
  // The share of read requests left unanswered, 0..1.
  double dropout = 0;
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;  // for the dropped replies; not 0
  // One line per request (what came, what was answered); may be empty.
  // Called with the engine's lock held: it must not call back into it.
  std::function<void(const std::string&)> log;
};

// Type code 1..10 and a six-digit code; anything else is refused with a
// message naming the bad value.
Status ValidateSimOptions(const ControllerSimOptions& options);

// The 74 bytes a fresh controller of `type_code` holds before any write: the
// defaults of the first page of that type (lead-acid, or lithium if asked),
// or a zero block with only the type code if no page has it.
ParamBlock DefaultSimBlock(int type_code, bool lithium);

// The block offset of the low byte of a setting of that page (control id or
// name, e.g. "lamp_on_voltage"), for fault_store_offset; nothing when the
// page has no such control with a field in the block.
std::optional<int> SimSettingOffset(int type_code, bool lithium, std::string_view key);

// The read reply a controller with `block` (and the given measurement tick,
// which varies the measurements a little) sends: the record of the type's
// layout from frame byte 5, byte 4 zero, checksum last. Returns the length.
std::size_t BuildSimReadReply(const ParamBlock& block, std::uint32_t tick, FrameBuffer& frame);
// The same with the given measurements.
std::size_t BuildSimReadReply(const ParamBlock& block, const SimReadings& readings,
                              FrameBuffer& frame);

// What the living model takes from the settings in `block`: the lamp-on
// voltage, the lamp program (work mode and segments, as the night plan reads
// them) and the battery capacity of the page of that type.
LivingSettings LivingSettingsOf(const ParamBlock& block, int type_code, bool lithium);

// One controller's state and its frame reader. Thread-safe: the serving
// side feeds it while tests or the window look at what it holds.
class SimEngine {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts from the defaults of `options` (validate them first with
  // ValidateSimOptions; a bad factory code starts as 000000).
  explicit SimEngine(ControllerSimOptions options);

  // Takes `count` bytes that arrived at `now` and returns what the
  // controller sends back (a reply, the echo of an echoing line, or
  // nothing), in order. A partial frame older than the stale limit is
  // dropped first, so that a cut-off request does not spoil the next one.
  std::vector<std::uint8_t> Receive(const std::uint8_t* data, std::size_t count, Clock::time_point now);
  // Drops a partial frame that has gone stale by `now`.
  void DropStale(Clock::time_point now);
  // Whether a partial frame is waiting for more bytes.
  bool HasPartialFrame() const;
  // The length of the last well-formed frame taken (0 before the first).
  std::size_t LastFrameLength() const;

  // Every well-formed frame received so far, in order.
  std::vector<std::vector<std::uint8_t>> ReceivedFrames() const;
  // The settings held now: the defaults, or the block of the last accepted
  // write with bytes 23..28 zero (they carried the codes).
  ParamBlock StoredBlock() const;
  FactoryCode CurrentCode() const;
  // Makes the controller hold `code`, as if it had been given it earlier.
  void SetCurrentCode(FactoryCode code);
  const ControllerSimOptions& options() const { return options_; }

 private:
  void DropStaleLocked(Clock::time_point now);
  void HandleBytes(std::vector<std::uint8_t>& out);
  void HandleFrame(const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>& out);
  bool DroppedLocked();
  void Log(const std::string& line) const;

  const ControllerSimOptions options_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> received_;
  ParamBlock block_{};
  FactoryCode code_{};
  std::uint32_t tick_ = 0;
  std::unique_ptr<LivingController> living_;
  std::uint64_t random_ = 0;
  std::size_t last_frame_length_ = 0;
  std::vector<std::uint8_t> pending_;  // bytes of a frame not yet complete
  Clock::time_point last_byte_{};
};

}  // namespace brantel

#endif  // BRANTEL_SIM_SIM_ENGINE_H_
