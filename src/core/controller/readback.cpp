/*
 * Decodes a controller's read reply once into a ReadBack and writes that value as JSON or as
 * key=value lines. BuildReadBack does the decoding through the controller record functions, so
 * both writers need neither the reply nor the page rules. ReadBackJson takes its measurement array
 * from MeasurementsJson, while ReadBackKeyValues formats each measurement with MeasurementText.
 */
#include "controller/readback.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "controller/measurement_json.h"
#include "pages/numeric_input.h"

namespace brantel {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::optional<ReadBack> BuildReadBack(const FrameBuffer& reply) {
  std::optional<DetectedController> controller = DetectController(reply);
  if (!controller) return std::nullopt;
  ReadBack out;
  out.controller = *controller;
  if (controller->page != nullptr) {
    // The reply's bytes are laid over zeros. Controls that depend on bytes the record does not
    // carry are left out by carried_only, so these zeros are not reported as settings.
    ParamBlock zero{};
    out.settings = ShownSettings(*controller->page, BlockFromReply(*controller->page, reply, zero),
                                 /*carried_only=*/true);
  }
  out.measurements = ReplyMeasurements(reply);
  return out;
}

// Keeps trailing zeros: 18.3 with two decimals gives "18.30", while the JSON form holds the number
// 18.3.
std::string MeasurementText(const Measurement& m) {
  if (!m.value) return "";
  return FormatFixed(*m.value, m.decimals);
}

std::string ReadBackJson(const ReadBack& r) {
  Json doc;
  doc["format"] = kReadBackFormat;
  doc["version"] = kReadBackVersion;
  doc["type_code"] = r.controller.type_code;
  doc["product"] = r.controller.product;
  doc["battery"] = BatteryName(r.controller.battery);
  // Both arms are Json so that the conditional has one type; a missing entry becomes null, not an
  // empty string.
  doc["model"] = r.controller.entry != nullptr ? Json(r.controller.entry->label) : Json(nullptr);
  doc["page"] = r.controller.page != nullptr ? Json(r.controller.page->class_name) : Json(nullptr);
  // Starting from an array makes an empty list print as [] instead of null.
  Json settings = Json::array();
  for (const ShownSetting& s : r.settings) {
    settings.push_back({{"name", s.name}, {"id", s.id}, {"value", s.value}, {"unit", s.unit}});
  }
  doc["settings"] = std::move(settings);
  doc["measurements"] = MeasurementsJson(r.measurements);
  // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
  // throw; non-ASCII text is written unescaped.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Json MeasurementsJson(const std::vector<Measurement>& measurements) {
  Json out = Json::array();
  for (const Measurement& m : measurements) {
    // Stays null when there is no value, so every object has the same three keys.
    Json value = nullptr;
    if (m.value) {
      // Whole numbers stay integers; voltages are hundredths / 100, which
      // prints with the shortest digits that read back as that number.
      if (m.decimals == 0) {
        value = static_cast<long long>(std::llround(*m.value));
      } else {
        value = *m.value;
      }
    }
    out.push_back({{"name", m.name}, {"value", value}, {"unit", m.unit}});
  }
  return out;
}

std::string ReadBackKeyValues(const ReadBack& r) {
  std::string out;
  auto line = [&out](const std::string& key, const std::string& value) {
    out += key + "=" + value + "\n";
  };
  line("type_code", std::to_string(r.controller.type_code));
  line("product", r.controller.product);
  line("battery", BatteryName(r.controller.battery));
  // Lines have no null, so a missing model or page is an empty value and its key still appears.
  line("model", r.controller.entry != nullptr ? r.controller.entry->label : "");
  line("page", r.controller.page != nullptr ? r.controller.page->class_name : "");
  for (const ShownSetting& s : r.settings) {
    line("setting." + s.name, s.value);
    if (!s.unit.empty()) line("setting." + s.name + ".unit", s.unit);
  }
  for (const Measurement& m : r.measurements) {
    line("measurement." + m.name, MeasurementText(m));
    if (!m.unit.empty()) line("measurement." + m.name + ".unit", m.unit);
  }
  return out;
}

}  // namespace brantel
