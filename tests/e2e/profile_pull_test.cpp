// brantel-cli profile pull: a profile of what the connected controller holds,
// against brantel-sim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "link/frame.h"

namespace brantel {
namespace {

using namespace e2e;  // NOLINT: the helpers read as part of these tests

class ProfilePullTest : public CliTestBase {
 protected:
  // brantel-cli with another data directory (another technician's machine).
  RunResult CliIn(const fs::path& data_dir, std::vector<std::string> args,
                  const std::vector<std::string>& ports) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    args.insert(args.end(), {"--data-dir", data_dir.string()});
    for (const std::string& port : ports) args.insert(args.end(), {"--port", port});
    return RunProgram(args);
  }
};

// The bytes of every request line ("TX 35: FF 55 …") of a trace.
std::vector<std::vector<std::string>> SentFrames(const std::string& trace) {
  std::vector<std::vector<std::string>> frames;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tx = line.find(" TX ");
    if (tx == std::string::npos) continue;
    std::istringstream bytes(line.substr(line.find(':', tx) + 1));
    std::vector<std::string> frame;
    for (std::string byte; bytes >> byte;) frame.push_back(byte);
    frames.push_back(frame);
  }
  return frames;
}

TEST_F(ProfilePullTest, SavesWhatTheControllerHoldsAndSendsNoNewCode) {
  SimOnPty sim(dir_, {"--type", "6", "--lithium", "--no-pacing"});
  // The pole was set up from another machine.
  const fs::path other = dir_ / "other";
  const RunResult setup = CliIn(
      other, {"write", "KT-4810", "lamp_on_voltage=4.25", "work_mode=光控+时控"}, {sim.path()});
  ASSERT_EQ(setup.exit_code, 0) << setup.err;

  // Pulled here with a new code set for writes: the read does not send it.
  const fs::path profile = dir_ / "pole-17.json";
  const fs::path trace = dir_ / "trace.txt";
  const RunResult pull = Cli({"profile", "pull", profile.string(), "--new-factory-code", "123456",
                              "--trace=" + trace.string()},
                             {sim.path()});
  ASSERT_EQ(pull.exit_code, 0) << pull.err;
  EXPECT_TRUE(HasLine(pull.err, "已保存参数方案: " + profile.string())) << pull.err;
  const std::vector<std::vector<std::string>> sent = SentFrames(ReadText(trace));
  ASSERT_EQ(sent.size(), 1u) << ReadText(trace);
  ASSERT_EQ(sent[0].size(), kReadFrameLength);
  for (std::size_t i = kNewCodeAt; i < kCodesEnd; ++i) EXPECT_EQ(sent[0][i], "FF") << i;

  const nlohmann::json doc = nlohmann::json::parse(ReadText(profile));
  EXPECT_EQ(doc["format"], "brantel-profile");
  EXPECT_EQ(doc["page"], "UserDlg_LD_ShengYa");
  EXPECT_EQ(doc["model"], "KT-4810");
  EXPECT_EQ(doc["type_code"], 6);
  EXPECT_EQ(doc["settings"]["lamp_on_voltage"], "4.25");
  EXPECT_EQ(doc["settings"]["work_mode"], "光控+时控");
  // Nothing saved in this machine's data directory.
  EXPECT_EQ(DataFileSize("scdata_user_ld_ch", 6), 0u);

  // The profile is one like `profile save` makes: it checks, and the
  // controller (still on its code) takes it back.
  const RunResult show = Cli({"profile", "show", profile.string()}, {});
  EXPECT_EQ(show.exit_code, 0) << show.err;
  EXPECT_TRUE(HasLine(show.out, "lamp_on_voltage=4.25")) << show.out;
  const RunResult write = Cli({"write", "--profile", profile.string()}, {sim.path()});
  EXPECT_EQ(write.exit_code, 0) << write.err;
  EXPECT_TRUE(HasLine(write.err, "写入成功!")) << write.err;
}

TEST_F(ProfilePullTest, EveryTypeGivesItsPage) {
  const struct {
    std::vector<std::string> sim;
    const char* page;
  } kCases[] = {
      {{"--type", "1"}, "UserDlg_QS_DanLu"},
      {{"--type", "5", "--lithium"}, "UserDlg_LD_JiangYa"},
      {{"--type", "7"}, "UserDlg_MPPT_ShengYa"},
      {{"--type", "8"}, "UserDlg_MPPT_ShengYaDiWen"},
      {{"--type", "10"}, "UserDlg_LD_ShengYaRM"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.page);
    std::vector<std::string> args = c.sim;
    args.push_back("--no-pacing");
    SimOnPty sim(dir_, args);
    const fs::path profile = dir_ / (std::string(c.page) + ".json");
    const RunResult pull = Cli({"profile", "pull", profile.string()}, {sim.path()});
    ASSERT_EQ(pull.exit_code, 0) << pull.err;
    const nlohmann::json doc = nlohmann::json::parse(ReadText(profile));
    EXPECT_EQ(doc["page"], c.page);
    // Settings the reply does not carry are named, by their names.
    const std::size_t named = pull.err.find("控制器应答中没有这些设置");
    if (named != std::string::npos) {
      std::istringstream names(pull.err.substr(pull.err.find(": ", named) + 2));
      std::string name;
      names >> name;
      EXPECT_TRUE(doc["settings"].contains(name)) << pull.err;
    }
  }
}

TEST_F(ProfilePullTest, NoControllerSavesNothing) {
  const fs::path profile = dir_ / "none.json";
  const RunResult pull = Cli({"profile", "pull", profile.string()}, {"/nonexistent/port"});
  EXPECT_EQ(pull.exit_code, 3) << pull.err;
  EXPECT_TRUE(HasLine(pull.err, "未连接上设备!")) << pull.err;
  EXPECT_FALSE(fs::exists(profile));
}

TEST_F(ProfilePullTest, Usage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"profile", "pull"},
        std::vector<std::string>{"profile", "pull", "a.json", "b.json"}}) {
    const RunResult result = Cli(args, {});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "profile pull FILE")) << result.err;
  }
  const RunResult help = Cli({"profile", "--help"}, {});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(Contains(help.out, "brantel-cli profile pull FILE")) << help.out;
}

}  // namespace
}  // namespace brantel
