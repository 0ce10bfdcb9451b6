// brantel-sim: a simulated charge controller on a pseudo-terminal. Prints the
// terminal's path, serves requests until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/version.h"
#include "i18n/tr.h"
#include "platform/c_number.h"
#include "sim/controller_sim.h"

namespace {

// The same codes as brantel-cli where they apply.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;      // unknown option, missing value
constexpr int kExitBadInput = 2;   // an option's value is not acceptable
constexpr int kExitFileError = 5;  // the terminal or the link could not be made

// Kept untranslated here because the language is chosen only when main runs; Usage and --help pass
// the text through Tr as they print it.
constexpr const char* kUsage =
    N_("用法: brantel-sim [选项]\n"
       "在伪终端上模拟一台控制器；把终端路径打印在标准输出上，直到收到 SIGINT/SIGTERM。\n"
       "\n"
       "  --type N        控制器型号代码 1..10（默认 1）\n"
       "  --code DDDDDD   控制器的厂方编码（默认 582906）\n"
       "  --lithium       型号 1、5、6 以锂电页面的默认值开始（默认铅酸）\n"
       "  --link PATH     另建一个指向该终端的符号链接（退出时删除）\n"
       "  --echo          把收到的每个字节原样发回（回显线路）\n"
       "  --silent        只接收，从不应答\n"
       "  --no-pacing     应答一次发出，不按 38400 波特的节奏\n"
       "  --living        活的控制器：测量值随时间变化（日照曲线、电池充放电、按开灯电压和所存页面的\n"
       "                  工作模式与开灯时段亮灯、温度缓慢漂移）；默认为固定的测量值\n"
       "  --speed K       时钟快 K 倍（如 720：一夜约一分钟）；隐含 --living\n"
       "  --start-hour H  活的控制器从一天中的 H 点开始（0..24，默认 12；给出 --lat 时为当地太阳时）\n"
       "  --lat DEG       活的控制器的太阳按该纬度（北纬为正）和日期运行，灯按所存页面的工作模式和\n"
       "                  开灯时段工作（与 plan 同一模型）；不给出时为固定的 6 点日出、18 点日落\n"
       "  --date YYYY-MM-DD  活的控制器开始的日期（随时钟前进；默认今天；需要 --lat）\n"
       "  --soc F         活的控制器开始时电池的充电状态（0..1，默认 0.6）\n"
       "  --dropout P     丢失比例为 P（0..1）的读取应答\n"
       "  --quiet         不在标准错误上记录请求\n"
       "  --lang zh|en    界面语言（默认按 LC_ALL、LC_MESSAGES、LANG 选择）\n"
       "  --fault-store KEY  故障模拟：每次写入后把该设置存错（低字节加一）；KEY 为\n"
       "                  该型号页面的控件名称或编号，或参数块中的字节位置 #N（1..73）\n"
       "  --help          显示本帮助\n"
       "  --version       显示版本\n"
       "选项的值可写作 --type 7 或 --type=7。\n"
       "\n退出码: 0 成功, 1 用法错误, 2 选项的值无效, 5 无法建立终端或链接\n");

// Returns the exit code so that main can report and leave in one statement. `problem` must already
// be translated. The default code is for a malformed command line; callers pass kExitBadInput for
// a value that is refused.
int Usage(const std::string& problem, int code = kExitUsage) {
  std::cerr << problem << "\n" << brantel::Tr(kUsage);
  return code;
}

// main asks this before it matches the name, and its branches then use *value unchecked. A new
// option with a value must therefore be added here as well as to the chain in main.
bool TakesValue(std::string_view option) {
  return option == "--type" || option == "--code" || option == "--link" ||
         option == "--fault-store" || option == "--lang" || option == "--speed" ||
         option == "--dropout" || option == "--start-hour" || option == "--lat" ||
         option == "--date" || option == "--soc";
}

// A number in C notation that is all of `text`, within [min, max].
bool ParseNumber(const std::string& text, double min, double max, double* out) {
  // The character set keeps out spaces, hexadecimal, "inf" and "nan" before the conversion sees
  // them.
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  const double value = brantel::StrtodC(text.c_str());
  // Both bounds are inclusive, and the negated form would refuse a NaN too. *out is written only
  // on success, so a refused value leaves the default in place: for --soc, 1 is accepted and 1.01
  // is not.
  if (!(value >= min && value <= max)) return false;
  *out = value;
  return true;
}

bool ParseType(std::string_view text, int* type) {
  // Two characters at most keep the sum below 100, so it cannot overflow. "7" and "07" both give
  // 7, while "0" and "11" fail the range test at the end. By then *type is already overwritten, so
  // the caller must not use it after false.
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  *type = value;
  return value >= 1 && value <= 10;
}

// A date written YYYY-MM-DD.
bool ParseDate(const std::string& text, std::chrono::sys_days* date) {
  // The fixed length and the digit check below guarantee that stoi and stoul get plain digits and
  // cannot throw.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const std::chrono::year_month_day day{std::chrono::year(std::stoi(text.substr(0, 4))),
                                        std::chrono::month(std::stoul(text.substr(5, 2))),
                                        std::chrono::day(std::stoul(text.substr(8, 2)))};
  // Without this test the conversion below would roll an impossible day over: 2023-02-30 would
  // become 2 March.
  if (!day.ok()) return false;
  *date = std::chrono::sys_days(day);
  return true;
}

// Makes `link` a symbolic link to `target`. An existing symbolic link is
// replaced; any other existing file is left alone and refused.
bool MakeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  // lstat looks at the link itself, so a link left over from a terminal that no longer exists is
  // still found and replaced. If lstat fails for another reason, symlink below meets the problem
  // and reports it.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::cerr << brantel::Format(brantel::Tr("拒绝替换已有的文件: %s"), {link}) << "\n";
      return false;
    }
    // symlink never overwrites an existing name, so the old link has to go first.
    if (unlink(link.c_str()) != 0) {
      std::cerr << brantel::Format(brantel::Tr("无法删除旧链接 %s: %s"),
                                   {link, std::strerror(errno)})
                << "\n";
      return false;
    }
  }
  if (symlink(target.c_str(), link.c_str()) != 0) {
    std::cerr << brantel::Format(brantel::Tr("无法创建链接 %s: %s"), {link, std::strerror(errno)})
              << "\n";
    return false;
  }
  return true;
}

// Removes the link only while it still points at our terminal.
void RemoveLink(const std::string& link, const std::string& target) {
  char buffer[4096];
  // readlink does not terminate the text; one byte is held back for the zero added below.
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  // The link is already gone, or the path is no longer a symbolic link: nothing of ours to remove.
  if (n < 0) return;
  buffer[n] = '\0';
  // Another simulator may have taken over the same link meanwhile; its target differs and the link
  // stays.
  if (target == buffer) unlink(link.c_str());
}

}  // namespace

// Options are parsed and checked completely before anything is started. Then the order matters:
// block the signals, start the simulator, make the link, print the path, wait, and undo it all in
// reverse.
int main(int argc, char** argv) {
  brantel::ControllerSimOptions options;
  std::string link;
  std::string fault_key;
  bool quiet = false;
  bool date_given = false;

  // The language first, so that a complaint about another option comes in it.
  brantel::Language language = brantel::LanguageFromEnvironment();
  if (const auto lang = brantel::FindLangArgument({argv + 1, argv + argc})) {
    language = brantel::ParseLanguage(*lang).value_or(language);
  }
  brantel::SetLanguage(language);

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // "--name VALUE" or "--name=VALUE", as brantel-cli takes them.
    std::string_view name = arg;
    std::optional<std::string> value;
    // Only the first '=' splits, so --link=/tmp/a=b keeps "/tmp/a=b" as its value. "--link=" gives
    // an empty value, not a missing one, which is why some options test for empty below.
    if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != arg.npos) {
      name = arg.substr(0, eq);
      value = std::string(arg.substr(eq + 1));
    }
    if (TakesValue(name)) {
      if (!value) {
        if (i + 1 >= argc) return Usage(brantel::Format(brantel::Tr("选项 %s 缺少值"), {name}));
        // The next argument is taken whatever it looks like, so --lat -33.5 works. Advancing i
        // keeps the loop from reading it again as an option.
        value = argv[++i];
      }
    } else if (value) {
      // An unknown option written with '=' also ends here, before the unknown-argument message at
      // the end of the chain.
      return Usage(brantel::Format(brantel::Tr("选项 %s 不带值"), {name}));
    }
    // Acts at once, so a faulty option before --help is reported instead, and those after it are
    // never looked at.
    if (name == "--help" || name == "-h") {
      std::cout << brantel::Tr(kUsage);
      return kExitOk;
    } else if (name == "--version") {
      std::cout << "brantel-sim " << brantel::kVersion << "\n";
      return kExitOk;
    } else if (name == "--type") {
      if (!ParseType(*value, &options.type_code)) {
        return Usage(brantel::Tr("--type 需要 1 到 10 之间的型号代码"), kExitBadInput);
      }
    } else if (name == "--code") {
      // The packed result serves only as a check; the simulator is given the text.
      if (!brantel::PackFactoryCode(*value)) {
        return Usage(brantel::Tr("--code 需要六位数字的厂方编码"), kExitBadInput);
      }
      options.factory_code = *value;
    } else if (name == "--link") {
      if (value->empty()) return Usage(brantel::Tr("--link 需要一个路径"), kExitBadInput);
      link = *value;
    } else if (name == "--lang") {
      // Only checks the value; the language itself was set before the loop.
      if (!brantel::ParseLanguage(*value)) {
        return Usage(brantel::Tr("--lang 须为 zh 或 en"), kExitBadInput);
      }
    } else if (name == "--lithium") {
      options.lithium = true;
    } else if (name == "--echo") {
      options.mode = brantel::ControllerSimOptions::Mode::kEcho;
    } else if (name == "--silent") {
      options.mode = brantel::ControllerSimOptions::Mode::kSilent;
    } else if (name == "--no-pacing") {
      options.byte_time = std::chrono::microseconds(0);
    } else if (name == "--fault-store") {
      if (value->empty()) {
        return Usage(brantel::Tr("--fault-store 需要一个控件名称、编号或 #字节位置"),
                     kExitBadInput);
      }
      fault_key = *value;
    } else if (name == "--living") {
      options.living = true;
    } else if (name == "--speed") {
      if (!ParseNumber(*value, 1e-3, 1e6, &options.living_options.speed)) {
        return Usage(brantel::Tr("--speed 需要 0.001 到 1000000 之间的倍数"), kExitBadInput);
      }
      // --living, --speed and --lat switch the living controller on. --start-hour and --soc only
      // set their fields, and --date gets there through the --lat it requires.
      options.living = true;
    } else if (name == "--start-hour") {
      if (!ParseNumber(*value, 0, 24, &options.living_options.start_hour)) {
        return Usage(brantel::Tr("--start-hour 需要 0 到 24 之间的钟点"), kExitBadInput);
      }
    } else if (name == "--lat") {
      double latitude = 0;
      if (!ParseNumber(*value, -90, 90, &latitude)) {
        return Usage(brantel::Tr("--lat 需要 -90 到 90 之间的纬度"), kExitBadInput);
      }
      options.living_options.latitude = latitude;
      options.living = true;
    } else if (name == "--date") {
      if (!ParseDate(*value, &options.living_options.date)) {
        return Usage(brantel::Tr("--date 需要 YYYY-MM-DD 形式的日期"), kExitBadInput);
      }
      date_given = true;
    } else if (name == "--soc") {
      if (!ParseNumber(*value, 0, 1, &options.living_options.state_of_charge)) {
        return Usage(brantel::Tr("--soc 需要 0 到 1 之间的充电状态"), kExitBadInput);
      }
    } else if (name == "--dropout") {
      if (!ParseNumber(*value, 0, 1, &options.dropout)) {
        return Usage(brantel::Tr("--dropout 需要 0 到 1 之间的比例"), kExitBadInput);
      }
    } else if (name == "--quiet") {
      quiet = true;
    } else {
      return Usage(brantel::Format(brantel::Tr("未知参数: %s"), {arg}));
    }
  }

  // Checked after the loop so that --date may come before --lat.
  if (date_given && !options.living_options.latitude) {
    return Usage(brantel::Tr("--date 需要 --lat"), kExitBadInput);
  }
  // The system clock counts in UTC, so the default date is the UTC day, which can differ from the
  // local one around midnight.
  if (options.living_options.latitude && !date_given) {
    options.living_options.date =
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  }

  // The setting is looked up once the type is known, whatever the order of
  // the options.
  if (!fault_key.empty()) {
    if (fault_key[0] == '#') {
      int offset = -1;
      const std::string digits = fault_key.substr(1);
      // The order of these tests matters: stoi runs only on one or two digits, so it can neither
      // throw nor overflow. "#1" and "#73" pass; "#0", "#74" and "#100" are refused.
      if (digits.empty() || digits.size() > 2 ||
          digits.find_first_not_of("0123456789") != std::string::npos ||
          (offset = std::stoi(digits)) < 1 || offset > 73) {
        return Usage(brantel::Tr("--fault-store #N 需要 1 到 73 之间的字节位置"), kExitBadInput);
      }
      options.fault_store_offset = offset;
    } else {
      // The same key is resolved against the page that --type and --lithium select together, so
      // both must be final here.
      const std::optional<int> offset =
          brantel::SimSettingOffset(options.type_code, options.lithium, fault_key);
      if (!offset) {
        return Usage(
            brantel::Format(brantel::Tr("--fault-store: 该型号的页面没有设置 %s"), {fault_key}),
            kExitBadInput);
      }
      options.fault_store_offset = *offset;
    }
  }

  // --quiet leaves the log callback unset and also drops the summary below; error messages still
  // appear. Log lines go to standard error so that standard output carries only the terminal's
  // path.
  if (!quiet) {
    options.log = [](const std::string& line) {
      std::fprintf(stderr, "brantel-sim: %s\n", line.c_str());
      std::fflush(stderr);
    };
  }

  // The serving thread inherits this mask, so the signals reach sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  // Without the block, the default action of these signals would end the process before the link
  // is removed.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a pipe whose reader has gone then fails with an error instead of killing the
  // simulator.
  signal(SIGPIPE, SIG_IGN);

  brantel::ControllerSim sim(options);
  const brantel::Status started = sim.Start();
  if (!started) {
    std::cerr << brantel::Format(brantel::Tr("无法启动模拟控制器: %s"), {started.message}) << "\n";
    return kExitFileError;
  }
  // MakeLink has already printed the reason, so only the running simulator has to be stopped.
  if (!link.empty() && !MakeLink(link, sim.slave_path())) {
    sim.Stop();
    return kExitFileError;
  }

  // Printed after the link exists, so a script that reads this line can use either path. std::endl
  // flushes, which matters when the output is a pipe and the program then waits.
  std::cout << sim.slave_path() << std::endl;
  if (!quiet) {
    std::fprintf(stderr, "brantel-sim: type %d, code %s%s\n", options.type_code,
                 options.factory_code.c_str(),
                 options.mode == brantel::ControllerSimOptions::Mode::kEcho     ? ", echo"
                 : options.mode == brantel::ControllerSimOptions::Mode::kSilent ? ", silent"
                                                                                : "");
    if (options.living) {
      std::fprintf(stderr, "brantel-sim: living, clock x%g from %g h\n",
                   options.living_options.speed, options.living_options.start_hour);
    }
    if (options.dropout > 0) {
      std::fprintf(stderr, "brantel-sim: drops %g of the read replies\n", options.dropout);
    }
    // A negative offset stands for no fault.
    if (options.fault_store_offset >= 0) {
      std::fprintf(stderr, "brantel-sim: fault: stores block byte %d one higher on every write\n",
                   options.fault_store_offset);
    }
  }

  int received = 0;
  // sigwait returns an error number, not -1, on failure and is then tried again; any one of the
  // three signals ends the wait.
  while (sigwait(&stop_signals, &received) != 0) {
  }

  sim.Stop();
  // The path is asked for after Stop, so the simulator must keep it once stopped.
  if (!link.empty()) RemoveLink(link, sim.slave_path());
  return kExitOk;
}
