#include "cli_log.h"

#include <ostream>
#include <regex>
#include <vector>

#include "commissioning/profile.h"
#include "app/settings.h"
#include "platform/files.h"
#include "i18n/tr.h"
#include "pages/param_store.h"

#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_export.h"
#include "central_send.h"

namespace brantel::cli {

struct CliLogSession::Impl {
  Streams& io;
  CentralLogAddress central;
  std::filesystem::path root;
  std::filesystem::path sender;
  std::unique_ptr<CommissionLog> log;
  std::unique_ptr<LogObserver> observer;
  bool failed = false;
  bool warned = false;  // the sender has had its say about the address
};

CliLogSession::CliLogSession(const CliOptions& options, Streams& io, AppState& app)
    : impl_(new Impl{io, CentralLogUrl(options, app.settings() ? &*app.settings() : nullptr),
                     app.store().root(), {}, nullptr, nullptr, false, false}) {
  if (!impl_->central.url.empty()) {
    impl_->sender = CentralSender();
    if (impl_->sender.empty()) {
      io.err << Tr("本版本未包含中心记录库（PostgreSQL）；记录只保存在本地") << "\n";
      impl_->central.url.clear();
    }
  }
  Result<std::unique_ptr<CommissionLog>> opened = CommissionLog::Open(app.store().root());
  if (!opened) {
    impl_->failed = true;
    io.err << opened.message() << "\n" << std::flush;
    return;
  }
  impl_->log = std::move(*opened);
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
  if (impl_->central.url.empty() || !impl_->log) return;
  std::vector<std::string> args = CentralSenderArgs("after", impl_->root, impl_->central);
  // The warning about a password in the address comes once a command.
  if (impl_->warned) args.push_back("--no-warning");
  impl_->warned = true;
  // A failure to deliver is reported by the sender; the records wait in the
  // local log for 'log sync'. An address it cannot use is not tried again.
  if (RunCentralSender(impl_->sender, args, impl_->central.url, impl_->io) == kExitUsage) {
    impl_->central.url.clear();
  }
}

int CliLogSession::Finish(int code) {
  SyncCentral();
  // The command's own failure says more; a log failure after a success must
  // not pass for a clean run.
  if (impl_->failed && code == kExitOk) return kExitLogError;
  return code;
}

CentralLogAddress CentralLogUrl(const CliOptions& options, const Settings* settings) {
  CentralLogAddress address;
  address.url = options.log_db;
  if (address.url.empty()) {
    std::optional<Settings> loaded;
    if (settings == nullptr) settings = &loaded.emplace(LoadSettings(DefaultSettingsFile()));
    address.url = settings->log_db;
    address.source_args = {"--from-settings", settings->log_db_where};
  }
  return address;
}

std::vector<std::string> CentralSenderArgs(const std::string& mode,
                                           const std::filesystem::path& root,
                                           const CentralLogAddress& address) {
  std::vector<std::string> args = {mode, "--data-dir", root.string(), "--lang",
                                   CurrentLanguage() == Language::kEnglish ? "en" : "zh"};
  args.insert(args.end(), address.source_args.begin(), address.source_args.end());
  return args;
}

}  // namespace brantel::cli
