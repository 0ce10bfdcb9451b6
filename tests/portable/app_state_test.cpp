/*
 * Tests how AppState builds itself from AppOptions. One test follows the factory code and the scan
 * list through options, settings and defaults; the other hands in a port and checks the loaded
 * pages and the ways to look them up. Each state gets an empty temporary data directory, so pages
 * stored on the machine cannot affect the result. Everything the constructor depends on, the
 * environment and settings file included, has to be in place before the AppState is made.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "pages/page_definition.h"
#include "test_support.h"

namespace brantel {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Start-up of the shared state: where the factory code and the scan list
// come from, the thirteen pages in window order, and the current page.
TEST(AppStateTest, OptionsBeforeSettingsBeforeDefaults) {
  struct Case {
    const char* what;
    std::string code_option;
    std::vector<std::string> ports_option;
    const char* settings;  // nullptr: no settings file
    FactoryCode code;
    std::vector<std::string> scan_list;
    bool warned;
    const char* handed = nullptr;  // settings the program already read
  };
  // A code is packed two digits to a byte: "123456" becomes 0x12, 0x34, 0x56. A code that is
  // absent everywhere gives the default 58 29 06 silently, while a malformed one, such as "12345"
  // or "99", gives the same default with a warning. In the last row the file on disk holds 111222,
  // so the result 333444 shows it was not read; the unknown key accounts for the warning.
  const Case cases[] = {
      {.what = "options only",
       .code_option = "123456",
       .ports_option = {"/dev/a"},
       .settings = "[General]\nstart_code=111222\nports=/dev/x\n",
       .code = {0x12, 0x34, 0x56},
       .scan_list = {"/dev/a"},
       .warned = false},
      {.what = "settings fill the gaps",
       .code_option = "",
       .ports_option = {},
       .settings = "[General]\nstart_code=111222\nports=/dev/x;/dev/y\n",
       .code = {0x11, 0x12, 0x22},
       .scan_list = {"/dev/x", "/dev/y"},
       .warned = false},
      {.what = "ports from options, code from settings",
       .code_option = "",
       .ports_option = {"/dev/p"},
       .settings = "[General]\nstart_code=111222\nports=/dev/x\n",
       .code = {0x11, 0x12, 0x22},
       .scan_list = {"/dev/p"},
       .warned = false},
      {.what = "no settings file",
       .code_option = "",
       .ports_option = {"/dev/p"},
       .settings = nullptr,
       .code = {0x58, 0x29, 0x06},
       .scan_list = {"/dev/p"},
       .warned = false},
      {.what = "bad code option",
       .code_option = "12345",
       .ports_option = {"/dev/p"},
       .settings = nullptr,
       .code = {0x58, 0x29, 0x06},
       .scan_list = {"/dev/p"},
       .warned = true},
      {.what = "letters in the code option",
       .code_option = "12a456",
       .ports_option = {"/dev/p"},
       .settings = nullptr,
       .code = {0x58, 0x29, 0x06},
       .scan_list = {"/dev/p"},
       .warned = true},
      {.what = "bad code setting",
       .code_option = "",
       .ports_option = {"/dev/p"},
       .settings = "[General]\nstart_code=99\n",
       .code = {0x58, 0x29, 0x06},
       .scan_list = {"/dev/p"},
       .warned = true},
      {.what = "settings handed over are not read again",
       .code_option = "",
       .ports_option = {},
       .settings = "[General]\nstart_code=111222\nports=/dev/x\n",
       .code = {0x33, 0x34, 0x44},
       .scan_list = {"/dev/h"},
       .warned = true,
       .handed = "[General]\nstart_code=333444\nports=/dev/h\nnosuchkey=1\n"},
  };
  for (const Case& c : cases) {
    TempDir config;
    TempDir data;
    // Set before the state is made and put back at the end of each round, so the settings of the
    // user running the test stay out.
    ScopedEnv config_home("XDG_CONFIG_HOME", config.path().string());
    if (c.settings != nullptr) {
      fs::create_directories(config.path() / "brantel");
      std::ofstream(config.path() / "brantel" / "brantel.ini") << c.settings;
    }
    AppOptions options;
    options.data_root = data.path();
    options.factory_code = c.code_option;
    options.ports = c.ports_option;
    // Left unset in the other rows, which makes the state look for the settings file itself.
    if (c.handed != nullptr) options.settings = ParseSettings(c.handed, "handed.ini");
    AppState app(options);

    EXPECT_EQ(app.current_code, c.code) << c.what;
    EXPECT_EQ(app.new_code, kNoNewCode) << c.what;
    EXPECT_EQ(app.link.remembered_port, 0) << c.what;
    EXPECT_EQ(!app.warnings().empty(), c.warned) << c.what;
    // The scan list is visible only through the serial port class. The assertion ends the whole
    // test, since the pointer is used right after it.
    const auto* serial = dynamic_cast<SerialPort*>(&app.port());
    ASSERT_NE(serial, nullptr) << c.what;
    std::vector<std::string> scan_list;
    // Ports are numbered from 1 up to and including PortCount().
    for (int n = 1; n <= serial->PortCount(); ++n) scan_list.push_back(serial->DeviceName(n));
    EXPECT_EQ(scan_list, c.scan_list) << c.what;
    EXPECT_TRUE(app.load_errors().empty()) << c.what;
  }
}

TEST(AppStateTest, PagesInWindowOrderAndTheCurrentPage) {
  TempDir data;
  AppOptions options;
  options.data_root = data.path();
  options.ports = {"/dev/p"};
  options.factory_code = "582906";
  // Its device differs from the one in the options, so a port built from the options would be a
  // different object.
  auto port = std::make_unique<SerialPort>(std::vector<std::string>{"/dev/given"});
  // Taken before the move, which leaves the unique_ptr empty; the state owns the port from then
  // on.
  Port* given = port.get();
  AppState app(options, std::move(port));
  EXPECT_EQ(&app.port(), given);

  // Ends the test on a mismatch, because the loop indexes both lists with the same number.
  ASSERT_EQ(app.pages().size(), AllPageDefs().size());
  for (std::size_t i = 0; i < app.pages().size(); ++i) {
    // Compares addresses: a page refers to the entry in the shared table, in the same order, and
    // not to a copy.
    EXPECT_EQ(&app.pages()[i]->def(), &AllPageDefs()[i]);
    // Every page is loaded: its block carries its type code.
    EXPECT_EQ(app.pages()[i]->block()[0], AllPageDefs()[i].type_code);
    EXPECT_EQ(app.PageByClass(AllPageDefs()[i].class_name), app.pages()[i].get());
  }
  EXPECT_EQ(app.PageByClass("NoSuchPage"), nullptr);

  struct Case {
    const char* model;
    const char* page;  // nullptr: none
  };
  // An empty or unknown model has no page and must give null, not the first page or the previous
  // one.
  const Case cases[] = {
      {"", nullptr},
      {"铅酸胶体系列", "UserDlg_QS_DanLu"},
      {"通用防水型双路", "UserDlg_QS_ShuangLu"},
      {"R M-7741", "UserDlg_LD_ShengYaDiYa"},
      {"MPPT系列", "UserDlg_MPPT_ShengYa"},
      {"no such model", nullptr},
  };
  for (const Case& c : cases) {
    // The page is looked up from this field at each call, so assigning it is enough and one state
    // serves all rows.
    app.current_model = c.model;
    PageState* page = app.CurrentPage();
    if (c.page == nullptr) {
      EXPECT_EQ(page, nullptr) << c.model;
    } else {
      ASSERT_NE(page, nullptr) << c.model;
      EXPECT_EQ(page->def().class_name, c.page) << c.model;
    }
  }
}

}  // namespace
}  // namespace brantel
