// The lifetime of a data handle, the same on every platform; closing it is
// the platform's own (data_dir_posix.cpp, data_dir_win.cpp).
#include <utility>

#include "pages/data_dir.h"

namespace brantel {

namespace fs = std::filesystem;

DataHandle::DataHandle(std::intptr_t native, fs::path path)
    : native_(native), path_(std::move(path)) {}

DataHandle::~DataHandle() { Close(); }

DataHandle::DataHandle(DataHandle&& other) noexcept
    : native_(other.native_), path_(std::move(other.path_)) {
  other.native_ = kInvalid;
}

DataHandle& DataHandle::operator=(DataHandle&& other) noexcept {
  if (this != &other) {
    Close();
    native_ = other.native_;
    path_ = std::move(other.path_);
    other.native_ = kInvalid;
  }
  return *this;
}

}  // namespace brantel
