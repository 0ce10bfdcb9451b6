// brantel-cli log: lists the commissioning log, or sends it to the central one.
#include <optional>
#include <ostream>
#include <string_view>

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
  return Tr("用法: brantel-cli log [--since DATE] [--until DATE] [--label GLOB] [--format table|csv|json]\n"
           "       brantel-cli log sync [--log-db URL]\n"
           "列出数据目录中 commissioning.sqlite 的配置记录（每次写入、读取、校验、识别各一条）。\n"
           "  --since DATE    只列出此时刻（UTC，YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS）以后的记录\n"
           "  --until DATE    只列出此时刻（UTC）以前的记录；只给日期时含当天全天\n"
           "  --label GLOB    只列出标签符合通配符的记录（* ? [...]）\n"
           "  --no-simulated  不列出写往模拟控制器的记录\n"
           "  --format F      table（默认，制表符分隔）、csv（带表头，可导入电子表格）或 json\n"
           "记录逐条读出、逐条写出，记录再多也不会占用更多内存。\n"
           "sync 把尚未发送的记录按顺序发往中心 PostgreSQL 记录库（--log-db 或设置 log_db），\n"
           "并报告发送了多少条；重复发送不会产生重复记录。\n");
}

namespace {

// The bound of --since or --until in the records' form; the refusal is told
// on standard error.
std::optional<std::string> TimeOption(const char* name, const std::string& value, Streams& io) {
  if (value.empty()) return std::string();
  std::optional<std::string> bound = LogTimeBound(value);
  if (!bound) {
    io.err << Format(Tr("%s 的值无效: \"%s\"（须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS，UTC）"),
                     {name, value})
           << "\n";
  }
  return bound;
}

}  // namespace

int LogCommand(const CliOptions& options, Streams& io) {
  LogFilter filter;
  const std::optional<std::string> since = TimeOption("--since", options.since, io);
  if (!since) return kExitBadInput;
  const std::optional<std::string> until = TimeOption("--until", options.until, io);
  if (!until) return kExitBadInput;
  filter.since = *since;
  filter.until = *until;
  filter.label_glob = options.label.value_or("");
  filter.without_simulated = options.no_simulated;

  const std::filesystem::path root =
      options.data_dir.empty() ? DefaultDataRoot() : std::filesystem::path(options.data_dir);
  // Opening brings an older log up to date (its indexes) before it is read.
  Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(root);
  if (!log) {
    io.err << log.message() << "\n";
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
    log->reset();  // the sender marks what it delivered
    return RunCentralSender(sender, CentralSenderArgs("sync", root, address), address.url, io);
  }

  Result<std::unique_ptr<LogReader>> reader = (*log)->OpenReader();
  if (!reader) {
    io.err << reader.message() << "\n";
    return kExitLogError;
  }
  log->reset();
  const LogFormat format = options.format == "csv"    ? LogFormat::kCsv
                           : options.format == "json" ? LogFormat::kJson
                                                      : LogFormat::kTable;
  // Each record goes out as it is read.
  bool output_failed = false;
  const Status exported = ExportLog(
      **reader, filter, LogOrder{}, format, [&io, &output_failed](std::string_view piece) {
        io.out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        output_failed = !io.out;
        return !output_failed;
      });
  if (!exported) {
    io.err << exported.message << "\n";
    return output_failed ? kExitFileError : kExitLogError;
  }
  if (!io.out.flush()) {
    io.err << Tr("无法写出导出的数据") << "\n";
    return kExitFileError;
  }
  return kExitOk;
}

}  // namespace brantel::cli
