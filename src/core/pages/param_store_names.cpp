// The parts of the store that are the same on every platform: names and
// places of the family directories, marker files and data files.
#include <string>

#include "pages/param_store.h"
#include "platform/locations.h"

namespace brantel {

namespace fs = std::filesystem;

namespace {
constexpr const char* kMarkerTag = "USER-2018.7.txt";
}  // namespace

std::string FamilyDirName(Family family) {
  switch (family) {
    case Family::kLeadAcid:
      return "scdata_user_qs_ch";
    case Family::kLithium:
      return "scdata_user_ld_ch";
    case Family::kMppt:
      return "scdata_user_mppt_ch";
  }
  return "scdata_user_qs_ch";
}

std::string FamilyMarkerName(Family family) {
  switch (family) {
    case Family::kLeadAcid:
      return std::string("CH-QS-") + kMarkerTag;
    case Family::kLithium:
      return std::string("CH-LD-") + kMarkerTag;
    case Family::kMppt:
      return std::string("CH-MPPT-") + kMarkerTag;
  }
  return std::string("CH-QS-") + kMarkerTag;
}

fs::path DefaultDataRoot() { return PlatformDataRoot(); }

ParamStore::ParamStore(fs::path root) : root_(std::move(root)) {}

fs::path ParamStore::FamilyDir(Family family) const { return root_ / FamilyDirName(family); }

fs::path ParamStore::DataFile(Family family, std::uint8_t type_code) const {
  return FamilyDir(family) / (std::to_string(type_code) + ".data");
}

}  // namespace brantel
