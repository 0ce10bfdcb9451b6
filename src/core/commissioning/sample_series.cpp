/*
 * Stores time-ordered points in chunks and reduces a time window to one summary per pixel column.
 * Append and AppendGap both go through Push, which keeps times from running back, updates the
 * block and chunk summaries, and then lets DropOld release whole old chunks. Reduce turns times
 * into series positions with LowerBound, then has Summarise, FirstValueFrom and LastValueBefore
 * skip points by reading the summaries. Those positions work only while the chunks adjoin without
 * holes and dropped_ equals the first chunk's first_index. SampleStore keeps one series per port
 * and measurement on top of this.
 */
#include "commissioning/sample_series.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace brantel {
namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();
// Starting value for every running minimum, negated for every maximum, so the first real value
// replaces both. A summary that has seen no value still holds these infinities.
constexpr float kInf = std::numeric_limits<float>::infinity();

bool HasValue(float v) { return !std::isnan(v); }

}  // namespace

// A chunk holds its times as offsets from its first point's time (4 bytes
// instead of 8) and a gap as a NaN value: 8 bytes a point, plus a min/max
// summary per block of points and one for the chunk.
struct SampleSeries::Chunk {
  // Series position of point 0, fixed when the chunk is made; dropping older chunks does not
  // change it.
  std::uint64_t first_index = 0;
  std::int64_t base_ms = 0;
  std::size_t count = 0;
  // Never decreasing within the chunk, because Push lifts late times; LowerBound's binary search
  // needs that.
  std::array<std::uint32_t, kChunkPoints> offsets{};
  std::array<float, kChunkPoints> values{};
  std::array<float, kBlocksPerChunk> block_min{};
  std::array<float, kBlocksPerChunk> block_max{};
  // Zero lets the edge searches jump over the whole block. It also means that block_min and
  // block_max still hold infinities.
  std::array<std::uint16_t, kBlocksPerChunk> block_valid{};
  float min = kInf;
  float max = -kInf;
  std::size_t valid = 0;

  std::int64_t TimeAt(std::size_t i) const { return base_ms + offsets[i]; }
  // Needs at least one point, since count - 1 would wrap at zero. Push keeps this true by adding a
  // point right after it makes a chunk.
  std::int64_t last_time() const { return TimeAt(count - 1); }
  std::uint64_t end_index() const { return first_index + count; }
};

SampleSeries::SampleSeries(std::int64_t retention_ms) : retention_ms_(retention_ms) {}
SampleSeries::~SampleSeries() = default;
SampleSeries::SampleSeries(SampleSeries&&) noexcept = default;
SampleSeries& SampleSeries::operator=(SampleSeries&&) noexcept = default;

void SampleSeries::Append(std::int64_t time_ms, float value) {
  // A value that is not a number would read as a gap; infinities would wreck
  // every min/max they touch. Neither is a measurement.
  Push(time_ms, std::isfinite(value) ? value : kNoValue);
}

void SampleSeries::AppendGap(std::int64_t time_ms) { Push(time_ms, kNoValue); }

void SampleSeries::Push(std::int64_t time_ms, float value) {
  // With the last time at 5000, a point at 4990 is stored as 5000. Without this the unsigned
  // offset below could wrap and the binary searches would see unsorted times.
  if (const auto last = last_time(); last && time_ms < *last) time_ms = *last;
  Chunk* chunk = chunks_.empty() ? nullptr : chunks_.back().get();
  // A new chunk starts when the last one is full or the offset no longer fits 32 bits, which is
  // about 49.7 days after the chunk's first point.
  if (chunk == nullptr || chunk->count == kChunkPoints ||
      time_ms - chunk->base_ms > std::numeric_limits<std::uint32_t>::max()) {
    auto fresh = std::make_unique<Chunk>();
    // size_ has not been raised for this point yet, so end_index() is exactly the position the
    // point will get.
    fresh->first_index = end_index();
    fresh->base_ms = time_ms;
    fresh->block_min.fill(kInf);
    fresh->block_max.fill(-kInf);
    chunks_.push_back(std::move(fresh));
    chunk = chunks_.back().get();
  }
  const std::size_t i = chunk->count++;
  chunk->offsets[i] = static_cast<std::uint32_t>(time_ms - chunk->base_ms);
  chunk->values[i] = value;
  // A gap takes a slot and a position but leaves the summaries alone, so a valid count below the
  // number of points reveals it.
  if (HasValue(value)) {
    const std::size_t b = i / kBlockPoints;
    chunk->block_min[b] = std::min(chunk->block_min[b], value);
    chunk->block_max[b] = std::max(chunk->block_max[b], value);
    ++chunk->block_valid[b];
    chunk->min = std::min(chunk->min, value);
    chunk->max = std::max(chunk->max, value);
    ++chunk->valid;
  }
  ++size_;
  DropOld();
}

// A chunk goes only when even its newest point is older than the retention; one exactly at the
// limit stays. The last chunk always stays. dropped_ rises by what size_ loses, so end_index() and
// all remaining positions are unchanged.
void SampleSeries::DropOld() {
  if (retention_ms_ <= 0) return;
  const std::int64_t newest = chunks_.back()->last_time();
  while (chunks_.size() > 1 && newest - chunks_.front()->last_time() > retention_ms_) {
    dropped_ += chunks_.front()->count;
    size_ -= chunks_.front()->count;
    chunks_.pop_front();
  }
}

SeriesPoint SampleSeries::At(std::uint64_t index) const {
  const auto it = std::upper_bound(
      chunks_.begin(), chunks_.end(), index,
      [](std::uint64_t i, const std::unique_ptr<Chunk>& c) { return i < c->first_index; });
  // A dropped position lies before the first chunk and one not yet added lies at or past the end.
  // Both give a default point: time 0, no value.
  if (it == chunks_.begin() || index >= end_index()) return {};
  const Chunk& chunk = **(it - 1);
  const std::size_t i = index - chunk.first_index;
  SeriesPoint point{chunk.TimeAt(i), std::nullopt};
  if (HasValue(chunk.values[i])) point.value = chunk.values[i];
  return point;
}

std::optional<std::int64_t> SampleSeries::first_time() const {
  if (chunks_.empty()) return std::nullopt;
  // The first point's offset is 0, so the base is its time.
  return chunks_.front()->base_ms;
}

std::optional<std::int64_t> SampleSeries::last_time() const {
  if (chunks_.empty()) return std::nullopt;
  return chunks_.back()->last_time();
}

std::optional<EdgePoint> SampleSeries::LastValue() const { return LastValueBefore(end_index()); }

// Gaps count as points here. With base 1000 and offsets 0, 10, 10, 20, a time of 1010 gives the
// chunk's position 1, the first of the equal ones.
std::uint64_t SampleSeries::LowerBound(std::int64_t time_ms) const {
  // The first chunk whose last point is not earlier than the time.
  const auto it = std::partition_point(
      chunks_.begin(), chunks_.end(),
      [time_ms](const std::unique_ptr<Chunk>& c) { return c->last_time() < time_ms; });
  if (it == chunks_.end()) return end_index();
  const Chunk& chunk = **it;
  // Handles times before the chunk first, because the subtraction below would go negative and wrap
  // in the unsigned cast.
  if (time_ms <= chunk.base_ms) return chunk.first_index;
  const auto offset = static_cast<std::uint32_t>(time_ms - chunk.base_ms);
  const auto* pos = std::lower_bound(chunk.offsets.data(), chunk.offsets.data() + chunk.count, offset);
  return chunk.first_index + static_cast<std::size_t>(pos - chunk.offsets.data());
}

// Reads whole chunks, then whole blocks, from their summaries and only the ragged ends point by
// point. For positions 10 to 200 of a longer chunk, points 10 to 63 are read singly, blocks 1 and
// 2 from their summaries, and 192 to 199 singly.
void SampleSeries::Summarise(std::uint64_t begin, std::uint64_t end, ColumnSummary* out) const {
  float lo = kInf;
  float hi = -kInf;
  std::size_t valid = 0;
  auto it = std::upper_bound(
      chunks_.begin(), chunks_.end(), begin,
      [](std::uint64_t i, const std::unique_ptr<Chunk>& c) { return i < c->first_index; });
  // The search finds the first chunk starting after begin, so the one holding begin is the one
  // before it.
  if (it != chunks_.begin()) --it;
  for (; it != chunks_.end() && (*it)->first_index < end; ++it) {
    const Chunk& c = **it;
    const std::size_t from = begin > c.first_index ? begin - c.first_index : 0;
    const std::size_t to = std::min<std::uint64_t>(end, c.end_index()) - c.first_index;
    if (from == 0 && to == c.count) {
      lo = std::min(lo, c.min);
      hi = std::max(hi, c.max);
      valid += c.valid;
      continue;
    }
    std::size_t i = from;
    while (i < to) {
      const std::size_t b = i / kBlockPoints;
      // The newest block may be partly filled; capping at count lets its summary serve when the
      // range covers all it holds.
      const std::size_t block_end = std::min((b + 1) * kBlockPoints, c.count);
      if (i == b * kBlockPoints && block_end <= to) {
        lo = std::min(lo, c.block_min[b]);
        hi = std::max(hi, c.block_max[b]);
        valid += c.block_valid[b];
        i = block_end;
        continue;
      }
      const std::size_t stop = std::min(block_end, to);
      for (; i < stop; ++i) {
        const float v = c.values[i];
        if (!HasValue(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        ++valid;
      }
    }
  }
  out->count = valid;
  out->has_gap = valid < end - begin;
  // Leaves the column's defaults in place instead of copying the infinities out.
  if (valid == 0) return;
  out->min = lo;
  out->max = hi;
  // Both exist inside the range, since it holds a point with a value.
  const EdgePoint first = *FirstValueFrom(begin);
  const EdgePoint last = *LastValueBefore(end);
  out->first = first.value;
  out->first_index = first.index;
  out->first_time_ms = first.time_ms;
  out->last = last.value;
  out->last_index = last.index;
  out->last_time_ms = last.time_ms;
}

std::optional<EdgePoint> SampleSeries::FirstValueFrom(std::uint64_t begin) const {
  auto it = std::upper_bound(
      chunks_.begin(), chunks_.end(), begin,
      [](std::uint64_t i, const std::unique_ptr<Chunk>& c) { return i < c->first_index; });
  if (it != chunks_.begin()) --it;
  for (; it != chunks_.end(); ++it) {
    const Chunk& c = **it;
    if (c.valid == 0 || c.end_index() <= begin) continue;
    std::size_t i = begin > c.first_index ? begin - c.first_index : 0;
    while (i < c.count) {
      const std::size_t b = i / kBlockPoints;
      // The jump may pass count in a partly filled chunk; the loop then ends and the next chunk is
      // tried.
      if (c.block_valid[b] == 0) {
        i = (b + 1) * kBlockPoints;
        continue;
      }
      if (HasValue(c.values[i])) return EdgePoint{c.TimeAt(i), c.values[i], c.first_index + i};
      ++i;
    }
  }
  return std::nullopt;
}

std::optional<EdgePoint> SampleSeries::LastValueBefore(std::uint64_t end) const {
  auto it = std::upper_bound(
      chunks_.rbegin(), chunks_.rend(), end,
      [](std::uint64_t e, const std::unique_ptr<Chunk>& c) { return e > c->first_index; });
  // `it` is the last chunk that starts before `end`.
  for (; it != chunks_.rend(); ++it) {
    const Chunk& c = **it;
    if (c.valid == 0 || c.first_index >= end) continue;
    std::size_t i = std::min<std::uint64_t>(end, c.end_index()) - c.first_index;
    while (i > 0) {
      // i is exclusive, so the block is that of i - 1: at i = 128 the next candidate is 127 in
      // block 1, and if that block is empty i becomes 64.
      const std::size_t b = (i - 1) / kBlockPoints;
      if (c.block_valid[b] == 0) {
        i = b * kBlockPoints;
        continue;
      }
      --i;
      if (HasValue(c.values[i])) return EdgePoint{c.TimeAt(i), c.values[i], c.first_index + i};
    }
  }
  return std::nullopt;
}

Reduction SampleSeries::Reduce(std::int64_t from_ms, std::int64_t to_ms, int columns) const {
  Reduction result;
  if (columns <= 0) return result;
  result.columns.resize(static_cast<std::size_t>(columns));
  if (to_ms <= from_ms || empty()) return result;
  const std::int64_t span = to_ms - from_ms;
  // Column edges; the span times the column count stays far inside 64 bits
  // for any window of days and any screen.
  auto edge = [&](int c) { return from_ms + static_cast<std::int64_t>((static_cast<long double>(span) * c) / columns); };
  std::uint64_t begin = LowerBound(from_ms);
  const std::uint64_t first = begin;
  for (int c = 0; c < columns; ++c) {
    // The last column ends at to_ms itself, not at a rounded edge. Each end is the next begin, so
    // no point is counted twice or missed.
    const std::uint64_t end = c + 1 == columns ? LowerBound(to_ms) : LowerBound(edge(c + 1));
    if (end > begin) Summarise(begin, end, &result.columns[static_cast<std::size_t>(c)]);
    begin = end;
  }
  result.before = LastValueBefore(first);
  // After the loop begin is the position of to_ms, so this finds the first value at or past the
  // window's end.
  result.after = FirstValueFrom(begin);
  return result;
}

// A partly filled chunk counts at full size, since its arrays are allocated whole. The deque's own
// bookkeeping is not included.
std::size_t SampleSeries::MemoryBytes() const {
  return sizeof(*this) + chunks_.size() * (sizeof(Chunk) + sizeof(std::unique_ptr<Chunk>));
}

// Creates the series with the store's retention on first use. The map never moves its nodes, so
// the reference stays valid while other series are added, until Clear.
SampleSeries& SampleStore::Series(const std::string& port, const std::string& measurement) {
  auto it = series_.find({port, measurement});
  if (it == series_.end()) it = series_.emplace(std::pair{port, measurement}, SampleSeries(retention_ms_)).first;
  return it->second;
}

const SampleSeries* SampleStore::Find(const std::string& port, const std::string& measurement) const {
  const auto it = series_.find({port, measurement});
  return it == series_.end() ? nullptr : &it->second;
}

std::vector<std::string> SampleStore::Ports() const {
  std::vector<std::string> ports;
  for (const auto& [key, series] : series_) {
    // The map is sorted by port first, so equal ports are neighbours and comparing with the last
    // one added is enough.
    if (ports.empty() || ports.back() != key.first) ports.push_back(key.first);
  }
  return ports;
}

std::optional<std::int64_t> SampleStore::last_time() const {
  std::optional<std::int64_t> last;
  for (const auto& [key, series] : series_) {
    // A series without points has no time and is passed over; if none has points the result is
    // empty.
    if (const auto t = series.last_time(); t && (!last || *t > *last)) last = t;
  }
  return last;
}

std::optional<std::int64_t> SampleStore::first_time() const {
  std::optional<std::int64_t> first;
  for (const auto& [key, series] : series_) {
    if (const auto t = series.first_time(); t && (!first || *t < *first)) first = t;
  }
  return first;
}

std::size_t SampleStore::PointCount() const {
  std::size_t n = 0;
  for (const auto& [key, series] : series_) n += series.size();
  return n;
}

std::size_t SampleStore::MemoryBytes() const {
  std::size_t n = sizeof(*this);
  for (const auto& [key, series] : series_) n += series.MemoryBytes() + key.first.size() + key.second.size();
  return n;
}

}  // namespace brantel
