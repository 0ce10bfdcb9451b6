// The programs in English: chosen by the locale variables or --lang, for
// the command-line tool's listings, messages and help and the simulator's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

// Starts the command-line tool and the simulator as child processes under a controlled
// environment, then checks exit codes and the text they print. Each one-shot run goes through Run,
// which rebuilds the environment, forks, sends both output streams to files in the test's folder
// and reads them back once the child has ended. FirstCjk then searches that text for leftover
// Chinese. The last test also keeps a simulator running through Sim, whose first line of output is
// the port path that the tool is given.
extern char** environ;

namespace brantel {
namespace {

namespace fs = std::filesystem;

// An exit_code of -1 means that the child did not exit by itself, for example because a signal
// killed it; 127 means that the program could not be started.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first Chinese (or full-width) character of a UTF-8 text, or empty.
std::string FirstCjk(const std::string& text) {
  // Adding 2 on the left keeps both following bytes in range and also works for texts shorter than
  // three bytes, where size() - 2 would wrap around.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The ranges below are all encoded in three bytes, whose lead byte has the form 1110xxxx.
    // ASCII and continuation bytes (10xxxxxx) fail this test, so stepping one byte at a time
    // cannot match in the middle of a character.
    if ((lead & 0xF0) != 0xE0) continue;
    // The masks drop the marker bits, and any sign extension where char is signed. E4 B8 AD gives
    // 0x4000 + 0xE00 + 0x2D = 0x4E2D, which the second range below accepts.
    const char32_t code = (lead & 0x0F) << 12 | (text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
    // The ranges are CJK punctuation, the unified ideographs and the full-width forms, so a stray
    // full-width colon (U+FF1A) is caught even without a Chinese word beside it.
    if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return text.substr(i, 3);
    }
  }
  return "";
}

class CliEnglishTest : public ::testing::Test {
 protected:
  // Runs a program with the locale variables of `locale` only (none set
  // unless given) and the test's own home, config and data folders.
  RunResult Run(std::vector<std::string> args, const std::map<std::string, std::string>& locale) {
    // The entries are collected as strings first; pointers to them are taken only when the list is
    // complete, since growing the vector may move the strings.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      // These names are dropped here rather than overridden below, because a second entry of the
      // same name would leave it to the program which one counts. Without this the language of the
      // machine running the tests would decide the results.
      if (name == "LC_ALL" || name == "LC_MESSAGES" || name == "LANG" || name == "HOME" ||
          name == "XDG_CONFIG_HOME" || name == "XDG_DATA_HOME") {
        continue;
      }
      env.push_back(entry);
    }
    // An empty value is passed on as "LC_ALL=", which is set but empty and thus differs from a
    // variable left out.
    for (const auto& [name, value] : locale) env.push_back(name + "=" + value);
    env.push_back("HOME=" + dir_.string());
    env.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
    env.push_back("XDG_DATA_HOME=" + (dir_ / "share").string());
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    // execve finds the end of both arrays by their null pointer.
    envp.push_back(nullptr);

    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      // A command that reads standard input meets its end at once instead of waiting for a
      // terminal.
      const int in_fd = open("/dev/null", O_RDONLY);
      // Truncating matters because successive runs in one test reuse the same two files. Files,
      // unlike a pipe, also cannot fill up and block the child while the parent waits.
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      execve(argv[0], argv.data(), envp.data());
      // Reached only if execve fails. _exit skips the exit handlers and stream buffers copied from
      // the test process, which exit would run and flush a second time.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The files are read after waitpid, when the child has finished writing.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
  }

  // The arguments are taken by value, so putting the program path in front leaves the caller's
  // list as it was.
  RunResult Cli(std::vector<std::string> args, const std::map<std::string, std::string>& locale) {
    args.insert(args.begin(), BRANTEL_CLI_PATH);
    return Run(args, locale);
  }

  // Must stay before dir_: members are initialized in order of declaration, and dir_ takes its
  // path from this one.
  test::TempDir tmp_{"brantel-english"};
  const fs::path dir_ = tmp_.path();
};

const std::map<std::string, std::string> kEnglish = {{"LANG", "en_US.UTF-8"}};

TEST_F(CliEnglishTest, LocaleVariablesAndLangOption) {
  struct Case {
    std::map<std::string, std::string> locale;
    std::vector<std::string> extra;
    bool english;
  };
  // The rows fix the precedence: --lang beats LC_ALL, which beats LC_MESSAGES, which beats LANG.
  // An empty LC_ALL counts as unset, so LANG decides. No variable at all, or C.UTF-8, gives
  // Chinese.
  const Case cases[] = {
      {{}, {}, false},
      {{{"LANG", "en_US.UTF-8"}}, {}, true},
      {{{"LANG", "zh_CN.UTF-8"}}, {}, false},
      {{{"LANG", "C.UTF-8"}}, {}, false},
      {{{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_GB.UTF-8"}}, {}, true},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, {}, false},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}, {}, true},
      {{{"LANG", "en_US.UTF-8"}}, {"--lang", "zh"}, false},
      {{{"LC_ALL", "zh_CN.UTF-8"}}, {"--lang=en"}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"models"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult r = Cli(args, c.locale);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(first, c.english ? "0\tLead-acid/gel series\tUserDlg_QS_DanLu\t1\tlead-acid\t"
                                 "Lead-acid/gel series - Waterproof single channel"
                               : "0\t铅酸胶体系列\tUserDlg_QS_DanLu\t1\tlead-acid\t"
                                 "铅酸胶体系列-通用防水型单路");
    // The whole listing is searched, as the comparison above covers just its first line.
    if (c.english) EXPECT_EQ(FirstCjk(r.out), "") << r.out;
  }
}

TEST_F(CliEnglishTest, FieldsAndHelpHaveNoChinese) {
  // Models are named by English name, Chinese name or dialog name. The Chinese argument must work
  // under an English locale too, without being echoed in the output.
  for (const char* model :
       {"KT-4810", "通用防水型双路", "Waterproof single (Li)", "UserDlg_QS_JiangYa",
        "UserDlg_LD_ShengYaShiDianHuBu", "UserDlg_MPPT_ShengYaDiWen", "R M-7748"}) {
    const RunResult r = Cli({"fields", model}, kEnglish);
    EXPECT_EQ(r.exit_code, 0) << model << r.err;
    EXPECT_EQ(FirstCjk(r.out + r.err), "") << model << "\n" << r.out;
  }
  const RunResult fields = Cli({"fields", "通用防水型单路"}, kEnglish);
  EXPECT_NE(fields.out.find("1011\tlamp_on_voltage\tdecimal\t0.00-20.00\tV\t5.00\tenabled\t"
                            "Lamp-on voltage: v  (suggested lamp-on voltage: 5v)"),
            std::string::npos)
      << fields.out;
  EXPECT_NE(fields.out.find("0=Light only,1=Light + timer,2=Test mode,3=Always on,4=Morning light"),
            std::string::npos);

  // The empty string stands for the tool's general help, called without a subcommand.
  for (const char* command : {"", "models", "fields", "show", "write", "read", "report", "scan"}) {
    std::vector<std::string> args = {"--help"};
    if (*command != '\0') args.insert(args.begin(), command);
    const RunResult r = Cli(args, kEnglish);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(FirstCjk(r.out), "") << command << "\n" << r.out;
    EXPECT_NE(r.out.find("usage: brantel-cli"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--lang zh|en"), std::string::npos);
  }
  const RunResult sim = Run({BRANTEL_SIM_PATH, "--help"}, kEnglish);
  EXPECT_EQ(sim.exit_code, 0);
  EXPECT_EQ(FirstCjk(sim.out), "") << sim.out;
  EXPECT_NE(sim.out.find("usage: brantel-sim"), std::string::npos);
}

TEST_F(CliEnglishTest, ErrorsInEnglish) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;
  };
  // Exit code 1 goes with a wrong command line, 2 with a value or name that is refused.
  const Case cases[] = {
      {{"bogus"}, 1, "Unknown subcommand: bogus"},
      {{"models", "--lang", "fr"}, 1, "--lang must be zh or en, not \"fr\""},
      {{"fields", "nothing"}, 2, "Unknown model: nothing ('brantel-cli models' lists every model)"},
      {{"write", "KT-4810", "1011=99"}, 2, "The value must lie within 0.00-20.00"},
      {{"write", "KT-4810", "work_mode=Sometimes"},
       2,
       "Control 1013 (work_mode) has no item \"Sometimes\"; items: 0=Light only 1=Light + timer "
       "2=Test mode 3=Always on 4=Morning light"},
      {{"write", "KT-4810", "1016=10", "1015=12", "--dry-run"},
       2,
       "The lithium over-charge voltage must exceed the lithium over-discharge return voltage by "
       "more than 0.1V"},
      {{"report", "FF", "55", "00"},
       2,
       "Frame refused: frame too short: only 3 bytes, no length field"},
      {{"read", "--factory-code", "12"}, 2, "Invalid factory code: \"12\" (must be six digits)"},
      {{"log", "--since", "May"},
       2,
       "Invalid --since value: \"May\" (must be YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS, UTC)"},
      {{"log", "send"}, 1, "log takes only the subcommand sync"},
      {{"batch"}, 1, "batch needs --profile FILE"},
      {{"read", "--labels", "poles.txt"}, 1, "--labels is only for batch"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    // The port does not exist, so a command that wrongly got past its checks would reach no real
    // device, and its exit code would differ.
    args.push_back("--port");
    args.push_back("/nonexistent/brantel-port");
    const RunResult r = Cli(args, kEnglish);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Further lines may follow the first. If there is no newline, find returns npos and substr
    // yields the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_EQ(FirstCjk(r.err), "") << r.err;
  }
  const RunResult sim = Run({BRANTEL_SIM_PATH, "--type", "12"}, kEnglish);
  EXPECT_EQ(sim.exit_code, 2);  // a value that is not acceptable
  EXPECT_EQ(sim.err.substr(0, sim.err.find('\n')), "--type needs a type code between 1 and 10");
  EXPECT_EQ(FirstCjk(sim.err), "") << sim.err;
}

// brantel-sim in the background on a pseudo-terminal.
class Sim {
 public:
  explicit Sim(std::vector<std::string> args) {
    args.insert(args.begin(), BRANTEL_SIM_PATH);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the simulator; the copy that dup2 puts on
    // descriptor 1 does not inherit the flag and stays open. On failure the path stays empty,
    // which the test asserts against.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // With the parent's write end still open, read would never report the end of the stream if the
    // simulator died early.
    close(out[1]);
    // Reads byte by byte up to the newline, waiting at most 5 seconds for each byte, so a
    // simulator that prints nothing gives an empty path rather than a hang.
    struct pollfd fd = {out[0], POLLIN, 0};
    char ch;
    while (poll(&fd, 1, 5000) > 0 && read(out[0], &ch, 1) == 1 && ch != '\n') path_ += ch;
    close(out[0]);
  }
  ~Sim() {
    // The guard matters: after a failed pipe or fork pid_ is -1, and kill(-1) would signal every
    // process this user may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Collects the ended child so that it does not remain as a zombie.
    waitpid(pid_, nullptr, 0);
  }
  const std::string& path() const { return path_; }

 private:
  pid_t pid_ = -1;
  std::string path_;
};

TEST_F(CliEnglishTest, WriteAndReadOutcomes) {
  Sim sim({"--type", "1", "--no-pacing", "--quiet"});
  // Without a path the tool would be given an empty port, and the failures below would say nothing
  // useful.
  ASSERT_FALSE(sim.path().empty());
  const std::string data = (dir_ / "data").string();
  const std::vector<std::string> common = {"--port", sim.path(), "--data-dir", data};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), common.begin(), common.end());
    return args;
  };

  // Model and item in English, as `models` and `fields` list them.
  RunResult r =
      Cli(with({"write", "Waterproof single channel", "work_mode=Light + timer", "1011=6.5"}),
          kEnglish);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "Written successfully!\n");

  // The simulator runs as type 1, which the dual-channel page does not match. The refused write
  // must leave the values above in place for the read that follows.
  r = Cli(with({"write", "Waterproof dual channel"}), kEnglish);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.err, "Hardware model mismatch!\n");

  r = Cli(with({"read"}), kEnglish);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FirstCjk(r.out), "") << r.out;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Controller model: Waterproof single channel");
  EXPECT_NE(r.out.find("Work mode: Light + timer\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Lamp-on voltage: 6.50V\n"), std::string::npos) << r.out;

  // The same read in Chinese has as many lines.
  const RunResult zh = Cli(with({"read"}), {{"LANG", "zh_CN.UTF-8"}});
  // Comparing line counts shows that translation drops or adds no line of the report, without
  // spelling out the Chinese text.
  EXPECT_EQ(std::count(zh.out.begin(), zh.out.end(), '\n'),
            std::count(r.out.begin(), r.out.end(), '\n'));

  r = Cli({"read", "--port", "/nonexistent/brantel-port", "--data-dir", data}, kEnglish);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "No device connected!");
  EXPECT_EQ(FirstCjk(r.err), "") << r.err;  // the reason of each port tried too
}

}  // namespace
}  // namespace brantel
