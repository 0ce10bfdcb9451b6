// Copying a working pole: a controller's read reply shown in the page of its
// type (every type, against the report), the read that never hands the
// controller a new factory code, which controller was last read on a port,
// and the "about" text.
#include "app/copy_read.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/controller_sightings.h"
#include "app/version.h"
#include "commissioning/about.h"
#include "controller/page_from_reply.h"
#include "controller/readback.h"
#include "pages/assignments.h"
#include "pages/param_store.h"
#include "core/recording_ui.h"
#include "report/param_report.h"
#include "report/reply_layout.h"
#include "sim/controller_sim.h"
#include "test_support.h"

namespace brantel {
namespace {

const struct TypeCase {
  int type;
  bool lithium;
  const char* page;
  const char* label;
} kTypes[] = {
    {1, false, "UserDlg_QS_DanLu", "通用防水型单路"},
    {1, true, "UserDlg_LD_DanLu", "锂电通用防水型单路"},
    {2, false, "UserDlg_QS_ShuangLu", "通用防水型双路"},
    {3, false, "UserDlg_LD_ShengYaShiDianHuBu", "市电互补恒流一体机"},
    {4, false, "UserDlg_QS_ShiDianHuBu", "市电互补通用型"},
    {5, false, "UserDlg_QS_JiangYa", "控制恒流一体机(降压型)"},
    {5, true, "UserDlg_LD_JiangYa", "锂电恒流一体机(降压型)"},
    {6, false, "UserDlg_QS_ShengYa", "控制恒流一体机(升压型)"},
    {6, true, "UserDlg_LD_ShengYa", "KT-4810"},
    {7, false, "UserDlg_MPPT_ShengYa", "MPPT恒流一体机(升压型)"},
    {8, false, "UserDlg_MPPT_ShengYaDiWen", "低温锂电恒流一体(升压型)"},
    {9, false, "UserDlg_LD_ShengYaDiYa", "R M-7741"},
    {10, false, "UserDlg_LD_ShengYaRM", "R M-7748"},
};

std::unique_ptr<AppState> MakeApp(const std::filesystem::path& root,
                                  std::vector<std::string> ports = {"/nonexistent/brantel-port"}) {
  AppOptions options;
  options.data_root = root;
  options.ports = std::move(ports);
  options.factory_code = kDefaultStartCode;
  auto app = std::make_unique<AppState>(options);
  app->link.reply_timeout_ms = 300;
  return app;
}

std::string Shown(const PageState& page, const char* name) {
  const ControlDef* c = FindControl(page.def(), name);
  return c == nullptr ? std::string("<none>") : DisplayedValue(*c, page.control(c->id));
}

// Puts the first setting the record does not carry at a value other than the
// block's, in the block itself (as a data file would hold it), and shows it.
// Returns that control, or nullptr when the record carries every setting.
const ControlDef* ChangeFirstKept(PageState& page) {
  const std::vector<const ControlDef*> kept = SettingsNotCarried(page.def());
  if (kept.empty()) return nullptr;
  const ControlDef* c = kept.front();
  ParamBlock block = page.block();
  for (const CollectStep& step : page.def().collect) {
    if (step.kind == CollectStep::Kind::kField && step.field.control_id == c->id) {
      block[step.field.offset] = static_cast<std::uint8_t>(block[step.field.offset] + 1);
    }
  }
  for (const TickRule& rule : page.def().tick_rules) {
    if (rule.check_id == c->id) {
      block[rule.offset] = block[rule.offset] == rule.value ? 0 : rule.value;
    }
  }
  page.ShowBlock(block);
  return c;
}

}  // namespace

// Every type: the page shows what the controller holds, as the report shows
// it; the settings its record does not carry keep the page's values; the
// data file is not touched.
TEST(PageFromReplyTest, EveryTypeShowsWhatTheControllerHolds) {
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.page);
    test::TempDir root("brantel-copy");
    std::unique_ptr<AppState> app = MakeApp(root.path());
    PageState* page = app->PageByClass(c.page);
    ASSERT_NE(page, nullptr);

    // The controller holds 4.37 V as its lamp-on voltage (set up from
    // another machine); the page here shows its own default.
    test::TempDir other_root("brantel-copy-other");
    std::unique_ptr<AppState> other = MakeApp(other_root.path());
    PageState* setup = other->PageByClass(c.page);
    ASSERT_NE(setup, nullptr);
    ASSERT_FALSE(ApplyKeyValues(*setup, {{"lamp_on_voltage", "4.37"}}));
    ASSERT_TRUE(setup->CollectParams(/*save=*/false).ok());
    const ParamBlock held = setup->block();
    FrameBuffer reply{};
    BuildSimReadReply(held, 5, reply);
    const std::string report = BuildParamReport(reply);
    ASSERT_FALSE(report.empty());
    ASSERT_NE(Shown(*page, "lamp_on_voltage"), "4.37");

    const ControlDef* kept_control = ChangeFirstKept(*page);
    const std::string kept_value =
        kept_control != nullptr ? DisplayedValue(*kept_control, page->control(kept_control->id))
                                : std::string();
    const std::vector<std::uint8_t> file_before =
        test::ReadFile(app->store().DataFile(page->def().family, page->def().type_code));

    const std::vector<const ControlDef*> kept = ShowReplyInPage(*page, reply);

    // What the report says the controller holds, the page now shows.
    EXPECT_EQ(Shown(*page, "lamp_on_voltage"), "4.37");
    EXPECT_NE(report.find("开灯电压：" + Shown(*page, "lamp_on_voltage") + "V"), std::string::npos);
    EXPECT_NE(report.find("当前控制器工作模式为：" + Shown(*page, "work_mode")), std::string::npos);
    if (c.lithium || c.type == 3 || c.type >= 8) {
      EXPECT_NE(report.find("过放保护电压为：" + Shown(*page, "over_discharge_voltage") + "V"),
                std::string::npos);
    }
    // Every setting the reply carries, as the structured read-back has it.
    const std::optional<ReadBack> read_back = BuildReadBack(reply);
    ASSERT_TRUE(read_back);
    ASSERT_FALSE(read_back->settings.empty());
    const std::vector<ShownSetting> shown = ShownSettings(page->def(), page->block(), true);
    ASSERT_EQ(shown.size(), read_back->settings.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_EQ(shown[i].name, read_back->settings[i].name);
      EXPECT_EQ(shown[i].value, read_back->settings[i].value) << shown[i].name;
    }
    // The rest kept the page's values, and are the ones named; none of them
    // is a setting the reply carries.
    EXPECT_EQ(kept, SettingsNotCarried(page->def()));
    for (const ControlDef* k : kept) {
      for (const ShownSetting& s : read_back->settings) EXPECT_NE(k->name, s.name);
    }
    if (kept_control != nullptr) {
      EXPECT_EQ(DisplayedValue(*kept_control, page->control(kept_control->id)), kept_value)
          << kept_control->name;
    }
    // Nothing saved.
    EXPECT_EQ(test::ReadFile(app->store().DataFile(page->def().family, page->def().type_code)), file_before);
  }
}

// Today's pages only hold settings their records carry; a page with one
// more (at a block byte the record leaves out) keeps what it shows there,
// typed edits included, and names it.
TEST(PageFromReplyTest, SettingTheRecordDoesNotCarryKeepsThePagesValue) {
  PageDef def = *FindPageDef("UserDlg_LD_ShengYa");
  std::uint8_t spare = 0;
  for (std::uint8_t offset = 1; offset < kBlockSize && spare == 0; ++offset) {
    bool used = false;
    for (const CollectStep& step : def.collect) {
      used = used || (step.kind == CollectStep::Kind::kField &&
                      offset >= step.field.offset && offset < step.field.offset + step.field.width);
    }
    if (!used && !RecordCarriesByte(def.type_code, offset)) spare = offset;
  }
  ASSERT_NE(spare, 0);
  ControlDef extra;
  extra.id = 9901;
  extra.kind = ControlKind::kEdit;
  extra.name = "spare_setting";
  extra.label = "开灯电压：";
  extra.input = InputKind::kWhole;
  extra.min = 0;
  extra.max = 255;
  def.controls.push_back(extra);
  CollectStep step;
  step.field = {extra.id, spare, 1, ByteOrder::kLittle, Codec::kWhole};
  def.collect.push_back(step);
  IndexControls(def);
  ASSERT_TRUE(DefinitionProblems(def).empty());
  ASSERT_EQ(SettingsNotCarried(def).size(), 1u);

  test::TempDir root("brantel-copy");
  ParamStore store(root.path());
  PageState page(def, store);
  ASSERT_TRUE(page.LoadParams().ok);
  ASSERT_FALSE(ApplyKeyValues(page, {{"spare_setting", "77"}, {"lamp_on_voltage", "9.00"}}));
  ParamBlock held = DefaultSimBlock(6, /*lithium=*/true);
  held[spare] = 12;  // whatever the reply has there is no setting
  FrameBuffer reply{};
  BuildSimReadReply(held, 0, reply);

  const std::vector<const ControlDef*> kept = ShowReplyInPage(page, reply);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]->name, "spare_setting");
  EXPECT_EQ(page.control(extra.id).text, "77");
  EXPECT_EQ(page.block()[spare], 77);
  // The typed lamp-on voltage gave way to the controller's.
  const std::optional<ReadBack> read_back = BuildReadBack(reply);
  ASSERT_TRUE(read_back);
  for (const ShownSetting& s : read_back->settings) {
    if (s.name == "lamp_on_voltage") EXPECT_EQ(Shown(page, "lamp_on_voltage"), s.value);
  }
  EXPECT_NE(Shown(page, "lamp_on_voltage"), "9.00");
  EXPECT_EQ(KeptSettingsText(kept), "开灯电压");
}

TEST(PageFromReplyTest, ReplyOfAnotherPageIsTheCallersError) {
  test::TempDir root("brantel-copy");
  std::unique_ptr<AppState> app = MakeApp(root.path());
  FrameBuffer reply{};
  BuildSimReadReply(DefaultSimBlock(6, /*lithium=*/true), 0, reply);
  EXPECT_THROW(ShowReplyInPage(*app->PageByClass("UserDlg_QS_ShengYa"), reply),
               std::invalid_argument);
}

TEST(PageFromReplyTest, KeptSettingsAreNamedByTheirLabels) {
  const PageDef* def = FindPageDef("UserDlg_LD_ShengYa");
  ASSERT_NE(def, nullptr);
  const ControlDef* lamp = FindControl(*def, "lamp_on_voltage");
  ASSERT_NE(lamp, nullptr);
  EXPECT_EQ(KeptSettingsText({lamp}), "开灯电压");
  EXPECT_EQ(KeptSettingsText({lamp, lamp}), "开灯电压、开灯电压");
  EXPECT_EQ(KeptSettingsText({}), "");
}

// The copy's read: the controller's page selected and filled, and bytes
// 31-33 FF FF FF whatever new code the user set; that code stays set.
TEST(CopyReadTest, ReadIntoPageFillsTheControllersPageWithoutANewCode) {
  ControllerSimOptions sim_options;
  sim_options.type_code = 9;
  sim_options.byte_time = std::chrono::microseconds(0);
  ControllerSim sim(sim_options);
  ASSERT_TRUE(sim.Start().ok);
  test::TempDir root("brantel-copy");
  std::unique_ptr<AppState> app = MakeApp(root.path(), {sim.slave_path()});
  app->current_model = "KT-4810";
  const FactoryCode new_code = {0x12, 0x34, 0x56};
  app->new_code = new_code;
  test::RecordingUi ui;

  const CopiedPole copied = ReadIntoPage(*app, ui, {});

  ASSERT_EQ(copied.result, CommandResult::kSuccess);
  ASSERT_TRUE(copied.controller);
  EXPECT_EQ(copied.controller->type_code, 9);
  EXPECT_EQ(app->current_model, "R M-7741");
  ASSERT_NE(copied.page, nullptr);
  EXPECT_EQ(copied.page->def().class_name, "UserDlg_LD_ShengYaDiYa");
  const auto frames = sim.ReceivedFrames();
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_GE(frames[0].size(), kCodesEnd);
  EXPECT_EQ(frames[0][kNewCodeAt], 0xFF);
  EXPECT_EQ(frames[0][kNewCodeAt + 1], 0xFF);
  EXPECT_EQ(frames[0][kNewCodeAt + 2], 0xFF);
  EXPECT_EQ(app->new_code, new_code);
  EXPECT_EQ(sim.CurrentCode(), PackFactoryCode(kDefaultStartCode).value());
}

TEST(CopyReadTest, NoControllerAndUnknownTypeChangeNoPage) {
  test::TempDir root("brantel-copy");
  std::unique_ptr<AppState> app = MakeApp(root.path());
  app->current_model = "KT-4810";
  test::RecordingUi ui;
  EXPECT_EQ(ReadIntoPage(*app, ui, {}).result, CommandResult::kNoDevice);

  FrameBuffer reply{};
  BuildSimReadReply(DefaultSimBlock(6, true), 0, reply);
  reply[kReplyRecordStart] = 11;
  const CopiedPole copied = CopyReplyToPage(*app, ui, reply);
  EXPECT_EQ(copied.result, CommandResult::kUnknownType);
  EXPECT_EQ(copied.page, nullptr);
  EXPECT_EQ(app->current_model, "KT-4810");
  ASSERT_FALSE(ui.reasons.empty());
  EXPECT_NE(ui.reasons.back().find("11"), std::string::npos);
}

namespace {

class CountingObserver : public CommandObserver {
 public:
  std::int64_t AboutToSend(const CommandEvent&) override { return ++sent; }
  void Trying(std::int64_t, const std::string&) override {}
  void Done(std::int64_t token, const CommandEvent& event) override {
    done.push_back(token);
    commands.push_back(event.command);
  }
  std::int64_t sent = 0;
  std::vector<std::int64_t> done;
  std::vector<std::string> commands;
};

CommandEvent Answered(const char* command, const std::string& device, int type, bool lithium) {
  FrameBuffer reply{};
  const std::size_t length = BuildSimReadReply(DefaultSimBlock(type, lithium), 0, reply);
  CommandEvent event;
  event.command = command;
  event.device = device;
  event.reply.assign(reply.begin(), reply.begin() + length);
  event.ok = true;
  return event;
}

}  // namespace

TEST(ControllerSightingsTest, RemembersTheLastControllerReadOnEachDevice) {
  CountingObserver log;
  ControllerSightings sightings(&log);

  // Handed on to the observer behind it, tokens and all.
  const std::int64_t token = sightings.AboutToSend(Answered("read", "/dev/a", 7, false));
  sightings.Done(token, Answered("read", "/dev/a", 7, false));
  EXPECT_EQ(log.done, std::vector<std::int64_t>{token});

  sightings.Done(0, Answered("detect", "/dev/b", 6, true));
  ASSERT_TRUE(sightings.LastRead("/dev/a"));
  EXPECT_EQ(sightings.LastRead("/dev/a")->type_code, 7);
  EXPECT_EQ(sightings.LastRead("/dev/b")->page->class_name, "UserDlg_LD_ShengYa");
  EXPECT_FALSE(sightings.LastRead("/dev/c"));
  const std::uint64_t serial = sightings.serial();

  // A write's answer is a status, not a controller.
  CommandEvent write = Answered("write", "/dev/a", 2, false);
  sightings.Done(0, write);
  EXPECT_EQ(sightings.LastRead("/dev/a")->type_code, 7);
  EXPECT_EQ(sightings.serial(), serial);

  // A later read replaces it; an answer of no known type forgets it.
  sightings.Done(0, Answered("pull", "/dev/a", 2, false));
  EXPECT_EQ(sightings.LastRead("/dev/a")->type_code, 2);
  CommandEvent unknown = Answered("read", "/dev/a", 2, false);
  unknown.reply[kReplyRecordStart] = 11;
  unknown.ok = false;
  sightings.Done(0, unknown);
  EXPECT_FALSE(sightings.LastRead("/dev/a"));
  // No answer at all leaves what was seen.
  CommandEvent silent;
  silent.command = "read";
  silent.device = "/dev/b";
  sightings.Done(0, silent);
  EXPECT_TRUE(sightings.LastRead("/dev/b"));
  EXPECT_EQ(log.commands.size(), 6u);
}

TEST(AboutTest, NamesVersionBuildFoldersAndLibrariesWithLicences) {
  const std::filesystem::path root = "/srv/brantel-data";
  const std::string text = AboutText(root, CoreLibraries());
  EXPECT_NE(text.find(std::string("版本: ") + kVersion + "\n"), std::string::npos);
  EXPECT_NE(text.find(std::string("构建: ") + kBuildInfo + "\n"), std::string::npos);
  EXPECT_NE(text.find("数据目录: /srv/brantel-data\n"), std::string::npos);
  EXPECT_NE(text.find("nlohmann-json"), std::string::npos);
  EXPECT_NE(text.find(" — MIT\n"), std::string::npos);
  EXPECT_NE(text.find("配置记录文件: /srv/brantel-data/commissioning.sqlite\n"), std::string::npos);
  EXPECT_NE(text.find("  SQLite 3."), std::string::npos);
  EXPECT_NE(text.find("公有领域"), std::string::npos);
  EXPECT_NE(text.find("  libmd "), std::string::npos);
  // A library the caller adds (the window's toolkit) has its own line.
  const std::string with_qt = AboutText(root, {{"Qt", "6.4.2", "LGPL-3.0"}});
  EXPECT_NE(with_qt.find("  Qt 6.4.2 — LGPL-3.0\n"), std::string::npos);
}

}  // namespace brantel
