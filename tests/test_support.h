// Helpers shared by the core and end-to-end tests: a scratch directory that
// cleans up after itself, whole-file byte reads and writes, an environment
// variable set for one scope, and a well-formed frame around given content.
#ifndef BRANTEL_TESTS_TEST_SUPPORT_H_
#define BRANTEL_TESTS_TEST_SUPPORT_H_

#include <stdlib.h>

#include <random>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "link/frame.h"

namespace brantel::test {

// A fresh directory in the system's temporary directory, named
// "<prefix>-XXXXXX", removed with everything in it when the object goes.
// Throws when no directory can be made, so that no test runs on an empty path.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "brantel") {
#ifdef _WIN32
    // No mkdtemp here: try fresh random names until one can be created.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() /
          (prefix + "-" + std::to_string(random() % 1000000000u));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("no temporary directory for " + prefix);
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    path_ = pattern;
#endif
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Directories a test left without owner access must not stop the
    // clean-up: give the owner access back before removing the tree. Links
    // are not followed, so nothing outside the tree is touched.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
      }
    }
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The whole file as bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's content with `bytes`. Returns whether every byte was
// written.
inline bool WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

// Sets (or, given no value, unsets) an environment variable for the lifetime
// of the object; the previous state comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    Apply(value);
  }
  // nullptr unsets.
  ScopedEnv(std::string name, const char* value)
      : ScopedEnv(std::move(name),
                  value != nullptr ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv() { Apply(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // An empty value removes the variable.
    _putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

// A frame FF 55, length field L = content size + 1, `content`, and the
// checksum that completes it.
inline std::vector<std::uint8_t> MakeFrame(const std::vector<std::uint8_t>& content) {
  const std::size_t length = content.size() + 1;
  std::vector<std::uint8_t> frame = {0xFF, 0x55, static_cast<std::uint8_t>(length >> 8),
                                     static_cast<std::uint8_t>(length & 0xFF)};
  frame.insert(frame.end(), content.begin(), content.end());
  frame.push_back(Checksum(frame.data(), frame.size()));
  return frame;
}

}  // namespace brantel::test

#endif  // BRANTEL_TESTS_TEST_SUPPORT_H_
