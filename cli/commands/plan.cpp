// brantel-cli plan: what a page will make the lamp do through the nights of
// a year at a site, and whether the battery lasts; nothing is saved or sent.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/plan_page.h"
#include "app/settings.h"
#include "cli_support.h"
#include "commands/commands.h"
#include "commissioning/profile.h"
#include "i18n/tr.h"
#include "plan/plan_format.h"
#include "plan/plan_inputs.h"

namespace brantel::cli {

std::string PlanHelp() {
  return Tr("用法: brantel-cli plan MODEL [KEY=VALUE ...] [选项]\n"
            "      brantel-cli plan --profile FILE [KEY=VALUE ...] [选项]\n"
            "夜间计划：按页面的工作模式和开灯时段（如 write 会发送的值），算出该站点一年 12 个月\n"
            "（每月 15 日）的夜里灯做什么、用电多少、电池够几夜，并列出发现的问题。\n"
            "不保存、不发送，也不连接控制器。页面的检查与 write 相同（不通过时退出码 2）。\n"
            "  --lat DEG          站点纬度，北纬为正（-90..90，必需）\n"
            "  --lon DEG          经度，东经为正；与 --utc-offset 一起给出时显示黄昏和黎明的钟点\n"
            "  --utc-offset H     当地时钟与 UTC 之差（小时，不计夏令时）\n"
            "  --lamp-watts W[,W] 灯的额定功率（瓦，每路一个；功率档位的页面：型号代码 1、2、4）\n"
            "  --led-volts V[,V]  LED 灯串电压（伏，每路一个；恒流的页面：型号代码 3、5-10）\n"
            "  --battery-ah AH    电池容量（安时；型号代码 8 取页面上的电池总容量）\n"
            "  --system-volts V   系统电压（默认 12，型号代码 9 默认 3.2）\n"
            "  --usable F         电池可用比例（默认铅酸 0.5，锂电和型号代码 8 为 0.8）\n"
            "  --efficiency F     驱动效率（默认 0.9）\n"
            "  --standby-ma MA    控制器自耗电流（默认 10）\n"
            "  --dusk-altitude D  黄昏和黎明时太阳中心的高度（度，默认 -0.833 即日落日出，-6 为民用晨昏）\n"
            "  --min-autonomy N   电池可用夜数少于 N 时列为问题（默认 3）\n"
            "  --profile FILE     从参数方案取型号和值（及其 \"plan\" 对象中的站点、灯和电池）\n"
            "  --format table|json|csv  输出：对齐的表（默认）、JSON 或 CSV（每月每路一行）\n"
            "这些值也可放在 brantel.ini 的 [plan] 节（lat、lon、utc_offset、lamp_watts、led_volts、\n"
            "battery_ah、system_volts、usable、efficiency、standby_ma、dusk_altitude、min_autonomy）；\n"
            "参数方案的 \"plan\" 覆盖设置文件，命令行覆盖两者。\n"
            "退出码: 0 成功, 2 页面不通过检查、值无效、缺少纬度或灯的额定值、工作模式没有计划,\n"
            "        5 页面的数据文件无法读取\n");
}

namespace {

// "--utc-offset" for the key "utc_offset".
std::string OptionName(const std::string& key) {
  std::string name = "--" + key;
  for (char& ch : name) {
    if (ch == '_') ch = '-';
  }
  return name;
}

}  // namespace

int PlanCommand(const CliOptions& options, Streams& io) {
  std::unique_ptr<AppState> app = MakeApp(options, io);
  Profile profile;
  std::string model;
  std::vector<std::string> values;
  if (const int code = ModelFromArguments(options, io, &profile, &model, &values);
      code != kExitOk) {
    return code;
  }
  // The command line's values are checked before the page: a bad one is the
  // first thing to fix.
  PlanInputs given;
  for (const auto& [key, value] : options.plan_inputs) {
    if (const Status set = SetPlanInput(given, key, value, OptionName(key)); !set) {
      io.err << set.message << "\n";
      return kExitBadInput;
    }
  }
  int page_code = kExitOk;
  PageState* page =
      PageWithValues(*app, model, options.profile.empty() ? nullptr : &profile, options.profile,
                     values, io, &page_code);
  if (page == nullptr) return page_code;

  // The settings file's inputs (read here when the other options left the
  // state nothing to read it for), then the profile's over them.
  PlanInputs stored;
  if (app->settings()) {
    stored = app->settings()->plan;
  } else {
    const Settings settings = LoadSettings(DefaultSettingsFile());
    for (const std::string& warning : settings.warnings) io.err << warning << "\n";
    stored = settings.plan;
  }
  OverlayPlanInputs(stored, profile.plan);
  const PagePlan planned = PlanPage(*app, *page, stored, given);
  if (!planned.plan) {
    io.err << planned.plan.message() << "\n";
    return planned.check == CommandResult::kSuccess ? kExitBadInput : ExitFor(planned.check);
  }
  if (options.format == "json") {
    io.out << PlanJson(*planned.plan, app->current_model);
  } else if (options.format == "csv") {
    io.out << PlanCsv(*planned.plan);
  } else {
    io.out << PlanTable(*planned.plan, app->current_model);
  }
  return kExitOk;
}

}  // namespace brantel::cli
