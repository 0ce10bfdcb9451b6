#include "pages/param_store.h"

#include <string>

#include "i18n/tr.h"
#include "platform/locations.h"
#include "platform/text.h"

namespace brantel {

namespace {

namespace fs = std::filesystem;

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

ParamStore::LoadScope::LoadScope(ParamStore& store) : store_(store) {
  store_.checked_ = std::make_unique<std::map<Family, CheckedFamily>>();
}

ParamStore::LoadScope::~LoadScope() { store_.checked_.reset(); }

Status ParamStore::EnsureFamily(Family family) {
  if (checked_ == nullptr) {
    DataHandle dir;
    return CheckFamily(family, dir);
  }
  auto it = checked_->find(family);
  if (it == checked_->end()) {
    CheckedFamily checked;
    checked.ensured = CheckFamily(family, checked.dir);
    if (!checked.ensured.ok) checked.dir = DataHandle();
    it = checked_->emplace(family, std::move(checked)).first;
  }
  return it->second.ensured;
}

// Makes sure the family is in place; leaves its directory open in `dir`.
Status ParamStore::CheckFamily(Family family, DataHandle& dir) {
  DataHandle root;
  if (Status opened = data_dir::OpenRoot(root_, root); !opened.ok) return opened;
  const std::string name = FamilyDirName(family);
  const std::string marker = FamilyMarkerName(family);

  EntryType type = EntryType::kMissing;
  if (Status looked = data_dir::Lookup(root, name, type); !looked.ok) return looked;
  if (type == EntryType::kDirectory) {
    if (Status opened = data_dir::OpenDir(root, name, dir); !opened.ok) return opened;
    EntryType marker_type = EntryType::kMissing;
    if (Status looked = data_dir::Lookup(dir, marker, marker_type); !looked.ok) return looked;
    // A link under the marker's name is no marker.
    if (marker_type != EntryType::kMissing && marker_type != EntryType::kSymlink) {
      return Status::Ok();
    }
  }

  // No marker: the directory is not ours (or from another version) and is
  // started afresh. A link in its place is removed as a link; its target is
  // never touched. (The old directory's handle is closed first.)
  dir = DataHandle();
  Status first = data_dir::Remove(root, name);
  if (Status made = data_dir::MakeDir(root, name); !made.ok) {
    if (first.ok) first = std::move(made);
    return first;
  }
  if (Status opened = data_dir::OpenDir(root, name, dir); !opened.ok) {
    if (first.ok) first = std::move(opened);
    return first;
  }
  if (Status created = data_dir::CreateEmpty(dir, marker); !created.ok && first.ok) {
    first = std::move(created);
  }
  return first;
}

Status ParamStore::OpenData(Family family, std::uint8_t type_code, bool write,
                            DataHandle& file) const {
  const char* what = write ? N_("无法写入数据文件") : N_("无法读取数据文件");
  const std::string name = std::to_string(type_code) + ".data";
  if (checked_ != nullptr) {
    auto it = checked_->find(family);
    if (it != checked_->end() && it->second.dir.valid()) {
      return data_dir::OpenDataFile(it->second.dir, name, write, file);
    }
  }
  const fs::path path = DataFile(family, type_code);
  DataHandle root;
  DataHandle dir;
  Status status = data_dir::OpenRoot(root_, root);
  if (status.ok) status = data_dir::OpenDir(root, FamilyDirName(family), dir);
  // A step before the file names the file it was for and what went wrong.
  if (!status.ok)
    return Status::Fail(std::string(Tr(what)) + " " + PathToUtf8(path) + ": " + status.message);
  return data_dir::OpenDataFile(dir, name, write, file);
}

Status ParamStore::ReadBlock(Family family, ParamBlock& block) {
  DataHandle file;
  if (Status opened = OpenData(family, block[0], /*write=*/false, file); !opened.ok) return opened;
  // Up to 74 bytes over the start of the block; a short file leaves the rest.
  std::size_t got = 0;
  return data_dir::ReadStart(file, block.data(), block.size(), got);
}

Status ParamStore::WriteBlock(Family family, const ParamBlock& block) {
  DataHandle file;
  if (Status opened = OpenData(family, block[0], /*write=*/true, file); !opened.ok) return opened;
  // All 74 bytes at the start, in place: a longer file keeps its tail, and a
  // write this small goes to the file in one piece.
  Status status = data_dir::WriteStart(file, block.data(), block.size());
  Status closed = file.Close();
  if (status.ok && !closed.ok) status = std::move(closed);
  return status;
}

Status ParamStore::DeleteTree(const fs::path& dir) { return data_dir::RemoveTree(dir); }

}  // namespace brantel
