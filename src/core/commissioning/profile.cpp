/*
 * Reads, writes and applies parameter profiles, JSON files that hold the settings of one page.
 * Loading goes from LoadProfileFile to ParseProfile, which checks the structure, page and type
 * code but only the kind of each setting's value. Names and values are judged later, when
 * ApplyProfile parses them against the page, so a profile that loads can still be refused. Both
 * build their result aside first, so a failure leaves the caller's profile or page as it was.
 * Saving goes the other way, from the page's displayed values through ProfileText to the file.
 */
#include "commissioning/profile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

#include "pages/assignments.h"
#include "pages/catalogue.h"
#include "platform/files.h"
#include "i18n/tr.h"
#include "platform/text.h"

namespace brantel {

namespace {

// Keeps the keys in file order: check boxes are clicked in that order.
using Json = nlohmann::ordered_json;

constexpr const char* kKeyFormat = "format";
constexpr const char* kKeyVersion = "version";
constexpr const char* kKeyPage = "page";
constexpr const char* kKeyModel = "model";
constexpr const char* kKeyTypeCode = "type_code";
constexpr const char* kKeySettings = "settings";
constexpr const char* kKeyPlan = "plan";

// The first product entry that shows `page_class`.
const CatalogueEntry* EntryOfPage(const std::string& page_class) {
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    // An entry with children stands for a series, so it is passed over even if its page class
    // matches.
    if (!entry.has_children && entry.page_class == page_class) return &entry;
  }
  return nullptr;
}

// A setting's value as typed text: strings as they are, whole numbers in
// decimal, true/false as 1/0 (check boxes). Fractions must be quoted, since
// a number's text in the file is not kept.
bool ValueText(const Json& value, std::string* text) {
  if (value.is_string()) {
    *text = value.get<std::string>();
  } else if (value.is_number_integer()) {
    *text = value.dump();
  } else if (value.is_boolean()) {
    *text = value.get<bool>() ? "1" : "0";
  } else {
    // Null, arrays, objects and bare fractions end here: 12 becomes "12" and "1.50" stays as
    // typed, but an unquoted 1.50 is refused.
    return false;
  }
  return true;
}

// The "plan" object: each key a plan input, its value a number, a text as
// the settings file would hold it, or an array of numbers (one per channel).
Status ParsePlan(const Json& object, PlanInputs* plan) {
  if (!object.is_object()) return Status::Fail(Tr("\"plan\" 须为一个对象"));
  for (const auto& [key, value] : object.items()) {
    std::string text;
    if (value.is_number()) {
      // Unlike a setting, a plan number may be a fraction; its text is the parser's, so 2.50
      // arrives as "2.5".
      text = value.dump();
    } else if (value.is_string()) {
      text = value.get<std::string>();
    } else if (value.is_array() && !value.empty() &&
               std::all_of(value.begin(), value.end(), [](const Json& v) { return v.is_number(); })) {
      // Joined with commas and no spaces: [1, 2.5] becomes "1,2.5". An empty array fails the test
      // above and is refused.
      for (const Json& v : value) text += (text.empty() ? "" : ",") + v.dump();
    } else {
      return Status::Fail(Format(Tr("\"plan\" 中 \"%s\" 的值须为数、文字或数的数组"), {key}));
    }
    // Inputs set before a failure stay in *plan; ParseProfile passes the plan of a local profile,
    // which it then drops.
    if (Status set = SetPlanInput(*plan, key, text, "plan." + key); !set) return set;
  }
  return Status::Ok();
}

}  // namespace

std::filesystem::path WithProfileExtension(const std::filesystem::path& path) {
  // "line1" becomes "line1.json", while "line1.txt" and a path without a file name come back
  // unchanged.
  if (path.filename().empty() || path.has_extension()) return path;
  std::filesystem::path named = path;
  named += ".json";
  return named;
}

Status ParseProfile(const std::string& text, const std::string& file_name, Profile* profile) {
  const std::string where = file_name + ": ";
  // A repeated key would silently keep one of its values; refuse it instead.
  std::vector<std::set<std::string>> keys;
  std::string repeated;
  // Keeps one set of keys per open object, so only a repeat within the same object counts: {"a":
  // 1, "b": {"a": 2}} passes, {"a": 1, "a": 2} does not. The first repeat is remembered for the
  // message.
  const Json::parser_callback_t watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        keys.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
            repeated.empty()) {
          repeated = parsed.get<std::string>();
        }
        break;
      default:
        break;
    }
    // True keeps the parsed element; false would drop it from the document.
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(text, watch, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const Json::exception& e) {
    return Status::Fail(where + Format(Tr("不是有效的 JSON: %s"), {e.what()}));
  }
  // Checked only after parsing has succeeded, so a syntax error is reported ahead of a repeated
  // key.
  if (!repeated.empty())
    return Status::Fail(where + Format(Tr("键 \"%s\" 出现了不止一次"), {repeated}));
  if (!doc.is_object()) return Status::Fail(where + Tr("参数方案须为一个 JSON 对象"));

  // A misspelt key is reported here instead of being silently ignored, which matters most for the
  // optional ones.
  for (const auto& [key, value] : doc.items()) {
    if (key != kKeyFormat && key != kKeyVersion && key != kKeyPage && key != kKeyModel &&
        key != kKeyTypeCode && key != kKeySettings && key != kKeyPlan) {
      return Status::Fail(where + Format(Tr("未知的键 \"%s\""), {key}));
    }
  }
  if (!doc.contains(kKeyFormat) || doc[kKeyFormat] != kProfileFormat) {
    return Status::Fail(where +
                        Format(Tr("不是参数方案文件（\"format\" 须为 \"%s\"）"), {kProfileFormat}));
  }
  // The integer test comes first because get would convert a fraction: a version written with a
  // decimal point is refused, not rounded to a match.
  if (!doc.contains(kKeyVersion) || !doc[kKeyVersion].is_number_integer() ||
      doc[kKeyVersion].get<long long>() != kProfileVersion) {
    const std::string found = doc.contains(kKeyVersion) ? doc[kKeyVersion].dump() : Tr("无");
    return Status::Fail(where + Format(Tr("不支持的格式版本 %s（本程序读取版本 %s）"),
                                       {found, std::to_string(kProfileVersion)}));
  }
  if (!doc.contains(kKeyPage) || !doc[kKeyPage].is_string()) {
    return Status::Fail(where + Tr("缺少页面类 \"page\""));
  }
  Profile out;
  out.page_class = doc[kKeyPage].get<std::string>();
  // The page class needs both a page definition and a product that shows it; the product supplies
  // the default model name below.
  const PageDef* def = FindPageDef(out.page_class);
  const CatalogueEntry* first = EntryOfPage(out.page_class);
  if (def == nullptr || first == nullptr) {
    return Status::Fail(where + Format(Tr("未知的页面类 \"%s\""), {out.page_class}));
  }
  if (!doc.contains(kKeyTypeCode) || !doc[kKeyTypeCode].is_number_integer()) {
    return Status::Fail(where + Tr("缺少型号代码 \"type_code\""));
  }
  // The code repeats what the page already implies, so a file whose page and type code disagree is
  // caught. Comparing as long long keeps 4294967297 from being narrowed to 1.
  if (doc[kKeyTypeCode].get<long long>() != def->type_code) {
    return Status::Fail(
        where + Format(Tr("型号代码 %s 与页面 %s 的型号代码 %s 不符"),
                       {doc[kKeyTypeCode].dump(), out.page_class, std::to_string(def->type_code)}));
  }
  out.type_code = def->type_code;
  out.model = first->label;
  if (doc.contains(kKeyModel)) {
    if (!doc[kKeyModel].is_string()) return Status::Fail(where + Tr("\"model\" 须为字符串"));
    const std::string label = doc[kKeyModel].get<std::string>();
    // The label must lead to an entry of this very page; a known model of another page is refused
    // too.
    const CatalogueEntry* entry = ModelCatalogue::Find(label);
    if (entry == nullptr || entry->page_class != out.page_class) {
      return Status::Fail(where + Format(Tr("型号 \"%s\" 不属于页面 %s"), {label, out.page_class}));
    }
    out.model = label;
  }
  if (!doc.contains(kKeySettings) || !doc[kKeySettings].is_object()) {
    return Status::Fail(where + Tr("缺少设置 \"settings\"（一个对象）"));
  }
  // Settings are kept as a list in file order, not as a map, because the order in which they are
  // applied matters for check boxes.
  for (const auto& [key, value] : doc[kKeySettings].items()) {
    std::string typed;
    if (!ValueText(value, &typed)) {
      return Status::Fail(where + Format(Tr("设置 \"%s\" 的值须为字符串（小数请加引号）"), {key}));
    }
    out.settings.emplace_back(key, std::move(typed));
  }
  if (doc.contains(kKeyPlan)) {
    // ParsePlan's messages name the key but not the file, so the file name is put in front here.
    if (Status plan = ParsePlan(doc[kKeyPlan], &out.plan); !plan) {
      return Status::Fail(where + plan.message);
    }
  }
  *profile = std::move(out);
  return Status::Ok();
}

Status LoadProfileFile(const std::filesystem::path& path, Profile* profile) {
  std::string text;
  if (Status read = ReadSmallFile(path, kMaxProfileBytes, &text); !read) return read;
  return ParseProfile(text, PathToUtf8(path), profile);
}

std::string ProfileText(const PageState& page, const std::string& model) {
  const PageDef& def = page.def();
  // A series stands for its first product; the profile names the product.
  std::string label = model;
  const CatalogueEntry* named = ModelCatalogue::Find(label);
  // An unknown label, a series and a product of another page all fall back to the page's first
  // product, so the saved model and page agree when ParseProfile reads them back.
  if (named == nullptr || named->has_children || named->page_class != def.class_name) {
    const CatalogueEntry* entry = EntryOfPage(def.class_name);
    label = entry != nullptr ? entry->label : "";
  }
  Json doc;
  doc[kKeyFormat] = kProfileFormat;
  doc[kKeyVersion] = kProfileVersion;
  doc[kKeyPage] = def.class_name;
  doc[kKeyModel] = label;
  doc[kKeyTypeCode] = def.type_code;
  Json settings = Json::object();
  // Labels carry no setting. The others are stored under the control's name, in the page's order,
  // which the ordered JSON type preserves.
  for (const ControlDef& c : def.controls) {
    if (c.kind == ControlKind::kLabel) continue;
    settings[c.name] = DisplayedValue(c, page.control(c.id));
  }
  doc[kKeySettings] = std::move(settings);
  // Invalid UTF-8 in a typed text is replaced rather than thrown over.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Status SaveProfile(const PageState& page, const std::string& model,
                   const std::filesystem::path& path) {
  return WriteFileAtomically(path, ProfileText(page, model));
}

Status ApplyProfile(PageState& page, const Profile& profile, const std::string& file_name,
                    const std::vector<std::pair<std::string, std::string>>& overrides) {
  const PageDef& def = page.def();
  // Refused before any setting is parsed, since the names are looked up in this page's definition.
  if (def.class_name != profile.page_class) {
    return Status::Fail(
        file_name + ": " +
        Format(Tr("参数方案属于页面 %s，不是 %s"), {profile.page_class, def.class_name}));
  }
  // Everything is parsed into this list before the page is touched, so one bad entry means that
  // none is applied.
  std::vector<Assignment> assignments;
  for (const auto& [key, value] : profile.settings) {
    AssignmentError error;
    std::optional<Assignment> a = ParseAssignment(def, key, value, &error);
    if (!a) {
      std::string text = file_name + ": " + Format(Tr("设置 \"%s\" = \"%s\" 被拒绝"), {key, value});
      if (!error.range.empty()) text += ": " + error.range;
      return Status::Fail(text + "\n" + error.message);
    }
    assignments.push_back(std::move(*a));
  }
  // Overrides go behind the profile's settings in the list. Their errors carry no file name, since
  // they do not come from the file.
  for (const auto& [key, value] : overrides) {
    AssignmentError error;
    std::optional<Assignment> a = ParseAssignment(def, key, value, &error);
    if (!a) return Status::Fail(error.message);
    assignments.push_back(std::move(*a));
  }
  // Reached only when every setting and override has parsed. The profile's plan inputs are not
  // used here.
  ApplyAssignments(page, assignments);
  return Status::Ok();
}

}  // namespace brantel
