// Planning the page as it stands, through the write's own first phase: what
// is typed is planned without a write, a page the write refuses is refused
// with the same message, and nothing is saved.
#include "app/plan_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/write_flow.h"
#include "pages/page_state.h"
#include "test_support.h"

namespace brantel {
namespace {

class PlanPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppOptions options;
    options.data_root = root_.path();
    options.ports = {"/nonexistent/brantel-plan"};
    options.factory_code = kDefaultStartCode;
    options.settings = Settings{};
    app_ = std::make_unique<AppState>(options);
    app_->current_model = "通用防水型单路";
    page_ = app_->CurrentPage();
    ASSERT_NE(page_, nullptr);
    inputs_.lat = 40;
    inputs_.lamp_watts = {50};
  }

  test::TempDir root_{"brantel-plan-page"};
  std::unique_ptr<AppState> app_;
  PageState* page_ = nullptr;
  PlanInputs inputs_;
};

TEST_F(PlanPageTest, PlansWhatIsTypedWithoutSaving) {
  const auto data_file = app_->store().DataFile(page_->def().family, page_->def().type_code);
  const auto size_before = std::filesystem::file_size(data_file);
  page_->Select(1013, 1);  // 光控+时控
  page_->SetText(1020, "90");  // segment 1's minutes
  PagePlan planned = PlanPage(*app_, *page_, inputs_);
  ASSERT_TRUE(planned.plan.ok()) << planned.plan.message();
  EXPECT_EQ(planned.check, CommandResult::kSuccess);
  EXPECT_EQ(planned.plan->longest.channels[0].runs[0].minutes, 90);
  page_->SetText(1020, "150");
  planned = PlanPage(*app_, *page_, inputs_);
  ASSERT_TRUE(planned.plan.ok());
  EXPECT_EQ(planned.plan->longest.channels[0].runs[0].minutes, 150);
  EXPECT_EQ(std::filesystem::file_size(data_file), size_before);
}

TEST_F(PlanPageTest, APageTheWriteRefusesIsRefusedWithItsMessage) {
  // A box out of its range, then a failed cross-field check.
  const struct {
    int id;
    const char* text;
  } kCases[] = {{1011, "25"}, {1015, "10.5"}};
  for (const auto& c : kCases) {
    page_->SetText(c.id, c.text);
    const PreparedWrite write = PrepareWrite(*app_, page_, nullptr);
    ASSERT_FALSE(write.request);
    const PagePlan planned = PlanPage(*app_, *page_, inputs_);
    EXPECT_FALSE(planned.plan.ok());
    EXPECT_EQ(planned.check, write.refusal.result);
    EXPECT_EQ(planned.check, CommandResult::kPageRefused);
    EXPECT_FALSE(write.refusal.message.empty());
    EXPECT_EQ(planned.plan.message(), write.refusal.message);
    page_->LoadParams();
  }
}

}  // namespace
}  // namespace brantel
