/*
 * Builds the application state from the parsed options, finds a model's page, sets values on it
 * and turns results into exit codes. CheckCodes has to pass before MakeApp, which unpacks the new
 * factory code without testing it again. PageWithValues joins the model lookup with either a
 * profile or plain KEY=VALUE arguments. Functions that fail with Streams at hand print the reason
 * themselves, so a caller only passes the code on. The signal handler, InterruptGuard and
 * Interrupted() share one process-wide flag.
 */
#include "cli_support.h"

#include <csignal>

#include "app/last_port.h"
#include "base/text_util.h"
#include "link/port_list.h"

#include <cstdio>
#include <ostream>
#include <utility>

#include "pages/assignments.h"
#include "pages/catalogue.h"
#include "app/last_port.h"
#include "link/factory_code.h"
#include "link/port_list.h"
#include "platform/text.h"
#include "cmd_link.h"
#include "controller/readback.h"
#include "report/reply_layout.h"

namespace brantel::cli {

// The report's "\r\n" line ends as plain "\n".
std::string UnixLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' directly before '\n' is dropped; a lone one stays, so "a\r\nb\r" becomes
    // "a\nb\r".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string HexLine(const std::uint8_t* data, std::size_t count) { return HexBytes(data, count); }

// Options checked before any state is built, so that a bad code changes
// nothing on disk.
int CheckCodes(const CliOptions& options, Streams& io) {
  if (options.factory_code && !PackFactoryCode(*options.factory_code)) {
    io.err << Format(Tr("厂方编码无效: \"%s\"（须为六位数字）"), {*options.factory_code}) << "\n";
    return kExitBadInput;
  }
  // An empty new code is accepted because it means "none"; an empty --factory-code gets no such
  // exception above.
  if (options.new_factory_code && !options.new_factory_code->empty() &&
      !PackFactoryCode(*options.new_factory_code)) {
    io.err << Format(Tr("新厂方编码无效: \"%s\"（须为六位数字，或为空）"),
                     {*options.new_factory_code})
           << "\n";
    return kExitBadInput;
  }
  return kExitOk;
}

std::unique_ptr<AppState> MakeApp(const CliOptions& options, Streams& io, bool with_pages) {
  AppOptions app_options;
  app_options.load_pages = with_pages;
  app_options.data_root = PathFromUtf8(options.data_dir);
  app_options.ports = options.ports;
  if (options.factory_code) app_options.factory_code = *options.factory_code;
  app_options.roots = SystemRootsFromEnvironment();
  // The port that answered is tried first by the next run.
  app_options.last_port_file = DefaultLastPortFile();
  auto app = std::make_unique<AppState>(app_options);
  if (options.new_factory_code && !options.new_factory_code->empty()) {
    // The dereference relies on CheckCodes having accepted this same string; RunCommand calls it
    // before any subcommand runs.
    app->new_code = *PackFactoryCode(*options.new_factory_code);
  }
  // Load errors are printed but do not stop the command: the state is returned regardless, and
  // callers that depend on the data files check for themselves.
  for (const std::string& warning : app->warnings()) io.err << warning << "\n";
  for (const std::string& error : app->load_errors()) io.err << error << "\n";
  return app;
}

// A tree label (in either language), or a page class name (taken as the
// first product entry that shows that page). Returns the label, or nothing.
std::optional<std::string> ResolveModel(const std::string& model) {
  // The order decides ties: an entry found under the given name wins over a page class name, and
  // that over an English label. The later passes return the entry's own label, so callers continue
  // with a catalogue name.
  if (ModelCatalogue::Find(model) != nullptr) return model;
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    // Entries with children are passed over, so a class name resolves to a product and not to a
    // group.
    if (!entry.has_children && entry.page_class == model) return entry.label;
  }
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    if (ToEnglish(entry.label.c_str()) == model) return entry.label;
  }
  return std::nullopt;
}

PageState* PageForModel(AppState& app, const std::string& model, Streams& io) {
  const std::optional<std::string> label = ResolveModel(model);
  if (!label) {
    io.err << Format(Tr("未知型号: %s（'brantel-cli models' 列出所有型号）"), {model}) << "\n";
    return nullptr;
  }
  // CurrentPage() takes no argument and works from the selection, so the model is set first. The
  // selection stays changed even when there is no page.
  app.current_model = *label;
  PageState* page = app.CurrentPage();
  if (page == nullptr) io.err << Format(Tr("型号没有参数页面: %s"), {model}) << "\n";
  return page;
}

// Checks every KEY=VALUE before the first one is applied, so a refusal
// leaves the page untouched; prints why a value is refused.
bool ApplyAssignments(PageState& page, const std::vector<std::string>& args, Streams& io) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const std::string& arg : args) {
    std::optional<std::pair<std::string, std::string>> kv = SplitKeyValue(arg);
    if (!kv) {
      io.err << Format(Tr("参数须为 KEY=VALUE 形式: %s"), {arg}) << "\n";
      return false;
    }
    values.push_back(std::move(*kv));
  }
  // Reached only when every argument has split; the page is first touched here, with the whole
  // list in one call.
  if (std::optional<AssignmentError> error = ApplyKeyValues(page, values)) {
    io.err << error->message << "\n";
    return false;
  }
  return true;
}

// Without a profile there must be at least one argument, because front() on an empty vector is
// undefined. For example {"M", "a=1"} gives model "M" and values {"a=1"}; with a profile, all
// arguments stay in values.
int ModelFromArguments(const CliOptions& options, Streams& io, Profile* profile,
                       std::string* model, std::vector<std::string>* values) {
  *values = options.args;
  if (!options.profile.empty()) {
    const Status loaded = LoadProfileFile(PathFromUtf8(options.profile), profile);
    if (!loaded) {
      io.err << loaded.message << "\n";
      return kExitBadInput;
    }
    *model = profile->model;
    return kExitOk;
  }
  *model = values->front();
  values->erase(values->begin());
  return kExitOk;
}

PageState* PageWithValues(AppState& app, const std::string& model, const Profile* profile,
                          const std::string& profile_name, const std::vector<std::string>& values,
                          Streams& io, int* exit_code) {
  *exit_code = kExitBadInput;
  // The exit code is set to bad input beforehand, so the plain nullptr returns below need not set
  // it; only the data file failure replaces it.
  PageState* page = PageForModel(app, model, io);
  if (page == nullptr) return nullptr;
  // Checked before anything else: the file may hold the user's values.
  if (!page->load_status().ok) {
    io.err << LoadFailedMessage(*page) << "\n";
    *exit_code = kExitFileError;
    return nullptr;
  }
  if (profile != nullptr) {
    std::vector<std::pair<std::string, std::string>> overrides;
    // Each argument must already have the KEY=VALUE form here, since the split result is used
    // unchecked; KeyValuesFrom in the command table makes that test for write and plan.
    for (const std::string& arg : values) overrides.push_back(*SplitKeyValue(arg));
    const Status applied = ApplyProfile(*page, *profile, profile_name, overrides);
    if (!applied) {
      io.err << applied.message << "\n";
      return nullptr;
    }
  } else if (!ApplyAssignments(*page, values, io)) {
    return nullptr;
  }
  *exit_code = kExitOk;
  return page;
}

// The switch has no default, so compilers can warn about an enumerator without a case; the return
// after it covers a value outside the enumeration.
int ExitFor(CommandResult result) {
  switch (result) {
    case CommandResult::kSuccess:
      return kExitOk;
    case CommandResult::kPageRefused:
    case CommandResult::kNoPage:
      return kExitBadInput;
    case CommandResult::kSaveFailed:
      return kExitFileError;
    case CommandResult::kNoDevice:
    case CommandResult::kIgnored:
      return kExitNoDevice;
    case CommandResult::kRefused:
    case CommandResult::kWrongController:
      return kExitRefused;
    case CommandResult::kUnknownType:
      return kExitUnknownReply;
    case CommandResult::kNotRecorded:
      return kExitLogError;
  }
  return kExitNoDevice;
}

namespace {
// volatile sig_atomic_t is the type the standard lets a signal handler write, so the handler sets
// the flag and does nothing else.
volatile std::sig_atomic_t g_interrupted = 0;
void OnInterrupt(int) { g_interrupted = 1; }
}  // namespace

InterruptGuard::InterruptGuard() {
  // Cleared before the handlers go in, so an interrupt left over from an earlier guard does not
  // end this run at once.
  g_interrupted = 0;
  old_int_ = std::signal(SIGINT, OnInterrupt);
  old_term_ = std::signal(SIGTERM, OnInterrupt);
}

InterruptGuard::~InterruptGuard() {
  // Guards that nest must end in reverse order, or an older handler would be put back over a newer
  // one.
  std::signal(SIGINT, old_int_);
  std::signal(SIGTERM, old_term_);
}

bool Interrupted() { return g_interrupted != 0; }

int WriteExit(CommandResult result, const AppState& app, Streams& io) {
  // The attempts are those of the last command, so this has to run before another exchange
  // replaces them.
  if (result == CommandResult::kNoDevice) PrintAttempts(app, io);
  return ExitFor(result);
}

int PrintReadBack(const FrameBuffer& reply, const std::string& format, int unknown_exit,
                  Streams& io) {
  const std::optional<ReadBack> read_back = BuildReadBack(reply);
  if (!read_back) {
    // An unknown type writes nothing to the output stream, so a script reading it sees no partial
    // report.
    io.err << UnknownTypeMessage(reply[kReplyRecordStart]) << "\n";
    return unknown_exit;
  }
  // Any format other than "json" gives key=value lines; a caller that offers "text" has to handle
  // it before calling.
  io.out << (format == "json" ? ReadBackJson(*read_back) : ReadBackKeyValues(*read_back))
         << std::flush;
  return kExitOk;
}

}  // namespace brantel::cli
