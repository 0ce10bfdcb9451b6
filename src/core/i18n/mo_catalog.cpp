#include "i18n/mo_catalog.h"

#include <algorithm>
#include <cstdint>

namespace brantel {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::size_t kHeaderSize = 28;

std::uint32_t Word(std::string_view data, std::size_t at, bool big_endian) {
  const auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i]));
  };
  return big_endian ? (b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3))
                    : (b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0));
}

// The string of table entry `index`: a (length, offset) pair at
// table + 8 * index. The string must lie inside `data` and be followed by a
// NUL byte, which the format writes after every string.
bool EntryString(std::string_view data, std::size_t table, std::size_t index, bool big_endian,
                 std::string_view* out) {
  const std::size_t at = table + 8 * index;
  if (at > data.size() || data.size() - at < 8) return false;
  const std::size_t length = Word(data, at, big_endian);
  const std::size_t offset = Word(data, at + 4, big_endian);
  if (offset > data.size() || data.size() - offset <= length) return false;
  if (data[offset + length] != '\0') return false;
  *out = data.substr(offset, length);
  return true;
}

}  // namespace

Status MoCatalog::Parse(std::string_view data) {
  entries_.clear();
  const auto fail = [&](const char* why) {
    entries_.clear();
    return Status::Fail(why);
  };
  if (data.size() < kHeaderSize) return fail("catalogue shorter than its header");
  bool big_endian = false;
  if (Word(data, 0, false) == kMagic) {
    big_endian = false;
  } else if (Word(data, 0, true) == kMagic) {
    big_endian = true;
  } else {
    return fail("not a message catalogue (bad magic number)");
  }
  // Major revision 0 is the only one whose layout this reader knows.
  if ((Word(data, 4, big_endian) >> 16) != 0) return fail("unknown catalogue revision");
  const std::size_t count = Word(data, 8, big_endian);
  const std::size_t originals = Word(data, 12, big_endian);
  const std::size_t translations = Word(data, 16, big_endian);
  if (count > data.size() / 16) return fail("string count larger than the catalogue");
  entries_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string_view msgid;
    std::string_view msgstr;
    if (!EntryString(data, originals, i, big_endian, &msgid) ||
        !EntryString(data, translations, i, big_endian, &msgstr)) {
      return fail("string table entry outside the catalogue");
    }
    if (msgid.empty() || msgstr.empty()) continue;
    // Plural forms keep their forms NUL-separated; the singular comes first.
    entries_.emplace_back(msgid.substr(0, msgid.find('\0')), msgstr.data());
  }
  const auto by_msgid = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(entries_.begin(), entries_.end(), by_msgid)) {
    std::stable_sort(entries_.begin(), entries_.end(), by_msgid);
  }
  // A msgid given twice: the first counts.
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 entries_.end());
  return Status::Ok();
}

const char* MoCatalog::Find(std::string_view msgid) const {
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), msgid,
      [](const std::pair<std::string_view, const char*>& e, std::string_view key) {
        return e.first < key;
      });
  return it != entries_.end() && it->first == msgid ? it->second : nullptr;
}

}  // namespace brantel
