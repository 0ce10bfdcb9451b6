// Setting page controls by key and value as typing would: refusals with
// their kind and the page's range message, and the order in which check
// boxes and values are applied.
#include "pages/assignments.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "test_support.h"

namespace brantel {
namespace {

class AssignmentsTest : public ::testing::Test {
 protected:
  PageState& Page(const char* class_name) {
    AppOptions options;
    options.data_root = root_.path();
    options.ports = {"/nonexistent"};
    app_ = std::make_unique<AppState>(options);
    return *app_->PageByClass(class_name);
  }

  test::TempDir root_{"brantel-assign"};
  std::unique_ptr<AppState> app_;
};

TEST_F(AssignmentsTest, RefusalsSayWhichKeyAndWhy) {
  const PageDef& def = *FindPageDef("UserDlg_LD_DanLu");
  using Kind = AssignmentError::Kind;
  const struct {
    const char* key;
    const char* value;
    Kind kind;
    const char* range;  // expected range text ("" for none)
  } cases[] = {
      {"no_such_key", "1", Kind::kUnknownKey, ""},
      {"9999", "1", Kind::kUnknownKey, ""},
      {"lamp_on_voltage", "5a", Kind::kRefused, "值范围必须在0.00-20.00之间"},
      {"lamp_on_voltage", "99", Kind::kRefused, "值范围必须在0.00-20.00之间"},
      {"1011", "５", Kind::kRefused, "值范围必须在0.00-20.00之间"},  // full-width digit
      {"seg1_minutes", "1.5", Kind::kRefused, "值范围必须在0-65535之间"},
      {"energy_saving", "yes", Kind::kBadCheck, ""},
      {"work_mode", "7", Kind::kNoItem, "0=纯光控 1=光控+时控 2=调试模式 3=常开模式 4=晨亮模式"},
      {"work_mode", "", Kind::kNoItem, "0=纯光控 1=光控+时控 2=调试模式 3=常开模式 4=晨亮模式"},
      {"row3_label", "x", Kind::kLabel, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    AssignmentError error;
    EXPECT_FALSE(ParseAssignment(def, c.key, c.value, &error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.key, c.key);
    EXPECT_EQ(error.value, c.value);
    EXPECT_EQ(error.range, c.range);
    EXPECT_FALSE(error.message.empty());
    if (*c.range != '\0') EXPECT_NE(error.message.find(c.range), std::string::npos);
  }
}

TEST_F(AssignmentsTest, AcceptedValuesByIdNameIndexOrText) {
  const PageDef& def = *FindPageDef("UserDlg_LD_DanLu");
  const struct {
    const char* key;
    const char* value;
    int index;
    bool ticked;
  } cases[] = {
      {"1011", "6.5", -1, false},           {"lamp_on_voltage", "20.00", -1, false},
      {"work_mode", "4", 4, false},         {"work_mode", "光控+时控", 1, false},
      {"seg1_power", "完全开灯", 4, false}, {"seg1_power", "", -1, false},  // cleared field
      {"energy_saving", "1", -1, true},     {"rain_control", "0", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    AssignmentError error;
    const std::optional<Assignment> a = ParseAssignment(def, c.key, c.value, &error);
    ASSERT_TRUE(a) << error.message;
    EXPECT_EQ(a->index, c.index);
    EXPECT_EQ(a->ticked, c.ticked);
  }
}

TEST_F(AssignmentsTest, OneRefusalAppliesNothing) {
  PageState& page = Page("UserDlg_LD_DanLu");
  const ParamBlock before = page.block();
  const std::string lamp = page.control(1011).text;
  const std::optional<AssignmentError> error =
      ApplyKeyValues(page, {{"lamp_on_voltage", "7.00"}, {"energy_saving", "1"}, {"1011", "x"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->key, "1011");
  EXPECT_EQ(page.control(1011).text, lamp);
  EXPECT_FALSE(page.control(1012).checked);
  EXPECT_EQ(page.block(), before);
}

TEST_F(AssignmentsTest, ChecksAreClickedFirstThenValuesOverrideTheirEffects) {
  PageState& page = Page("UserDlg_LD_DanLu");
  // Ticking the motion sensor fills the idle box; the value given later wins
  // even though it stands before the click in the list.
  ASSERT_FALSE(ApplyKeyValues(page, {{"idle_power", "30"}, {"motion_sensor", "1"}}));
  EXPECT_TRUE(page.control(1022).checked);
  EXPECT_EQ(page.control(1047).text, "30");
  // Clicks follow the order given: energy saving unticks the motion sensor.
  ASSERT_FALSE(ApplyKeyValues(page, {{"motion_sensor", "1"}, {"energy_saving", "1"}}));
  EXPECT_TRUE(page.control(1012).checked);
  EXPECT_FALSE(page.control(1022).checked);
  // A later value for the same control overrides an earlier one.
  ASSERT_FALSE(ApplyKeyValues(page, {{"1011", "6.00"}, {"lamp_on_voltage", "6.25"}}));
  EXPECT_EQ(page.control(1011).text, "6.25");
}

TEST_F(AssignmentsTest, SplitsKeyValueAtTheFirstEquals) {
  EXPECT_EQ(SplitKeyValue("a=b=c"), std::make_pair(std::string("a"), std::string("b=c")));
  EXPECT_EQ(SplitKeyValue("a="), std::make_pair(std::string("a"), std::string()));
  EXPECT_FALSE(SplitKeyValue("=b"));
  EXPECT_FALSE(SplitKeyValue("ab"));
}

}  // namespace
}  // namespace brantel
