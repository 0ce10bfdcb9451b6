// Night-plan figures: how long planning one page for a year takes, so the
// window can plan again on every keystroke (goal: at most 1 ms). Side by
// side in one run:
//  (a) the plan as the window and the command line make it: 365 nights of
//      the sun for the year's longest and shortest, the lamp through the 12
//      months' nights and the longest, the findings;
//  (b) the same with the lamp planned through every one of the 365 nights,
//      the heavier way the plan could have been built;
//  (c) the window's whole step per keystroke: the page checked and
//      collected by the write's first phase, then (a);
// each on a one-channel power page and the four-segment MPPT page.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/plan_page.h"
#include "pages/assignments.h"
#include "pages/page_state.h"
#include "plan/night_plan.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuUs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto us = [](const timeval& tv) { return tv.tv_sec * 1e6 + static_cast<double>(tv.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

struct Figure {
  double median_us;
  double p95_us;
  double cpu_us;  // CPU per round
};

// Runs `step` in rounds of `batch` calls and gives the wall time per call.
template <typename Step>
Figure Measure(Step step, int rounds = 200, int batch = 10) {
  std::vector<double> us;
  const double cpu_start = CpuUs();
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < batch; ++i) step();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / batch);
  }
  const double cpu = (CpuUs() - cpu_start) / (rounds * batch);
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 95 / 100], cpu};
}

void Print(const char* what, const Figure& f) {
  std::printf("  %-44s median %7.1f us  p95 %7.1f us  CPU %7.1f us%s\n", what, f.median_us,
              f.p95_us, f.cpu_us, f.median_us <= 1000 ? "" : "  (over 1 ms)");
}

struct Page {
  const char* label;
  const char* model;
  std::vector<std::pair<std::string, std::string>> values;
  brantel::PlanInputs inputs;
};

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("brantel-plan-bench-" + std::to_string(getpid()));
  brantel::AppOptions options;
  options.data_root = root;
  options.ports = {"/nonexistent/brantel-bench"};
  options.factory_code = "582906";
  options.settings = brantel::Settings{};
  brantel::AppState app(options);

  brantel::PlanInputs power;
  power.lat = 52;
  power.lon = 13.4;
  power.utc_offset = 1;
  power.lamp_watts = {60};
  power.battery_ah = 100;
  brantel::PlanInputs current = power;
  current.lamp_watts.clear();
  current.led_volts = {36};
  const std::vector<Page> pages = {
      {"one-channel power page, 光控+时控", "通用防水型单路",
       {{"work_mode", "1"}, {"seg1_minutes", "300"}, {"seg2_minutes", "240"},
        {"seg2_power", "2"}, {"seg3_minutes", "120"}, {"seg3_power", "1"}},
       power},
      {"four-segment MPPT page, 晨亮模式", "MPPT系列",
       {{"work_mode", "1"}, {"seg1_minutes", "180"}, {"seg1_current", "700"},
        {"seg2_minutes", "180"}, {"seg2_current", "400"}, {"seg3_minutes", "120"},
        {"seg3_current", "200"}, {"seg4_minutes", "90"}, {"seg4_current", "500"}},
       current},
  };

  std::printf("Planning one page for a year (goal: at most 1000 us per plan)\n");
  double worst = 0;
  for (const Page& page : pages) {
    app.current_model = page.model;
    brantel::PageState* state = app.CurrentPage();
    if (state == nullptr || brantel::ApplyKeyValues(*state, page.values)) {
      std::fprintf(stderr, "cannot set up %s\n", page.model);
      return 1;
    }
    const brantel::PagePlan checked = brantel::PlanPage(app, *state, page.inputs);
    if (!checked.plan.ok()) {
      std::fprintf(stderr, "%s: %s\n", page.model, checked.plan.message().c_str());
      return 1;
    }
    const brantel::ParamBlock block = state->block();
    const brantel::PageDef& def = state->def();
    std::printf("%s (%zu findings):\n", page.label, checked.plan->findings.size());

    const Figure year = Measure([&] {
      const auto plan = brantel::PlanYear(def, block, page.inputs);
      if (!plan.ok()) std::abort();
    });
    Print("(a) the plan (365 suns, 12 months' lamps)", year);
    const Figure every_night = Measure([&] {
      auto plan = brantel::PlanYear(def, block, page.inputs);
      double most = 0;
      for (int day = 1; day <= brantel::kDaysInYear; ++day) {
        const double night = brantel::NightMinutes(plan->setup.latitude, day,
                                                   plan->setup.dusk_altitude);
        most = std::max(most, brantel::PlanNight(plan->program, plan->setup, night).battery_wh);
      }
      if (most < plan->longest.battery_wh - 1e-9) std::abort();
    });
    Print("(b) the same, the lamp through all 365 nights", every_night);
    const Figure keystroke = Measure([&] {
      const brantel::PagePlan plan = brantel::PlanPage(app, *state, page.inputs);
      if (!plan.plan.ok()) std::abort();
    });
    Print("(c) a keystroke: page checked, then (a)", keystroke);
    worst = std::max({worst, year.median_us, keystroke.median_us});
  }
  std::printf("Slowest plan as the window makes it: %.1f us (%s the 1 ms goal)\n", worst,
              worst <= 1000 ? "within" : "over");
  std::error_code ec;
  fs::remove_all(root, ec);
  return worst <= 1000 ? 0 : 2;
}
