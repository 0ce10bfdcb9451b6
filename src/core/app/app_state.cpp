/*
 * Assembles the state of a run in one private constructor to which both public ones delegate:
 * settings, port, factory codes, remembered device, then pages. Options win over settings, and
 * settings over built-in defaults. Bad codes and pages that fail to load do not stop construction;
 * they are collected as warnings and load errors. Later, the port that answered is turned into a
 * device name and saved, and the next run reads it back as the preferred device.
 */
#include "app/app_state.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "app/last_port.h"
#include "app/settings.h"
#include "i18n/tr.h"
#include "link/port_list.h"

namespace brantel {

namespace {

std::filesystem::path ChooseRoot(const AppOptions& options) {
  return options.data_root.empty() ? DefaultDataRoot() : options.data_root;
}

}  // namespace

// The empty factory is never called: with a null port it makes the main constructor fall back to a
// SerialPort.
AppState::AppState(const AppOptions& options, std::unique_ptr<Port> port)
    : AppState(options, PortFactory{}, std::move(port)) {}

AppState::AppState(const AppOptions& options, const PortFactory& make_port)
    : AppState(options, make_port, nullptr) {}

AppState::AppState(const AppOptions& options, const PortFactory& make_port,
                   std::unique_ptr<Port> port)
    : store_(ChooseRoot(options)),
      roots_(options.roots),
      last_port_file_(options.last_port_file),
      port_(std::move(port)) {
  // The settings file matters only for what the options leave open.
  const bool need_settings =
      options.factory_code.empty() || (options.ports.empty() && port_ == nullptr);
  // Settings handed over win even when nothing is needed from them. If neither branch runs,
  // settings_ stays empty and default Settings are used below.
  if (options.settings) {
    settings_ = options.settings;
  } else if (need_settings) {
    settings_ = LoadSettings(DefaultSettingsFile());
  }
  const Settings settings = settings_.value_or(Settings{});
  warnings_.insert(warnings_.end(), settings.warnings.begin(), settings.warnings.end());

  if (port_ == nullptr) {
    std::vector<std::string> listed = options.ports;
    if (listed.empty()) listed = settings.ports;
    ScanListSource scan_list;
    if (listed.empty()) {
      // The roots are captured by value because the port may call this long after the constructor
      // has returned.
      scan_list = [roots = roots_] { return EnumerateSerialDevices(roots); };
    } else {
      scan_list = [listed = std::move(listed)] { return listed; };
    }
    if (make_port) {
      port_ = make_port(std::move(scan_list));
    } else {
      auto serial = std::make_unique<SerialPort>(std::move(scan_list));
      serial->set_roots(roots_);
      port_ = std::move(serial);
    }
  }

  const std::string& code_text =
      options.factory_code.empty() ? settings.start_code : options.factory_code;
  if (std::optional<FactoryCode> code = PackFactoryCode(code_text)) {
    current_code = *code;
  } else {
    warnings_.push_back(Format(Tr("厂方编码 \"%s\" 无效（须为六位数字），改用默认值 %s"),
                               {code_text, kDefaultStartCode}));
    // Dereferenced unchecked, so kDefaultStartCode must itself be a valid code.
    current_code = *PackFactoryCode(kDefaultStartCode);
  }
  new_code = kNoNewCode;
  link = LinkState{};
  if (!last_port_file_.empty()) link.preferred_device = LoadLastPort(last_port_file_);

  // The pages load in window order; each makes sure its family is in place
  // before it reads its file, so the first page of a family sets it up (and
  // the others use what it found).
  if (!options.load_pages) return;
  ParamStore::LoadScope scope(store_);
  for (const PageDef& def : AllPageDefs()) {
    pages_.push_back(std::make_unique<PageState>(def, store_));
    Status loaded = pages_.back()->LoadParams();
    // One broken directory fails every page of its family with the same
    // message; the user needs to hear it once.
    if (!loaded.ok &&
        std::find(load_errors_.begin(), load_errors_.end(), loaded.message) == load_errors_.end()) {
      load_errors_.push_back(std::move(loaded.message));
    }
  }
}

std::string AppState::RememberedDevice() const {
  // Port number 0 means that no port is remembered.
  if (link.remembered_port == 0) return "";
  return port_->DeviceName(link.remembered_port);
}

Status AppState::KeepAnsweringPort() {
  if (last_port_file_.empty()) return Status::Ok();
  const std::string device = RememberedDevice();
  // Comparing first avoids rewriting the file after each exchange with the same device.
  if (device.empty() || device == link.preferred_device) return Status::Ok();
  Status saved = SaveLastPort(last_port_file_, device);
  // Updated only after a successful save, so a failed one is tried again at the next call.
  if (saved) link.preferred_device = device;
  return saved;
}

PageState* AppState::PageByClass(const std::string& class_name) {
  for (const auto& page : pages_) {
    if (page->def().class_name == class_name) return page.get();
  }
  return nullptr;
}

// Also gives nullptr for a known model when the pages were not loaded, since the list is then
// empty.
PageState* AppState::CurrentPage() {
  const CatalogueEntry* entry = ModelCatalogue::Find(current_model);
  if (entry == nullptr) return nullptr;
  return PageByClass(entry->page_class);
}

}  // namespace brantel
