// The living simulator's night against the night plan: brantel-sim at a
// latitude and a date, its clock an hour a second, a full battery; the page
// written with brantel-cli; the monitor's output current follows the
// segments in order, each for about its minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace brantel::e2e {
namespace {

class SimNightTest : public CliTestBase {};

// Seconds since the epoch of a monitor line's "2026-05-04T08:12:31.123Z".
double UtcSeconds(const std::string& utc) {
  std::tm tm{};
  std::istringstream in(utc.substr(0, 19));
  in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
  const double fraction = utc.size() > 20 ? std::stod("0" + utc.substr(19, utc.size() - 20)) : 0;
  return static_cast<double>(timegm(&tm)) + fraction;
}

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

TEST_F(SimNightTest, TheOutputCurrentFollowsTheSegments) {
  constexpr double kSpeed = 3600;  // model seconds per second: an hour a second
  // 13:00 solar time at 52° N on 21 December: dusk comes about three
  // seconds later, the night lasts some sixteen.
  test::SimOnPty sim(dir_, {"--type", "7", "--lat", "52", "--date", "2024-12-21", "--start-hour",
                            "13", "--speed", "3600", "--soc", "1", "--no-pacing", "--quiet"});
  ASSERT_FALSE(sim.path().empty()) << sim.Log();
  const RunResult written =
      Cli({"write", "MPPT系列", "work_mode=0", "seg1_minutes=120", "seg1_current=600",
           "seg2_minutes=180", "seg2_current=300", "seg3_minutes=60", "seg3_current=150",
           "seg4_minutes=0"},
          {sim.path()});
  ASSERT_EQ(written.exit_code, 0) << written.err;
  const RunResult watched = Cli({"monitor", "--interval", "0.05", "--duration", "10", "--format",
                                 "csv"},
                                {sim.path()});
  ASSERT_EQ(watched.exit_code, 0) << watched.err;

  std::istringstream lines(UnixLines(watched.out));
  std::string header;
  std::getline(lines, header);
  const std::vector<std::string> names = Cells(header);
  std::size_t current_at = names.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].rfind("output1_current", 0) == 0) current_at = i;
  }
  ASSERT_LT(current_at, names.size()) << header;
  // Each level held, in order, with the real time of its first and last sample.
  struct Held {
    int milliamps;
    double first;
    double last;
  };
  std::vector<Held> held;
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> cells = Cells(line);
    if (cells.size() <= current_at || cells[current_at].empty()) continue;  // a gap
    const int milliamps = std::stoi(cells[current_at]);
    const double at = UtcSeconds(cells[0]);
    if (held.empty() || held.back().milliamps != milliamps) {
      held.push_back({milliamps, at, at});
    } else {
      held.back().last = at;
    }
  }
  std::vector<int> order;
  for (const Held& h : held) order.push_back(h.milliamps);
  // Dark before dusk, the three segments, then dark until the end.
  ASSERT_EQ(order, (std::vector<int>{0, 600, 300, 150, 0})) << watched.out.substr(0, 2000);
  // Each segment for its minutes (the model's minutes are a sixtieth of a
  // second here; a poll every 50 ms sees each edge within three minutes).
  const std::map<int, double> minutes = {{600, 120}, {300, 180}, {150, 60}};
  for (std::size_t i = 1; i <= 3; ++i) {
    const double shown = (held[i + 1].first - held[i].first) * kSpeed / 60;
    EXPECT_NEAR(shown, minutes.at(held[i].milliamps), 15) << held[i].milliamps << " mA";
  }
}

TEST_F(SimNightTest, TheSunsOptionsAreChecked) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } kCases[] = {
      {{"--date", "2024-12-21"}, "--lat"},
      {{"--lat", "91"}, "--lat"},
      {{"--lat", "52", "--date", "2024-02-30"}, "--date"},
      {{"--lat", "52", "--date", "21.12.2024"}, "--date"},
      {{"--soc", "1.5"}, "--soc"},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), BRANTEL_SIM_PATH);
    const RunResult run = test::RunProgram(args);
    EXPECT_EQ(run.exit_code, 2) << c.says;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
  }
}

}  // namespace
}  // namespace brantel::e2e
