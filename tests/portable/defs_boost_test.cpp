// The four boost pages with four constant-current segments (types 7 to 10),
// run through the page engine on a fresh data root: what a fresh family
// shows, where every field lands in the block and in which byte order, the
// cross-field checks at their boundaries and in their order, the option byte,
// the check-box rules, the work-mode switching and an out-of-list work mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "pages/defs_common.h"
#include "pages/page_definition.h"
#include "pages/page_state.h"
#include "pages/param_store.h"
#include "test_support.h"
#include "pages/numeric_input.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// Voltages in units of 0.01 V.
struct Volts {
  int lamp_on;
  int over_discharge;
  int over_discharge_return;
  int over_charge;
  int es_start;
  int es_end;
};

struct RangeProbe {
  int id;
  const char* text;
  const char* message;
};

struct BoostCase {
  const char* test_name;
  const char* class_name;
  int template_id;
  int width_du;
  std::uint8_t type_code;
  Family family;
  Volts defaults;
  // What a fresh family shows.
  const char* lamp_on_text;
  const char* over_charge_text;
  const char* over_discharge_text;
  const char* return_text;
  const char* es_start_text;
  const char* es_end_text;
  const char* capacity_text;  // nullptr: the page has no capacity box
  // Bytes 2-9 for the default over-charge voltage, its value 0.20 V lower
  // and the copies of both.
  std::uint8_t over_charge_bytes[8];
  // Texts and ranges of the basic group.
  const char* lamp_on_hint;
  const char* over_charge_label;
  const char* over_discharge_label;
  const char* return_label;
  const char* threshold_hint;
  double lamp_on_max;
  double voltage_min;
  double return_min;
  double voltage_max;
  double current_max;
  // Check messages 1 to 5.
  std::array<const char*, 5> messages;
  // Entries and the range message each draws on leaving its box ("": none).
  std::vector<RangeProbe> range_probes;
};

// Failure output names the page instead of dumping the row's bytes.
void PrintTo(const BoostCase& c, std::ostream* os) { *os << c.class_name; }

constexpr Volts k12V = {.lamp_on = 500,
                        .over_discharge = 900,
                        .over_discharge_return = 1000,
                        .over_charge = 1260,
                        .es_start = 1200,
                        .es_end = 1000};
constexpr Volts k3V2 = {.lamp_on = 150,
                        .over_discharge = 250,
                        .over_discharge_return = 300,
                        .over_charge = 365,
                        .es_start = 320,
                        .es_end = 300};

// The check messages of the pages that speak of a battery, and of those
// that speak of a lithium battery.
constexpr std::array<const char*, 5> kBatteryMessages = {
    "电池过放返回电压 必须大于 电池过放保护电压 0.1V以上",
    "电池过充保护电压 必须大于 电池过放返回电压 0.1V以上",
    "自动节能起始电压 必须小于 电池过充保护电压", "自动节能终止电压 必须大于 电池过放保护电压",
    "自动节能起始电压 必须大于 自动节能终止电压 0.1V以上"};
constexpr std::array<const char*, 5> kLithiumMessages = {
    "锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上",
    "锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上",
    "自动节能起始电压 必须小于 锂电池过充保护电压", "自动节能终止电压 必须大于 锂电池过放保护电压",
    "自动节能起始电压 必须大于 自动节能终止电压 0.1V以上"};

const BoostCase kPages[] = {
    {.test_name = "MpptShengYa",
     .class_name = "UserDlg_MPPT_ShengYa",
     .template_id = 144,
     .width_du = 307,
     .type_code = 7,
     .family = Family::kMppt,
     .defaults = k12V,
     .lamp_on_text = "5.00",
     .over_charge_text = "12.60",
     .over_discharge_text = "9.00",
     .return_text = "10.00",
     .es_start_text = "12.00",
     .es_end_text = "10.00",
     .capacity_text = nullptr,
     .over_charge_bytes = {0xEC, 0x04, 0xD8, 0x04, 0xEC, 0x04, 0xD8, 0x04},
     .lamp_on_hint = "v  (建议开灯电压：5v)",
     .over_charge_label = "电池过充保护电压：",
     .over_discharge_label = "电池过放保护电压：",
     .return_label = "电池过放返回电压：",
     .threshold_hint = "v  (请按实际电池参数设定)",
     .lamp_on_max = 20,
     .voltage_min = 8.0,
     .return_min = 8.1,
     .voltage_max = 32,
     .current_max = 5000,
     .messages = kBatteryMessages,
     .range_probes = {{1016, "7.9", "值范围必须在8.00-32.00之间"},
                      {1016, "8.0", ""},
                      {1015, "8.09", "值范围必须在8.10-32.00之间"},
                      {1011, "20.01", "值范围必须在0.00-20.00之间"},
                      {1021, "5001", "值范围必须在0-5000之间"},
                      {1047, "5000", ""}}},
    {.test_name = "MpptShengYaDiWen",
     .class_name = "UserDlg_MPPT_ShengYaDiWen",
     .template_id = 146,
     .width_du = 308,
     .type_code = 8,
     .family = Family::kMppt,
     .defaults = k12V,
     .lamp_on_text = "5.00",
     .over_charge_text = "12.60",
     .over_discharge_text = "9.00",
     .return_text = "10.00",
     .es_start_text = "12.00",
     .es_end_text = "10.00",
     .capacity_text = "20",
     .over_charge_bytes = {0xEC, 0x04, 0xD8, 0x04, 0xEC, 0x04, 0xD8, 0x04},
     .lamp_on_hint = "v   (建议开灯电压：5v)",
     .over_charge_label = "电池过充保护电压：",
     .over_discharge_label = "电池过放保护电压：",
     .return_label = "电池过放返回电压：",
     .threshold_hint = "v   (请按实际电池参数设定)",
     .lamp_on_max = 20,
     .voltage_min = 8.0,
     .return_min = 8.1,
     .voltage_max = 32,
     .current_max = 5000,
     .messages = kBatteryMessages,
     .range_probes = {{1016, "7.9", "值范围必须在8.00-32.00之间"},
                      {1032, "32", ""},
                      {1011, "20.01", "值范围必须在0.00-20.00之间"},
                      {1029, "5001", "值范围必须在0-5000之间"},
                      {1018, "1", "值范围必须在2-200之间"},
                      {1018, "200", ""},
                      {1018, "201", "值范围必须在2-200之间"}}},
    {.test_name = "LdShengYaDiYa",
     .class_name = "UserDlg_LD_ShengYaDiYa",
     .template_id = 148,
     .width_du = 308,
     .type_code = 9,
     .family = Family::kLithium,
     .defaults = k3V2,
     .lamp_on_text = "1.50",
     .over_charge_text = "3.65",
     .over_discharge_text = "2.50",
     .return_text = "3.00",
     .es_start_text = "3.20",
     .es_end_text = "3.00",
     .capacity_text = nullptr,
     .over_charge_bytes = {0x6D, 0x01, 0x59, 0x01, 0x6D, 0x01, 0x59, 0x01},
     .lamp_on_hint = "v  (建议开灯电压：1.5v)",
     .over_charge_label = "锂电池过充保护电压：",
     .over_discharge_label = "锂电池过放保护电压：",
     .return_label = "锂电池过放返回电压：",
     .threshold_hint = "v  (请按实际参数设定)",
     .lamp_on_max = 10,
     .voltage_min = 2.5,
     .return_min = 2.6,
     .voltage_max = 9.0,
     .current_max = 3000,
     .messages = kLithiumMessages,
     .range_probes = {{1016, "9.5", "值范围必须在2.50-9.00之间"},
                      {1016, "2.5", ""},
                      {1015, "2.59", "值范围必须在2.60-9.00之间"},
                      {1030, "2.49", "值范围必须在2.50-9.00之间"},
                      {1011, "10.01", "值范围必须在0.00-10.00之间"},
                      {1021, "3001", "值范围必须在0-3000之间"},
                      {1047, "3000", ""}}},
    {.test_name = "LdShengYaRM",
     .class_name = "UserDlg_LD_ShengYaRM",
     .template_id = 151,
     .width_du = 308,
     .type_code = 10,
     .family = Family::kLithium,
     .defaults = k12V,
     .lamp_on_text = "5.00",
     .over_charge_text = "12.60",
     .over_discharge_text = "9.00",
     .return_text = "10.00",
     .es_start_text = "12.00",
     .es_end_text = "10.00",
     .capacity_text = nullptr,
     .over_charge_bytes = {0xEC, 0x04, 0xD8, 0x04, 0xEC, 0x04, 0xD8, 0x04},
     .lamp_on_hint = "v  (建议开灯电压：5v)",
     .over_charge_label = "锂电池过充保护电压：",
     .over_discharge_label = "锂电池过放保护电压：",
     .return_label = "锂电池过放返回电压：",
     .threshold_hint = "v  (请按实际参数设定)",
     .lamp_on_max = 20,
     .voltage_min = 8.0,
     .return_min = 8.1,
     .voltage_max = 32,
     .current_max = 5000,
     .messages = kLithiumMessages,
     .range_probes = {{1016, "7.9", "值范围必须在8.00-32.00之间"},
                      {1014, "32", ""},
                      {1015, "8.09", "值范围必须在8.10-32.00之间"},
                      {1011, "20", ""},
                      {1027, "5001", "值范围必须在0-5000之间"}}},
};

const std::vector<int> kEnergyGroup = {1046, 1030, 1050, 1031, 1051,
                                       1052, 1032, 1053, 1033, 1054};
const std::vector<int> kIdleControls = {1047, 1048};
// Enabled only in the two timed modes; 1021 (segment 1 current) is not.
const std::vector<int> kSwitched = {1020, 1024, 1025, 1028, 1026, 1027, 1029};
constexpr const char* kRow4Text = "四时段：";
constexpr const char* kMorningText = "晨亮段：";

// Block layout offsets.
constexpr int kMode = 1;
constexpr int kOption = 16;
constexpr int kCapacity = 69;

std::uint16_t Le16(const ParamBlock& b, int offset) {
  return Get16(&b[offset], ByteOrder::kLittle);
}

// "12.60" for 1260.
std::string VoltText(int hundredths) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d", hundredths / 100, hundredths % 100);
  return buf;
}

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class BoostPageTest : public ::testing::TestWithParam<BoostCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty()) << "mkdtemp failed";
    def_ = FindPageDef(GetParam().class_name);
    ASSERT_NE(def_, nullptr) << GetParam().class_name;
    store_ = std::make_unique<ParamStore>(root_.path());
  }

  bool HasCapacity() const { return GetParam().capacity_text != nullptr; }

  fs::path DataFile() const { return store_->DataFile(GetParam().family, GetParam().type_code); }

  // Puts `bytes` in place as the page's data file before loading.
  void WriteDataFile(const std::vector<std::uint8_t>& bytes) {
    ASSERT_TRUE(store_->EnsureFamily(GetParam().family).ok);
    ASSERT_TRUE(WriteFile(DataFile(), bytes));
  }
  void WriteDataFile(const ParamBlock& b) { WriteDataFile({b.begin(), b.end()}); }

  PageState& Load() {
    page_ = std::make_unique<PageState>(*def_, *store_);
    Status st = page_->LoadParams();
    EXPECT_TRUE(st.ok) << st.message;
    return *page_;
  }

  // The block a fresh family loads: the reset to 0, then every default.
  ParamBlock DefaultBlock() const {
    const BoostCase& pc = GetParam();
    const Volts& v = pc.defaults;
    ParamBlock b{};
    auto put = [&b](int offset, int value) {
      Put16(&b[offset], static_cast<std::uint16_t>(value), ByteOrder::kLittle);
    };
    b[0] = pc.type_code;
    put(2, v.over_charge);
    put(4, v.over_charge - 20);
    put(6, v.over_charge);
    put(8, v.over_charge - 20);
    put(10, v.over_discharge);
    put(12, v.over_discharge_return);
    put(14, v.lamp_on);
    put(17, 50);
    put(19, v.es_start);
    b[21] = 100;
    put(66, v.es_end);
    b[68] = 5;
    if (HasCapacity()) b[kCapacity] = 20;
    return b;
  }

  TempDir root_;
  const PageDef* def_ = nullptr;
  std::unique_ptr<ParamStore> store_;
  std::unique_ptr<PageState> page_;
};

std::string PageName(const ::testing::TestParamInfo<BoostCase>& info) {
  return info.param.test_name;
}

const ControlDef* FindControl(const PageDef& def, int id) {
  for (const ControlDef& c : def.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TEST_P(BoostPageTest, DefinitionIsSelfConsistent) {
  const BoostCase& pc = GetParam();
  EXPECT_EQ(def_->template_id, pc.template_id);
  EXPECT_EQ(def_->type_code, pc.type_code);
  EXPECT_EQ(def_->family, pc.family);
  EXPECT_EQ(def_->width_du, pc.width_du);
  EXPECT_EQ(def_->height_du, 278);

  std::set<int> ids;
  std::set<std::string> names;
  for (const ControlDef& c : def_->controls) {
    EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
    EXPECT_TRUE(names.insert(c.name).second) << "duplicate name " << c.name;
    EXPECT_FALSE(c.name.empty()) << c.id;
    EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(), [](unsigned char ch) {
      return std::islower(ch) || std::isdigit(ch) || ch == '_';
    })) << c.name;
  }
  auto known = [&ids](int id) { return ids.count(id) == 1; };

  // Every control is placed exactly once in the layout.
  std::multiset<int> placed;
  for (const GroupDef& g : def_->groups) {
    for (const auto& row : g.rows) {
      for (const Cell& cell : row) {
        if (cell.id != 0) placed.insert(cell.id);
      }
    }
  }
  for (int id : ids) EXPECT_EQ(placed.count(id), 1u) << "control " << id;
  for (int id : placed) EXPECT_TRUE(known(id)) << "cell " << id;

  // Every id a rule or a step names is a control of the page.
  for (const CollectStep& s : def_->collect) {
    if (s.kind == CollectStep::Kind::kField) {
      EXPECT_TRUE(known(s.field.control_id));
    }
    if (s.kind == CollectStep::Kind::kOption) {
      for (const auto& c : s.option.cases) EXPECT_TRUE(known(c.check_id));
    }
  }
  for (const TickRule& r : def_->tick_rules) {
    EXPECT_TRUE(known(r.check_id));
    for (int id : r.show_ids) EXPECT_TRUE(known(id));
  }
  for (int id : def_->mode.switched) EXPECT_TRUE(known(id));
  EXPECT_TRUE(known(def_->mode.row_label_id));

  // The capacity box exists on the low-temperature page only, right after
  // the lamp-on voltage.
  auto pos = [this](int id) {
    for (std::size_t i = 0; i < def_->controls.size(); ++i) {
      if (def_->controls[i].id == id) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_EQ(known(1018), HasCapacity());
  if (HasCapacity()) {
    EXPECT_EQ(pos(1018), pos(1011) + 1);
  }
}

// Texts, kinds and ranges of every numeric box, per page.
TEST_P(BoostPageTest, EditTextsAndRanges) {
  const BoostCase& pc = GetParam();
  struct Expect {
    int id;
    const char* label;
    const char* hint;
    InputKind input;
    double min;
    double max;
  };
  std::vector<Expect> expect = {
      {1011, "开灯电压：", pc.lamp_on_hint, InputKind::kDecimal, 0, pc.lamp_on_max},
      {1016, pc.over_charge_label, pc.threshold_hint, InputKind::kDecimal, pc.voltage_min,
       pc.voltage_max},
      {1014, pc.over_discharge_label, pc.threshold_hint, InputKind::kDecimal, pc.voltage_min,
       pc.voltage_max},
      {1015, pc.return_label, pc.threshold_hint, InputKind::kDecimal, pc.return_min,
       pc.voltage_max},
      {1030, "", "", InputKind::kDecimal, pc.voltage_min, pc.voltage_max},
      {1031, "", "", InputKind::kWhole, 1, 100},
      {1032, "", "", InputKind::kDecimal, pc.voltage_min, pc.voltage_max},
      {1033, "", "", InputKind::kWhole, 5, 95},
      {1047, "", "", InputKind::kWhole, 0, pc.current_max},
  };
  for (int id : {1020, 1024, 1025, 1028}) {
    expect.push_back({id, "", "", InputKind::kWhole, 0, 65535});
  }
  for (int id : {1021, 1026, 1027, 1029}) {
    expect.push_back({id, "", "", InputKind::kWhole, 0, pc.current_max});
  }
  if (HasCapacity()) {
    expect.push_back(
        {1018, "电池总容量：", "Ah (请按实际电池参数设定)", InputKind::kWhole, 2, 200});
  }
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.id);
    const ControlDef* c = FindControl(*def_, e.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, ControlKind::kEdit);
    EXPECT_EQ(c->label, e.label);
    EXPECT_EQ(c->hint, e.hint);
    EXPECT_EQ(c->input, e.input);
    EXPECT_DOUBLE_EQ(c->min, e.min);
    EXPECT_DOUBLE_EQ(c->max, e.max);
  }
  const ControlDef* start_percent = FindControl(*def_, 1031);
  ASSERT_NE(start_percent, nullptr);
  EXPECT_TRUE(start_percent->read_only);

  const ControlDef* mode = FindControl(*def_, 1013);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->items, (std::vector<std::string>{"光控+时控", "晨亮模式", "调试模式"}));
}

// The ranges of the page as the edit boxes enforce them on losing focus.
TEST_P(BoostPageTest, RangeMessages) {
  for (const RangeProbe& p : GetParam().range_probes) {
    SCOPED_TRACE(std::to_string(p.id) + " " + p.text);
    const ControlDef* c = FindControl(*def_, p.id);
    ASSERT_NE(c, nullptr);
    std::optional<std::string> message = RangeMessage(c->input, c->min, c->max, p.text);
    EXPECT_EQ(message.value_or(""), p.message);
  }
}

// A fresh family: every control's displayed state, the block and the empty
// data file.
TEST_P(BoostPageTest, FreshFamilyShowsDefaults) {
  const BoostCase& pc = GetParam();
  ASSERT_FALSE(fs::exists(store_->FamilyDir(pc.family)));
  PageState& page = Load();

  struct Expect {
    int id;
    std::string text;  // "*": not compared (the mode combo)
    bool checked;
    int selected;
    bool enabled;
    bool visible;
  };
  std::vector<Expect> expect = {
      {1013, "*", false, 0, true, true},
      {1011, pc.lamp_on_text, false, -1, true, true},
      {1016, pc.over_charge_text, false, -1, true, true},
      {1014, pc.over_discharge_text, false, -1, true, true},
      {1015, pc.return_text, false, -1, true, true},
      {1012, "*", false, -1, true, true},
      {1046, "起始电压", false, -1, true, false},
      {1030, pc.es_start_text, false, -1, true, false},
      {1050, "v—", false, -1, true, false},
      {1031, "100", false, -1, true, false},
      {1051, "%", false, -1, true, false},
      {1052, "终止电压", false, -1, true, false},
      {1032, pc.es_end_text, false, -1, true, false},
      {1053, "v—", false, -1, true, false},
      {1033, "5", false, -1, true, false},
      {1054, "%", false, -1, true, false},
      {1022, "*", false, -1, true, true},
      {1047, "50", false, -1, true, false},
      {1048, "mA（无人活动时一直以这个电流运行）", false, -1, true, false},
      {1038, kRow4Text, false, -1, true, true},
  };
  for (int id : {1020, 1021, 1024, 1026, 1025, 1027, 1028, 1029}) {
    expect.push_back({id, "0", false, -1, true, true});
  }
  if (HasCapacity()) expect.push_back({1018, pc.capacity_text, false, -1, true, true});

  std::set<int> expected_ids;
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.id);
    expected_ids.insert(e.id);
    ASSERT_TRUE(page.Has(e.id));
    const ControlState& s = page.control(e.id);
    if (e.text != "*") {
      EXPECT_EQ(s.text, e.text);
    }
    EXPECT_EQ(s.checked, e.checked);
    if (e.id == 1013) {
      EXPECT_EQ(s.selected, e.selected);
    }
    EXPECT_EQ(s.enabled, e.enabled);
    EXPECT_EQ(s.visible, e.visible);
  }
  // Nothing on the page goes unchecked above.
  for (const ControlDef& c : def_->controls) EXPECT_EQ(expected_ids.count(c.id), 1u) << c.id;

  EXPECT_EQ(page.block(), DefaultBlock());
  EXPECT_TRUE(fs::exists(DataFile()));
  EXPECT_TRUE(ReadFile(DataFile()).empty());
}

// Collecting the untouched fresh page stores every default back in its own
// bytes; only the option byte changes, to 10 for neither option. The saved
// file is the block.
TEST_P(BoostPageTest, FreshCollectKeepsDefaults) {
  PageState& page = Load();
  CollectResult r = page.CollectParams();
  ASSERT_TRUE(r.ok()) << r.message;
  ParamBlock expected = DefaultBlock();
  expected[kOption] = 10;
  EXPECT_EQ(page.block(), expected);
  std::vector<std::uint8_t> file = ReadFile(DataFile());
  EXPECT_EQ(file, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// A full data file with a distinct value in every field: each control shows
// its field read low byte first, and collecting without edits writes the
// same values back, recomputes the over-charge copies and leaves every byte
// the page does not own as the file held it.
TEST_P(BoostPageTest, DataFileRoundTrip) {
  const BoostCase& pc = GetParam();
  ParamBlock file{};
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(0xA0 + i);
  auto put = [&file](int offset, int value) {
    Put16(&file[offset], static_cast<std::uint16_t>(value), ByteOrder::kLittle);
  };
  file[0] = pc.type_code;
  file[kMode] = 1;
  put(2, 1333);
  put(10, 905);
  put(12, 1017);
  put(14, 611);
  file[kOption] = 2;
  put(17, 1234);
  put(19, 1111);
  file[21] = 77;
  put(66, 955);
  file[68] = 33;
  file[kCapacity] = 150;
  // Segment minutes and currents whose two bytes differ, so a swapped byte
  // order shows.
  struct Segment {
    int id;
    int offset;
    int value;
  };
  const Segment segments[] = {{1020, 29, 0x0102}, {1021, 31, 0x090A}, {1024, 33, 0x0304},
                              {1026, 35, 0x0B0C}, {1025, 37, 0x0506}, {1027, 39, 0x0D0E},
                              {1028, 41, 0x0708}, {1029, 43, 0x0F10}};
  for (const Segment& s : segments) put(s.offset, s.value);
  WriteDataFile(file);

  PageState& page = Load();
  EXPECT_EQ(page.control(1013).selected, 1);
  EXPECT_FALSE(page.control(1012).checked);
  EXPECT_TRUE(page.control(1022).checked);
  const std::map<int, std::string> shown = {
      {1016, "13.33"}, {1014, "9.05"}, {1015, "10.17"}, {1011, "6.11"}, {1047, "1234"},
      {1030, "11.11"}, {1031, "77"},   {1032, "9.55"},  {1033, "33"}};
  for (const auto& [id, text] : shown) EXPECT_EQ(page.control(id).text, text) << id;
  for (const Segment& s : segments) {
    EXPECT_EQ(page.control(s.id).text, std::to_string(s.value)) << s.id;
  }
  if (HasCapacity()) {
    EXPECT_EQ(page.control(1018).text, "150");
  }

  CollectResult r = page.CollectParams();
  ASSERT_TRUE(r.ok()) << r.message;
  // Bytes 4-9 held filler in the file; they are derived from bytes 2-3.
  ParamBlock expected = file;
  Put16(&expected[4], 1313, ByteOrder::kLittle);
  Put16(&expected[6], 1333, ByteOrder::kLittle);
  Put16(&expected[8], 1313, ByteOrder::kLittle);
  EXPECT_EQ(page.block(), expected);
  std::vector<std::uint8_t> saved = ReadFile(DataFile());
  EXPECT_EQ(saved, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

// Edits land in their bytes, low byte first: the edge cases of the layout.
TEST_P(BoostPageTest, EditsStoreTheirBytes) {
  const BoostCase& pc = GetParam();
  // Byte 69 as the data file holds it; the page without the box keeps it.
  ParamBlock file = DefaultBlock();
  file[kCapacity] = 42;
  WriteDataFile(file);
  PageState& page = Load();

  struct Edit {
    int id;
    const char* text;
    int offset;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Edit> edits = {
      {1021, "5000", 31, {0x88, 0x13}},  // segment 1 current
      {1020, "300", 29, {0x2C, 0x01}},   // segment 1 minutes
      {1028, "65535", 41, {0xFF, 0xFF}},
      {1029, "258", 43, {0x02, 0x01}},
      {1047, "3000", 17, {0xB8, 0x0B}},  // idle current, collected with the sensor off
      {1033, "95", 68, {95}},
  };
  for (const Edit& e : edits) page.SetText(e.id, e.text);
  if (HasCapacity()) page.SetText(1018, "200");

  CollectResult r = page.CollectParams();
  ASSERT_TRUE(r.ok()) << r.message;
  const ParamBlock& b = page.block();
  for (const Edit& e : edits) {
    for (std::size_t i = 0; i < e.bytes.size(); ++i) {
      EXPECT_EQ(b[e.offset + i], e.bytes[i]) << e.id << " byte " << i;
    }
  }
  // The default over-charge voltage, 0.20 V below it, and the copies.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b[2 + i], pc.over_charge_bytes[i]) << "byte " << 2 + i;
  EXPECT_EQ(b[kCapacity], HasCapacity() ? 200 : 42);
  // The lamp-on voltage, low byte first.
  EXPECT_EQ(Le16(b, 14), pc.defaults.lamp_on);
}

// The cross-field checks at their boundaries and in their order. Each case
// starts from the page's default voltages.
struct CheckCase {
  const char* name;
  bool energy_saving;
  std::function<void(Volts&)> adjust;
  int failing;  // number of the check whose message shows; 0: passes
};

const CheckCase kCheckCases[] = {
    {"return exactly 0.10 above protection", false,
     [](Volts& v) { v.over_discharge_return = v.over_discharge + 10; }, 0},
    {"return 0.09 above protection", false,
     [](Volts& v) { v.over_discharge_return = v.over_discharge + 9; }, 1},
    {"over-charge exactly 0.10 above return", false,
     [](Volts& v) { v.over_charge = v.over_discharge_return + 10; }, 0},
    {"over-charge 0.09 above return", false,
     [](Volts& v) { v.over_charge = v.over_discharge_return + 9; }, 2},
    {"checks 1 and 2 fail", false,
     [](Volts& v) {
       v.over_discharge_return = v.over_discharge + 9;
       v.over_charge = v.over_discharge_return + 9;
     },
     1},
    {"start equal to over-charge", true, [](Volts& v) { v.es_start = v.over_charge; }, 0},
    {"start 0.01 above over-charge", true, [](Volts& v) { v.es_start = v.over_charge + 1; }, 3},
    {"start above over-charge, energy saving off", false,
     [](Volts& v) { v.es_start = v.over_charge + 1; }, 0},
    {"end equal to protection", true, [](Volts& v) { v.es_end = v.over_discharge; }, 0},
    {"end 0.01 below protection", true, [](Volts& v) { v.es_end = v.over_discharge - 1; }, 4},
    {"end below protection, energy saving off", false,
     [](Volts& v) { v.es_end = v.over_discharge - 1; }, 0},
    {"start exactly 0.10 above end", true, [](Volts& v) { v.es_start = v.es_end + 10; }, 0},
    {"start 0.09 above end", true, [](Volts& v) { v.es_start = v.es_end + 9; }, 5},
    {"start 0.09 above end, energy saving off", false,
     [](Volts& v) { v.es_start = v.es_end + 9; }, 0},
    {"checks 1 and 3 fail", true,
     [](Volts& v) {
       v.over_discharge_return = v.over_discharge + 9;
       v.es_start = v.over_charge + 1;
     },
     1},
    {"checks 2 and 3 fail", true,
     [](Volts& v) {
       v.over_charge = v.over_discharge_return + 9;
       v.es_start = v.over_charge + 1;
     },
     2},
    {"checks 3 and 4 fail", true,
     [](Volts& v) {
       v.es_start = v.over_charge + 1;
       v.es_end = v.over_discharge - 1;
     },
     3},
    {"checks 4 and 5 fail", true,
     [](Volts& v) {
       v.es_end = v.over_discharge - 1;
       v.es_start = v.es_end + 9;
     },
     4},
};

TEST_P(BoostPageTest, CrossFieldChecks) {
  const BoostCase& pc = GetParam();
  for (const CheckCase& cc : kCheckCases) {
    SCOPED_TRACE(cc.name);
    TempDir root;
    ASSERT_FALSE(root.path().empty());
    store_ = std::make_unique<ParamStore>(root.path());
    PageState& page = Load();
    // A first write with the defaults, so that a failing check visibly keeps
    // the file as it was.
    ASSERT_TRUE(page.CollectParams().ok());
    const std::vector<std::uint8_t> before = ReadFile(DataFile());

    Volts v = pc.defaults;
    cc.adjust(v);
    if (cc.energy_saving) page.Click(1012);
    page.SetText(1014, VoltText(v.over_discharge));
    page.SetText(1015, VoltText(v.over_discharge_return));
    page.SetText(1016, VoltText(v.over_charge));
    page.SetText(1030, VoltText(v.es_start));
    page.SetText(1032, VoltText(v.es_end));
    CollectResult r = page.CollectParams();

    // The values are stored whether or not a check fails.
    const ParamBlock& b = page.block();
    EXPECT_EQ(Le16(b, 10), v.over_discharge);
    EXPECT_EQ(Le16(b, 12), v.over_discharge_return);
    EXPECT_EQ(Le16(b, 2), v.over_charge);
    EXPECT_EQ(Le16(b, 19), v.es_start);
    EXPECT_EQ(Le16(b, 66), v.es_end);
    EXPECT_EQ(b[kOption], cc.energy_saving ? 1 : 10);
    if (cc.failing == 0) {
      EXPECT_TRUE(r.ok()) << r.message;
      EXPECT_EQ(ReadFile(DataFile()), std::vector<std::uint8_t>(b.begin(), b.end()));
    } else {
      EXPECT_EQ(r.outcome, CollectResult::Outcome::kCheckFailed);
      EXPECT_EQ(r.message, pc.messages[cc.failing - 1]);
      EXPECT_EQ(ReadFile(DataFile()), before);
    }
    page_.reset();
  }
}

// Clicks on the two option boxes: which boxes end up ticked, what shows,
// the idle current's text and the option byte.
TEST_P(BoostPageTest, OptionClicks) {
  struct Case {
    std::vector<int> clicks;
    bool energy;
    bool motion;
    const char* idle_text;  // after the clicks; the page starts with "777"
    std::uint8_t option;
  };
  const Case cases[] = {
      {{}, false, false, "777", 10},
      {{1012}, true, false, "777", 1},
      {{1022}, false, true, "50", 2},
      {{1012, 1012}, false, false, "777", 10},
      {{1022, 1022}, false, false, "50", 10},
      {{1012, 1022}, false, true, "50", 2},
      {{1022, 1012}, true, false, "50", 1},
  };
  for (const Case& c : cases) {
    std::string trace = "clicks:";
    for (int id : c.clicks) trace += " " + std::to_string(id);
    SCOPED_TRACE(trace);
    TempDir root;
    ASSERT_FALSE(root.path().empty());
    store_ = std::make_unique<ParamStore>(root.path());
    PageState& page = Load();
    page.SetText(1047, "777");
    for (int id : c.clicks) page.Click(id);

    EXPECT_EQ(page.control(1012).checked, c.energy);
    EXPECT_EQ(page.control(1022).checked, c.motion);
    for (int id : kEnergyGroup) EXPECT_EQ(page.control(id).visible, c.energy) << id;
    for (int id : kIdleControls) EXPECT_EQ(page.control(id).visible, c.motion) << id;
    EXPECT_EQ(page.control(1047).text, c.idle_text);

    CollectResult r = page.CollectParams();
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(page.block()[kOption], c.option);
    EXPECT_EQ(Le16(page.block(), 17), std::stoi(c.idle_text));
    page_.reset();
  }
}

// The option byte of a data file decides the ticks and what shows.
TEST_P(BoostPageTest, OptionByteLoads) {
  struct Case {
    std::uint8_t option;
    bool energy;
    bool motion;
    std::uint8_t collected;
  };
  const Case cases[] = {
      {0, false, false, 10}, {10, false, false, 10}, {1, true, false, 1},
      {2, false, true, 2},   {3, false, false, 10},  {255, false, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.option));
    TempDir root;
    ASSERT_FALSE(root.path().empty());
    store_ = std::make_unique<ParamStore>(root.path());
    ParamBlock file = DefaultBlock();
    file[kOption] = c.option;
    WriteDataFile(file);
    PageState& page = Load();
    EXPECT_EQ(page.control(1012).checked, c.energy);
    EXPECT_EQ(page.control(1022).checked, c.motion);
    for (int id : kEnergyGroup) EXPECT_EQ(page.control(id).visible, c.energy) << id;
    for (int id : kIdleControls) EXPECT_EQ(page.control(id).visible, c.motion) << id;
    // The stored idle current shows as it is; only a click resets it.
    EXPECT_EQ(page.control(1047).text, "50");
    CollectResult r = page.CollectParams();
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(page.block()[kOption], c.collected);
    page_.reset();
  }
}

// Work-mode changes, in sequence on one page: the segment controls follow the
// timed modes, 1021 stays enabled, row 4 is renamed in the morning mode.
TEST_P(BoostPageTest, ModeSwitching) {
  struct Step {
    int index;
    bool segments_enabled;
    const char* row4;
  };
  const Step steps[] = {
      {1, true, kMorningText},
      {2, false, kRow4Text},
      {1, true, kMorningText},
      {0, true, kRow4Text},
      {2, false, kRow4Text},
  };
  PageState& page = Load();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.index);
    page.Select(1013, s.index);
    EXPECT_EQ(page.control(1013).selected, s.index);
    for (int id : kSwitched) EXPECT_EQ(page.control(id).enabled, s.segments_enabled) << id;
    EXPECT_TRUE(page.control(1021).enabled);
    EXPECT_EQ(page.control(1038).text, s.row4);
    CollectResult r = page.CollectParams();
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(page.block()[kMode], s.index);
  }
}

// A stored work mode outside the three items: no selection, the segment
// controls disabled but 1021, and the next write stores 255.
TEST_P(BoostPageTest, OutOfListWorkMode) {
  for (std::uint8_t mode : {3, 4, 7, 255}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir root;
    ASSERT_FALSE(root.path().empty());
    store_ = std::make_unique<ParamStore>(root.path());
    ParamBlock file = DefaultBlock();
    file[kMode] = mode;
    WriteDataFile(file);
    PageState& page = Load();
    EXPECT_EQ(page.control(1013).selected, -1);
    for (int id : kSwitched) EXPECT_FALSE(page.control(id).enabled) << id;
    EXPECT_TRUE(page.control(1021).enabled);
    EXPECT_EQ(page.control(1038).text, kRow4Text);
    CollectResult r = page.CollectParams();
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(page.block()[kMode], 255);
    page_.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, BoostPageTest, ::testing::ValuesIn(kPages), PageName);

}  // namespace
}  // namespace brantel
