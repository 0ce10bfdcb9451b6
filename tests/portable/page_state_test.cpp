// The page engine: conversions between control texts and block bytes, byte
// orders, derived values, option bytes, check-box rules, work-mode switching,
// cross-field checks and saving, on a small hand-made page (one mechanism at
// a time) and on the lead-acid single-channel page.
#include "pages/page_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pages/page_definition.h"
#include "pages/param_store.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Control ids of the hand-made page.
enum Id {
  // Work-mode combo; its index is stored in byte 1.
  kMode = 1013,
  kVolt = 2001,    // voltage, bytes 4-5 LE; derived 8-9 = 4-5 - 20
  kUnder = 2002,   // voltage, bytes 14-15 LE
  kExit = 2003,    // voltage, bytes 16-17 LE
  kStart = 2004,   // voltage, bytes 30-31 LE
  kBe = 2005,      // whole, bytes 50-51 BE
  kLe = 2006,      // whole, bytes 48-49 LE
  kByte = 2007,    // whole, byte 47
  kPower = 2008,   // editable combo, byte 52
  kSaving = 2009,  // check box: option byte 21 case 1
  kSensor = 2010,  // check box: option byte 21 case 2
  kRain = 2011,    // check box: option byte 21 case 3
  kGroup = 2012,   // hidden label shown by kSaving
  kIdle = 2013,    // hidden edit shown by kSensor, bytes 56-57 LE
  kRow = 2014,     // row label
  kSeg2 = 2015,    // whole, bytes 54-55 BE, switched by the mode
};

// The engine has to return these texts unchanged, so the tests compare whole strings.
constexpr const char* kMsgExit = "退出 必须大于 欠压 0.1V以上";
constexpr const char* kMsgStart = "起始 必须小于 过充";

// Builds the hand-made page as plain data: controls, default bytes, rules for loading, steps for
// collecting, checks and click rules. ProblemsAreFound reaches into it by position, for example
// collect[1] as the mode combo, collect[2] and controls[1] as kVolt. Reordering those lists
// changes what that test spoils.
PageDef MiniPage() {
  PageDef def;
  def.class_name = "MiniPage";
  def.type_code = 3;
  def.family = Family::kLithium;
  auto edit = [](int id, InputKind kind) {
    ControlDef c;
    c.id = id;
    c.kind = ControlKind::kEdit;
    c.input = kind;
    return c;
  };
  auto check = [](int id) {
    ControlDef c;
    c.id = id;
    c.kind = ControlKind::kCheck;
    c.text = "box";
    return c;
  };
  ControlDef mode;
  mode.id = kMode;
  mode.kind = ControlKind::kModeCombo;
  mode.items = FiveModeItems();
  ControlDef power;
  power.id = kPower;
  power.kind = ControlKind::kEditableCombo;
  power.items = PowerItems();
  ControlDef group;
  group.id = kGroup;
  group.kind = ControlKind::kLabel;
  group.text = "起始电压";
  group.initially_hidden = true;
  ControlDef idle = edit(kIdle, InputKind::kWhole);
  idle.initially_hidden = true;
  ControlDef row;
  row.id = kRow;
  row.kind = ControlKind::kLabel;
  row.text = "三时段：";
  def.controls = {mode,
                  edit(kVolt, InputKind::kDecimal),
                  edit(kUnder, InputKind::kDecimal),
                  edit(kExit, InputKind::kDecimal),
                  edit(kStart, InputKind::kDecimal),
                  edit(kBe, InputKind::kWhole),
                  edit(kLe, InputKind::kWhole),
                  edit(kByte, InputKind::kWhole),
                  power,
                  check(kSaving),
                  check(kSensor),
                  check(kRain),
                  group,
                  idle,
                  row,
                  edit(kSeg2, InputKind::kWhole)};

  // Entries are offset, width and value, with two-byte values stored low byte first: 900 at byte
  // 14 shows as 9.00 in a little-endian voltage box. Byte 0 holds the type code 3. The voltages
  // satisfy both checks, since 900 + 10 <= 1000 and 1200 <= 1260, so a test that leaves them alone
  // can expect a successful collect.
  def.defaults = {{1, 1, 0},     {0, 1, 3},     {4, 2, 1260},    {14, 2, 900},
                  {16, 2, 1000}, {30, 2, 1200}, {50, 2, 0x0102}, {48, 2, 0x0304},
                  {47, 1, 5},    {52, 1, 4},    {56, 2, 772}};
  // On loading, byte 21 equal to 1 ticks kSaving and shows kGroup, and 2 ticks kSensor and shows
  // kIdle. kRain has no rule here although collecting can store 3 for it, so it comes up unticked
  // after a load.
  def.tick_rules = {{kSaving, 21, 1, {kGroup}}, {kSensor, 21, 2, {kIdle}}};

  auto field = [](int id, std::uint8_t offset, std::uint8_t width, ByteOrder order, Codec codec) {
    CollectStep s;
    s.kind = CollectStep::Kind::kField;
    s.field = FieldDef{id, offset, width, order, codec};
    return s;
  };
  // Several boxes share byte 21. The cases are tried in this order and the first ticked one
  // supplies the value; 10 is stored when none is ticked.
  CollectStep option;
  option.kind = CollectStep::Kind::kOption;
  option.option.offset = 21;
  option.option.cases = {{kSaving, 1}, {kSensor, 2}, {kRain, 3}};
  option.option.otherwise = 10;
  // Target offset, source offset and amount added: bytes 8-9 become bytes 4-5 minus 20, which is
  // 0.20 V in stored units.
  CollectStep derived;
  derived.kind = CollectStep::Kind::kDerived;
  derived.derived = DerivedDef{8, 4, -20};
  CollectStep copy;  // a copy of the derived value: steps run in order
  copy.kind = CollectStep::Kind::kDerived;
  copy.derived = DerivedDef{12, 8, 0};
  // The order matters for the derived steps: kVolt has to be in bytes 4-5 before 8-9 are computed,
  // and 8-9 have to be ready before they are copied to 12-13.
  def.collect = {option,
                 field(kMode, 1, 1, ByteOrder::kLittle, Codec::kIndex),
                 field(kVolt, 4, 2, ByteOrder::kLittle, Codec::kVoltage),
                 derived,
                 copy,
                 field(kUnder, 14, 2, ByteOrder::kLittle, Codec::kVoltage),
                 field(kExit, 16, 2, ByteOrder::kLittle, Codec::kVoltage),
                 field(kStart, 30, 2, ByteOrder::kLittle, Codec::kVoltage),
                 field(kByte, 47, 1, ByteOrder::kLittle, Codec::kWhole),
                 field(kLe, 48, 2, ByteOrder::kLittle, Codec::kWhole),
                 field(kBe, 50, 2, ByteOrder::kBig, Codec::kWhole),
                 field(kPower, 52, 1, ByteOrder::kLittle, Codec::kIndex),
                 field(kSeg2, 54, 2, ByteOrder::kBig, Codec::kWhole),
                 field(kIdle, 56, 2, ByteOrder::kLittle, Codec::kWhole)};

  // A check describes the failing condition. This one fails when bytes 16-17 are less than bytes
  // 14-15 plus 10, so a gap of exactly 0.10 V passes: with 1100 below, 1110 is accepted and 1109
  // is not.
  CheckDef exit_check;
  exit_check.lhs = 16;
  exit_check.op = CheckDef::Op::kLess;
  exit_check.rhs = 14;
  exit_check.rhs_plus = 10;
  exit_check.message = kMsgExit;
  // Applies when byte 21 holds 1, the value collected for kSaving, and fails when bytes 30-31
  // exceed bytes 4-5. Equal values pass.
  CheckDef start_check;
  start_check.conditional = true;
  start_check.when_offset = 21;
  start_check.when_value = 1;
  start_check.lhs = 30;
  start_check.op = CheckDef::Op::kGreater;
  start_check.rhs = 4;
  start_check.message = kMsgStart;
  def.checks = {exit_check, start_check};

  // Modes 1 and 4 enable kBe and kSeg2, and other selections disable them. Mode 4 also gives the
  // row label its morning text; the text here is the one shown in the remaining modes.
  def.mode = ModeRule{kMode, {1, 4}, 4, {kBe, kSeg2}, kRow, "三时段："};

  // Saving and sensor exclude each other, and so do sensor and rain, while saving and rain may be
  // ticked together. That last pair is what makes the order of the option cases matter.
  ClickRule saving;
  saving.check_id = kSaving;
  saving.untick = {kSensor};
  saving.show_when_ticked = {kGroup};
  saving.hide_when_unticked = {kGroup};
  ClickRule sensor;
  sensor.check_id = kSensor;
  sensor.untick = {kSaving, kRain};
  sensor.show_when_ticked = {kIdle};
  sensor.hide_when_ticked = {kGroup};
  // Ticking the sensor overwrites whatever the idle box held with 50. Unticking hides the box but
  // leaves that text in place.
  sensor.set_text_id = kIdle;
  sensor.set_text = "50";
  sensor.hide_when_unticked = {kIdle};
  ClickRule rain;
  rain.check_id = kRain;
  rain.untick = {kSensor};
  // Hides the idle box that the sensor showed. Unticking the sensor through this rule's untick
  // list does not run the sensor's own hide rule, so the box would otherwise stay visible.
  rain.hide_always = {kIdle};
  def.click_rules = {saving, sensor, rain};
  // Comes after the control list is complete, since it works on the finished definition.
  IndexControls(def);
  return def;
}

// A page on a fresh data root, loaded.
struct Fixture {
  // Members are initialised in the order they are declared: the store needs the directory's path,
  // and the page needs both the definition and the store. Keep this order.
  TempDir tmp;
  PageDef def = MiniPage();
  ParamStore store{tmp.path()};
  PageState page{def, store};
  // An EXPECT because gtest's fatal assertions return from the function, which a constructor does
  // not allow.
  Fixture() { EXPECT_TRUE(page.LoadParams().ok); }
  fs::path file() const { return store.DataFile(def.family, def.type_code); }
  // Reads the two bytes at the given offset and the next, low byte first, so the offset has to
  // leave room for both.
  std::uint16_t Le(std::size_t at) const { return Get16(&page.block()[at], ByteOrder::kLittle); }
};

// The baseline for ProblemsAreFound: the unspoiled page has to report nothing, or a problem found
// there would prove little.
TEST(PageStateTest, DefinitionIsConsistent) {
  EXPECT_EQ(DefinitionProblems(MiniPage()), std::vector<std::string>{});
}

// Looks at a page that was constructed but not loaded, so neither the defaults nor a data file
// have been applied.
TEST(PageStateTest, ConstructorGivesTemplateStates) {
  TempDir tmp;
  const PageDef def = MiniPage();
  ParamStore store(tmp.path());
  const PageState page(def, store);
  for (const ControlDef& c : def.controls) {
    const ControlState& s = page.control(c.id);
    EXPECT_EQ(s.visible, !c.initially_hidden) << c.id;
    EXPECT_TRUE(s.enabled) << c.id;
    EXPECT_FALSE(s.checked) << c.id;
    EXPECT_EQ(s.selected, -1) << c.id;
    // A label starts with its template text. Other kinds start empty, including the check boxes,
    // whose template text is box.
    EXPECT_EQ(s.text, c.kind == ControlKind::kLabel ? c.text : "") << c.id;
  }
  EXPECT_FALSE(page.Has(9999));
  EXPECT_THROW(page.control(9999), std::out_of_range);
  EXPECT_FALSE(fs::exists(store.FamilyDir(def.family)));  // nothing loaded yet
}

// Text is read as a number, multiplied by 100, cut off toward zero and reduced to its low 16 bits.
// For 700 that is 70000 - 65536 = 4464, and for -1 it is -100, stored as 65436. Each row is tried
// on the conversion function and then through a page, so that both paths have to agree.
TEST(PageStateTest, VoltageTextToBlock) {
  struct Case {
    const char* text;
    std::uint16_t stored;
  };
  const Case cases[] = {
      {"8.2", 819},  // 8.2 x 100 is just below 820 in double arithmetic
      {"12.6", 1260},
      {"0.29", 28},
      {"5", 500},
      {"5.00", 500},
      {"", 0},
      {"abc", 0},
      {"12abc", 1200},
      {".5", 50},
      {"655.35", 65535},
      {"655.36", 0},           // 65536: low 16 bits
      {"65536", 0},            // 6553600 = 100 x 65536
      {"700", 4464},           // 70000 - 65536
      {"-1", 65436},           // -100 in 16 bits
      {"99999999999", 40860},  // 9999999999900 mod 65536
      {"1e30", 0},             // far beyond 64 bits; its low 16 bits are 0
      {"1e400", 0},            // infinity
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VoltageFromText(c.text), c.stored) << '"' << c.text << '"';
    Fixture f;
    f.page.SetText(kUnder, c.text);
    f.page.SetText(kExit, "99");  // keep the check out of the way
    // The result is not looked at because some rows still fail the exit check: -1 is stored as
    // 65436, far above the 9900 of the exit box. The bytes are collected before the checks run, so
    // they can be compared either way.
    f.page.CollectParams();
    EXPECT_EQ(f.Le(14), c.stored) << '"' << c.text << '"';
  }
}

// Types the same text into a big-endian, a little-endian and a one-byte box. 300 is 0x012C, so it
// becomes 01 2C, 2C 01 and 2C; the single byte keeps just the low eight bits, which is why 256
// ends up as 0 there. Text such as 1e30 is read as an integer and stops at the e, giving 1.
TEST(PageStateTest, WholeTextToBlockInEachWidthAndOrder) {
  struct Case {
    const char* text;
    std::uint8_t be[2];  // bytes 50-51
    std::uint8_t le[2];  // bytes 48-49
    std::uint8_t byte;   // byte 47
  };
  const Case cases[] = {
      {"300", {0x01, 0x2C}, {0x2C, 0x01}, 0x2C},
      {"5000", {0x13, 0x88}, {0x88, 0x13}, 0x88},
      {"0", {0, 0}, {0, 0}, 0},
      {"", {0, 0}, {0, 0}, 0},
      {"abc", {0, 0}, {0, 0}, 0},
      {"12abc", {0, 12}, {12, 0}, 12},
      {"12.9", {0, 12}, {12, 0}, 12},
      {"255", {0, 255}, {255, 0}, 255},
      {"256", {1, 0}, {0, 1}, 0},
      {"65535", {0xFF, 0xFF}, {0xFF, 0xFF}, 0xFF},
      {"65536", {0, 0}, {0, 0}, 0},
      {"65537", {0, 1}, {1, 0}, 1},
      {"99999999999", {0xE7, 0xFF}, {0xFF, 0xE7}, 0xFF},  // 59391 = 0xE7FF
      {"1e30", {0, 1}, {1, 0}, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.page.SetText(kBe, c.text);
    f.page.SetText(kLe, c.text);
    f.page.SetText(kByte, c.text);
    // The voltage boxes keep their defaults, which pass the checks, so a failure here points to
    // the whole-number boxes.
    ASSERT_TRUE(f.page.CollectParams().ok()) << c.text;
    const ParamBlock& b = f.page.block();
    EXPECT_EQ(b[50], c.be[0]) << c.text;
    EXPECT_EQ(b[51], c.be[1]) << c.text;
    EXPECT_EQ(b[48], c.le[0]) << c.text;
    EXPECT_EQ(b[49], c.le[1]) << c.text;
    EXPECT_EQ(b[47], c.byte) << c.text;
    // Joins the big-endian pair into one value again, for example (0x01 << 8) | 0x2C = 300, to
    // compare it with the bare conversion.
    EXPECT_EQ(WholeFromText(c.text), (c.be[0] << 8) | c.be[1]) << c.text;
  }
}

// What a data file's bytes show in the controls after loading.
TEST(PageStateTest, BlockToControls) {
  // Bytes are placed in the file from offset at onward, and text and selected are what the named
  // control should then show.
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
    int control;
    std::string text;
    int selected;  // combos only; -2: not a combo
  };
  const Case cases[] = {
      {"voltage 819", 14, {0x33, 0x03}, kUnder, "8.19", -2},
      {"voltage 1260", 14, {0xEC, 0x04}, kUnder, "12.60", -2},
      {"voltage 0", 14, {0, 0}, kUnder, "0.00", -2},
      {"voltage 5", 14, {5, 0}, kUnder, "0.05", -2},
      {"voltage 65535", 14, {0xFF, 0xFF}, kUnder, "655.35", -2},
      {"big-endian 300", 50, {0x01, 0x2C}, kBe, "300", -2},
      {"little-endian 300", 48, {0x2C, 0x01}, kLe, "300", -2},
      {"little-endian 65535", 48, {0xFF, 0xFF}, kLe, "65535", -2},
      {"one byte", 47, {200}, kByte, "200", -2},
      {"mode 2", 1, {2}, kMode, "调试模式", 2},
      {"mode 4", 1, {4}, kMode, "晨亮模式", 4},
      {"mode 5: outside the list", 1, {5}, kMode, "", -1},
      {"mode 255", 1, {255}, kMode, "", -1},
      {"power 0", 52, {0}, kPower, "关灯", 0},
      {"power 7", 52, {7}, kPower, "", -1},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const PageDef def = MiniPage();
    ParamStore store(tmp.path());
    // The family has to exist in the store before a data file can be put there by hand.
    ASSERT_TRUE(store.EnsureFamily(def.family).ok);
    // Covers the whole block, so that no default byte shows through; the bytes a row does not set
    // are 0.
    std::vector<std::uint8_t> content(kBlockSize, 0);
    content[0] = def.type_code;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) content[c.at + i] = c.bytes[i];
    WriteFile(store.DataFile(def.family, def.type_code), content);
    PageState page(def, store);
    ASSERT_TRUE(page.LoadParams().ok);
    EXPECT_EQ(page.control(c.control).text, c.text) << c.what;
    // Edits are marked -2 because -1 is a real answer for a combo: nothing selected, as with mode
    // 5 in a list that ends at 4.
    if (c.selected != -2) EXPECT_EQ(page.control(c.control).selected, c.selected) << c.what;
  }
}

// Truncation shows: 8.2 is stored as 819 and comes back as 8.19; a saved page
// loads again as it was collected.
TEST(PageStateTest, RoundTripThroughTheDataFile) {
  // The shown text differs from the typed one where storing cuts off a fraction: 0.29 becomes 28
  // and returns as 0.28. Empty text is stored as 0 and returns as 0.00.
  struct Case {
    const char* typed;
    const char* shown;
  };
  const Case cases[] = {
      {"8.2", "8.19"}, {"12.6", "12.60"}, {"0.29", "0.28"}, {"", "0.00"}, {"14.4", "14.40"}};
  for (const Case& c : cases) {
    Fixture f;
    // Keeps the overcharge voltage above the start voltages typed below, the highest of which is
    // 14.4.
    f.page.SetText(kVolt, "99");
    f.page.SetText(kStart, c.typed);
    ASSERT_TRUE(f.page.CollectParams().ok()) << c.typed;
    // A second page on the same store sees just what reached the file, so equal blocks show that
    // each byte was written and read back.
    PageState again(f.def, f.store);
    ASSERT_TRUE(again.LoadParams().ok);
    EXPECT_EQ(again.control(kStart).text, c.shown) << c.typed;
    EXPECT_EQ(again.block(), f.page.block()) << c.typed;
  }
}

// The stored byte follows the selected index and not the text. No selection is -1, which becomes
// 255 in one byte. Typing into the editable combo clears the selection even when the text equals
// an item, so 50%功率开 typed by hand also stores 255, while selecting item 2 stores 2.
TEST(PageStateTest, ComboSelectionToBlock) {
  struct Case {
    const char* what;
    std::function<void(PageState&)> act;
    std::uint8_t power_byte;
    int selected;
    std::string text;
  };
  const Case cases[] = {
      {"default selection", [](PageState&) {}, 4, 4, "完全开灯"},
      {"select 2", [](PageState& p) { p.Select(kPower, 2); }, 2, 2, "50%功率开"},
      {"select none", [](PageState& p) { p.Select(kPower, -1); }, 255, -1, ""},
      {"select beyond the list", [](PageState& p) { p.Select(kPower, 5); }, 255, -1, ""},
      {"typing clears the selection", [](PageState& p) { p.SetText(kPower, "50%功率开"); }, 255, -1,
       "50%功率开"},
      {"select after typing",
       [](PageState& p) {
         p.SetText(kPower, "x");
         p.Select(kPower, 1);
       },
       1, 1, "25%功率开"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.act(f.page);
    EXPECT_EQ(f.page.control(kPower).selected, c.selected) << c.what;
    EXPECT_EQ(f.page.control(kPower).text, c.text) << c.what;
    ASSERT_TRUE(f.page.CollectParams().ok()) << c.what;
    EXPECT_EQ(f.page.block()[52], c.power_byte) << c.what;
  }
}

// The derived value is the source minus 20 in 16 bits. 3.65 gives 365 - 20 = 345; below 20 it
// wraps, so 0.1 gives 10 - 20 = -10, stored as 65526.
TEST(PageStateTest, DerivedValuesFollowTheirSourceInOrder) {
  struct Case {
    const char* volt;
    std::uint16_t source;
    std::uint16_t derived;
  };
  const Case cases[] = {
      {"12.6", 1260, 1240}, {"3.65", 365, 345}, {"0.2", 20, 0}, {"0.1", 10, 65526}, {"", 0, 65516},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.page.SetText(kVolt, c.volt);
    f.page.SetText(kStart, "0");
    ASSERT_TRUE(f.page.CollectParams().ok()) << c.volt;
    EXPECT_EQ(f.Le(4), c.source) << c.volt;
    EXPECT_EQ(f.Le(8), c.derived) << c.volt;
    EXPECT_EQ(f.Le(12), c.derived) << c.volt;  // copied after it was derived
  }
}

// Clicks toggle a box and apply its rule, then collecting turns the remaining ticks into one byte.
// With saving and rain both ticked the value is 1 whichever was clicked first, because the order
// of the cases decides and not that of the clicks. Clicking saving twice leaves nothing ticked and
// gives 10.
TEST(PageStateTest, OptionByteTakesTheFirstTickedCase) {
  struct Case {
    std::vector<int> clicks;
    std::uint8_t value;
  };
  const Case cases[] = {
      {{}, 10},
      {{kSaving}, 1},
      {{kSensor}, 2},
      {{kRain}, 3},
      {{kSaving, kRain}, 1},  // both ticked: the first case wins
      {{kRain, kSaving}, 1},
      {{kRain, kSensor}, 2},    // the sensor unticks rain control
      {{kSensor, kSaving}, 1},  // energy saving unticks the sensor
      {{kSaving, kSaving}, 10},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (int id : c.clicks) f.page.Click(id);
    // With saving ticked the start check applies, and a start voltage of 0 cannot exceed the
    // stored overcharge voltage.
    f.page.SetText(kStart, "0");
    ASSERT_TRUE(f.page.CollectParams().ok());
    EXPECT_EQ(f.page.block()[21], c.value) << testing::PrintToString(c.clicks);
  }
}

// Visible and ticked states after a sequence of clicks.
TEST(PageStateTest, ClickRules) {
  // Empty idle_text stands for an untouched box, which still shows the default 772. Once the
  // sensor has been ticked the text is 50, and later clicks do not bring the default back.
  struct Case {
    std::vector<int> clicks;
    bool saving, sensor, rain;
    bool group_visible, idle_visible;
    std::string idle_text;
  };
  const Case cases[] = {
      {{}, false, false, false, false, false, ""},
      {{kSaving}, true, false, false, true, false, ""},
      {{kSaving, kSaving}, false, false, false, false, false, ""},
      {{kSensor}, false, true, false, false, true, "50"},
      {{kSensor, kSensor}, false, false, false, false, false, "50"},
      {{kSaving, kSensor}, false, true, false, false, true, "50"},
      // Unticking the sensor from another box's rule runs none of the
      // sensor's own rules: its idle box stays shown.
      {{kSensor, kSaving}, true, false, false, true, true, "50"},
      {{kSensor, kRain}, false, false, true, false, false, "50"},
      {{kRain, kSensor}, false, true, false, false, true, "50"},
      {{kSaving, kRain}, true, false, true, true, false, ""},
      {{kRain, kRain}, false, false, false, false, false, ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    for (int id : c.clicks) f.page.Click(id);
    const std::string what = testing::PrintToString(c.clicks);
    EXPECT_EQ(f.page.control(kSaving).checked, c.saving) << what;
    EXPECT_EQ(f.page.control(kSensor).checked, c.sensor) << what;
    EXPECT_EQ(f.page.control(kRain).checked, c.rain) << what;
    EXPECT_EQ(f.page.control(kGroup).visible, c.group_visible) << what;
    EXPECT_EQ(f.page.control(kIdle).visible, c.idle_visible) << what;
    EXPECT_EQ(f.page.control(kIdle).text, c.idle_text.empty() ? "772" : c.idle_text) << what;
  }
}

// Loading sets ticks and visibility from byte 21 through the tick rules, without any click. Values
// with no rule, such as 0, 3 and 10, leave both boxes unticked and their controls hidden.
TEST(PageStateTest, TickRulesFromTheDataFile) {
  struct Case {
    std::uint8_t option;
    bool saving, sensor;
    bool group_visible, idle_visible;
  };
  const Case cases[] = {{0, false, false, false, false},
                        {1, true, false, true, false},
                        {2, false, true, false, true},
                        {3, false, false, false, false},
                        {10, false, false, false, false}};
  for (const Case& c : cases) {
    TempDir tmp;
    const PageDef def = MiniPage();
    ParamStore store(tmp.path());
    ASSERT_TRUE(store.EnsureFamily(def.family).ok);
    // 22 bytes are the shortest file that still contains byte 21; the bytes after it come from the
    // defaults.
    std::vector<std::uint8_t> content(22, 0);
    content[0] = def.type_code;
    content[21] = c.option;
    WriteFile(store.DataFile(def.family, def.type_code), content);
    PageState page(def, store);
    ASSERT_TRUE(page.LoadParams().ok);
    EXPECT_EQ(page.control(kSaving).checked, c.saving) << int(c.option);
    EXPECT_EQ(page.control(kSensor).checked, c.sensor) << int(c.option);
    EXPECT_EQ(page.control(kGroup).visible, c.group_visible) << int(c.option);
    EXPECT_EQ(page.control(kIdle).visible, c.idle_visible) << int(c.option);
    // Loading again shows the same; nothing of the first load lingers.
    page.Click(kRain);
    // Moves the page away from the file's state in both directions: saving gets unticked for
    // option 1 and ticked for the others. The second load has to undo that, and also the tick on
    // rain, although no tick rule mentions rain.
    page.Click(kSaving);
    ASSERT_TRUE(page.LoadParams().ok);
    EXPECT_EQ(page.control(kSaving).checked, c.saving) << int(c.option);
    EXPECT_FALSE(page.control(kRain).checked) << int(c.option);
    EXPECT_EQ(page.control(kGroup).visible, c.group_visible) << int(c.option);
  }
}

// Selects a mode and looks at the switched controls, the row label and the stored index. An index
// outside the list, -1 or 9, counts as no selection: the timed controls are disabled, the label
// keeps its ordinary text and byte 1 becomes 255.
TEST(PageStateTest, ModeSwitchingEnablesTimedControlsAndRenamesTheRow) {
  struct Case {
    int index;
    bool enabled;
    const char* row;
    std::uint8_t stored;
  };
  const Case cases[] = {
      {0, false, "三时段：", 0},   {1, true, "三时段：", 1}, {2, false, "三时段：", 2},
      {3, false, "三时段：", 3},   {4, true, "晨亮段：", 4}, {-1, false, "三时段：", 255},
      {9, false, "三时段：", 255},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.page.Select(kMode, 4);  // start from the other state of each control
    f.page.Select(kMode, 0);
    // Index 4 enables the timed controls and changes the label, so the final selection has to
    // actively undo both wherever it expects the ordinary state.
    f.page.Select(kMode, 4);
    f.page.Select(kMode, c.index);
    EXPECT_EQ(f.page.control(kBe).enabled, c.enabled) << c.index;
    EXPECT_EQ(f.page.control(kSeg2).enabled, c.enabled) << c.index;
    EXPECT_TRUE(f.page.control(kPower).enabled) << c.index;  // not switched
    EXPECT_EQ(f.page.control(kRow).text, c.row) << c.index;
    f.page.SetText(kStart, "0");
    ASSERT_TRUE(f.page.CollectParams().ok());
    EXPECT_EQ(f.page.block()[1], c.stored) << c.index;
  }
}

// Setting text on this combo selects the item with exactly that text, and the mode rule follows as
// it does for Select. Anything else, even the beginning of an item such as 晨亮, leaves no selection
// and no text. The editable power combo differs: it keeps typed text and clears its selection.
TEST(PageStateTest, ModeComboTakesTextOnlyAsAnItem) {
  struct Case {
    const char* text;
    int selected;
  };
  const Case cases[] = {{"晨亮模式", 4}, {"纯光控", 0}, {"晨亮", -1}, {"", -1}};
  for (const Case& c : cases) {
    Fixture f;
    f.page.SetText(kMode, c.text);
    EXPECT_EQ(f.page.control(kMode).selected, c.selected) << c.text;
    EXPECT_EQ(f.page.control(kMode).text, c.selected < 0 ? "" : c.text) << c.text;
    // Comparing with 4 is enough because no row selects mode 1, the other mode that enables the
    // timed controls.
    EXPECT_EQ(f.page.control(kBe).enabled, c.selected == 4) << c.text;
  }
}

// The two kinds of refusal differ: an action that does not suit the control throws
// invalid_argument, an id the page lacks throws out_of_range.
TEST(PageStateTest, ActionsOnTheWrongKindOfControlAreRefused) {
  Fixture f;
  EXPECT_THROW(f.page.Select(kVolt, 1), std::invalid_argument);
  EXPECT_THROW(f.page.Click(kVolt), std::invalid_argument);
  EXPECT_THROW(f.page.Click(kMode), std::invalid_argument);
  EXPECT_THROW(f.page.SetText(4242, "1"), std::out_of_range);
  EXPECT_THROW(f.page.Click(4242), std::out_of_range);
}

// The checks run in order on the stored values; the first failure ends the
// collect without saving, and the block keeps what was collected.
TEST(PageStateTest, ChecksAtTheirBoundariesAndInOrder) {
  struct Case {
    const char* under;
    const char* exit;
    const char* volt;
    const char* start;
    bool saving;  // the start check applies only with energy saving ticked
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"11.00", "11.10", "12.6", "12.6", true, std::nullopt},  // exactly 0.10 V: passes
      {"11.00", "11.09", "12.6", "12.6", true, kMsgExit},
      {"11.00", "11.11", "12.6", "12.6", true, std::nullopt},
      {"11", "10", "12.6", "12.6", true, kMsgExit},
      {"9", "10", "12.6", "12.61", true, kMsgStart},      // greater than: fails
      {"9", "10", "12.6", "12.61", false, std::nullopt},  // not applied
      {"9", "10", "12.6", "12.59", true, std::nullopt},
      {"11.00", "11.09", "12.6", "13", true, kMsgExit},  // both fail: the first only
      {"", "0.1", "", "", true, std::nullopt},           // 0 + 10 <= 10
      {"", "", "", "", true, kMsgExit},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Longer than a block on purpose: the bytes past kBlockSize show whether a save keeps the rest
    // of the file. The file is written after the fixture has loaded, so the page itself still
    // starts from the defaults.
    const std::vector<std::uint8_t> earlier(80, 0x5A);
    WriteFile(f.file(), earlier);
    // Ticking saving makes byte 21 equal to 1, which is what switches the start check on.
    if (c.saving) f.page.Click(kSaving);
    f.page.SetText(kUnder, c.under);
    f.page.SetText(kExit, c.exit);
    f.page.SetText(kVolt, c.volt);
    f.page.SetText(kStart, c.start);
    const CollectResult result = f.page.CollectParams();
    const std::string what = std::string(c.under) + "/" + c.exit + "/" + c.volt + "/" + c.start;
    EXPECT_EQ(f.Le(14), VoltageFromText(c.under)) << what;  // collected either way
    EXPECT_EQ(f.Le(30), VoltageFromText(c.start)) << what;
    if (c.message) {
      EXPECT_EQ(result.outcome, CollectResult::Outcome::kCheckFailed) << what;
      EXPECT_EQ(result.message, *c.message) << what;
      // A failed check has to leave the file as it was, byte for byte.
      EXPECT_EQ(ReadFile(f.file()), earlier) << what;
    } else {
      EXPECT_EQ(result.outcome, CollectResult::Outcome::kSaved) << what << result.message;
      std::vector<std::uint8_t> saved(f.page.block().begin(), f.page.block().end());
      // A save replaces the first kBlockSize bytes and leaves the tail alone, so the expected file
      // is the new block followed by the old remainder.
      saved.insert(saved.end(), earlier.begin() + kBlockSize, earlier.end());
      EXPECT_EQ(ReadFile(f.file()), saved) << what;
    }
  }
}

// Crosses saving or not with a usable or unusable root and a passing or failing exit voltage. An
// exit of 12 is stored as 1200 and passes against 900 + 10, while 1 is stored as 100 and fails. A
// dry run that passes still reports kSaved, so the outcome alone does not tell whether a file was
// written. A failed check is reported ahead of a save that could not work either.
TEST(PageStateTest, SavingCanBeLeftOutOrFail) {
  struct Case {
    const char* what;
    bool save;
    bool unusable_root;
    const char* exit;
    CollectResult::Outcome outcome;
    bool file_written;
  };
  const Case cases[] = {
      {"save", true, false, "12", CollectResult::Outcome::kSaved, true},
      {"dry run", false, false, "12", CollectResult::Outcome::kSaved, false},
      {"dry run, failed check", false, false, "1", CollectResult::Outcome::kCheckFailed, false},
      {"unwritable", true, true, "12", CollectResult::Outcome::kSaveFailed, false},
      {"unwritable, failed check", true, true, "1", CollectResult::Outcome::kCheckFailed, false},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    const PageDef def = MiniPage();
    // A regular file used as a parent directory makes each path below it fail with ENOTDIR, even
    // for a user whom permission bits would not stop.
    const fs::path blocker = tmp.path() / "file.txt";
    WriteFile(blocker, {'x'});
    ParamStore store(c.unusable_root ? blocker / "root" : tmp.path());
    PageState page(def, store);
    const Status loaded = page.LoadParams();
    EXPECT_EQ(loaded.ok, !c.unusable_root) << c.what;
    // The defaults show even when the store fails.
    EXPECT_EQ(page.control(kUnder).text, "9.00") << c.what;
    page.SetText(kExit, c.exit);
    const CollectResult result = page.CollectParams(c.save);
    EXPECT_EQ(result.outcome, c.outcome) << c.what << ": " << result.message;
    if (result.outcome == CollectResult::Outcome::kSaveFailed) {
      const fs::path file = store.DataFile(def.family, def.type_code);
      // The message has to name the file and the system's reason, so that the user can tell which
      // path failed and why.
      EXPECT_NE(result.message.find(file.string()), std::string::npos) << result.message;
      EXPECT_NE(result.message.find(std::strerror(ENOTDIR)), std::string::npos) << result.message;
    }
    const fs::path file = store.DataFile(def.family, def.type_code);
    if (!c.unusable_root) {
      // Loading creates the data file empty, so a run that did not save leaves a file of size 0
      // and not a missing one.
      EXPECT_EQ(fs::file_size(file), c.file_written ? kBlockSize : 0u) << c.what;
    }
    // The typed value is in the block whatever the outcome, whether the save was left out, failed
    // or was not reached.
    EXPECT_EQ(Get16(&page.block()[16], ByteOrder::kLittle), VoltageFromText(c.exit)) << c.what;
  }
}

// The lead-acid single-channel page through the engine.
class QsDanLuTest : public testing::Test {
 protected:
  void SetUp() override {
    def_ = FindPageDef("UserDlg_QS_DanLu");
    // A fatal failure in SetUp keeps the test body from running, so the tests may dereference def_
    // without checking it.
    ASSERT_NE(def_, nullptr);
  }
  fs::path File() const { return store_.DataFile(Family::kLeadAcid, 1); }
  // Puts a data file in place before a page loads it. The function returns void because gtest's
  // fatal assertions need that.
  void Prepare(const std::vector<std::uint8_t>& content) {
    ASSERT_TRUE(store_.EnsureFamily(Family::kLeadAcid).ok);
    WriteFile(File(), content);
  }

  TempDir tmp_;
  // Built from the path of tmp_, so it has to stay declared after it.
  ParamStore store_{tmp_.path()};
  const PageDef* def_ = nullptr;
};

// Loads with no data file present. Mode 0 is selected by default, which leaves the timed controls
// such as 1020 and 1019 disabled while 1017 stays usable.
TEST_F(QsDanLuTest, FreshFamilyShowsTheDefaults) {
  PageState page(*def_, store_);
  ASSERT_TRUE(page.LoadParams().ok);
  struct Expect {
    int id;
    std::string text;
    int selected;  // -2: no combo
    bool enabled;
  };
  const Expect expected[] = {
      {1013, "纯光控", 0, true}, {1011, "5.00", -2, true},     {1014, "11.00", -2, true},
      {1015, "12.00", -2, true}, {1020, "0", -2, false},       {1024, "0", -2, false},
      {1025, "0", -2, false},    {1017, "完全开灯", 4, true},  {1019, "关灯", 0, false},
      {1021, "关灯", 0, false},  {1026, "三时段：", -2, true},
  };
  for (const Expect& e : expected) {
    EXPECT_EQ(page.control(e.id).text, e.text) << e.id;
    if (e.selected != -2) EXPECT_EQ(page.control(e.id).selected, e.selected) << e.id;
    EXPECT_EQ(page.control(e.id).enabled, e.enabled) << e.id;
  }
  EXPECT_FALSE(page.control(1012).checked);
  ASSERT_TRUE(fs::exists(File()));
  // The load created the file but wrote nothing into it: the values shown come from the
  // definition, and stay that way until a save.
  EXPECT_EQ(fs::file_size(File()), 0u);
}

// A file shorter than a block is laid over the defaults. Its ten bytes set offsets 0 to 9, and
// offset 10 onward keeps the default values.
TEST_F(QsDanLuTest, ShortFileReplacesOnlyItsBytes) {
  PageState fresh(*def_, store_);
  ASSERT_TRUE(fresh.LoadParams().ok);
  // Taken before the short file is written, so it holds the pure defaults to compare with.
  const ParamBlock defaults = fresh.block();

  std::vector<std::uint8_t> content = {1, 3, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
  Prepare(content);
  PageState page(*def_, store_);
  ASSERT_TRUE(page.LoadParams().ok);
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    EXPECT_EQ(page.block()[i], i < content.size() ? content[i] : defaults[i]) << i;
  }
  // Byte 1 holds 3, which selects the fourth work mode, counting from 0.
  EXPECT_EQ(page.control(1013).text, "常开模式");
}

// Starts from a full file with an unknown mode, then edits and saves. 5.00 is stored as 500 =
// 0x01F4 with the low byte first, so byte 18 is F4 and byte 19 is 01. 300 is 0x012C with the high
// byte first, so byte 50 is 01 and byte 51 is 2C.
TEST_F(QsDanLuTest, EncodingsTicksAndUnknownMode) {
  std::vector<std::uint8_t> content(kBlockSize, 0);
  content[0] = 1;
  content[1] = 7;   // no such work mode
  content[20] = 2;  // ticks 1012 although byte 21 says off
  content[21] = 2;
  Prepare(content);
  PageState page(*def_, store_);
  ASSERT_TRUE(page.LoadParams().ok);
  // Mode 7 selects nothing, so the timed box is disabled. Its text can still be set below and is
  // collected all the same.
  EXPECT_EQ(page.control(1013).selected, -1);
  EXPECT_FALSE(page.control(1020).enabled);
  EXPECT_TRUE(page.control(1017).enabled);
  EXPECT_TRUE(page.control(1012).checked);

  page.SetText(1014, "11.00");
  page.SetText(1015, "11.10");
  page.SetText(1011, "5.00");
  page.SetText(1020, "300");
  ASSERT_TRUE(page.CollectParams().ok());
  const ParamBlock& b = page.block();
  // The unknown 7 is not kept: with nothing selected, the mode byte is saved as 255.
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(b[18], 0xF4);
  EXPECT_EQ(b[19], 0x01);
  EXPECT_EQ(b[50], 0x01);
  EXPECT_EQ(b[51], 0x2C);
  EXPECT_EQ(b[20], 2);
  // The tick now decides both bytes: byte 20 stays 2, while byte 21 changes from the 2 in the file
  // to 1.
  EXPECT_EQ(b[21], 1);
  EXPECT_EQ(ReadFile(File()), std::vector<std::uint8_t>(b.begin(), b.end()));
}

TEST(PageDefinitionsTest, EveryPageIsConsistent) {
  // Guards the loop below, which would pass without testing anything on an empty list. Adding or
  // removing a page means changing this count.
  ASSERT_EQ(AllPageDefs().size(), 13u);
  for (const PageDef& def : AllPageDefs()) {
    EXPECT_EQ(DefinitionProblems(def), std::vector<std::string>{}) << def.class_name;
  }
}

// Spoils one thing at a time in a good definition and looks for a matching complaint. The fields
// touched are two bytes wide, which is what the offsets build on: a start at 73 also needs byte
// 74, past the end of the block, and a start at 22 also covers byte 23.
TEST(PageDefinitionsTest, ProblemsAreFound) {
  struct Case {
    const char* what;
    std::function<void(PageDef&)> spoil;
    // A fragment of the expected message, so its wording may change as long as this part remains.
    const char* found;
  };
  const Case cases[] = {
      {"field beyond the block", [](PageDef& d) { d.collect[2].field.offset = 73; },
       "beyond the block"},
      {"default beyond the block",
       [](PageDef& d) {
         d.defaults.push_back({200, 1, 0});
       },
       "beyond the block"},
      {"field on the type code", [](PageDef& d) { d.collect[2].field.offset = 0; }, "byte 0"},
      {"field on a factory code byte", [](PageDef& d) { d.collect[2].field.offset = 22; },
       "byte 23"},
      {"unknown control in a rule", [](PageDef& d) { d.click_rules[0].untick.push_back(7777); },
       "7777"},
      {"voltage codec on a combo", [](PageDef& d) { d.collect[1].field.codec = Codec::kVoltage; },
       "codec"},
      {"index codec on an edit", [](PageDef& d) { d.collect[2].field.codec = Codec::kIndex; },
       "codec"},
      {"tick rule on an edit", [](PageDef& d) { d.tick_rules[0].check_id = kVolt; }, "wrong kind"},
      {"control twice", [](PageDef& d) { d.controls.push_back(d.controls[1]); }, "twice"},
      {"check without message", [](PageDef& d) { d.checks[0].message.clear(); }, "message"},
  };
  for (const Case& c : cases) {
    // A new definition for each row, so that one row's damage does not carry over to the next.
    PageDef def = MiniPage();
    c.spoil(def);
    const auto problems = DefinitionProblems(def);
    bool found = false;
    // One change can lead to several complaints, so it is enough that one of them contains the
    // fragment.
    for (const std::string& p : problems) found = found || p.find(c.found) != std::string::npos;
    EXPECT_TRUE(found) << c.what << ": " << testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace brantel
