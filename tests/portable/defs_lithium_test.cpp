// The lithium single-channel page and the three constant-current pages, run
// through the page engine on a fresh data root: what a fresh family shows,
// where every field lands in the block, the cross-field checks and their
// order, the option bytes, the check-box rules and the work-mode switching.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pages/defs_common.h"
#include "pages/page_defs_internal.h"
#include "pages/page_state.h"
#include "pages/param_store.h"
#include "test_support.h"
#include "pages/numeric_input.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

// Page masks for the case tables.
constexpr unsigned kDanLu = 1;  // power levels, rain control
// Each page owns one bit, so a table row can name a set of pages by OR: kCurrent is 2|4|8 = 14 and
// kAll is 15. A new page needs an unused bit of its own.
constexpr unsigned kBuck = 2;
constexpr unsigned kBoost = 4;
constexpr unsigned kMains = 8;  // mains DC switch voltage, six checks
constexpr unsigned kCurrent = kBuck | kBoost | kMains;
constexpr unsigned kAll = kDanLu | kCurrent;

// The tests compare messages for exact equality, so the wording, spacing and punctuation here are
// part of what is checked. These three texts are the same on all four pages; the two that differ
// are kept in PageCase.
constexpr const char* kStartAboveMsg = "自动节能起始电压 必须小于 电池过充保护电压";
constexpr const char* kEndBelowMsg = "自动节能终止电压 必须大于 电池过放保护电压";
constexpr const char* kStartGapMsg = "自动节能起始电压 必须大于 自动节能终止电压 0.1V以上";

// One row per page, holding everything in which the four pages differ. The tests read it through
// GetParam(), so a difference between pages belongs here or behind a mask rather than in a
// separate test.
struct PageCase {
  const char* test_name;
  PageDef (*build)();
  // Must be exactly one bit, because several helpers compare it with == instead of testing it with
  // On().
  unsigned mask;
  const char* class_name;
  // Stored as byte 0 of the block, and also the code by which ParamStore finds the page's data
  // file.
  std::uint8_t type_code;
  // Control id of the label that heads the third table row. It is a control, not fixed cell text,
  // because its text changes with the work mode.
  int row3_label;
  // Value a fresh block holds at offset 48. idle_reset is the same number as text, which clicking
  // box 1022 puts into the idle box, so the two have to be changed together.
  std::uint16_t idle_default;
  const char* idle_reset;
  double voltage_min;  // 1016, 1014, 1030, 1032
  double return_min;   // 1015
  double voltage_max;
  double idle_max;
  const char* return_msg;       // over-discharge return vs protection
  const char* over_charge_msg;  // over-charge vs over-discharge return
};

// Designated initializers must follow the declaration order of PageCase. In each row return_min
// lies 0.1 above voltage_min, the same gap that the return-voltage check asks for.
const PageCase kPages[] = {
    {.test_name = "DanLu",
     .build = defs::UserDlg_LD_DanLu,
     .mask = kDanLu,
     .class_name = "UserDlg_LD_DanLu",
     .type_code = 1,
     .row3_label = 1036,
     .idle_default = 25,
     .idle_reset = "25",
     .voltage_min = 2.0,
     .return_min = 2.1,
     .voltage_max = 50,
     .idle_max = 100,
     .return_msg = "锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上",
     .over_charge_msg = "锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上"},
    {.test_name = "JiangYa",
     .build = defs::UserDlg_LD_JiangYa,
     .mask = kBuck,
     .class_name = "UserDlg_LD_JiangYa",
     .type_code = 5,
     .row3_label = 1037,
     .idle_default = 100,
     .idle_reset = "100",
     .voltage_min = 2.0,
     .return_min = 2.1,
     .voltage_max = 32,
     .idle_max = 5000,
     .return_msg = "锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上",
     .over_charge_msg = "锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上"},
    {.test_name = "ShengYa",
     .build = defs::UserDlg_LD_ShengYa,
     .mask = kBoost,
     .class_name = "UserDlg_LD_ShengYa",
     .type_code = 6,
     .row3_label = 1038,
     .idle_default = 50,
     .idle_reset = "50",
     .voltage_min = 8.0,
     .return_min = 8.1,
     .voltage_max = 32,
     .idle_max = 5000,
     .return_msg = "锂电池过放返回电压 必须大于 锂电池过放保护电压 0.1V以上",
     .over_charge_msg = "锂电池过充保护电压 必须大于 锂电池过放返回电压 0.1V以上"},
    {.test_name = "ShengYaShiDianHuBu",
     .build = defs::UserDlg_LD_ShengYaShiDianHuBu,
     .mask = kMains,
     .class_name = "UserDlg_LD_ShengYaShiDianHuBu",
     .type_code = 3,
     .row3_label = 1038,
     .idle_default = 50,
     .idle_reset = "50",
     .voltage_min = 8.0,
     .return_min = 8.1,
     .voltage_max = 32,
     .idle_max = 5000,
     .return_msg = "电池过放返回电压 必须大于 电池过放保护电压 0.1V以上",
     .over_charge_msg = "电池过充保护电压 必须大于 电池过放返回电压 0.1V以上"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PageCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PageCase& page, std::ostream* os) { *os << page.class_name; }

// Tells whether a table row that lists the pages in `mask` applies to this page. For example,
// kCurrent (14) against the boost page (4) gives 4, so the row runs there.
bool On(unsigned mask, const PageCase& page) { return (mask & page.mask) != 0; }

// The block a fresh family loads: the reset to 0, then every default.
ParamBlock DefaultBlock(const PageCase& page) {
  // The empty braces set every byte to 0, so only the non-zero defaults need to be written below.
  ParamBlock b{};
  // Voltages are held in hundredths of a volt, low byte first: 12.60 V is 1260 = 0x04EC and is
  // stored as EC 04.
  auto put = [&b](int offset, std::uint16_t v) { Put16(&b[offset], v, ByteOrder::kLittle); };
  b[0] = page.type_code;
  put(4, 1260);
  // Offset 6 holds the mains switch voltage, 10.00 V by default. The other three pages have no
  // such field and leave it 0.
  put(6, page.mask == kMains ? 1000 : 0);
  // Offsets 8, 10 and 12 follow from the over-charge voltage at offset 4: 10 repeats it, while 8
  // and 12 lie 0.20 V lower, here 1260 - 20 = 1240.
  put(8, 1240);
  put(10, 1260);
  put(12, 1240);
  put(14, 900);
  put(16, 1000);
  put(18, 500);
  put(29, 1200);
  b[31] = 100;
  put(45, 1000);
  b[47] = 5;
  put(48, page.idle_default);
  // Only the power-level page has a non-zero default for option byte 21 and for the first
  // segment's level. The constant-current pages load 0 in byte 21 and get their "no box ticked"
  // value of 10 only when the page is collected.
  if (page.mask == kDanLu) {
    b[21] = 2;
    b[52] = 4;
  }
  return b;
}

// Controls enabled only in the timed modes, and the segment 1 control that
// stays enabled in every mode.
std::vector<int> SwitchedIds(const PageCase& page) {
  // The same id can play different roles on different pages. Here 1021 is the combo box of the
  // third segment, stored at offset 60, while on the constant-current pages it is the current of
  // the first segment at offset 52.
  if (page.mask == kDanLu) return {1020, 1024, 1025, 1019, 1021};
  return {1020, 1024, 1025, 1026, 1027};
}
// Both ids are stored at offset 52. On the mains page 1017 is the switch voltage instead, so an id
// has to be read together with the page it belongs to.
int AlwaysEnabledId(const PageCase& page) { return page.mask == kDanLu ? 1017 : 1021; }

// Box 1023 exists only on the power-level page, and asking the other pages for it would name a
// control they do not have.
std::vector<int> OptionBoxes(const PageCase& page) {
  if (page.mask == kDanLu) return {1012, 1022, 1023};
  return {1012, 1022};
}

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Turns the block into the type ReadFile is compared with, so a file of the wrong length shows up
// as unequal as well.
std::vector<std::uint8_t> Bytes(const ParamBlock& b) { return {b.begin(), b.end()}; }

// A page on a data root of its own, so that every case of a table starts
// from a fresh family.
class FreshPage {
 public:
  // Members are initialized in the order they are declared, whatever this list says. root_ must
  // come before store_, which takes its path, and store_ before page_, which is given the store.
  explicit FreshPage(const PageDef& def) : store_(root_.path()), page_(def, store_) {}

  fs::path DataFile() const { return store_.DataFile(Family::kLithium, page_.def().type_code); }

  // Puts `block` in place as the page's data file, before Load().
  void WriteDataFile(const ParamBlock& block) {
    // ASSERT macros leave the enclosing function with a plain return, which is why this helper
    // returns void. The file is written only after the family has been set up successfully.
    ASSERT_TRUE(store_.EnsureFamily(Family::kLithium).ok);
    ASSERT_TRUE(WriteFile(DataFile(), Bytes(block)));
  }

  // The returned reference points into this FreshPage, so the object must outlive every use of it.
  // The status is checked with EXPECT because an ASSERT does not compile in a function that
  // returns a value.
  PageState& Load() {
    Status st = page_.LoadParams();
    EXPECT_TRUE(st.ok) << st.message;
    return page_;
  }

 private:
  TempDir root_;
  ParamStore store_;
  PageState page_;
};

// GoogleTest creates a new fixture for each test and page, so def_ is built anew every time and no
// test sees changes made by another.
class LithiumPageTest : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override { def_ = GetParam().build(); }
  PageDef def_;
};

// Supplies the suffix of each test's name. GoogleTest wants these unique and free of underscores,
// so test_name is used and not class_name.
std::string PageName(const ::testing::TestParamInfo<PageCase>& info) {
  return info.param.test_name;
}

TEST_P(LithiumPageTest, DefinitionIsSelfConsistent) {
  const PageCase& pc = GetParam();
  EXPECT_EQ(def_.class_name, pc.class_name);
  EXPECT_EQ(def_.type_code, pc.type_code);
  EXPECT_EQ(def_.family, Family::kLithium);
  // Each problem string becomes a failure of its own, so one run lists them all.
  for (const std::string& problem : DefinitionProblems(def_)) ADD_FAILURE() << problem;

  std::set<std::string> names;
  for (const ControlDef& c : def_.controls) {
    EXPECT_TRUE(names.insert(c.name).second) << "duplicate name " << c.name;
    // Needed as a separate check because std::all_of is true for an empty range, so an empty name
    // would pass the character rule below.
    EXPECT_FALSE(c.name.empty()) << c.id;
    // The parameter is unsigned char because std::islower and std::isdigit are undefined for
    // negative values, which a plain char may hold.
    EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(), [](unsigned char ch) {
      return std::islower(ch) || std::isdigit(ch) || ch == '_';
    })) << c.name;
  }

  // Every control is placed exactly once in the layout, and every input is
  // collected: a field for edits and combos, an option byte for check boxes.
  std::multiset<int> placed;
  // A multiset keeps repeats, so a control placed twice gives a count of 2 and fails, where a set
  // would hide it.
  for (const GroupDef& g : def_.groups) {
    for (const auto& row : g.rows) {
      for (const Cell& cell : row) {
        // Id 0 marks a cell that carries only text, such as the table headings, and refers to no
        // control.
        if (cell.id != 0) placed.insert(cell.id);
      }
    }
  }
  std::multiset<int> collected;
  for (const CollectStep& s : def_.collect) {
    if (s.kind == CollectStep::Kind::kField) collected.insert(s.field.control_id);
    if (s.kind == CollectStep::Kind::kOption) {
      // Every case of an option byte names one check box, so a box listed in two cases or two
      // steps is counted twice and fails below.
      for (const auto& c : s.option.cases) collected.insert(c.check_id);
    }
  }
  for (const ControlDef& c : def_.controls) {
    EXPECT_EQ(placed.count(c.id), 1u) << "placement of " << c.id;
    // Labels hold no input and must not be collected at all; any other kind of control must be
    // collected exactly once.
    EXPECT_EQ(collected.count(c.id), c.kind == ControlKind::kLabel ? 0u : 1u)
        << "collection of " << c.id;
  }
  // With every control known to be placed once, equal totals also prove that no cell refers to an
  // id missing from the control list.
  EXPECT_EQ(placed.size(), def_.controls.size());
}

// Returns a pointer into def.controls, or nullptr if the id is absent. It stays valid only while
// that list is unchanged.
const ControlDef* FindControl(const PageDef& def, int id) {
  for (const ControlDef& c : def.controls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// The texts that differ between the pages: the mains-complement page speaks
// of "电池" where the others say "锂电池", and the power-level page heads its
// table with power instead of current.
TEST_P(LithiumPageTest, TextsOfTheVariant) {
  const PageCase& pc = GetParam();
  const bool mains = pc.mask == kMains;
  const std::string hint = mains ? "v  (请按实际电池参数设定)" : "v  (请按实际锂电参数设定)";
  struct Text {
    unsigned pages;
    int id;
    std::string label;
    std::string hint;
  };
  const std::vector<Text> texts = {
      {kAll, 1013, "工作模式：", ""},
      {kAll, 1011, "开灯电压：", "v  (建议开灯电压：5v)"},
      {kAll, 1016, mains ? "电池过充保护电压：" : "锂电池过充保护电压：", hint},
      {kAll, 1014, mains ? "电池过放保护电压：" : "锂电池过放保护电压：", hint},
      {kAll, 1015, mains ? "电池过放返回电压：" : "锂电池过放返回电压：", hint},
      {kMains, 1017, "市电DC切换电压：", "v  (请按实际电池参数设定)"},
  };
  for (const Text& t : texts) {
    // Rows for other pages are skipped before the lookup, since a control such as 1017 is missing
    // or of another kind there.
    if (!On(t.pages, pc)) continue;
    const ControlDef* c = FindControl(def_, t.id);
    ASSERT_NE(c, nullptr) << t.id;
    EXPECT_EQ(c->label, t.label) << t.id;
    EXPECT_EQ(c->hint, t.hint) << t.id;
  }
  // Control 1048 is the unit text beside the idle value: a percentage on the power-level page,
  // milliamps on the constant-current pages.
  const ControlDef* idle_text = FindControl(def_, 1048);
  ASSERT_NE(idle_text, nullptr);
  EXPECT_EQ(idle_text->text, pc.mask == kDanLu ? "%（无人活动时一直以这个功率运行）"
                                               : "mA（无人活动时一直以这个电流运行）");

  // The group, row and column counts are asserted, not merely expected, because the lines after
  // them index into these vectors and a short one would be read past its end.
  ASSERT_EQ(def_.groups.size(), 3u);
  EXPECT_EQ(def_.groups[0].title, "基本参数");
  EXPECT_EQ(def_.groups[1].title, "节能模式");
  const GroupDef& table = def_.groups[2];
  EXPECT_EQ(table.title, "开灯时段：");
  EXPECT_TRUE(table.grid);
  ASSERT_EQ(table.rows.size(), 4u);
  const std::vector<std::string> heads = {"", "开灯时段(分)",
                                          pc.mask == kDanLu ? "开灯功率" : "恒流值(毫安)"};
  ASSERT_EQ(table.rows[0].size(), heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    EXPECT_EQ(table.rows[0][i].id, 0);
    EXPECT_EQ(table.rows[0][i].text, heads[i]);
  }
  EXPECT_EQ(table.rows[1][0].text, "一时段：");
  EXPECT_EQ(table.rows[2][0].text, "二时段：");
  // The first two rows are headed by fixed cell text; the third has a control id, since the work
  // mode rewrites that label.
  EXPECT_EQ(table.rows[3][0].id, pc.row3_label);
}

// Range limits of the edit boxes, as the edit box's own range rule sees them.
TEST_P(LithiumPageTest, EditRangesMatchTheVariant) {
  const PageCase& pc = GetParam();
  // Each limit is tried at the bound itself, which must be accepted, and one smallest typed step
  // outside it, which must be refused.
  struct Limit {
    unsigned pages;
    int id;
    double min;
    double max;
  };
  const std::vector<Limit> limits = {
      {kAll, 1011, 0, 20},
      {kAll, 1016, pc.voltage_min, pc.voltage_max},
      {kAll, 1014, pc.voltage_min, pc.voltage_max},
      {kAll, 1015, pc.return_min, pc.voltage_max},
      {kMains, 1017, 8.1, 32},
      {kAll, 1030, pc.voltage_min, pc.voltage_max},
      {kAll, 1031, 1, 100},
      {kAll, 1032, pc.voltage_min, pc.voltage_max},
      {kAll, 1033, 5, 95},
      {kAll, 1047, 0, pc.idle_max},
      {kAll, 1020, 0, 65535},
      {kAll, 1024, 0, 65535},
      {kAll, 1025, 0, 65535},
      {kCurrent, 1021, 0, 5000},
      {kCurrent, 1026, 0, 5000},
      {kCurrent, 1027, 0, 5000},
  };
  for (const Limit& l : limits) {
    if (!On(l.pages, pc)) continue;
    auto it = std::find_if(def_.controls.begin(), def_.controls.end(),
                           [&l](const ControlDef& c) { return c.id == l.id; });
    ASSERT_NE(it, def_.controls.end()) << l.id;
    EXPECT_EQ(it->kind, ControlKind::kEdit) << l.id;
    const bool decimal = it->input == InputKind::kDecimal;
    // The smallest change a user can type: 0.01 in a decimal box, 1 in a whole-number box. With a
    // lower limit of 8.1 the test accepts "8.10" and refuses "8.09".
    const double step = decimal ? 0.01 : 1;
    // Formatting to the precision of the box also rounds away binary floating-point error, so 8.1
    // - 0.01 becomes exactly "8.09".
    auto text = [decimal](double v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, decimal ? "%.2f" : "%.0f", v);
      return std::string(buf);
    };
    EXPECT_FALSE(RangeMessage(it->input, it->min, it->max, text(l.min)).has_value()) << l.id;
    EXPECT_FALSE(RangeMessage(it->input, it->min, it->max, text(l.max)).has_value()) << l.id;
    // A lower limit of 0 gets no test below it, since that text would be a negative number.
    if (l.min > 0) {
      EXPECT_TRUE(RangeMessage(it->input, it->min, it->max, text(l.min - step)).has_value())
          << l.id;
    }
    EXPECT_TRUE(RangeMessage(it->input, it->min, it->max, text(l.max + step)).has_value()) << l.id;
  }
  // 7.9 V over-charge: refused on the boost pages, accepted on the others.
  const ControlDef& over_charge = *std::find_if(def_.controls.begin(), def_.controls.end(),
                                                [](const ControlDef& c) { return c.id == 1016; });
  // Dereferencing the search result is sound because the loop above has already asserted that 1016
  // exists. The comparison is true for a minimum of 8.0 and false for 2.0.
  EXPECT_EQ(RangeMessage(over_charge.input, over_charge.min, over_charge.max, "7.9").has_value(),
            pc.voltage_min > 7.9);
}

TEST_P(LithiumPageTest, FreshFamilyShowsDefaultsAndCreatesEmptyFile) {
  const PageCase& pc = GetParam();
  FreshPage fresh(def_);
  PageState& page = fresh.Load();

  EXPECT_EQ(page.block(), DefaultBlock(pc));
  ASSERT_TRUE(fs::exists(fresh.DataFile()));
  // Loading creates the data file but writes nothing to it; the defaults live only in the block
  // until the page is collected successfully.
  EXPECT_EQ(fs::file_size(fresh.DataFile()), 0u);

  struct Shown {
    unsigned pages;
    int id;
    const char* text;
  };
  const std::vector<Shown> texts = {
      {kAll, 1011, "5.00"},    {kAll, 1016, "12.60"}, {kAll, 1014, "9.00"},  {kAll, 1015, "10.00"},
      {kMains, 1017, "10.00"}, {kAll, 1030, "12.00"}, {kAll, 1031, "100"},   {kAll, 1032, "10.00"},
      {kAll, 1033, "5"},       {kAll, 1020, "0"},     {kAll, 1024, "0"},     {kAll, 1025, "0"},
      {kCurrent, 1021, "0"},   {kCurrent, 1026, "0"}, {kCurrent, 1027, "0"},
  };
  for (const Shown& s : texts) {
    if (On(s.pages, pc)) {
      EXPECT_EQ(page.control(s.id).text, s.text) << s.id;
    }
  }
  EXPECT_EQ(page.control(1047).text, std::to_string(pc.idle_default));
  // Two pages have a control 1017, an edit box on the mains page and a combo box on the
  // power-level page, so its text is checked for the first and its selection for the second.
  EXPECT_EQ(page.Has(1017), pc.mask == kMains || pc.mask == kDanLu);
  EXPECT_EQ(page.Has(1023), pc.mask == kDanLu);

  EXPECT_EQ(page.control(1013).selected, 0);
  if (pc.mask == kDanLu) {
    // Index 4 comes from the 4 stored at offset 52, while offsets 56 and 60 are 0 and select the
    // first entry.
    EXPECT_EQ(page.control(1017).selected, 4);
    EXPECT_EQ(page.control(1019).selected, 0);
    EXPECT_EQ(page.control(1021).selected, 0);
  }
  for (int id : OptionBoxes(pc)) EXPECT_FALSE(page.control(id).checked) << id;
  for (int id : defs::EnergyGroupIds()) EXPECT_FALSE(page.control(id).visible) << id;
  EXPECT_FALSE(page.control(1047).visible);
  EXPECT_FALSE(page.control(1048).visible);
  EXPECT_EQ(page.control(pc.row3_label).text, "三时段：");

  // Only the energy-saving group and the idle value start hidden, and only
  // the switched segment controls start disabled.
  std::vector<int> hidden = defs::EnergyGroupIds();
  hidden.push_back(1047);
  hidden.push_back(1048);
  const std::vector<int> disabled = SwitchedIds(pc);
  // Walks every control of the page, so one that is hidden or disabled without being listed fails
  // too.
  for (const ControlDef& c : def_.controls) {
    const bool want_hidden = std::count(hidden.begin(), hidden.end(), c.id) == 1;
    const bool want_disabled = std::count(disabled.begin(), disabled.end(), c.id) == 1;
    EXPECT_EQ(page.control(c.id).visible, !want_hidden) << c.id;
    EXPECT_EQ(page.control(c.id).enabled, !want_disabled) << c.id;
  }
}

// Writing an untouched page stores the defaults, with the option byte of no
// box ticked, and saves exactly the block.
TEST_P(LithiumPageTest, UntouchedPageSavesItsDefaults) {
  const PageCase& pc = GetParam();
  FreshPage fresh(def_);
  PageState& page = fresh.Load();
  CollectResult r = page.CollectParams();
  ASSERT_TRUE(r.ok()) << r.message;

  ParamBlock expected = DefaultBlock(pc);
  // Collecting recomputes the option byte, so on the constant-current pages it changes from the
  // loaded 0 to 10. On the power-level page the default is already 2.
  expected[21] = pc.mask == kDanLu ? 2 : 10;
  EXPECT_EQ(page.block(), expected);
  EXPECT_EQ(ReadFile(fresh.DataFile()), Bytes(expected));
}

// Each field lands at its offset in its byte order (and nowhere else), and a
// data file holding those bytes shows the value again.
TEST_P(LithiumPageTest, FieldsEncodeAndLoadTheirBytes) {
  const PageCase& pc = GetParam();
  // A run of consecutive bytes as they stand in the block, written out by hand so that the
  // expected byte order does not depend on Put16.
  struct Stored {
    std::uint8_t offset;
    std::vector<std::uint8_t> bytes;
  };
  struct FieldCase {
    unsigned pages;
    int id;
    const char* text;  // typed text; nullptr: select `index`
    int index;
    std::vector<Stored> stored;  // the first entry is the field itself
    const char* shown;           // shown after loading the field's bytes
  };
  // Two byte orders are in use. Voltages and the idle value are stored low byte first, so idle
  // 4660 = 0x1234 becomes 34 12. Segment times and currents are stored high byte first, so 4660 in
  // 1024 becomes 12 34. Control 1016 has four entries because 14.60 also sets the derived
  // voltages: 1460 = 0x05B4 at 4 and 10, 1440 = 0x05A0 at 8 and 12.
  const std::vector<FieldCase> cases = {
      {kAll, 1013, nullptr, 3, {{1, {3}}}, nullptr},
      {kAll, 1011, "5.00", 0, {{18, {0xF4, 0x01}}}, "5.00"},
      {kAll,
       1016,
       "14.60",
       0,
       {{4, {0xB4, 0x05}}, {8, {0xA0, 0x05}}, {10, {0xB4, 0x05}}, {12, {0xA0, 0x05}}},
       "14.60"},
      {kAll,
       1016,
       "12.60",
       0,
       {{4, {0xEC, 0x04}}, {8, {0xD8, 0x04}}, {10, {0xEC, 0x04}}, {12, {0xD8, 0x04}}},
       "12.60"},
      {kAll, 1014, "9.50", 0, {{14, {0xB6, 0x03}}}, "9.50"},
      {kAll, 1015, "10.50", 0, {{16, {0x1A, 0x04}}}, "10.50"},
      {kMains, 1017, "10.60", 0, {{6, {0x24, 0x04}}}, "10.60"},
      {kAll, 1030, "12.50", 0, {{29, {0xE2, 0x04}}}, "12.50"},
      {kAll, 1031, "80", 0, {{31, {80}}}, "80"},
      {kAll, 1032, "10.50", 0, {{45, {0x1A, 0x04}}}, "10.50"},
      {kAll, 1033, "20", 0, {{47, {20}}}, "20"},
      {kDanLu, 1047, "60", 0, {{48, {0x3C, 0x00}}}, "60"},
      {kCurrent, 1047, "100", 0, {{48, {0x64, 0x00}}}, "100"},
      {kCurrent, 1047, "4660", 0, {{48, {0x34, 0x12}}}, "4660"},
      {kAll, 1020, "300", 0, {{50, {0x01, 0x2C}}}, "300"},
      {kAll, 1024, "4660", 0, {{54, {0x12, 0x34}}}, "4660"},
      {kAll, 1025, "65535", 0, {{58, {0xFF, 0xFF}}}, "65535"},
      {kDanLu, 1017, nullptr, 2, {{52, {2}}}, nullptr},
      {kDanLu, 1019, nullptr, 3, {{56, {3}}}, nullptr},
      {kDanLu, 1021, nullptr, 4, {{60, {4}}}, nullptr},
      {kCurrent, 1021, "5000", 0, {{52, {0x13, 0x88}}}, "5000"},
      {kCurrent, 1026, "1500", 0, {{56, {0x05, 0xDC}}}, "1500"},
      {kCurrent, 1027, "350", 0, {{60, {0x01, 0x5E}}}, "350"},
  };

  // The block an untouched page collects, to compare against.
  ParamBlock baseline;
  {
    // The comparison starts from a collected block, not from DefaultBlock, because collecting
    // alone already changes byte 21 on the constant-current pages.
    FreshPage fresh(def_);
    PageState& page = fresh.Load();
    page.CollectParams();
    baseline = page.block();
  }

  for (const FieldCase& fc : cases) {
    if (!On(fc.pages, pc)) continue;
    SCOPED_TRACE(testing::Message() << "control " << fc.id << " " << (fc.text ? fc.text : ""));
    ParamBlock expected = baseline;
    for (const Stored& b : fc.stored) {
      std::copy(b.bytes.begin(), b.bytes.end(), expected.begin() + b.offset);
    }
    {
      FreshPage fresh(def_);
      PageState& page = fresh.Load();
      if (fc.text != nullptr) {
        page.SetText(fc.id, fc.text);
      } else {
        page.Select(fc.id, fc.index);
      }
      page.CollectParams();
      // Comparing the whole block catches a field that also writes outside its own bytes.
      EXPECT_EQ(page.block(), expected);
    }
    {
      FreshPage fresh(def_);
      ParamBlock file = DefaultBlock(pc);
      // Only the field's own bytes go into the file. For 1016 the derived voltages keep their
      // defaults, so the shown text must come from offset 4.
      const Stored& field = fc.stored.front();
      std::copy(field.bytes.begin(), field.bytes.end(), file.begin() + field.offset);
      // The file must be in place before Load(), which is when the page reads it.
      fresh.WriteDataFile(file);
      PageState& page = fresh.Load();
      if (fc.shown != nullptr) {
        EXPECT_EQ(page.control(fc.id).text, fc.shown);
      } else {
        EXPECT_EQ(page.control(fc.id).selected, fc.index);
      }
    }
  }
}

// The enumerators are not in the order of the checks. The rows with two failures show that return
// comes before mains switch and mains switch before over-charge, and that start above comes before
// end below, which comes before start gap.
enum class Expect { kPass, kReturn, kOverCharge, kMainsSwitch, kStartAbove, kEndBelow, kStartGap };

struct CheckCase {
  unsigned pages;
  std::vector<int> clicks;  // check boxes clicked before the edits
  std::vector<std::pair<int, const char*>> edits;
  Expect expect;
};

// The first two failures have wording that depends on the page. The trailing "?" equals none of
// the real messages, so an enumerator without a case here would make the comparison fail.
std::string MessageFor(Expect e, const PageCase& pc) {
  switch (e) {
    case Expect::kPass:
      return "";
    case Expect::kReturn:
      return pc.return_msg;
    case Expect::kOverCharge:
      return pc.over_charge_msg;
    case Expect::kMainsSwitch:
      return "市电DC切换电压 必须大于 电池过放保护电压 0.1V以上";
    case Expect::kStartAbove:
      return kStartAboveMsg;
    case Expect::kEndBelow:
      return kEndBelowMsg;
    case Expect::kStartGap:
      return kStartGapMsg;
  }
  return "?";
}

// Defaults: protection 9.00, return 10.00, over-charge 12.60, mains switch
// 10.00, energy-saving start 12.00 and end 10.00.
const std::vector<CheckCase>& CheckCases() {
  // Built once, on the first call, and shared by all pages. Checks that ask for a gap accept
  // exactly 0.10 V: 9.10 against 9.00 passes, 9.09 fails. The start and end limits accept
  // equality, so 12.60 and 9.00 pass. The mains rows raise 1014 and 1015 together, because a
  // return voltage left at 10.00 would fail first against a protection of 10.50.
  static const std::vector<CheckCase> cases = {
      // Each check exactly at its boundary, and 0.01 V beyond it.
      {kAll, {}, {{1015, "9.10"}}, Expect::kPass},
      {kAll, {}, {{1015, "9.09"}}, Expect::kReturn},
      {kAll, {}, {{1016, "10.10"}}, Expect::kPass},
      {kAll, {}, {{1016, "10.09"}}, Expect::kOverCharge},
      {kMains, {}, {{1014, "10.50"}, {1015, "10.60"}, {1017, "10.60"}}, Expect::kPass},
      {kMains, {}, {{1014, "10.50"}, {1015, "10.60"}, {1017, "10.59"}}, Expect::kMainsSwitch},
      {kMains, {}, {{1014, "10.50"}, {1015, "10.60"}, {1017, "10.55"}}, Expect::kMainsSwitch},
      {kAll, {1012}, {{1030, "12.60"}}, Expect::kPass},
      {kAll, {1012}, {{1030, "12.61"}}, Expect::kStartAbove},
      {kAll, {1012}, {{1032, "9.00"}}, Expect::kPass},
      {kAll, {1012}, {{1032, "8.99"}}, Expect::kEndBelow},
      {kAll, {1012}, {{1030, "10.60"}, {1032, "10.50"}}, Expect::kPass},
      {kAll, {1012}, {{1030, "10.59"}, {1032, "10.50"}}, Expect::kStartGap},
      // The energy-saving checks apply only with energy saving on.
      {kAll, {}, {{1030, "13.00"}, {1032, "8.00"}}, Expect::kPass},
      {kAll, {1022}, {{1030, "13.00"}, {1032, "8.00"}}, Expect::kPass},
      {kAll, {1012, 1012}, {{1030, "13.00"}}, Expect::kPass},
      {kDanLu, {1023}, {{1030, "13.00"}}, Expect::kPass},
      {kDanLu, {1012, 1023}, {{1030, "13.00"}}, Expect::kStartAbove},
      // Two failing checks: the earlier one's message alone.
      {kAll, {}, {{1015, "9.05"}, {1016, "9.10"}}, Expect::kReturn},
      {kMains, {}, {{1015, "9.05"}, {1017, "9.05"}}, Expect::kReturn},
      {kMains, {}, {{1017, "9.05"}, {1016, "10.05"}}, Expect::kMainsSwitch},
      {kAll, {1012}, {{1015, "9.05"}, {1030, "13.00"}}, Expect::kReturn},
      {kAll, {1012}, {{1030, "12.70"}, {1032, "12.65"}}, Expect::kStartAbove},
      {kAll, {1012}, {{1030, "13.00"}, {1032, "8.00"}}, Expect::kStartAbove},
      {kAll, {1012}, {{1030, "8.05"}, {1032, "8.00"}}, Expect::kEndBelow},
  };
  return cases;
}

// Block offsets of the voltages the check cases type.
std::uint8_t VoltageOffset(int id) {
  switch (id) {
    case 1016:
      return 4;
    case 1017:
      return 6;
    case 1014:
      return 14;
    case 1015:
      return 16;
    case 1030:
      return 29;
    case 1032:
      return 45;
  }
  // An id without an offset is reported here as a failure; the 0 returned afterwards only lets the
  // test go on.
  ADD_FAILURE() << "no voltage offset for " << id;
  return 0;
}

TEST_P(LithiumPageTest, CrossFieldChecksAndTheirOrder) {
  const PageCase& pc = GetParam();
  for (const CheckCase& cc : CheckCases()) {
    if (!On(cc.pages, pc)) continue;
    testing::Message trace;
    for (int id : cc.clicks) trace << "click " << id << " ";
    for (const auto& [id, text] : cc.edits) trace << id << "=" << text << " ";
    SCOPED_TRACE(trace);

    // Every case gets a new page and data root, so the expected values can count on the defaults
    // for all fields it does not edit.
    FreshPage fresh(def_);
    PageState& page = fresh.Load();
    // Clicks are done before the edits, so nothing a click changes on the page can undo a typed
    // value.
    for (int id : cc.clicks) page.Click(id);
    for (const auto& [id, text] : cc.edits) page.SetText(id, text);
    CollectResult r = page.CollectParams();

    const fs::path file = fresh.DataFile();
    if (cc.expect == Expect::kPass) {
      EXPECT_EQ(r.outcome, CollectResult::Outcome::kSaved) << r.message;
      EXPECT_EQ(ReadFile(file), Bytes(page.block()));
    } else {
      EXPECT_EQ(r.outcome, CollectResult::Outcome::kCheckFailed);
      EXPECT_EQ(r.message, MessageFor(cc.expect, pc));
      // The file was created empty by Load(), so a size of 0 shows that the rejected collect wrote
      // nothing.
      EXPECT_EQ(fs::file_size(file), 0u) << "a rejected page must not be saved";
    }
    // Accepted or not, the block holds what was typed.
    for (const auto& [id, text] : cc.edits) {
      char shown[16];
      // Converts hundredths back to text, for example 1059 to "10.59". The comparison works
      // because every edit in the table is typed with two decimals.
      std::snprintf(shown, sizeof shown, "%.2f",
                    Get16(&page.block()[VoltageOffset(id)], ByteOrder::kLittle) / 100.0);
      EXPECT_EQ(std::string(shown), text) << id;
    }
  }
}

// A rejected write leaves the last accepted file as it was.
TEST_P(LithiumPageTest, RejectedWriteKeepsTheLastSavedFile) {
  FreshPage fresh(def_);
  PageState& page = fresh.Load();
  page.SetText(1011, "6.00");
  ASSERT_TRUE(page.CollectParams().ok());
  const std::vector<std::uint8_t> saved = ReadFile(fresh.DataFile());
  // Makes sure that a full block was saved first; otherwise the later comparison could succeed on
  // two empty files.
  ASSERT_EQ(saved.size(), kBlockSize);

  page.SetText(1011, "7.00");
  // 9.09 is only 0.09 V above the protection voltage of 9.00, so the whole write is refused
  // although the new 1011 value is valid.
  page.SetText(1015, "9.09");
  CollectResult r = page.CollectParams();
  EXPECT_EQ(r.outcome, CollectResult::Outcome::kCheckFailed);
  EXPECT_EQ(ReadFile(fresh.DataFile()), saved);
  // The block and the file now differ: the block holds the typed 7.00 as 700, the file still the
  // accepted 6.00.
  EXPECT_EQ(Get16(&page.block()[18], ByteOrder::kLittle), 700);
}

TEST_P(LithiumPageTest, OptionBytesFollowTheCheckBoxes) {
  const PageCase& pc = GetParam();
  struct OptionCase {
    unsigned pages;
    std::vector<int> clicks;
    std::uint8_t byte20;
    std::uint8_t byte21;
  };
  // On the power-level page byte 21 is 1 with energy saving on and 2 otherwise, while byte 20 is 1
  // for box 1022, 2 for box 1023 and 0 for neither. The constant-current pages use byte 21 alone:
  // 1, 2, or 10 with no box ticked. Box 1022 excludes the other boxes, so the last click wins, but
  // 1012 and 1023 can be on together and give 2 and 1.
  const std::vector<OptionCase> cases = {
      {kDanLu, {}, 0, 2},
      {kDanLu, {1012}, 0, 1},
      {kDanLu, {1012, 1012}, 0, 2},
      {kDanLu, {1022}, 1, 2},
      {kDanLu, {1023}, 2, 2},
      {kDanLu, {1012, 1023}, 2, 1},
      {kDanLu, {1023, 1012}, 2, 1},
      {kDanLu, {1012, 1022}, 1, 2},
      {kDanLu, {1022, 1012}, 0, 1},
      {kDanLu, {1022, 1023}, 2, 2},
      {kDanLu, {1023, 1022}, 1, 2},
      {kCurrent, {}, 0, 10},
      {kCurrent, {1012}, 0, 1},
      {kCurrent, {1022}, 0, 2},
      {kCurrent, {1012, 1022}, 0, 2},
      {kCurrent, {1022, 1012}, 0, 1},
      {kCurrent, {1012, 1012}, 0, 10},
      {kCurrent, {1022, 1022}, 0, 10},
  };
  for (const OptionCase& oc : cases) {
    if (!On(oc.pages, pc)) continue;
    testing::Message trace;
    for (int id : oc.clicks) trace << id << " ";
    SCOPED_TRACE(trace);
    FreshPage fresh(def_);
    PageState& page = fresh.Load();
    for (int id : oc.clicks) page.Click(id);
    CollectResult r = page.CollectParams();
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(page.block()[20], oc.byte20);
    EXPECT_EQ(page.block()[21], oc.byte21);
  }
}

TEST_P(LithiumPageTest, StoredOptionsTickTheBoxes) {
  const PageCase& pc = GetParam();
  struct StoredCase {
    unsigned pages;
    std::uint8_t byte20;
    std::uint8_t byte21;
    std::vector<int> ticked;
    bool group_visible;
    bool idle_visible;
  };
  // Values with no matching box tick nothing: 3 in byte 20 on the power-level page, or 0, 3 and 10
  // in byte 21 on the constant-current pages. Those pages also ignore byte 20, as the row with 1
  // and 10 shows.
  const std::vector<StoredCase> cases = {
      {kDanLu, 0, 2, {}, false, false},      {kDanLu, 0, 0, {}, false, false},
      {kDanLu, 0, 1, {1012}, true, false},   {kDanLu, 1, 2, {1022}, false, true},
      {kDanLu, 2, 2, {1023}, false, false},  {kDanLu, 2, 1, {1012, 1023}, true, false},
      {kDanLu, 3, 2, {}, false, false},      {kCurrent, 0, 0, {}, false, false},
      {kCurrent, 0, 10, {}, false, false},   {kCurrent, 0, 1, {1012}, true, false},
      {kCurrent, 0, 2, {1022}, false, true}, {kCurrent, 1, 10, {}, false, false},
      {kCurrent, 0, 3, {}, false, false},
  };
  for (const StoredCase& sc : cases) {
    if (!On(sc.pages, pc)) continue;
    SCOPED_TRACE(testing::Message()
                 << "byte 20 = " << int(sc.byte20) << ", byte 21 = " << int(sc.byte21));
    FreshPage fresh(def_);
    ParamBlock file = DefaultBlock(pc);
    file[20] = sc.byte20;
    file[21] = sc.byte21;
    // 300 differs from every default, so finding it on the page proves that ticking 1022 from
    // stored data does not reset the idle text as a click does. It also exceeds the power-level
    // page's limit of 100, so loading shows stored values without applying the range.
    Put16(&file[48], 300, ByteOrder::kLittle);
    fresh.WriteDataFile(file);
    PageState& page = fresh.Load();
    for (int id : OptionBoxes(pc)) {
      const bool want = std::count(sc.ticked.begin(), sc.ticked.end(), id) == 1;
      EXPECT_EQ(page.control(id).checked, want) << id;
    }
    for (int id : defs::EnergyGroupIds()) {
      EXPECT_EQ(page.control(id).visible, sc.group_visible) << id;
    }
    EXPECT_EQ(page.control(1047).visible, sc.idle_visible);
    EXPECT_EQ(page.control(1048).visible, sc.idle_visible);
    EXPECT_EQ(page.control(1047).text, "300");
  }
}

TEST_P(LithiumPageTest, CheckBoxClicks) {
  const PageCase& pc = GetParam();
  struct ClickCase {
    unsigned pages;
    std::vector<int> clicks;
    std::vector<int> ticked;
    bool group_visible;
    bool idle_visible;
    bool idle_reset;  // the idle box got the variant's text again
  };
  // idle_reset is true in each row that clicks 1022, even if that box ends up cleared, because the
  // text written by the click stays. Clicks on 1012 and 1023 alone leave the idle text as typed.
  const std::vector<ClickCase> cases = {
      {kAll, {1012}, {1012}, true, false, false},
      {kAll, {1012, 1012}, {}, false, false, false},
      {kAll, {1022}, {1022}, false, true, true},
      {kAll, {1022, 1022}, {}, false, false, true},
      {kAll, {1012, 1022}, {1022}, false, true, true},
      {kAll, {1022, 1012}, {1012}, true, false, true},
      {kDanLu, {1023}, {1023}, false, false, false},
      {kDanLu, {1022, 1023}, {1023}, false, false, true},
      {kDanLu, {1023, 1022}, {1022}, false, true, true},
      {kDanLu, {1012, 1023}, {1012, 1023}, true, false, false},
      {kDanLu, {1023, 1012}, {1012, 1023}, true, false, false},
  };
  for (const ClickCase& cc : cases) {
    if (!On(cc.pages, pc)) continue;
    testing::Message trace;
    for (int id : cc.clicks) trace << id << " ";
    SCOPED_TRACE(trace);
    FreshPage fresh(def_);
    PageState& page = fresh.Load();
    // "7" serves as a marker, since it differs from all the reset texts (25, 50 and 100).
    page.SetText(1047, "7");
    for (int id : cc.clicks) page.Click(id);
    for (int id : OptionBoxes(pc)) {
      const bool want = std::count(cc.ticked.begin(), cc.ticked.end(), id) == 1;
      EXPECT_EQ(page.control(id).checked, want) << id;
    }
    for (int id : defs::EnergyGroupIds()) {
      EXPECT_EQ(page.control(id).visible, cc.group_visible) << id;
    }
    EXPECT_EQ(page.control(1047).visible, cc.idle_visible);
    EXPECT_EQ(page.control(1048).visible, cc.idle_visible);
    EXPECT_EQ(page.control(1047).text, cc.idle_reset ? pc.idle_reset : "7");
    // When the energy-saving group is shown, its four fields must hold the default values.
    if (cc.group_visible) {
      EXPECT_EQ(page.control(1030).text, "12.00");
      EXPECT_EQ(page.control(1031).text, "100");
      EXPECT_EQ(page.control(1032).text, "10.00");
      EXPECT_EQ(page.control(1033).text, "5");
    }
  }
}

TEST_P(LithiumPageTest, WorkModeSwitchesSegmentsAndRowLabel) {
  const PageCase& pc = GetParam();
  struct ModeCase {
    int index;
    bool timed;
    const char* row3;
  };
  // Only modes 1 and 4 are timed, and only mode 4 renames the third row. The steps run on one page
  // in sequence, so the final 3 after 4 checks that the controls are disabled again and the label
  // goes back.
  const ModeCase cases[] = {
      {0, false, "三时段："}, {1, true, "三时段："}, {2, false, "三时段："},
      {3, false, "三时段："}, {4, true, "晨亮段："}, {3, false, "三时段："},
  };
  FreshPage fresh(def_);
  PageState& page = fresh.Load();
  for (const ModeCase& mc : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << mc.index);
    page.Select(1013, mc.index);
    for (int id : SwitchedIds(pc)) EXPECT_EQ(page.control(id).enabled, mc.timed) << id;
    EXPECT_TRUE(page.control(AlwaysEnabledId(pc)).enabled);
    EXPECT_EQ(page.control(pc.row3_label).text, mc.row3);
    // Collecting after each step shows that the same page can be written repeatedly and that byte
    // 1 follows the latest selection.
    ASSERT_TRUE(page.CollectParams().ok());
    EXPECT_EQ(page.block()[1], mc.index);
  }
}

// A stored work mode outside the list: no selection, segments disabled, and
// the next write stores 255.
TEST_P(LithiumPageTest, OutOfListWorkMode) {
  const PageCase& pc = GetParam();
  ParamBlock file = DefaultBlock(pc);
  // 7 lies beyond the modes 0 to 4 used in the tests above, so no entry matches it.
  file[1] = 7;
  FreshPage fresh(def_);
  fresh.WriteDataFile(file);
  PageState& page = fresh.Load();
  EXPECT_EQ(page.control(1013).selected, -1);
  for (int id : SwitchedIds(pc)) EXPECT_FALSE(page.control(id).enabled) << id;
  EXPECT_TRUE(page.control(AlwaysEnabledId(pc)).enabled);
  EXPECT_EQ(page.control(pc.row3_label).text, "三时段：");
  ASSERT_TRUE(page.CollectParams().ok());
  // The missing selection is -1, which is 255 when reduced to one unsigned byte, so the stored 7
  // is not kept.
  EXPECT_EQ(page.block()[1], 255);
}

// Runs every TEST_P above once for each row of kPages, under names such as
// Pages/LithiumPageTest.CheckBoxClicks/DanLu. A page added to the table is therefore covered by
// all of them.
INSTANTIATE_TEST_SUITE_P(Pages, LithiumPageTest, ::testing::ValuesIn(kPages), PageName);

}  // namespace
}  // namespace brantel
