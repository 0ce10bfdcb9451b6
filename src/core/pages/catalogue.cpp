/*
 * Flattens a product tree into a fixed table and serves it as a list that can be searched by
 * label. The tree's shape lies only in row order and level numbers. The first call to Entries()
 * builds the list once, and Find() scans that same list. Rows with children carry placeholder
 * fields, which the build replaces with those of their first child.
 */
#include "pages/catalogue.h"

#include "i18n/tr.h"

namespace brantel {
namespace {

struct Row {
  const char* label;
  // Depth in the tree: a row directly followed by a deeper one becomes its parent, so moving a row
  // can change which page its parent shows.
  int level;
  // Empty for an entry with children: it takes its first child's fields.
  const char* page_class;
  int template_id;
  const char* title;
  std::uint8_t type_code;
  Family family;
};

// The product tree in display order.
constexpr Row kRows[] = {
    {N_("铅酸胶体系列"), 0, "", 0, "", 0, Family::kLeadAcid},
    {N_("通用防水型单路"), 1, "UserDlg_QS_DanLu", 132, N_("铅酸胶体系列-通用防水型单路"), 1,
     Family::kLeadAcid},
    {N_("通用防水型双路"), 1, "UserDlg_QS_ShuangLu", 133, N_("铅酸胶体系列-通用防水型双路"), 2,
     Family::kLeadAcid},
    {N_("控制恒流一体机(降压型)"), 1, "UserDlg_QS_JiangYa", 135,
     N_("铅酸胶体系列-控制恒流一体机(降压型)"), 5, Family::kLeadAcid},
    {N_("控制恒流一体机(升压型)"), 1, "UserDlg_QS_ShengYa", 136,
     N_("铅酸胶体系列-控制恒流一体机(升压型)"), 6, Family::kLeadAcid},
    {N_("锂电池系列"), 0, "", 0, "", 0, Family::kLeadAcid},
    {N_("锂电通用防水型单路"), 1, "UserDlg_LD_DanLu", 137, N_("锂电池系列-锂电通用防水型单路"), 1,
     Family::kLithium},
    {N_("锂电恒流一体机(降压型)"), 1, "UserDlg_LD_JiangYa", 139,
     N_("锂电池系列-锂电恒流一体机(降压型)"), 5, Family::kLithium},
    {N_("锂电恒流一体机(升压型)"), 1, "", 0, "", 0, Family::kLeadAcid},
    {"KT-4810", 2, "UserDlg_LD_ShengYa", 138, N_("锂电池系列-锂电恒流一体机(升压型)-KT4810"), 6,
     Family::kLithium},
    {"R M-7741", 2, "UserDlg_LD_ShengYaDiYa", 148, N_("锂电池系列-锂电恒流一体机(升压型)-RM7741"),
     9, Family::kLithium},
    {"R M-7748", 2, "UserDlg_LD_ShengYaRM", 151, N_("锂电池系列-锂电恒流一体机(升压型)-RM7748"), 10,
     Family::kLithium},
    {N_("市电互补系列"), 0, "", 0, "", 0, Family::kLeadAcid},
    {N_("市电互补通用型"), 1, "UserDlg_QS_ShiDianHuBu", 134, N_("市电互补系列-市电互补通用型"), 4,
     Family::kLeadAcid},
    {N_("市电互补恒流一体机"), 1, "UserDlg_LD_ShengYaShiDianHuBu", 150,
     N_("市电互补系列-市电互补恒流一体机"), 3, Family::kLithium},
    {N_("MPPT系列"), 0, "", 0, "", 0, Family::kLeadAcid},
    {N_("MPPT恒流一体机(升压型)"), 1, "UserDlg_MPPT_ShengYa", 144,
     N_("MPPT系列-恒流一体机(升压型)"), 7, Family::kMppt},
    {N_("低温锂电池系列"), 0, "", 0, "", 0, Family::kLeadAcid},
    {N_("低温锂电恒流一体(升压型)"), 1, "UserDlg_MPPT_ShengYaDiWen", 146,
     N_("低温锂电系列-恒流一体(升压型)"), 8, Family::kMppt},
};

std::vector<CatalogueEntry> BuildEntries() {
  constexpr std::size_t kCount = sizeof(kRows) / sizeof(kRows[0]);
  std::vector<CatalogueEntry> entries(kCount);
  // Walk backwards so every child is complete before its parent copies it.
  for (std::size_t i = kCount; i-- > 0;) {
    const Row& row = kRows[i];
    CatalogueEntry& entry = entries[i];
    entry.label = row.label;
    entry.level = row.level;
    // The bound is tested first because the last row has no successor to read.
    entry.has_children = i + 1 < kCount && kRows[i + 1].level > row.level;
    if (entry.has_children) {
      // Already filled in by the backward walk, even when it is a parent itself. For example, the
      // level 1 row before "KT-4810" gets template 138, type code 6 and kLithium, not its own 0, 0
      // and kLeadAcid.
      const CatalogueEntry& first = entries[i + 1];
      entry.page_class = first.page_class;
      entry.template_id = first.template_id;
      entry.title = first.title;
      entry.type_code = first.type_code;
      entry.family = first.family;
    } else {
      entry.page_class = row.page_class;
      entry.template_id = row.template_id;
      entry.title = row.title;
      entry.type_code = row.type_code;
      entry.family = row.family;
    }
  }
  return entries;
}

}  // namespace

const std::vector<CatalogueEntry>& ModelCatalogue::Entries() {
  // Built on first use and never changed afterwards, so references and the pointers from Find()
  // stay valid until static destruction.
  static const std::vector<CatalogueEntry> entries = BuildEntries();
  return entries;
}

const CatalogueEntry* ModelCatalogue::Find(std::string_view label) {
  if (label.empty()) return nullptr;
  // Labels are compared as stored in the table, without passing through Tr(). If two were equal,
  // the earlier in display order would win.
  for (const CatalogueEntry& entry : Entries()) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

}  // namespace brantel
