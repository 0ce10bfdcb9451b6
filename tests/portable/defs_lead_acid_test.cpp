// The five lead-acid pages driven through PageState on a fresh data root:
// what a fresh family shows, the bytes each control fills, the threshold
// check at its 0.10 V boundary, auto power reduction, mode switching and a
// data file with an unknown work mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pages/page_definition.h"
#include "pages/page_state.h"
#include "link/param_block.h"
#include "pages/param_store.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Compared as a whole string with the message of a failed collect, so any change of wording, even
// a space, has to be made here and in the page check together.
constexpr const char* kExitMessage = "蓄电池退出保护门限值 必须大于 蓄电池欠压保护门限值 0.1V以上";
constexpr int kModeCombo = 1013;
constexpr int kReductionBox = 1012;

// One segment of one channel: its minutes box and its power or current box,
// and where their values sit in the block.
struct Segment {
  int minutes_id;
  int value_id;
  std::uint8_t minutes_at;  // two bytes, high byte first
  // A power index owns this byte alone. The byte after it belongs to no control, and the collect
  // test expects it to survive a save.
  std::uint8_t value_at;    // power: one byte (index); current: two bytes, high first
  int fresh_value;          // power index or current after a fresh load
};

// One row of expectations for each page. The tests branch on these fields instead of on the class
// name, so a page with other traits needs a correct row here rather than new test code.
struct PageCase {
  const char* class_name;
  std::uint8_t type_code;
  bool has_check;  // auto power reduction box 1012
  // Read only where has_check is true or the box exists; a row without the box leaves it false.
  bool flag20;     // the box also writes and reads byte 20
  bool power;      // power boxes (else current boxes in mA)
  // Control id of the third row's label. It is a control, unlike the first two row labels, because
  // its text changes with the work mode.
  int row3_label;
  // Ordered by channel, three segments each: channel 1 first, then channel 2. The table test
  // divides the size by 3 to get the channel count and indexes with 3 * c + r, so the order
  // matters.
  std::vector<Segment> segments;
  // The power or current box of each channel's first segment, which stays usable in untimed modes
  // too.
  std::vector<int> always_enabled;
  // The remaining segment boxes: every minutes box, and the value boxes of segments two and three.
  // With always_enabled this covers each segment box once.
  std::vector<int> switched;
};

// Gives the suffix of each test name. GoogleTest accepts only letters, digits and underscores
// there, and the suffixes must be unique, which the class names satisfy.
std::string PrintCase(const testing::TestParamInfo<PageCase>& info) {
  return info.param.class_name;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PageCase& p, std::ostream* os) { *os << p.class_name; }

// Each segment starts four bytes after the one before: minutes at 50 and power at 52, then 54 and
// 56, then 58 and 60. These vectors are filled at run time in order of definition, so they must
// stay above kPages, which copies them.
const std::vector<Segment> kSinglePower = {
    {1020, 1017, 50, 52, 4}, {1024, 1019, 54, 56, 0}, {1025, 1021, 58, 60, 0}};
const std::vector<Segment> kDualPower = {{1020, 1017, 50, 52, 4}, {1024, 1019, 54, 56, 0},
                                         {1025, 1021, 58, 60, 0}, {1026, 1018, 62, 64, 4},
                                         {1027, 1022, 66, 68, 0}, {1028, 1023, 70, 72, 0}};
const std::vector<int> kDualSwitched = {1020, 1024, 1025, 1019, 1021, 1026, 1027, 1028, 1022, 1023};

// The type code is both byte 0 of the block and the name of the data file, so it must be unique
// among the rows. Designated initializers have to follow the member order of PageCase.
const PageCase kPages[] = {
    {.class_name = "UserDlg_QS_DanLu",
     .type_code = 1,
     .has_check = true,
     .flag20 = true,
     .power = true,
     .row3_label = 1026,
     .segments = kSinglePower,
     .always_enabled = {1017},
     .switched = {1020, 1024, 1025, 1019, 1021}},
    {.class_name = "UserDlg_QS_ShuangLu",
     .type_code = 2,
     .has_check = false,
     .flag20 = false,
     .power = true,
     .row3_label = 1029,
     .segments = kDualPower,
     .always_enabled = {1017, 1018},
     .switched = kDualSwitched},
    {.class_name = "UserDlg_QS_ShiDianHuBu",
     .type_code = 4,
     .has_check = false,
     .flag20 = false,
     .power = true,
     .row3_label = 1030,
     .segments = kDualPower,
     .always_enabled = {1017, 1018},
     .switched = kDualSwitched},
    {.class_name = "UserDlg_QS_JiangYa",
     .type_code = 5,
     .has_check = true,
     .flag20 = false,
     .power = false,
     .row3_label = 1034,
     .segments = {{1020, 1021, 50, 52, 0},
                  {1024, 1029, 54, 56, 0},
                  {1025, 1030, 58, 60, 0},
                  {1026, 1031, 62, 64, 0},
                  {1027, 1032, 66, 68, 0},
                  {1028, 1033, 70, 72, 0}},
     .always_enabled = {1021, 1031},
     .switched = {1020, 1024, 1025, 1029, 1030, 1026, 1027, 1028, 1032, 1033}},
    {.class_name = "UserDlg_QS_ShengYa",
     .type_code = 6,
     .has_check = true,
     .flag20 = false,
     .power = false,
     .row3_label = 1035,
     .segments = {{1020, 1021, 50, 52, 0}, {1024, 1026, 54, 56, 0}, {1025, 1027, 58, 60, 0}},
     .always_enabled = {1021},
     .switched = {1020, 1024, 1025, 1026, 1027}},
};

// Suits the voltage fields and the fixed values, which are stored low byte first. Minutes and
// currents are stored high byte first and would come out swapped.
std::uint16_t Le(const ParamBlock& b, int at) { return Get16(&b[at], ByteOrder::kLittle); }

// The block a page holds after loading from a fresh family.
ParamBlock FreshBlock(const PageCase& p) {
  // Zero filling already supplies work mode 0, all minutes at 0 and, on the current pages, all
  // currents at 0. Only the nonzero defaults are written below.
  ParamBlock b{};
  b[0] = p.type_code;
  // Bytes 2 to 13 hold six values that no control on these pages edits. The collect test expects
  // them to pass through a save unchanged.
  Put16(&b[2], 1460, ByteOrder::kLittle);
  Put16(&b[4], 1440, ByteOrder::kLittle);
  Put16(&b[6], 1380, ByteOrder::kLittle);
  Put16(&b[8], 1380, ByteOrder::kLittle);
  Put16(&b[10], 1600, ByteOrder::kLittle);
  Put16(&b[12], 1320, ByteOrder::kLittle);
  // The three voltages that have boxes, in hundredths of a volt: 1100 shows as 11.00 in box 1014,
  // 1200 as 12.00 in box 1015 and 500 as 5.00 in box 1011.
  Put16(&b[14], 1100, ByteOrder::kLittle);
  Put16(&b[16], 1200, ByteOrder::kLittle);
  Put16(&b[18], 500, ByteOrder::kLittle);
  // An unticked box is stored as 2, not 0. Pages without the box leave the byte at 0.
  if (p.has_check) b[21] = 2;
  if (p.power) {
    // Only power indexes are copied. A nonzero fresh_value on a current page would also need a
    // two-byte write here, or the block and the shown text would disagree.
    for (const Segment& s : p.segments) b[s.value_at] = static_cast<std::uint8_t>(s.fresh_value);
  }
  return b;
}

// Every test gets its own temporary root and store, so files saved by one test or page cannot
// reach another.
class LeadAcidPageTest : public testing::TestWithParam<PageCase> {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may use def_ without a
  // null check.
  void SetUp() override {
    store_ = std::make_unique<ParamStore>(root_.path());
    def_ = FindPageDef(GetParam().class_name);
    ASSERT_NE(def_, nullptr);
  }
  fs::path DataFile(std::uint8_t code) const { return store_->DataFile(Family::kLeadAcid, code); }

  // Puts `bytes` into the page's data file inside an existing family.
  void Seed(const std::vector<std::uint8_t>& bytes) {
    // The family is created first, so that the load which follows finds the seeded file in an
    // existing family. An ASSERT failing in this helper returns from the helper only; the calling
    // test carries on.
    ASSERT_TRUE(store_->EnsureFamily(Family::kLeadAcid).ok);
    ASSERT_TRUE(WriteFile(DataFile(GetParam().type_code), bytes));
  }
  void Seed(const ParamBlock& block) {
    Seed(std::vector<std::uint8_t>(block.begin(), block.end()));
  }

  std::vector<std::uint8_t> FileBytes(std::uint8_t code) const { return ReadFile(DataFile(code)); }

  // Builds a new page on each call, so a test can seed another file and load again without old
  // control state. The status is checked with EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  std::unique_ptr<PageState> Load() {
    auto page = std::make_unique<PageState>(*def_, *store_);
    Status status = page->LoadParams();
    EXPECT_TRUE(status.ok) << status.message;
    return page;
  }

  // Declared before store_ and therefore destroyed after it, so the directory outlives the store
  // that works in it.
  TempDir root_{"brantel-defsqs"};
  std::unique_ptr<ParamStore> store_;
  const PageDef* def_ = nullptr;
};

TEST_P(LeadAcidPageTest, FreshFamilyShowsDefaults) {
  const PageCase& p = GetParam();
  auto page = Load();

  EXPECT_EQ(page->control(kModeCombo).selected, 0);
  EXPECT_EQ(page->control(1011).text, "5.00");
  EXPECT_EQ(page->control(1014).text, "11.00");
  EXPECT_EQ(page->control(1015).text, "12.00");
  // Fatal on a mismatch, because the next step reads the box's state and relies on the flag being
  // right.
  ASSERT_EQ(page->Has(kReductionBox), p.has_check);
  if (p.has_check) {
    EXPECT_FALSE(page->control(kReductionBox).checked);
  }
  EXPECT_EQ(page->control(p.row3_label).text, "三时段：");

  for (const Segment& s : p.segments) {
    SCOPED_TRACE(s.minutes_id);
    EXPECT_EQ(page->control(s.minutes_id).text, "0");
    if (p.power) {
      EXPECT_EQ(page->control(s.value_id).selected, s.fresh_value);
    } else {
      EXPECT_EQ(page->control(s.value_id).text, std::to_string(s.fresh_value));
    }
  }
  // Mode 0 is untimed, so the fresh page already has these boxes disabled.
  for (int id : p.switched) EXPECT_FALSE(page->control(id).enabled) << id;
  for (int id : p.always_enabled) EXPECT_TRUE(page->control(id).enabled) << id;
  for (const ControlDef& c : def_->controls) EXPECT_TRUE(page->control(c.id).visible) << c.id;

  // Upper half (with the check box where there is one), the row-3 label and
  // two boxes per segment: nothing more.
  const std::size_t expected_controls = (p.has_check ? 5 : 4) + 1 + 2 * p.segments.size();
  // The single-channel page has 5 + 1 + 6 = 12 controls; a dual-channel power page, without the
  // box, has 4 + 1 + 12 = 17.
  EXPECT_EQ(def_->controls.size(), expected_controls);

  EXPECT_EQ(page->block(), FreshBlock(p));
  EXPECT_EQ(page->block()[20], 0);
  EXPECT_EQ(page->block()[21], p.has_check ? 2 : 0);

  ASSERT_TRUE(fs::exists(DataFile(p.type_code)));
  // Loading a fresh family creates the file but writes nothing into it. The defaults exist only in
  // the block until the first successful collect.
  EXPECT_EQ(fs::file_size(DataFile(p.type_code)), 0u);
}

// Examines the static definition only; no page is loaded and no file is read.
TEST_P(LeadAcidPageTest, ControlsCarryTheirTextsAndRanges) {
  const PageCase& p = GetParam();
  struct Expected {
    int id;
    const char* label;
    const char* hint;
    InputKind input;
    double min;
    double max;
  };
  std::vector<Expected> expected = {
      {1011, "开灯电压：", "v  (建议开灯电压：5v)", InputKind::kDecimal, 0, 20},
      {1014, "蓄电池欠压保护门限：", "v  (建议范围：10v-14.4v)", InputKind::kDecimal, 10, 14.4},
      {1015, "蓄电池退出保护门限：", "v  (建议范围：10.1v-14.4v)", InputKind::kDecimal, 10.1, 14.4},
  };
  for (const Segment& s : p.segments) {
    // The upper limit is the largest number that fits the two bytes of a minutes field.
    expected.push_back({s.minutes_id, "", "", InputKind::kWhole, 0, 65535});
    if (!p.power) expected.push_back({s.value_id, "", "", InputKind::kWhole, 0, 5000});
  }
  // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
  // problems found.
  EXPECT_EQ(DefinitionProblems(*def_), std::vector<std::string>{});
  std::map<int, const ControlDef*> by_id;
  std::map<std::string, int> names;
  for (const ControlDef& c : def_->controls) {
    // emplace refuses a key that is already there and reports false, which is how a duplicate id
    // or name shows up.
    EXPECT_TRUE(by_id.emplace(c.id, &c).second) << "id twice: " << c.id;
    EXPECT_TRUE(names.emplace(c.name, c.id).second) << "name twice: " << c.name;
  }
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    // This has to come before the lookup: operator[] would insert a null pointer for a missing id,
    // and the next line would dereference it.
    ASSERT_EQ(by_id.count(e.id), 1u);
    const ControlDef& c = *by_id[e.id];
    EXPECT_EQ(c.kind, ControlKind::kEdit);
    EXPECT_EQ(c.label, e.label);
    EXPECT_EQ(c.hint, e.hint);
    EXPECT_EQ(c.input, e.input);
    EXPECT_DOUBLE_EQ(c.min, e.min);
    EXPECT_DOUBLE_EQ(c.max, e.max);
  }
  EXPECT_EQ(by_id.at(kModeCombo)->label, "工作模式：");
  EXPECT_EQ(by_id.at(kModeCombo)->items, FiveModeItems());
  if (p.power) {
    for (const Segment& s : p.segments) {
      EXPECT_EQ(by_id.at(s.value_id)->kind, ControlKind::kEditableCombo) << s.value_id;
      EXPECT_EQ(by_id.at(s.value_id)->items, PowerItems()) << s.value_id;
    }
  }
  if (p.has_check) {
    EXPECT_EQ(by_id.at(kReductionBox)->label, "自动降功率：");
    EXPECT_EQ(by_id.at(kReductionBox)->text, "选择开启/不选择关闭");
  }

  // Basic group first, the segment table last: one row per segment, the row
  // label then each channel's minutes and power or current.
  ASSERT_EQ(def_->groups.size(), 2u);
  EXPECT_EQ(def_->groups.front().title, "基本参数:按12V系统设定，24V系统控制器自动翻倍");
  const GroupDef& table = def_->groups.back();
  EXPECT_EQ(table.title, "开灯时段：");
  EXPECT_TRUE(table.grid);
  const std::size_t channels = p.segments.size() / 3;
  // Dual-channel tables carry an extra heading row that names the channels, so they have 2 + 3 = 5
  // rows against 1 + 3 = 4.
  const std::size_t heads = channels == 2 ? 2 : 1;
  ASSERT_EQ(table.rows.size(), heads + 3);
  if (channels == 2) {
    ASSERT_EQ(table.rows[0].size(), 3u);
    EXPECT_EQ(table.rows[0][1].text, "第一路");
    EXPECT_EQ(table.rows[0][2].text, "第二路");
    // Each channel name covers that channel's minutes and value columns, so the three cells
    // stretch over 1 + 2 + 2 = 5 columns.
    EXPECT_EQ(table.rows[0][1].span, 2);
    EXPECT_EQ(table.rows[0][2].span, 2);
  }
  // The column headings are the last heading row: row 1 with two channels, row 0 with one.
  const std::vector<Cell>& head = table.rows[heads - 1];
  ASSERT_EQ(head.size(), 1 + 2 * channels);
  for (std::size_t c = 0; c < channels; ++c) {
    EXPECT_EQ(head[1 + 2 * c].text, "开灯时段(分)");
    EXPECT_EQ(head[2 + 2 * c].text, p.power ? "开灯功率" : "恒流值(毫安)");
  }
  const char* row_texts[] = {"一时段：", "二时段："};
  for (std::size_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const std::vector<Cell>& row = table.rows[heads + r];
    ASSERT_EQ(row.size(), 1 + 2 * channels);
    if (r < 2) {
      // Id 0 marks a cell holding plain text instead of a control.
      EXPECT_EQ(row[0].id, 0);
      EXPECT_EQ(row[0].text, row_texts[r]);
    } else {
      EXPECT_EQ(row[0].id, p.row3_label);
    }
    for (std::size_t c = 0; c < channels; ++c) {
      // Channel 2, third row: c = 1 and r = 2 pick segments[5], which is minutes box 1028 on the
      // dual-channel pages.
      EXPECT_EQ(row[1 + 2 * c].id, p.segments[3 * c + r].minutes_id);
      EXPECT_EQ(row[2 + 2 * c].id, p.segments[3 * c + r].value_id);
    }
  }
}

TEST_P(LeadAcidPageTest, CollectFillsEveryFieldAndKeepsForeignBytes) {
  const PageCase& p = GetParam();
  // A data file that fills every byte, so that bytes the page does not own
  // show up if they are touched.
  ParamBlock seed;
  // Gives neighbouring bytes different values. Byte 53, for example, starts as 0xB5 and must still
  // be 0xB5 after a save on a power page.
  for (std::size_t i = 0; i < kBlockSize; ++i) seed[i] = static_cast<std::uint8_t>(0x80 + i);
  // Byte 0 is not marked as owned below, so the last loop also proves that the type code is still
  // in place after the save.
  seed[0] = p.type_code;
  seed[1] = 1;
  Seed(seed);
  auto page = Load();

  // Differs from the seeded mode 1, so byte 1 must really be rewritten. Mode 4 is timed, which
  // enables the segment boxes filled next.
  page->Select(kModeCombo, 4);
  page->SetText(1011, "5.00");
  page->SetText(1014, "11.50");
  page->SetText(1015, "12.60");
  // Chosen so that a swapped or dropped byte shows: 256 is 0x0100, 1 is 0x0001, 255 is 0x00FF and
  // 4660 is 0x1234. Three-segment pages use only the first three entries.
  const std::uint16_t minutes[] = {300, 65535, 256, 1, 4660, 255};
  // 5001 lies above the box's upper limit of 5000, yet it is expected in the block unchanged as
  // 0x1389: text set this way is neither clamped nor refused by the collect.
  const std::uint16_t currents[] = {3500, 5001, 256, 1, 4660, 255};
  const int powers[] = {1, 2, 3, 4, 0, 2};
  for (std::size_t k = 0; k < p.segments.size(); ++k) {
    const Segment& s = p.segments[k];
    page->SetText(s.minutes_id, std::to_string(minutes[k]));
    if (p.power) {
      page->Select(s.value_id, powers[k]);
    } else {
      page->SetText(s.value_id, std::to_string(currents[k]));
    }
  }

  CollectResult result = page->CollectParams();
  ASSERT_TRUE(result.ok()) << result.message;
  const ParamBlock& b = page->block();

  // Marks the bytes this page may write. Whatever stays unmarked is compared with the seed at the
  // end, so a new field on a page needs its own call to own.
  std::vector<bool> owned(kBlockSize, false);
  auto own = [&owned](int at, int width) {
    for (int i = 0; i < width; ++i) owned[at + i] = true;
  };

  EXPECT_EQ(b[1], 4);
  own(1, 1);
  // 5.00 V is 500 hundredths, or 0x01F4.
  EXPECT_EQ(b[18], 0xF4);  // 5.00 V low byte first
  EXPECT_EQ(b[19], 0x01);
  EXPECT_EQ(Le(b, 14), 1150);
  EXPECT_EQ(Le(b, 16), 1260);
  // Covers the three voltage fields at 14, 16 and 18, two bytes each.
  own(14, 6);
  EXPECT_EQ(b[50], 0x01);  // 300 minutes high byte first
  EXPECT_EQ(b[51], 0x2C);
  for (std::size_t k = 0; k < p.segments.size(); ++k) {
    const Segment& s = p.segments[k];
    SCOPED_TRACE(s.minutes_id);
    EXPECT_EQ(b[s.minutes_at], minutes[k] >> 8);
    EXPECT_EQ(b[s.minutes_at + 1], minutes[k] & 0xFF);
    own(s.minutes_at, 2);
    if (p.power) {
      EXPECT_EQ(b[s.value_at], powers[k]);
      own(s.value_at, 1);
    } else {
      EXPECT_EQ(b[s.value_at], currents[k] >> 8);
      EXPECT_EQ(b[s.value_at + 1], currents[k] & 0xFF);
      own(s.value_at, 2);
    }
  }
  if (!p.power) {
    EXPECT_EQ(b[52], 0x0D);  // 3500 mA in segment 1 of channel 1
    EXPECT_EQ(b[53], 0xAC);
  }
  if (p.has_check) {
    // The seed puts 0x94 in byte 20 and 0x95 in byte 21. Neither counts as ticked, so the box
    // loads clear and the collect writes the unticked value.
    EXPECT_EQ(b[21], 2);
    own(21, 1);
  }
  if (p.flag20) {
    EXPECT_EQ(b[20], 0);
    own(20, 1);
  }
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    if (!owned[i]) {
      EXPECT_EQ(b[i], seed[i]) << "byte " << i;
    }
  }

  EXPECT_EQ(FileBytes(p.type_code), std::vector<std::uint8_t>(b.begin(), b.end()));
}

TEST_P(LeadAcidPageTest, ExitThresholdMustExceedUnderVoltageByTenthVolt) {
  const PageCase& p = GetParam();
  struct Case {
    const char* under;
    const char* exit;
    // Expected at byte 16 after the collect even when the check fails, since the entries reach the
    // block before the outcome is known.
    std::uint16_t exit_stored;
    bool passes;
  };
  // The gap must be at least 10 hundredths: 1110 - 1100 = 10 passes, while 1109 - 1100 and 1440 -
  // 1431 give 9 and fail. The boundary needs whole hundredths, because 11.10 - 11.00 in doubles
  // comes out slightly below 0.1. The last pair has the exit below the under-voltage limit, a
  // negative gap that must not pass.
  const Case cases[] = {
      {"11.00", "11.10", 1110, true}, {"11.00", "11.09", 1109, false},
      {"14.30", "14.40", 1440, true}, {"14.31", "14.40", 1440, false},
      {"10.00", "10.10", 1010, true}, {"12.00", "11.00", 1100, false},
  };
  auto page = Load();
  // A failure before any save leaves the freshly created file empty.
  page->SetText(1014, "11.00");
  page->SetText(1015, "11.09");
  EXPECT_EQ(page->CollectParams().outcome, CollectResult::Outcome::kCheckFailed);
  EXPECT_EQ(fs::file_size(DataFile(p.type_code)), 0u);

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.under) + " / " + c.exit);
    // A good save first, which a failed check must leave in the file.
    page->SetText(1014, "10.50");
    page->SetText(1015, "13.00");
    ASSERT_TRUE(page->CollectParams().ok());
    // None of the cases uses 10.50 with 13.00, so a failed check that still wrote the file would
    // differ from this copy.
    const std::vector<std::uint8_t> saved = FileBytes(p.type_code);
    ASSERT_EQ(saved.size(), kBlockSize);

    page->SetText(1014, c.under);
    page->SetText(1015, c.exit);
    CollectResult result = page->CollectParams();
    // Either way the block holds what was entered.
    EXPECT_EQ(Le(page->block(), 16), c.exit_stored);
    if (c.passes) {
      EXPECT_TRUE(result.ok()) << result.message;
      EXPECT_EQ(FileBytes(p.type_code),
                std::vector<std::uint8_t>(page->block().begin(), page->block().end()));
    } else {
      EXPECT_EQ(result.outcome, CollectResult::Outcome::kCheckFailed);
      EXPECT_EQ(result.message, kExitMessage);
      // After a failed check the block and the file disagree: the block has the new entries, the
      // file the last good save.
      EXPECT_EQ(FileBytes(p.type_code), saved);
    }
  }
}

TEST_P(LeadAcidPageTest, AutoPowerReductionWritesItsBytes) {
  const PageCase& p = GetParam();
  // Byte 20 holds a foreign value that only the single-channel page rewrites.
  ParamBlock seed = FreshBlock(p);
  // 0x5A is not 2, the value that means ticked on the single-channel page, so the box loads clear
  // on every page that has it and the first click ticks it.
  seed[20] = 0x5A;
  Seed(seed);
  auto page = Load();
  if (!p.has_check) {
    EXPECT_FALSE(page->Has(kReductionBox));
    ASSERT_TRUE(page->CollectParams().ok());
    EXPECT_EQ(page->block()[20], 0x5A);
    EXPECT_EQ(page->block()[21], 0);
    return;
  }

  struct Step {
    bool ticked;
    std::uint8_t byte21;
    std::uint8_t byte20;
  };
  // Each click flips the state left by the step before, so the order of the steps is fixed. Ticked
  // stores 1 in byte 21 and unticked 2; the single-channel page also stores 2 or 0 in byte 20.
  const std::vector<Step> steps = p.flag20 ? std::vector<Step>{{true, 1, 2}, {false, 2, 0}}
                                           : std::vector<Step>{{true, 1, 0x5A}, {false, 2, 0x5A}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.ticked);
    std::map<int, ControlState> before;
    // Taken again before each click, so every step is compared with the state just before it.
    for (const ControlDef& c : def_->controls) before[c.id] = page->control(c.id);
    page->Click(kReductionBox);
    EXPECT_EQ(page->control(kReductionBox).checked, step.ticked);
    // The box has no click rule: nothing else changes.
    for (const ControlDef& c : def_->controls) {
      if (c.id == kReductionBox) continue;
      EXPECT_EQ(page->control(c.id).enabled, before[c.id].enabled) << c.id;
      EXPECT_EQ(page->control(c.id).visible, before[c.id].visible) << c.id;
      EXPECT_EQ(page->control(c.id).checked, before[c.id].checked) << c.id;
    }
    ASSERT_TRUE(page->CollectParams().ok());
    EXPECT_EQ(page->block()[21], step.byte21);
    EXPECT_EQ(page->block()[20], step.byte20);
    EXPECT_EQ(FileBytes(p.type_code)[21], step.byte21);
  }
}

TEST_P(LeadAcidPageTest, ReductionBoxTicksFromItsBytes) {
  const PageCase& p = GetParam();
  struct Case {
    std::uint8_t byte20;
    std::uint8_t byte21;
    bool ticked_with_flag20;  // single channel: byte 21 == 1 or byte 20 == 2
    bool ticked_otherwise;    // byte 21 == 1 only
  };
  // The pairs 2/2 and 2/0 separate the two rules: byte 20 alone ticks the box on the
  // single-channel page and is ignored on the others. Byte 21 equal to 1 ticks it everywhere.
  const Case cases[] = {
      {0, 1, true, true},   {2, 2, true, false},  {2, 1, true, true},
      {0, 2, false, false}, {1, 0, false, false}, {2, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.byte20) + "/" + std::to_string(c.byte21));
    ParamBlock seed = FreshBlock(p);
    seed[20] = c.byte20;
    seed[21] = c.byte21;
    // Replaces the file of the previous case, including whatever a collect saved there.
    Seed(seed);
    auto page = Load();
    if (p.has_check) {
      EXPECT_EQ(page->control(kReductionBox).checked,
                p.flag20 ? c.ticked_with_flag20 : c.ticked_otherwise);
    } else {
      // Without the box both bytes pass through as the file holds them.
      EXPECT_FALSE(page->Has(kReductionBox));
      ASSERT_TRUE(page->CollectParams().ok());
      EXPECT_EQ(page->block()[20], c.byte20);
      EXPECT_EQ(page->block()[21], c.byte21);
    }
  }
}

TEST_P(LeadAcidPageTest, TimedModesEnableSegmentsAndRenameRow3) {
  const PageCase& p = GetParam();
  // Modes 1 and 4 are timed; 0, 2 and 3 are not. Only mode 4 renames the third row.
  struct Case {
    int mode;
    bool timed;
    const char* row3;
  };
  // Ends on an untimed mode after the morning mode, which must restore the
  // row's own text.
  const Case cases[] = {
      {4, true, "晨亮段："},  {3, false, "三时段："}, {1, true, "三时段："},
      {2, false, "三时段："}, {4, true, "晨亮段："},  {0, false, "三时段："},
  };
  // One page serves all cases, so each mode starts from what the previous one left. A rule that
  // set the morning text but never reset it would fail at the second case.
  auto page = Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    page->Select(kModeCombo, c.mode);
    for (int id : p.switched) EXPECT_EQ(page->control(id).enabled, c.timed) << id;
    for (int id : p.always_enabled) EXPECT_TRUE(page->control(id).enabled) << id;
    EXPECT_EQ(page->control(p.row3_label).text, c.row3);
  }
}

TEST_P(LeadAcidPageTest, ShortFileWithUnknownModeLeavesNoSelection) {
  const PageCase& p = GetParam();
  // Ten bytes only: the type code, mode 7, which is outside the modes 0 to 4, and four
  // low-byte-first values, 0x1234, 0x5678, 0x9ABC and 0xDEF0.
  const std::vector<std::uint8_t> file = {p.type_code, 7,    0x34, 0x12, 0x78,
                                          0x56,        0xBC, 0x9A, 0xF0, 0xDE};
  Seed(file);
  auto page = Load();

  const ParamBlock fresh = FreshBlock(p);
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    // Bytes 0 to 9 come from the file and byte 10 onwards from the defaults, so a short file is
    // completed rather than rejected.
    EXPECT_EQ(page->block()[i], i < file.size() ? file[i] : fresh[i]) << "byte " << i;
  }
  EXPECT_EQ(page->control(kModeCombo).selected, -1);
  // With no mode selected the page behaves as in an untimed mode.
  for (int id : p.switched) EXPECT_FALSE(page->control(id).enabled) << id;
  for (int id : p.always_enabled) EXPECT_TRUE(page->control(id).enabled) << id;
  EXPECT_EQ(page->control(p.row3_label).text, "三时段：");

  CollectResult result = page->CollectParams();
  ASSERT_TRUE(result.ok()) << result.message;
  // The missing selection, -1, is cut to one byte and stored as 255. The 7 from the file is
  // therefore lost on the first save.
  EXPECT_EQ(page->block()[1], 255);
  // The fixed values from the file are kept and saved.
  EXPECT_EQ(Le(page->block(), 2), 0x1234);
  EXPECT_EQ(FileBytes(p.type_code)[1], 255);
}

TEST_P(LeadAcidPageTest, LoadShowsSegmentsInTheirByteOrder) {
  const PageCase& p = GetParam();
  ParamBlock seed = FreshBlock(p);
  seed[1] = 1;
  Put16(&seed[14], 1234, ByteOrder::kLittle);
  Put16(&seed[16], 1345, ByteOrder::kLittle);
  Put16(&seed[18], 819, ByteOrder::kLittle);
  for (std::size_t k = 0; k < p.segments.size(); ++k) {
    const Segment& s = p.segments[k];
    // The two bytes always differ, so a wrong byte order shows: the first segment is 0x0102, or
    // 258 minutes, and would read as 513 if swapped.
    Put16(&seed[s.minutes_at], static_cast<std::uint16_t>(0x0102 * (k + 1)), ByteOrder::kBig);
    if (p.power) {
      // Gives indexes 0 to 4 in turn, and 0 again for the sixth segment of a dual-channel page.
      seed[s.value_at] = static_cast<std::uint8_t>(k % 5);
    } else {
      Put16(&seed[s.value_at], static_cast<std::uint16_t>(1000 + k), ByteOrder::kBig);
    }
  }
  Seed(seed);
  auto page = Load();
  EXPECT_EQ(page->control(kModeCombo).selected, 1);
  EXPECT_EQ(page->control(1014).text, "12.34");
  EXPECT_EQ(page->control(1015).text, "13.45");
  EXPECT_EQ(page->control(1011).text, "8.19");
  for (std::size_t k = 0; k < p.segments.size(); ++k) {
    const Segment& s = p.segments[k];
    SCOPED_TRACE(s.minutes_id);
    EXPECT_EQ(page->control(s.minutes_id).text, std::to_string(0x0102 * (k + 1)));
    if (p.power) {
      EXPECT_EQ(page->control(s.value_id).selected, static_cast<int>(k % 5));
    } else {
      EXPECT_EQ(page->control(s.value_id).text, std::to_string(1000 + k));
    }
  }
  // The seeded mode 1 is timed, so loading must apply the mode's rule as well as a selection by
  // the user does.
  for (int id : p.switched) EXPECT_TRUE(page->control(id).enabled) << id;
}

// Runs the nine parameterized tests once for each of the five rows. A row added to kPages is
// picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Pages, LeadAcidPageTest, testing::ValuesIn(kPages), PrintCase);

// The two dual-channel power pages differ only in their type code.
TEST(LeadAcidTwinPagesTest, SameEntriesGiveBlocksDifferingInTypeCodeOnly) {
  const TempDir root("brantel-defsqs");
  // Both pages save into the same store, and their type codes keep the files apart.
  ParamStore store(root.path());
  const struct {
    const char* class_name;
    std::uint8_t code;
  } twins[] = {{"UserDlg_QS_ShuangLu", 2}, {"UserDlg_QS_ShiDianHuBu", 4}};

  std::vector<std::vector<std::uint8_t>> saved;
  for (const auto& twin : twins) {
    const PageDef* def = FindPageDef(twin.class_name);
    ASSERT_NE(def, nullptr);
    PageState page(*def, store);
    ASSERT_TRUE(page.LoadParams().ok);
    // Selected first because a timed mode enables the segment boxes that are filled below.
    page.Select(kModeCombo, 1);
    // Voltages may be entered without the trailing zero. The limits 10.8 and 12.2 are 1.4 V apart,
    // so the threshold check lets the save through.
    page.SetText(1011, "6.5");
    page.SetText(1014, "10.8");
    page.SetText(1015, "12.2");
    page.SetText(1020, "120");
    page.Select(1017, 3);
    page.SetText(1024, "90");
    page.Select(1019, 2);
    page.SetText(1025, "45");
    page.Select(1021, 1);
    page.SetText(1026, "60");
    page.Select(1018, 4);
    page.SetText(1027, "30");
    page.Select(1022, 1);
    page.SetText(1028, "15");
    page.Select(1023, 3);
    ASSERT_TRUE(page.CollectParams().ok());
    saved.push_back(ReadFile(store.DataFile(Family::kLeadAcid, twin.code)));
    ASSERT_EQ(saved.back().size(), kBlockSize);
    EXPECT_EQ(saved.back()[0], twin.code);
  }
  // Starts at 1 because byte 0 holds the type code, the one byte that has to differ.
  for (std::size_t i = 1; i < kBlockSize; ++i) {
    EXPECT_EQ(saved[0][i], saved[1][i]) << "byte " << i;
  }
  EXPECT_EQ(store.DataFile(Family::kLeadAcid, 2).filename(), "2.data");
  EXPECT_EQ(store.DataFile(Family::kLeadAcid, 4).filename(), "4.data");
}

}  // namespace
}  // namespace brantel
