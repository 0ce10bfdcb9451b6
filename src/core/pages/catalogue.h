// The product tree: five series, thirteen product types and three boost
// models, with the page, title, type code and data family of each entry.
#ifndef BRANTEL_PAGES_CATALOGUE_H_
#define BRANTEL_PAGES_CATALOGUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/param_block.h"

namespace brantel {

struct CatalogueEntry {
  std::string label;       // tree label, e.g. "通用防水型单路"
  int level = 0;           // 0 series, 1 product type, 2 boost model
  // The fields below are those of the entry itself for a product type, and
  // of its first child (recursively) for an entry with children.
  std::string page_class;  // "UserDlg_QS_DanLu"
  int template_id = 0;
  std::string title;       // shown above the page
  std::uint8_t type_code = 0;
  Family family = Family::kLeadAcid;
  bool has_children = false;
};

class ModelCatalogue {
 public:
  // Every entry in display order (19 of them).
  static const std::vector<CatalogueEntry>& Entries();
  // Exact label match; nullptr for an empty or unknown label.
  static const CatalogueEntry* Find(std::string_view label);
};

}  // namespace brantel

#endif  // BRANTEL_PAGES_CATALOGUE_H_
