// brantel-central: sends the commissioning log's waiting records to the
// central PostgreSQL log on behalf of brantel-cli. It lives in a program of
// its own so that brantel-cli never loads libpq and the libraries it pulls in
// (Kerberos, LDAP, TLS), which would cost every short command a good part of
// its run time; brantel-cli starts it only when a central log is configured.
//
// Usage: brantel-central after|sync --data-dir DIR [--lang zh|en]
//                        [--from-settings WHERE] [--no-warning]
// The connection string comes on standard input, never on the command line,
// which every user of the machine can read. `after` follows a logged
// command: a failure to deliver is reported and the records wait in the
// local log. `sync` is 'brantel-cli log sync': it reports what was sent.
// --from-settings names the settings line the address came from ("file:2: "),
// else it came from --log-db; --no-warning leaves out the warning about a
// password in the address (given once per command).
// Exit status: brantel-cli's own codes: 0 sent, kExitLogError when the
// server could not be reached (or the local log not read), kExitUsage when
// the address cannot be used at all.
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli_options.h"
#include "commissioning/central/central_log.h"
#include "commissioning/log/commission_log.h"
#include "i18n/tr.h"
#include "platform/console.h"

namespace {

using namespace brantel;
using brantel::cli::kExitLogError;
using brantel::cli::kExitOk;
using brantel::cli::kExitUsage;

// More than any connection string; a larger input is not one.
constexpr std::size_t kMaxUrlBytes = 64 * 1024;

int Main(const std::vector<std::string>& args) {
  Language language = LanguageFromEnvironment();
  if (const auto lang = FindLangArgument(args)) language = ParseLanguage(*lang).value_or(language);
  SetLanguage(language);

  std::string mode, data_dir, where = "--log-db: ";
  bool from_settings = false, warn = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool has_value = i + 1 < args.size();
    if (a == "after" || a == "sync") {
      mode = a;
    } else if (a == "--data-dir" && has_value) {
      data_dir = args[++i];
    } else if (a == "--lang" && has_value) {
      ++i;
    } else if (a == "--from-settings" && has_value) {
      where = args[++i];
      from_settings = true;
    } else if (a == "--no-warning") {
      warn = false;
    } else {
      std::cerr << "brantel-central: " << Format(Tr("未知参数: %s"), {a}) << "\n";
      return kExitUsage;
    }
  }
  if (mode.empty() || data_dir.empty()) {
    std::cerr << "brantel-central: " << Tr("由 brantel-cli 启动，不单独使用") << "\n";
    return kExitUsage;
  }

  std::string url(std::istreambuf_iterator<char>(std::cin), {});
  if (url.empty() || url.size() > kMaxUrlBytes) {
    std::cerr << "brantel-central: " << Tr("由 brantel-cli 启动，不单独使用") << "\n";
    return kExitUsage;
  }

  // Reported like every other setting, with its line; the records stay in
  // the local log.
  if (const Status usable = CheckConnInfo(url); !usable) {
    std::cerr << where
              << Format(Tr("log_db 的值无法使用，记录只保存在本地: %s"), {usable.message})
              << "\n";
    if (mode == "sync") {
      std::cerr << Tr("没有中心记录库：用 --log-db URL 或设置 log_db 指定") << "\n";
    }
    return kExitUsage;
  }
  if (warn && ConnInfoHasPassword(url)) {
    std::cerr << Format(
                     Tr("%s 的连接地址中含有明文密码（%s）；请改用 ~/.pgpass 或 PGPASSFILE 保存密码"),
                     {from_settings ? Tr("设置 log_db") : "--log-db", RedactConnInfo(url)})
              << "\n";
  }

  Result<std::unique_ptr<CommissionLog>> log = CommissionLog::Open(data_dir);
  if (!log) {
    std::cerr << log.message() << "\n";
    return kExitLogError;
  }
  const SyncResult result = SyncToCentral(**log, url);
  if (mode == "sync") {
    std::cout << Format(Tr("已发送 %s 条记录，待发送 %s 条"),
                        {std::to_string(result.sent), std::to_string(result.left)})
              << "\n"
              << std::flush;
    if (!result.status) {
      std::cerr << result.status.message << "\n";
      return kExitLogError;
    }
    return kExitOk;
  }
  if (!result.status) {
    // The local log keeps them; 'log sync' sends them later.
    std::cerr << result.status.message << "\n"
              << Format(Tr("中心记录库暂时无法送达，%s 条记录留在本地，稍后用 "
                           "'brantel-cli log sync' 发送"),
                        {std::to_string(result.left)})
              << "\n";
    return kExitLogError;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  brantel::UseUtf8Console();
  return Main(std::vector<std::string>(argv + 1, argv + argc));
}
