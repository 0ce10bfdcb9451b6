/*
 * Checks the product tree that ModelCatalogue offers through Find and Entries against tables of
 * expected values. One table pins the fields of the products without children; parents are then
 * compared with the entry of a child instead of with literals, and another table pins the order
 * and depth of the whole list. The remaining tests cover labels that must resolve to null and
 * entries whose type codes or pages could be confused. The tests only read the catalogue, so they
 * do not depend on each other's order.
 */
#include "pages/catalogue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brantel {
namespace {

struct Leaf {
  const char* label;
  int level;
  const char* page_class;
  int template_id;
  // Cannot be derived from the label: the entry labelled "R M-7741" has a title ending in
  // "RM7741".
  const char* title;
  // Not unique on its own: 1, 5 and 6 each occur under both kLeadAcid and kLithium. Only the pair
  // of family and type code identifies a row.
  int type_code;
  // Does not follow the series in the title: the two 市电互补 products are split between kLeadAcid and
  // kLithium, and the low-temperature lithium one is kMppt.
  Family family;
};

// The thirteen product types and three boost models, as the tree shows them.
const Leaf kLeaves[] = {
    {"通用防水型单路", 1, "UserDlg_QS_DanLu", 132, "铅酸胶体系列-通用防水型单路", 1,
     Family::kLeadAcid},
    {"通用防水型双路", 1, "UserDlg_QS_ShuangLu", 133, "铅酸胶体系列-通用防水型双路", 2,
     Family::kLeadAcid},
    {"控制恒流一体机(降压型)", 1, "UserDlg_QS_JiangYa", 135, "铅酸胶体系列-控制恒流一体机(降压型)",
     5, Family::kLeadAcid},
    {"控制恒流一体机(升压型)", 1, "UserDlg_QS_ShengYa", 136, "铅酸胶体系列-控制恒流一体机(升压型)",
     6, Family::kLeadAcid},
    {"锂电通用防水型单路", 1, "UserDlg_LD_DanLu", 137, "锂电池系列-锂电通用防水型单路", 1,
     Family::kLithium},
    {"锂电恒流一体机(降压型)", 1, "UserDlg_LD_JiangYa", 139, "锂电池系列-锂电恒流一体机(降压型)", 5,
     Family::kLithium},
    {"KT-4810", 2, "UserDlg_LD_ShengYa", 138, "锂电池系列-锂电恒流一体机(升压型)-KT4810", 6,
     Family::kLithium},
    {"R M-7741", 2, "UserDlg_LD_ShengYaDiYa", 148, "锂电池系列-锂电恒流一体机(升压型)-RM7741", 9,
     Family::kLithium},
    {"R M-7748", 2, "UserDlg_LD_ShengYaRM", 151, "锂电池系列-锂电恒流一体机(升压型)-RM7748", 10,
     Family::kLithium},
    {"市电互补通用型", 1, "UserDlg_QS_ShiDianHuBu", 134, "市电互补系列-市电互补通用型", 4,
     Family::kLeadAcid},
    {"市电互补恒流一体机", 1, "UserDlg_LD_ShengYaShiDianHuBu", 150,
     "市电互补系列-市电互补恒流一体机", 3, Family::kLithium},
    {"MPPT恒流一体机(升压型)", 1, "UserDlg_MPPT_ShengYa", 144, "MPPT系列-恒流一体机(升压型)", 7,
     Family::kMppt},
    {"低温锂电恒流一体(升压型)", 1, "UserDlg_MPPT_ShengYaDiWen", 146,
     "低温锂电系列-恒流一体(升压型)", 8, Family::kMppt},
};

TEST(ModelCatalogueTest, EveryProductLabelResolvesToItsPage) {
  for (const Leaf& leaf : kLeaves) {
    const CatalogueEntry* entry = ModelCatalogue::Find(leaf.label);
    ASSERT_NE(entry, nullptr) << leaf.label;
    EXPECT_EQ(entry->label, leaf.label);
    EXPECT_EQ(entry->level, leaf.level) << leaf.label;
    EXPECT_EQ(entry->page_class, leaf.page_class) << leaf.label;
    EXPECT_EQ(entry->template_id, leaf.template_id) << leaf.label;
    EXPECT_EQ(entry->title, leaf.title) << leaf.label;
    EXPECT_EQ(entry->type_code, leaf.type_code) << leaf.label;
    EXPECT_EQ(entry->family, leaf.family) << leaf.label;
    EXPECT_FALSE(entry->has_children) << leaf.label;
  }
}

// A parent carries the page data of its first child, so 锂电恒流一体机(升压型) must match KT-4810 with
// template 138 and type code 6. Only the level and has_children are the parent's own, which is why
// the level is compared with a literal and not with the child's.
TEST(ModelCatalogueTest, ParentsStandForTheirFirstChild) {
  struct Case {
    const char* parent;
    int level;
    const char* first_child;
  };
  const Case cases[] = {
      {"铅酸胶体系列", 0, "通用防水型单路"},     {"锂电池系列", 0, "锂电通用防水型单路"},
      {"锂电恒流一体机(升压型)", 1, "KT-4810"},  {"市电互补系列", 0, "市电互补通用型"},
      {"MPPT系列", 0, "MPPT恒流一体机(升压型)"}, {"低温锂电池系列", 0, "低温锂电恒流一体(升压型)"},
  };
  for (const Case& c : cases) {
    const CatalogueEntry* parent = ModelCatalogue::Find(c.parent);
    const CatalogueEntry* child = ModelCatalogue::Find(c.first_child);
    ASSERT_NE(parent, nullptr) << c.parent;
    ASSERT_NE(child, nullptr) << c.first_child;
    EXPECT_TRUE(parent->has_children) << c.parent;
    EXPECT_EQ(parent->level, c.level) << c.parent;
    EXPECT_EQ(parent->page_class, child->page_class) << c.parent;
    EXPECT_EQ(parent->template_id, child->template_id) << c.parent;
    EXPECT_EQ(parent->title, child->title) << c.parent;
    EXPECT_EQ(parent->type_code, child->type_code) << c.parent;
    EXPECT_EQ(parent->family, child->family) << c.parent;
  }
}

TEST(ModelCatalogueTest, EntriesComeInDisplayOrderWithLevels) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"铅酸胶体系列", 0},
      {"通用防水型单路", 1},
      {"通用防水型双路", 1},
      {"控制恒流一体机(降压型)", 1},
      {"控制恒流一体机(升压型)", 1},
      {"锂电池系列", 0},
      {"锂电通用防水型单路", 1},
      {"锂电恒流一体机(降压型)", 1},
      {"锂电恒流一体机(升压型)", 1},
      {"KT-4810", 2},
      {"R M-7741", 2},
      {"R M-7748", 2},
      {"市电互补系列", 0},
      {"市电互补通用型", 1},
      {"市电互补恒流一体机", 1},
      {"MPPT系列", 0},
      {"MPPT恒流一体机(升压型)", 1},
      {"低温锂电池系列", 0},
      {"低温锂电恒流一体(升压型)", 1},
  };
  const std::vector<CatalogueEntry>& entries = ModelCatalogue::Entries();
  // Must stop the test on a mismatch, because the loop uses an index of entries to read expected.
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].label, expected[i].first) << i;
    EXPECT_EQ(entries[i].level, expected[i].second) << i;
    // Find hands out the entry of the table itself.
    EXPECT_EQ(ModelCatalogue::Find(entries[i].label), &entries[i]) << i;
  }
}

TEST(ModelCatalogueTest, AnythingButAnExactLabelResolvesToNothing) {
  // Held as std::string so that the last case keeps its eighth character, a NUL; read as a C
  // string it would equal "KT-4810" and be found.
  const std::string cases[] = {
      "",
      "KT4810",
      "kt-4810",
      "RM-7741",
      "通用防水型",
      " 通用防水型单路",
      "通用防水型单路 ",
      "控制恒流一体机（降压型）",  // full-width brackets
      std::string("KT-4810\0", 8),
  };
  for (const std::string& label : cases) {
    EXPECT_EQ(ModelCatalogue::Find(label), nullptr) << '"' << label << '"';
  }
}

TEST(ModelCatalogueTest, SharedTypeCodesKeepTheirOwnPages) {
  struct Case {
    const char* a;
    const char* b;
    bool same_page;
  };
  const Case cases[] = {
      {"KT-4810", "锂电恒流一体机(升压型)", true},
      {"R M-7741", "KT-4810", false},
      {"R M-7748", "KT-4810", false},
      {"R M-7741", "R M-7748", false},
      {"通用防水型单路", "锂电通用防水型单路", false},
  };
  for (const Case& c : cases) {
    const CatalogueEntry* a = ModelCatalogue::Find(c.a);
    const CatalogueEntry* b = ModelCatalogue::Find(c.b);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->page_class == b->page_class, c.same_page) << c.a << " / " << c.b;
  }
  // Same type code, different families: their data files stay apart.
  const CatalogueEntry* lead_acid = ModelCatalogue::Find("通用防水型单路");
  // Neither pointer needs a null check here: the last case of the loop looked up the same two
  // labels, and a failed ASSERT there would have ended the test.
  const CatalogueEntry* lithium = ModelCatalogue::Find("锂电通用防水型单路");
  EXPECT_EQ(lead_acid->type_code, lithium->type_code);
  EXPECT_NE(lead_acid->family, lithium->family);
}

}  // namespace
}  // namespace brantel
