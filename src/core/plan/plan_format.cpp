/*
 * Turns a finished YearPlan into text; the night's own numbers are read from the plan, then only
 * rounded, padded and labelled. The JSON and CSV writers share Rounded, so a figure in both has
 * the same precision. PlanTable is built from PlanFigures and PlanFindingsText and depends on the
 * order of the lines PlanFigures returns. JSON keys and CSV headings are fixed English for
 * scripts, while the table's headings and labels pass through Tr and follow the user's language.
 */
#include "plan/plan_format.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

#include "i18n/tr.h"
#include "pages/numeric_input.h"

namespace brantel {
namespace {

using Json = nlohmann::ordered_json;

// Halves go away from zero, as std::round does: 0.125 at 2 decimals becomes 12.5, then 13, then
// 0.13.
double Rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

// An absent value becomes JSON null, so the key is still there for a script.
Json OptionalNumber(const std::optional<double>& value, int decimals) {
  return value ? Json(Rounded(*value, decimals)) : Json(nullptr);
}

Json ClockJson(const std::optional<double>& minutes) {
  return minutes ? Json(ClockText(*minutes)) : Json(nullptr);
}

// Scripts read these names, so renaming one changes the format. With no default case, a compiler
// that checks enums can point out a new SegmentFate that has no name.
const char* FateName(SegmentFate fate) {
  switch (fate) {
    case SegmentFate::kRuns:
      return "runs";
    case SegmentFate::kCut:
      return "cut";
    case SegmentFate::kNeverRuns:
      return "never_runs";
  }
  return "";
}

bool PowerPage(const YearPlan& plan) { return plan.program.output == LampOutput::kPowerLevel; }

Json SegmentJson(const SegmentRun& run) {
  Json segment;
  segment["segment"] = run.segment;
  segment["start_minute"] = Rounded(run.start, 1);
  segment["minutes"] = Rounded(run.minutes, 1);
  segment["set_minutes"] = Rounded(run.set_minutes, 1);
  segment["fate"] = FateName(run.fate);
  // A segment carries one of two keys: current_ma when the run has a current, else level_percent,
  // which is null when the run has neither.
  if (run.current_ma) {
    segment["current_ma"] = *run.current_ma;
  } else {
    segment["level_percent"] = run.level_percent ? Json(*run.level_percent) : Json(nullptr);
  }
  return segment;
}

Json MonthJson(const MonthPlan& month) {
  Json out;
  out["month"] = month.month;
  out["day_of_year"] = month.day_of_year;
  out["night_minutes"] = Rounded(month.sun.night_minutes, 1);
  out["dusk"] = ClockJson(month.sun.dusk);
  out["dawn"] = ClockJson(month.sun.dawn);
  Json channels = Json::array();
  for (std::size_t c = 0; c < month.lamp.channels.size(); ++c) {
    const ChannelNight& night = month.lamp.channels[c];
    Json channel;
    channel["channel"] = c + 1;
    Json segments = Json::array();
    for (const SegmentRun& run : night.runs) segments.push_back(SegmentJson(run));
    channel["segments"] = std::move(segments);
    channel["lamp_minutes"] = Rounded(night.lamp_minutes, 1);
    channel["lamp_wh"] = Rounded(night.lamp_wh, 2);
    channels.push_back(std::move(channel));
  }
  out["channels"] = std::move(channels);
  // From here the figures are the whole lamp's. Two channels lit through the same 300 minutes give
  // 300 here, not 600, so this need not equal the sum of the channels' lamp_minutes.
  out["lamp_minutes"] = Rounded(month.lamp.lamp_minutes, 1);
  out["lamp_wh"] = Rounded(month.lamp.lamp_wh, 2);
  out["battery_wh"] = Rounded(month.lamp.battery_wh, 2);
  out["dark_minutes"] = Rounded(month.lamp.dark_minutes, 1);
  out["autonomy_nights"] = OptionalNumber(month.autonomy_nights, 2);
  return out;
}

// Text columns padded to the same width on a terminal (CJK characters take
// two cells).
std::size_t CellWidth(const std::string& text) {
  // Steps through UTF-8 by lead byte. Sequences of three or four bytes count as two cells, shorter
  // ones as one: "电池 Wh" is 9 bytes but 7 cells, and "°" is 2 bytes but 1 cell. Padding by size()
  // would push the Chinese headings out of line.
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    width += length >= 3 ? 2 : 1;
    i += length;
  }
  return width;
}

std::string Row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += "  ";
    // Compared before subtracting, because std::size_t cannot go negative and a cell wider than
    // its column would ask for an enormous pad.
    const std::size_t pad = widths[i] > CellWidth(cells[i]) ? widths[i] - CellWidth(cells[i]) : 0;
    // Numbers stand right-aligned, texts (the last column) left.
    if (i + 1 < cells.size()) line += std::string(pad, ' ') + cells[i];
    else line += cells[i];
  }
  return line + "\n";
}

// A channel's segments in a night, compactly: "240 120 60/90 0/30" (run
// minutes, and the set minutes where the run was cut or never started).
std::string SegmentsText(const ChannelNight& night) {
  std::string text;
  for (const SegmentRun& run : night.runs) {
    if (!text.empty()) text += ' ';
    text += FormatFixed(std::round(run.minutes), 0);
    // Both numbers are rounded separately, so a run cut from 60 to 59.8 minutes reads "60/60"; the
    // slash marks the cut, not the difference.
    if (run.fate != SegmentFate::kRuns) text += "/" + FormatFixed(std::round(run.set_minutes), 0);
  }
  return text.empty() ? "-" : text;
}

std::string RatingText(const YearPlan& plan) {
  std::string text;
  for (double value : plan.setup.lamp_rating) {
    text += (text.empty() ? "" : "/") + FormatFixed(value, value == std::round(value) ? 0 : 1);
  }
  return Format(PowerPage(plan) ? Tr("灯的额定功率 %s W") : Tr("LED 灯串电压 %s V"), {text});
}

}  // namespace

std::string HoursText(double minutes) {
  // Rounded before splitting, so 119.7 gives 2:00 where splitting first could give 1:60. Hours do
  // not wrap: 1440 minutes read 24:00.
  const long whole = std::lround(minutes);
  char text[16];
  std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

std::string ClockText(double minutes) {
  // Rounded before the remainder is taken, so 1439.6 becomes 1440 and then 00:00. The remainder
  // keeps the sign of the dividend, so -30 stays -30 and the next line lifts it to 1410, which is
  // 23:30.
  long whole = std::lround(minutes) % 1440;
  if (whole < 0) whole += 1440;
  char text[8];
  std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
  return text;
}

// ordered_json keeps keys in the order they are assigned, so moving a line here moves its key in
// the output. plan.page is read directly and must be set, although a fresh YearPlan holds null.
std::string PlanJson(const YearPlan& plan, const std::string& model) {
  const PlanSetup& s = plan.setup;
  Json doc;
  doc["format"] = kPlanFormat;
  doc["version"] = kPlanFormatVersion;
  doc["page"] = plan.page->class_name;
  doc["model"] = model;
  doc["type_code"] = plan.page->type_code;
  doc["work_mode"] = plan.program.mode_text;
  doc["output"] = PowerPage(plan) ? "power_level" : "current";
  Json inputs;
  inputs["lat"] = s.latitude;
  inputs["lon"] = s.zone ? Json(s.zone->longitude) : Json(nullptr);
  inputs["utc_offset"] = s.zone ? Json(s.zone->utc_offset) : Json(nullptr);
  // The same lamp_rating goes under lamp_watts or led_volts and the other key is null, so the
  // filled key tells the unit.
  inputs["lamp_watts"] = PowerPage(plan) ? Json(s.lamp_rating) : Json(nullptr);
  inputs["led_volts"] = PowerPage(plan) ? Json(nullptr) : Json(s.lamp_rating);
  inputs["battery_ah"] = s.battery_ah ? Json(*s.battery_ah) : Json(nullptr);
  inputs["battery_ah_from_page"] = s.capacity_from_page;
  inputs["system_volts"] = s.system_volts;
  inputs["usable"] = s.usable;
  inputs["battery_kind_assumed"] = s.battery_kind_assumed;
  inputs["efficiency"] = s.efficiency;
  inputs["standby_ma"] = s.standby_ma;
  inputs["dusk_altitude"] = s.dusk_altitude;
  inputs["min_autonomy"] = s.min_autonomy;
  doc["inputs"] = std::move(inputs);
  Json months = Json::array();
  for (const MonthPlan& month : plan.months) months.push_back(MonthJson(month));
  doc["months"] = std::move(months);
  doc["longest_night_minutes"] = Rounded(plan.longest.night_minutes, 1);
  doc["longest_night_day"] = plan.longest_day;
  doc["longest_night_battery_wh"] = Rounded(plan.longest.battery_wh, 2);
  doc["shortest_night_minutes"] = Rounded(plan.shortest_night_minutes, 1);
  doc["shortest_night_day"] = plan.shortest_day;
  doc["autonomy_nights"] = OptionalNumber(plan.autonomy_nights, 2);
  Json findings = Json::array();
  for (const PlanFinding& f : plan.findings) {
    Json finding;
    finding["kind"] = FindingKindName(f.kind);
    finding["months"] = f.months;
    // Absent minutes are written as null, whereas nights, channel and segment are left out
    // altogether.
    finding["minutes"] = OptionalNumber(f.minutes, 1);
    if (f.nights) finding["nights"] = Rounded(*f.nights, 2);
    if (f.channel > 0) finding["channel"] = f.channel;
    if (f.segment > 0) finding["segment"] = f.segment;
    finding["text"] = f.text;
    findings.push_back(std::move(finding));
  }
  doc["findings"] = std::move(findings);
  doc["notes"] = plan.notes;
  // Keeps Chinese text as UTF-8 instead of escaping it. The replace handler puts U+FFFD in place
  // of invalid UTF-8, where the default handler would throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string PlanCsv(const YearPlan& plan) {
  const bool power = PowerPage(plan);
  // The first channel sets the number of segment columns, so the program needs at least one
  // channel: front() on an empty vector is undefined. Five segments give 6 + 5 * 3 + 4 = 25
  // columns.
  const std::size_t rows = plan.program.channels.front().size();
  std::string out = "month,day_of_year,night_minutes,dusk,dawn,channel";
  for (std::size_t s = 1; s <= rows; ++s) {
    const std::string k = "segment" + std::to_string(s) + "_";
    out += "," + k + "start_minute," + k + "minutes," + k +
           (power ? "level_percent" : "current_ma");
  }
  out += ",lamp_minutes,lamp_wh,battery_wh,dark_minutes\r\n";
  const auto number = [](double value, int decimals) {
    return FormatFixed(Rounded(value, decimals), decimals);
  };
  for (const MonthPlan& month : plan.months) {
    for (std::size_t c = 0; c < month.lamp.channels.size(); ++c) {
      const ChannelNight& night = month.lamp.channels[c];
      out += std::to_string(month.month) + ',' + std::to_string(month.day_of_year) + ',' +
             number(month.sun.night_minutes, 1) + ',' +
             (month.sun.dusk ? ClockText(*month.sun.dusk) : "") + ',' +
             (month.sun.dawn ? ClockText(*month.sun.dawn) : "") + ',' + std::to_string(c + 1);
      for (std::size_t s = 1; s <= rows; ++s) {
        // Runs are matched by segment number, not by position, so a segment missing from the
        // night's runs does not shift the others.
        const SegmentRun* found = nullptr;
        for (const SegmentRun& run : night.runs) {
          if (static_cast<std::size_t>(run.segment) == s) found = &run;
        }
        if (found == nullptr) {
          // Each value is written with its comma before it, so three commas are three empty cells
          // and the later columns stay in place.
          out += ",,,";
          continue;
        }
        std::string value;
        if (found->current_ma) value = std::to_string(*found->current_ma);
        if (found->level_percent) value = std::to_string(*found->level_percent);
        out += ',' + number(found->start, 1) + ',' + number(found->minutes, 1) + ',' + value;
      }
      // The first two values are this channel's, but battery_wh and dark_minutes are the whole
      // lamp's and repeat on each channel's row. Summing battery_wh over the rows of a two-channel
      // plan would count it twice.
      out += ',' + number(night.lamp_minutes, 1) + ',' + number(night.lamp_wh, 2) + ',' +
             number(month.lamp.battery_wh, 2) + ',' + number(month.lamp.dark_minutes, 1) + "\r\n";
    }
  }
  return out;
}

// Returns five lines in a fixed order. PlanTable prints the first three above the months and the
// rest below, so a line added or moved here may need a change there.
std::vector<std::string> PlanFigures(const YearPlan& plan, const std::string& model) {
  const PlanSetup& s = plan.setup;
  std::vector<std::string> lines;
  lines.push_back(Format(Tr("%s（页面 %s，型号代码 %s）  工作模式: %s"),
                         {Tr(model), plan.page->class_name, std::to_string(plan.page->type_code),
                          Tr(plan.program.mode_text)}));
  std::string site = Format(Tr("纬度 %s°"), {FormatFixed(s.latitude, 2)});
  if (s.zone) {
    // The plus sign is added by hand because a negative offset brings its own minus.
    site += Format(Tr("，经度 %s°，UTC%s"),
                   {FormatFixed(s.zone->longitude, 2),
                    (s.zone->utc_offset < 0 ? "" : "+") + FormatFixed(s.zone->utc_offset, 2)});
  }
  site += Format(Tr("，黄昏/黎明按太阳高度 %s°"), {FormatFixed(s.dusk_altitude, 3)});
  lines.push_back(site);
  std::string lamp = RatingText(plan) +
                     Format(Tr("，驱动效率 %s，控制器自耗 %s mA，系统电压 %s V"),
                            {FormatFixed(s.efficiency, 2), FormatFixed(s.standby_ma, 1),
                             FormatFixed(s.system_volts, 1)});
  if (s.battery_ah) {
    lamp += Format(Tr("，电池 %s Ah（可用 %s%%）"),
                   {FormatFixed(*s.battery_ah, 0), FormatFixed(s.usable * 100, 0)});
  }
  lines.push_back(lamp);
  lines.push_back(Format(Tr("最长的夜: 第 %s 天，%s；最短的夜: 第 %s 天，%s"),
                         {std::to_string(plan.longest_day), HoursText(plan.longest.night_minutes),
                          std::to_string(plan.shortest_day),
                          HoursText(plan.shortest_night_minutes)}));
  std::string energy =
      Format(Tr("最长的夜里电池供电 %s Wh"), {FormatFixed(plan.longest.battery_wh, 1)});
  if (plan.autonomy_nights) {
    energy += Format(Tr("，电池可用 %s 夜"), {FormatFixed(*plan.autonomy_nights, 1)});
  }
  lines.push_back(energy);
  return lines;
}

std::string PlanTable(const YearPlan& plan, const std::string& model) {
  const std::vector<std::string> figures = PlanFigures(plan, model);
  std::string out;
  // The page, the site and the lamp first; the nights after the months.
  for (std::size_t i = 0; i < 3; ++i) out += figures[i] + "\n";
  out += "\n";

  // Headings and month cells must stay in step: widths has one entry per heading and is indexed by
  // cell position, so an extra cell would run past its end. The segments stay last because Row
  // leaves the last cell unpadded.
  std::vector<std::string> head = {Tr("月"),     Tr("日序"),   Tr("夜长 时:分"), Tr("黄昏"),
                                   Tr("黎明"),   Tr("亮灯 时:分"), Tr("暗 时:分"),        Tr("灯 Wh"),
                                   Tr("电池 Wh"), Tr("时段（分钟，截短者为 实际/设定）")};
  std::vector<std::vector<std::string>> rows;
  for (const MonthPlan& m : plan.months) {
    std::string segments;
    for (std::size_t c = 0; c < m.lamp.channels.size(); ++c) {
      if (m.lamp.channels.size() > 1) {
        segments += (c > 0 ? "  " : "") + Format(Tr("第%s路"), {std::to_string(c + 1)}) + " ";
      }
      segments += SegmentsText(m.lamp.channels[c]);
    }
    rows.push_back({std::to_string(m.month), std::to_string(m.day_of_year),
                    HoursText(m.sun.night_minutes), m.sun.dusk ? ClockText(*m.sun.dusk) : "-",
                    m.sun.dawn ? ClockText(*m.sun.dawn) : "-", HoursText(m.lamp.lamp_minutes),
                    HoursText(m.lamp.dark_minutes), FormatFixed(m.lamp.lamp_wh, 1),
                    FormatFixed(m.lamp.battery_wh, 1), segments});
  }
  std::vector<std::size_t> widths(head.size(), 0);
  // Widths start at the headings and grow to the widest cell; this must finish before the first
  // Row call, since the heading is printed first.
  for (std::size_t i = 0; i < head.size(); ++i) widths[i] = CellWidth(head[i]);
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], CellWidth(row[i]));
  }
  out += Row(head, widths);
  for (const auto& row : rows) out += Row(row, widths);
  out += "\n";
  for (std::size_t i = 3; i < figures.size(); ++i) out += figures[i] + "\n";
  return out + "\n" + PlanFindingsText(plan);
}

// The findings' head is dropped when there are none, but the notes' head is printed either way.
std::string PlanFindingsText(const YearPlan& plan) {
  std::string out;
  if (!plan.findings.empty()) {
    out += std::string(Tr("发现:")) + "\n";
    for (const PlanFinding& f : plan.findings) out += "  - " + f.text + "\n";
    out += "\n";
  }
  out += std::string(Tr("说明:")) + "\n";
  for (const std::string& note : plan.notes) out += "  - " + note + "\n";
  return out;
}

}  // namespace brantel
