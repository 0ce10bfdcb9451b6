#include "cli_log.h"

#include <ostream>
#include <regex>
#include <vector>

#include "commissioning/profile.h"
#include "app/settings.h"
#include "platform/files.h"
#include "i18n/tr.h"
#include "pages/param_store.h"

#ifdef BRANTEL_HAVE_COMMISSION_LOG
#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_export.h"
#endif
#ifdef BRANTEL_HAVE_CENTRAL_LOG
#include "commissioning/central/central_log.h"
#endif

namespace brantel::cli {

#ifdef BRANTEL_HAVE_COMMISSION_LOG

struct CliLogSession::Impl {
  Streams& io;
  std::string central_url;
  std::unique_ptr<CommissionLog> log;
  std::unique_ptr<LogObserver> observer;
  bool failed = false;
};

CliLogSession::CliLogSession(const CliOptions& options, Streams& io, AppState& app)
    : impl_(new Impl{io,
                     CentralLogUrl(options, io, app.settings() ? &*app.settings() : nullptr),
                     nullptr, nullptr, false}) {
  Status status;
  impl_->log = CommissionLog::Open(app.store().root(), &status);
  if (!impl_->log) {
    impl_->failed = true;
    io.err << status.message << "\n" << std::flush;
    return;
  }
  impl_->log->set_error_sink([this](const std::string& message) {
    impl_->failed = true;
    impl_->io.err << message << "\n" << std::flush;
  });
  LogContext context;
  context.label = options.label.value_or("");
  context.note = options.note;
  if (!options.profile.empty()) {
    // The profile is named by file and by a hash of exactly what was read.
    context.profile_name = std::filesystem::path(options.profile).filename().string();
    std::string text;
    if (ReadSmallFile(options.profile, kMaxProfileBytes, &text)) {
      context.profile_hash = Sha256Hex(text);
    }
  }
  impl_->observer = std::make_unique<LogObserver>(*impl_->log, context);
}

CliLogSession::~CliLogSession() = default;

CommissionLog* CliLogSession::log() { return impl_->log.get(); }

CommandObserver* CliLogSession::observer() { return impl_->observer.get(); }

LogContext CliLogSession::BaseContext() const {
  return impl_->observer ? impl_->observer->context() : LogContext{};
}

void CliLogSession::SyncCentral() {
#ifdef BRANTEL_HAVE_CENTRAL_LOG
  if (impl_->central_url.empty() || !impl_->log) return;
  const SyncResult result = SyncToCentral(*impl_->log, impl_->central_url);
  if (!result.status) {
    // The local log keeps them; 'log sync' sends them later.
    impl_->io.err << result.status.message << "\n"
                  << Format(Tr("中心记录库暂时无法送达，%s 条记录留在本地，稍后用 "
                               "'brantel-cli log sync' 发送"),
                            {std::to_string(result.left)})
                  << "\n";
  }
#endif
}

int CliLogSession::Finish(int code) {
  SyncCentral();
  // The command's own failure says more; a log failure after a success must
  // not pass for a clean run.
  if (impl_->failed && code == kExitOk) return kExitLogError;
  return code;
}

#else  // without the log

struct CliLogSession::Impl {};
CliLogSession::CliLogSession(const CliOptions& options, Streams& io, AppState&) {
  if (options.label || !options.note.empty() || !options.log_db.empty()) {
    io.err << Tr("本版本未包含配置记录；--label、--note、--log-db 无效") << "\n";
  }
}
CliLogSession::~CliLogSession() = default;
CommissionLog* CliLogSession::log() { return nullptr; }
CommandObserver* CliLogSession::observer() { return nullptr; }
void CliLogSession::SyncCentral() {}
int CliLogSession::Finish(int code) { return code; }

#endif

std::string CentralLogUrl(const CliOptions& options, Streams& io, const Settings* settings) {
  std::string url = options.log_db;
  bool from_settings = false;
  std::string where = "--log-db: ";
  if (url.empty()) {
    std::optional<Settings> loaded;
    if (settings == nullptr) settings = &loaded.emplace(LoadSettings(DefaultSettingsFile()));
    url = settings->log_db;
    where = settings->log_db_where;
    from_settings = true;
  }
#ifdef BRANTEL_HAVE_CENTRAL_LOG
  if (!url.empty()) {
    // Reported like every other setting, with its line; the records stay in
    // the local log.
    if (const std::string problem = ConnInfoProblem(url); !problem.empty()) {
      io.err << where << Format(Tr("log_db 的值无法使用，记录只保存在本地: %s"), {problem})
             << "\n";
      return "";
    }
  }
  if (!url.empty() && ConnInfoHasPassword(url)) {
    io.err << Format(
                  Tr("%s 的连接地址中含有明文密码（%s）；请改用 ~/.pgpass 或 PGPASSFILE 保存密码"),
                  {from_settings ? Tr("设置 log_db") : "--log-db", RedactConnInfo(url)})
           << "\n";
  }
#else
  (void)from_settings;
  (void)where;
  if (!url.empty()) io.err << Tr("本版本未包含中心记录库（PostgreSQL）；记录只保存在本地") << "\n";
  url.clear();
#endif
  return url;
}

}  // namespace brantel::cli
