// brantel-cli log: lists the commissioning log, or sends it to the central one.
#include <chrono>
#include <ostream>
#include <regex>
#include <vector>

#include "central_send.h"
#include "cli_log.h"
#include "cli_support.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "pages/param_store.h"

#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_export.h"

namespace brantel::cli {

std::string LogHelp() {
  return Tr("用法: brantel-cli log [--since DATE] [--label GLOB] [--format table|csv|json]\n"
           "       brantel-cli log sync [--log-db URL]\n"
           "列出数据目录中 commissioning.sqlite 的配置记录（每次写入、读取、校验、识别各一条）。\n"
           "  --since DATE    只列出此时刻（UTC，YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS）以后的记录\n"
           "  --label GLOB    只列出标签符合通配符的记录（* ? [...]）\n"
           "  --no-simulated  不列出写往模拟控制器的记录\n"
           "  --format F      table（默认，制表符分隔）、csv（带表头，可导入电子表格）或 json\n"
           "sync 把尚未发送的记录按顺序发往中心 PostgreSQL 记录库（--log-db 或设置 log_db），\n"
           "并报告发送了多少条；重复发送不会产生重复记录。\n");
}

namespace {

// A UTC date or time as the records store it: YYYY-MM-DD, optionally with
// THH:MM[:SS[.fff]] and a trailing Z, naming a day and a time that exist
// (a bound such as 2026-13-45 would silently match nothing).
bool ValidSince(const std::string& since) {
  static const std::regex kPattern(
      R"((\d{4})-(\d{2})-(\d{2})([T ](\d{2}):(\d{2})(:(\d{2})(\.\d{1,3})?)?Z?)?)");
  std::smatch m;
  if (!std::regex_match(since, m, kPattern)) return false;
  const auto number = [&m](int group) { return m[group].matched ? std::stoi(m[group].str()) : 0; };
  const std::chrono::year_month_day day{std::chrono::year(number(1)),
                                        std::chrono::month(static_cast<unsigned>(number(2))),
                                        std::chrono::day(static_cast<unsigned>(number(3)))};
  return day.ok() && number(5) < 24 && number(6) < 60 && number(8) < 60;
}

}  // namespace

int LogCommand(const CliOptions& options, Streams& io) {
  if (!options.since.empty() && !ValidSince(options.since)) {
    io.err << Format(Tr("--since 的值无效: \"%s\"（须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS，UTC）"),
                     {options.since})
           << "\n";
    return kExitBadInput;
  }
  const std::filesystem::path root =
      options.data_dir.empty() ? DefaultDataRoot() : std::filesystem::path(options.data_dir);
  Status status;
  std::unique_ptr<CommissionLog> log = CommissionLog::Open(root, &status);
  if (!log) {
    io.err << status.message << "\n";
    return kExitLogError;
  }

  if (!options.args.empty()) {  // log sync
    // The sending program reports what it sent, and why not all.
    const std::filesystem::path sender = CentralSender();
    if (sender.empty()) {
      io.err << Tr("本版本未包含中心记录库（PostgreSQL）") << "\n";
      return kExitUsage;
    }
    const CentralLogAddress address = CentralLogUrl(options);
    if (address.url.empty()) {
      io.err << Tr("没有中心记录库：用 --log-db URL 或设置 log_db 指定") << "\n";
      return kExitUsage;
    }
    log.reset();  // the sender marks what it delivered
    return RunCentralSender(sender, CentralSenderArgs("sync", root, address), address.url, io);
  }

  LogFilter filter;
  filter.since = options.since;
  if (filter.since.size() > 10 && filter.since[10] == ' ') filter.since[10] = 'T';
  filter.label_glob = options.label.value_or("");
  filter.without_simulated = options.no_simulated;
  const std::vector<LogRecord> records = log->Query(filter, &status);
  if (!status) {
    io.err << status.message << "\n";
    return kExitLogError;
  }
  if (options.format == "csv") {
    io.out << LogToCsv(records);
  } else if (options.format == "json") {
    io.out << LogToJson(records);
  } else {
    io.out << LogToTable(records);
  }
  return kExitOk;
}

}  // namespace brantel::cli
