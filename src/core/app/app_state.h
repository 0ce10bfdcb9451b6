// The shared state of one run: the selected model, the thirteen pages with
// their blocks, the port and link state, and both factory codes. The window
// and the command-line tool each hold one.
#ifndef BRANTEL_APP_APP_STATE_H_
#define BRANTEL_APP_APP_STATE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pages/catalogue.h"
#include "app/command_observer.h"
#include "app/settings.h"
#include "base/status.h"
#include "link/exchange.h"
#include "link/factory_code.h"
#include "link/port_list.h"
#include "link/serial_port.h"
#include "pages/page_state.h"
#include "pages/param_store.h"

namespace brantel {

struct AppOptions {
  std::filesystem::path data_root;         // empty: DefaultDataRoot()
  std::vector<std::string> ports;          // empty: settings, else enumeration
  std::string factory_code;                // empty: settings' start code
  SystemRoots roots;                       // where enumeration and lock lookup look
  // Keeps the device that answered across runs (empty: not kept).
  std::filesystem::path last_port_file;
  // The settings file as the program already read it; none: it is read here
  // when the options above leave something to it.
  std::optional<Settings> settings;
  // Whether the thirteen pages are made and their data files read. A command
  // that only talks to the controller (a read, a scan) needs none of them.
  bool load_pages = true;
};

// Makes the port over a scan list that is made when first needed (the
// window wraps the serial port so that closing it can cut a command short).
using PortFactory = std::function<std::unique_ptr<Port>(ScanListSource scan_list)>;

// Makes a port over one device of the scan list for a second user of the
// line beside the main port (the monitor).
using DevicePortFactory = std::function<std::unique_ptr<Port>(const std::string& device)>;

class AppState {
 public:
  // Creates the thirteen pages in window order and loads each one (unless
  // options.load_pages is false: then there are no pages).
  // Store failures while loading are collected in load_errors().
  // Without a port, a SerialPort over the scan list: options.ports, else the
  // settings' ports, else this machine's serial devices, found when a port is
  // first needed rather than at start.
  AppState(const AppOptions& options, std::unique_ptr<Port> port = nullptr);
  // The same, with the port made by `make_port` from that scan list.
  AppState(const AppOptions& options, const PortFactory& make_port);

  std::string current_model;  // label of the tree entry selected last
  FactoryCode current_code{};
  FactoryCode new_code = kNoNewCode;
  LinkState link;
  // The controller that answers is a simulated one (the window's demo): the
  // log marks what is sent to it.
  bool simulated_controller = false;
  // Opens a device for the monitor; empty: a serial port over that device.
  // The demo's in-process controller is reached this way.
  DevicePortFactory device_port;

  ParamStore& store() { return store_; }
  const ParamStore& store() const { return store_; }
  Port& port() { return *port_; }
  std::vector<std::unique_ptr<PageState>>& pages() { return pages_; }
  // The page of a class name, or nullptr.
  PageState* PageByClass(const std::string& class_name);
  // The page that current_model resolves to, or nullptr.
  PageState* CurrentPage();
  const std::vector<std::string>& load_errors() const { return load_errors_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  // The settings file as read for this state; none when the options left
  // nothing to it and it was not handed over.
  const std::optional<Settings>& settings() const { return settings_; }
  const SystemRoots& roots() const { return roots_; }

  // The device of the remembered port (the one that answered last); empty
  // when there is none.
  std::string RememberedDevice() const;

  // After an exchange: keeps the remembered port's device for the next run
  // when it is not the one kept already. Fails only when the file could not
  // be written (the run goes on).
  Status KeepAnsweringPort();

 private:
  AppState(const AppOptions& options, const PortFactory& make_port, std::unique_ptr<Port> port);

  ParamStore store_;
  SystemRoots roots_;
  std::filesystem::path last_port_file_;
  std::unique_ptr<Port> port_;
  std::vector<std::unique_ptr<PageState>> pages_;
  std::vector<std::string> load_errors_;
  std::vector<std::string> warnings_;
  std::optional<Settings> settings_;
};

}  // namespace brantel

#endif  // BRANTEL_APP_APP_STATE_H_
