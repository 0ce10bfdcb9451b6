// A fake sysfs, procfs and /dev tree for tests of port enumeration and
// adapter descriptions. Device nodes are symbolic links to pseudo-terminals
// (or to nothing), never real serial devices.
#ifndef BRANTEL_TESTS_FAKE_SYSTEM_H_
#define BRANTEL_TESTS_FAKE_SYSTEM_H_

#include <filesystem>
#include <fstream>
#include <string>

#include "link/port_list.h"

namespace brantel::test {

// Builds a throwaway directory tree that mimics the parts of sysfs, procfs and /dev describing
// serial ports. The constructor lays down the fixed directories and console files, each Add call
// then turns one FakeTty into directories, attribute files and links, and roots() hands the three
// top paths to the code under test. The root should be absolute, because links store their target
// text unchanged.
struct FakeTty {
  std::string name;  // "ttyUSB0"
  enum Kind { kUsb, kUart, kUartWithoutPort, kVirtual } kind = kUsb;
  std::string dev_target;                               // what <dev>/<name> links to ("" = no node)
  std::string vid, pid, manufacturer, product, serial;  // kUsb
  std::string by_id;                                    // a name in <dev>/serial/by-id ("" = none)
};

class FakeSystem {
 public:
  // `active`: the contents of class/tty/console/active; `consoles`: of
  // <proc>/consoles.
  FakeSystem(const std::filesystem::path& root, const std::string& active,
             const std::string& consoles)
      : root_(root) {
    namespace fs = std::filesystem;
    // Directories come before the files in them, since Write creates no parent and ignores a
    // failed open.
    fs::create_directories(Tty() / "console");
    fs::create_directories(root_ / "proc");
    fs::create_directories(root_ / "dev/serial/by-id");
    Write(Tty() / "console/active", active);
    Write(root_ / "proc/consoles", consoles);
    fs::create_directories(root_ / "sys/bus/platform/drivers/serial8250");
    fs::create_directories(root_ / "sys/bus/usb-serial");
  }

  // Adding a name twice throws filesystem_error once a link of that name exists.
  void Add(const FakeTty& t) {
    namespace fs = std::filesystem;
    const fs::path tty = Tty() / t.name;
    fs::create_directories(tty);
    fs::path device;
    switch (t.kind) {
      case FakeTty::kUsb: {
        const fs::path usb = root_ / "sys/devices/pci0/usb1" / ("1-" + t.name);
        // For ttyUSB0 this gives usb1/1-ttyUSB0/1-ttyUSB0:1.0/ttyUSB0, so the vendor and product
        // files sit two levels above the device.
        device = usb / (("1-" + t.name) + ":1.0") / t.name;
        fs::create_directories(device);
        Write(usb / "idVendor", t.vid);
        Write(usb / "idProduct", t.pid);
        // An empty string leaves the file out, whereas idVendor and idProduct are written even
        // when empty.
        if (!t.manufacturer.empty()) Write(usb / "manufacturer", t.manufacturer);
        if (!t.product.empty()) Write(usb / "product", t.product);
        if (!t.serial.empty()) Write(usb / "serial", t.serial);
        fs::create_directory_symlink(root_ / "sys/bus/usb-serial", device / "subsystem");
        break;
      }
      case FakeTty::kUart:
      case FakeTty::kUartWithoutPort:
        device = root_ / "sys/devices/platform/serial8250" / t.name;
        fs::create_directories(device);
        fs::create_directory_symlink(root_ / "sys/bus/platform/drivers/serial8250",
                                     device / "driver");
        // The type file belongs to the class/tty entry, not to the device directory.
        Write(tty / "type", t.kind == FakeTty::kUart ? "4" : "0");
        break;
      case FakeTty::kVirtual:
        break;
    }
    // A virtual tty leaves the path empty and so gets no device link.
    if (!device.empty()) fs::create_directory_symlink(device, tty / "device");
    if (!t.dev_target.empty()) fs::create_symlink(t.dev_target, root_ / "dev" / t.name);
    if (!t.by_id.empty()) {
      // Relative to dev/serial/by-id, so ../../ttyUSB0 resolves to dev/ttyUSB0; without a node
      // there the link dangles.
      fs::create_symlink("../../" + t.name, root_ / "dev/serial/by-id" / t.by_id);
    }
  }

  SystemRoots roots() const {
    return {(root_ / "sys").string(), (root_ / "proc").string(), (root_ / "dev").string()};
  }
  std::string Dev(const std::string& name) const { return (root_ / "dev" / name).string(); }

 private:
  std::filesystem::path Tty() const { return root_ / "sys/class/tty"; }
  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file) << text << "\n";
  }

  std::filesystem::path root_;
};

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_FAKE_SYSTEM_H_
