// Live measurements kept for charts: one series of (time, value) points per
// port and measurement, in fixed-size chunks with a small min/max summary per
// block, and the reduction of a time window to pixel columns (each column its
// minimum, maximum, first and last value) that a chart draws from.
#ifndef BRANTEL_CORE_COMMISSIONING_SAMPLE_SERIES_H_
#define BRANTEL_CORE_COMMISSIONING_SAMPLE_SERIES_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brantel {

// One point of a series as stored: a time in milliseconds on the monitor's
// monotonic clock and a value. A gap (a missing or bad reply) is a point
// without a value, so a line is broken where it lies.
struct SeriesPoint {
  std::int64_t time_ms = 0;
  std::optional<float> value;
};

// What one pixel column of a time window holds. `first_index`/`last_index`
// are the series positions of its first and last point with a value: two
// columns are joined by a line when no gap lies between them, which is when
// the next column's first index follows this column's last one directly.
struct ColumnSummary {
  std::size_t count = 0;  // points with a value; 0: nothing to draw
  bool has_gap = false;   // a gap lies inside the column
  float min = 0;
  float max = 0;
  float first = 0;
  float last = 0;
  std::uint64_t first_index = 0;
  std::uint64_t last_index = 0;
  std::int64_t first_time_ms = 0;
  std::int64_t last_time_ms = 0;
};

// The nearest point with a value outside a window, for the line that enters
// or leaves it.
struct EdgePoint {
  std::int64_t time_ms = 0;
  float value = 0;
  std::uint64_t index = 0;
};

struct Reduction {
  std::vector<ColumnSummary> columns;
  std::optional<EdgePoint> before;  // last point with a value before the window
  std::optional<EdgePoint> after;   // first point with a value at or after its end
};

// Points must arrive in time order (equal times are kept). Oldest points are
// dropped a chunk at a time once the series spans more than its retention,
// so a series holds at most retention plus one chunk.
class SampleSeries {
 public:
  static constexpr std::size_t kChunkPoints = 4096;
  static constexpr std::size_t kBlockPoints = 64;
  static constexpr std::size_t kBlocksPerChunk = kChunkPoints / kBlockPoints;

  explicit SampleSeries(std::int64_t retention_ms = kDefaultRetentionMs);
  ~SampleSeries();
  SampleSeries(SampleSeries&&) noexcept;
  SampleSeries& operator=(SampleSeries&&) noexcept;

  // 24 hours.
  static constexpr std::int64_t kDefaultRetentionMs = 24LL * 3600 * 1000;

  // Adds a point; one earlier than the last is moved up to the last time so
  // the order holds (a clock never runs back, but a caller might mix them).
  void Append(std::int64_t time_ms, float value);
  void AppendGap(std::int64_t time_ms);

  // Positions are counted from the first point ever added, so they stay the
  // same when old chunks are dropped.
  std::uint64_t begin_index() const { return dropped_; }
  std::uint64_t end_index() const { return dropped_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  SeriesPoint At(std::uint64_t index) const;
  std::optional<std::int64_t> first_time() const;
  std::optional<std::int64_t> last_time() const;
  // The last point with a value, if any is held.
  std::optional<EdgePoint> LastValue() const;

  // Reduces [from_ms, to_ms) to `columns` columns of equal width. Column c
  // covers [from + (to-from)*c/columns, from + (to-from)*(c+1)/columns).
  // The work is proportional to the columns times the chunk and block sizes,
  // not to the points in the window: whole blocks are read from their summary.
  Reduction Reduce(std::int64_t from_ms, std::int64_t to_ms, int columns) const;

  // Bytes held for points and summaries.
  std::size_t MemoryBytes() const;

 private:
  struct Chunk;
  // The position of the first point with time >= t.
  std::uint64_t LowerBound(std::int64_t time_ms) const;
  void Push(std::int64_t time_ms, float value);
  void DropOld();
  // Fills min/max/count over [begin, end) and the first/last valid indices.
  void Summarise(std::uint64_t begin, std::uint64_t end, ColumnSummary* out) const;
  std::optional<EdgePoint> LastValueBefore(std::uint64_t end) const;
  std::optional<EdgePoint> FirstValueFrom(std::uint64_t begin) const;

  std::int64_t retention_ms_;
  std::deque<std::unique_ptr<Chunk>> chunks_;
  std::uint64_t dropped_ = 0;  // points dropped from the front
  std::size_t size_ = 0;
};

// Every series of a monitor run, by port and measurement name.
class SampleStore {
 public:
  explicit SampleStore(std::int64_t retention_ms = SampleSeries::kDefaultRetentionMs)
      : retention_ms_(retention_ms) {}

  SampleSeries& Series(const std::string& port, const std::string& measurement);
  const SampleSeries* Find(const std::string& port, const std::string& measurement) const;
  std::vector<std::string> Ports() const;
  // The monotonic time of the newest point of any series.
  std::optional<std::int64_t> last_time() const;
  std::optional<std::int64_t> first_time() const;
  std::size_t PointCount() const;
  std::size_t MemoryBytes() const;
  void Clear() { series_.clear(); }

 private:
  std::int64_t retention_ms_;
  std::map<std::pair<std::string, std::string>, SampleSeries> series_;
};

}  // namespace brantel

#endif  // BRANTEL_CORE_COMMISSIONING_SAMPLE_SERIES_H_
