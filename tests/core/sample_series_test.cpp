#include "commissioning/sample_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace brantel {
namespace {

// The reduction worked out point by point from the series' own points.
Reduction BruteForce(const SampleSeries& series, std::int64_t from, std::int64_t to, int columns) {
  Reduction r;
  r.columns.resize(static_cast<std::size_t>(std::max(columns, 0)));
  if (columns <= 0 || to <= from) return r;
  const std::int64_t span = to - from;
  auto edge = [&](int c) { return from + span * c / columns; };
  for (std::uint64_t i = series.begin_index(); i < series.end_index(); ++i) {
    const SeriesPoint p = series.At(i);
    if (p.time_ms < from) {
      if (p.value) r.before = EdgePoint{p.time_ms, *p.value, i};
      continue;
    }
    if (p.time_ms >= to) {
      if (p.value && !r.after) r.after = EdgePoint{p.time_ms, *p.value, i};
      continue;
    }
    int c = 0;
    while (c + 1 < columns && edge(c + 1) <= p.time_ms) ++c;
    ColumnSummary& col = r.columns[static_cast<std::size_t>(c)];
    if (!p.value) {
      col.has_gap = true;
      continue;
    }
    const float v = *p.value;
    if (col.count == 0) {
      col.min = col.max = col.first = v;
      col.first_index = i;
      col.first_time_ms = p.time_ms;
    }
    col.min = std::min(col.min, v);
    col.max = std::max(col.max, v);
    col.last = v;
    col.last_index = i;
    col.last_time_ms = p.time_ms;
    ++col.count;
  }
  return r;
}

void ExpectSameEdge(const std::optional<EdgePoint>& got, const std::optional<EdgePoint>& want,
                    const char* which) {
  ASSERT_EQ(got.has_value(), want.has_value()) << which;
  if (!want) return;
  EXPECT_EQ(got->time_ms, want->time_ms) << which;
  EXPECT_EQ(got->value, want->value) << which;
  EXPECT_EQ(got->index, want->index) << which;
}

void ExpectSameReduction(const SampleSeries& s, std::int64_t from, std::int64_t to, int columns) {
  SCOPED_TRACE("window [" + std::to_string(from) + ", " + std::to_string(to) + ") in " +
               std::to_string(columns) + " columns");
  const Reduction got = s.Reduce(from, to, columns);
  const Reduction want = BruteForce(s, from, to, columns);
  ASSERT_EQ(got.columns.size(), want.columns.size());
  for (std::size_t c = 0; c < want.columns.size(); ++c) {
    const ColumnSummary& g = got.columns[c];
    const ColumnSummary& w = want.columns[c];
    ASSERT_EQ(g.count, w.count) << "column " << c;
    ASSERT_EQ(g.has_gap, w.has_gap) << "column " << c;
    if (w.count == 0) continue;
    ASSERT_EQ(g.min, w.min) << "column " << c;
    ASSERT_EQ(g.max, w.max) << "column " << c;
    ASSERT_EQ(g.first, w.first) << "column " << c;
    ASSERT_EQ(g.last, w.last) << "column " << c;
    ASSERT_EQ(g.first_index, w.first_index) << "column " << c;
    ASSERT_EQ(g.last_index, w.last_index) << "column " << c;
    ASSERT_EQ(g.first_time_ms, w.first_time_ms) << "column " << c;
    ASSERT_EQ(g.last_time_ms, w.last_time_ms) << "column " << c;
  }
  ExpectSameEdge(got.before, want.before, "before");
  ExpectSameEdge(got.after, want.after, "after");
}

// A series of `n` points 1 s apart (with jitter and repeated times), a share
// of them gaps, some in long runs.
SampleSeries RandomSeries(std::mt19937& rng, int n, double gap_share) {
  SampleSeries s(0);  // keep everything
  std::uniform_real_distribution<float> value(-50.0f, 50.0f);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> step(0, 1500);
  std::int64_t t = 1'000'000;
  int gap_run = 0;
  for (int i = 0; i < n; ++i) {
    t += step(rng) < 100 ? 0 : step(rng);
    if (gap_run == 0 && unit(rng) < gap_share) gap_run = unit(rng) < 0.05 ? 300 : 1;
    if (gap_run > 0) {
      s.AppendGap(t);
      --gap_run;
    } else {
      s.Append(t, value(rng));
    }
  }
  return s;
}

TEST(SampleSeriesTest, ReductionMatchesBruteForceOnRandomData) {
  std::mt19937 rng(20261215);
  for (const double gap_share : {0.0, 0.1, 0.6}) {
    SCOPED_TRACE("gap share " + std::to_string(gap_share));
    const SampleSeries s = RandomSeries(rng, 3 * static_cast<int>(SampleSeries::kChunkPoints) + 777, gap_share);
    const std::int64_t first = *s.first_time();
    const std::int64_t last = *s.last_time();
    std::uniform_int_distribution<std::int64_t> when(first - 5000, last + 5000);
    std::uniform_int_distribution<int> columns(1, 1500);
    // The whole series, then random windows, some wholly outside it.
    ExpectSameReduction(s, first, last + 1, 800);
    ExpectSameReduction(s, first - 100'000, first - 1, 50);
    ExpectSameReduction(s, last + 1, last + 100'000, 50);
    for (int k = 0; k < 60; ++k) {
      std::int64_t a = when(rng);
      std::int64_t b = when(rng);
      if (a > b) std::swap(a, b);
      ExpectSameReduction(s, a, b + 1, columns(rng));
    }
  }
}

TEST(SampleSeriesTest, ReductionEdgesAndDegenerateWindows) {
  SampleSeries empty;
  EXPECT_EQ(empty.Reduce(0, 1000, 10).columns.size(), 10u);
  EXPECT_EQ(empty.Reduce(0, 1000, 10).columns[0].count, 0u);
  EXPECT_FALSE(empty.LastValue());

  SampleSeries s(0);
  for (int i = 0; i < 10; ++i) s.Append(i * 1000, static_cast<float>(i));
  const struct {
    std::int64_t from, to;
    int columns;
  } kCases[] = {
      {0, 10'000, 10},  // one point a column
      {0, 10'000, 3},   // columns of uneven share
      {0, 10'000, 40},  // more columns than points: empty ones between
      {500, 700, 5},    // a window between two points: only the edges
      {0, 1, 1},        // just the first point
      {9000, 9001, 1},  // just the last point
      {-5000, 0, 4},    // before everything: only `after`
      {10'000, 20'000, 4},
      {5000, 5000, 4},  // empty window
      {6000, 5000, 4},  // reversed window
      {0, 10'000, 0},   // no columns
  };
  for (const auto& c : kCases) ExpectSameReduction(s, c.from, c.to, c.columns);

  const Reduction r = s.Reduce(500, 700, 5);
  ASSERT_TRUE(r.before && r.after);
  EXPECT_EQ(r.before->value, 0.0f);
  EXPECT_EQ(r.after->value, 1.0f);
}

TEST(SampleSeriesTest, GapsBreakTheLineBetweenColumns) {
  SampleSeries s(0);
  s.Append(0, 1.0f);
  s.Append(1000, 2.0f);
  s.AppendGap(2000);
  s.Append(3000, 3.0f);
  s.Append(4000, 4.0f);
  const Reduction r = s.Reduce(0, 5000, 5);
  // Columns 0 and 1 follow each other; 1 and 3 have the gap between them.
  EXPECT_EQ(r.columns[1].first_index, r.columns[0].last_index + 1);
  EXPECT_EQ(r.columns[2].count, 0u);
  EXPECT_TRUE(r.columns[2].has_gap);
  EXPECT_NE(r.columns[3].first_index, r.columns[1].last_index + 1);
  EXPECT_EQ(r.columns[4].first_index, r.columns[3].last_index + 1);

  // A value that is not a number is kept as a gap, never as a value.
  SampleSeries odd(0);
  odd.Append(0, 1.0f);
  odd.Append(1, std::numeric_limits<float>::quiet_NaN());
  odd.Append(2, std::numeric_limits<float>::infinity());
  odd.Append(3, 2.0f);
  EXPECT_FALSE(odd.At(1).value);
  EXPECT_FALSE(odd.At(2).value);
  const ColumnSummary all = odd.Reduce(0, 4, 1).columns[0];
  EXPECT_EQ(all.count, 2u);
  EXPECT_TRUE(all.has_gap);
  EXPECT_EQ(all.max, 2.0f);
}

TEST(SampleSeriesTest, TimesNeverRunBackwards) {
  SampleSeries s(0);
  s.Append(5000, 1.0f);
  s.Append(4000, 2.0f);  // moved up to 5000
  s.Append(5000, 3.0f);  // equal times are kept
  EXPECT_EQ(s.At(1).time_ms, 5000);
  EXPECT_EQ(s.size(), 3u);
  const ColumnSummary c = s.Reduce(5000, 5001, 1).columns[0];
  EXPECT_EQ(c.count, 3u);
  EXPECT_EQ(c.first, 1.0f);
  EXPECT_EQ(c.last, 3.0f);
}

TEST(SampleSeriesTest, RetentionDropsOldChunksAndKeepsPositions) {
  const std::int64_t kHour = 3600 * 1000;
  SampleSeries s(kHour);
  const int n = 3 * 3600;  // three hours at 1 Hz
  for (int i = 0; i < n; ++i) s.Append(std::int64_t{i} * 1000, static_cast<float>(i % 97));
  // At most an hour plus one chunk is held, and at least the last hour.
  EXPECT_LE(s.size(), 3600 + SampleSeries::kChunkPoints);
  EXPECT_GE(s.size(), 3600u);
  EXPECT_LE(*s.first_time(), *s.last_time() - kHour);
  EXPECT_EQ(s.end_index(), static_cast<std::uint64_t>(n));
  EXPECT_EQ(s.begin_index() % SampleSeries::kChunkPoints, 0u);
  // Positions still name the same points.
  const std::uint64_t i = s.end_index() - 10;
  EXPECT_EQ(s.At(i).time_ms, static_cast<std::int64_t>(i) * 1000);
  EXPECT_EQ(*s.At(i).value, static_cast<float>(i % 97));
  ExpectSameReduction(s, 0, std::int64_t{n} * 1000, 300);
}

TEST(SampleSeriesTest, PointsFarApartStartNewChunks) {
  // Offsets within a chunk are 32-bit milliseconds (49 days): a later point
  // starts a chunk of its own and is still found.
  SampleSeries s(0);
  const std::int64_t kFar = std::int64_t{60} * 24 * 3600 * 1000;
  s.Append(0, 1.0f);
  s.Append(kFar, 2.0f);
  s.Append(2 * kFar, 3.0f);
  EXPECT_EQ(s.At(2).time_ms, 2 * kFar);
  ExpectSameReduction(s, 0, 2 * kFar + 1, 7);
  ExpectSameReduction(s, kFar, kFar + 1, 1);
}

TEST(SampleStoreTest, KeepsASeriesPerPortAndMeasurement) {
  SampleStore store;
  store.Series("/dev/a", "battery_voltage").Append(1000, 12.5f);
  store.Series("/dev/a", "panel_voltage").Append(2000, 18.0f);
  store.Series("/dev/b", "battery_voltage").Append(500, 12.0f);
  EXPECT_EQ(store.Ports(), (std::vector<std::string>{"/dev/a", "/dev/b"}));
  EXPECT_EQ(store.PointCount(), 3u);
  EXPECT_EQ(store.first_time(), 500);
  EXPECT_EQ(store.last_time(), 2000);
  ASSERT_NE(store.Find("/dev/b", "battery_voltage"), nullptr);
  EXPECT_EQ(store.Find("/dev/b", "panel_voltage"), nullptr);
  EXPECT_EQ(store.Find("/dev/a", "panel_voltage")->LastValue()->value, 18.0f);
}

TEST(SampleStoreTest, HoldsADayOfOneHertzSamplesCompactly) {
  // 24 h at 1 Hz for 8 measurements on 4 ports: about 2.8 million points.
  SampleStore store;
  const int seconds = 24 * 3600;
  for (int port = 0; port < 4; ++port) {
    for (int m = 0; m < 8; ++m) {
      SampleSeries& s = store.Series("p" + std::to_string(port), "m" + std::to_string(m));
      for (int i = 0; i < seconds; ++i) s.Append(std::int64_t{i} * 1000, static_cast<float>(i % 50));
    }
  }
  EXPECT_EQ(store.PointCount(), 32u * seconds);
  // 8 bytes a point with the summaries and the partly filled last chunks.
  EXPECT_LT(store.MemoryBytes(), 32u * seconds * 9);
}

}  // namespace
}  // namespace brantel
