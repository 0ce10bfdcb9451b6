// Reader of a compiled message catalogue in the GNU .mo format: a header,
// a table of original strings and a table of their translations, each entry a
// (length, offset) pair of 32-bit words in the file's byte order. The reader
// keeps views into the bytes it was given; they must outlive it.
#ifndef BRANTEL_I18N_MO_CATALOG_H_
#define BRANTEL_I18N_MO_CATALOG_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace brantel {

class MoCatalog {
 public:
  // Parses `data`. A malformed catalogue is refused, saying why, and the
  // catalogue is then empty. Entries with an empty translation
  // (untranslated) and the header entry (empty msgid) are left out.
  Status Parse(std::string_view data);

  // The translation of `msgid` (NUL-terminated, inside the parsed bytes), or
  // nullptr when the catalogue has none.
  const char* Find(std::string_view msgid) const;

  std::size_t size() const { return entries_.size(); }

 private:
  // Sorted by msgid: one block to fill (the format keeps the originals
  // sorted already) and a binary search to look up, which costs a short
  // command far less than hashing every entry at start.
  std::vector<std::pair<std::string_view, const char*>> entries_;
};

}  // namespace brantel

#endif  // BRANTEL_I18N_MO_CATALOG_H_
