/*
 * Supplies the item lists shared by the pages and the table of all page definitions. The table is
 * built on first use by calling one maker function per page, and stays unchanged for the rest of
 * the run. Makers call IndexControls once their controls are complete, and FindControlDef relies
 * on that index.
 */
#include "pages/page_definition.h"

#include <iterator>

#include "i18n/tr.h"
#include "pages/page_defs_internal.h"

namespace brantel {

// The position of an item is the value stored in the block, so reordering the list changes what
// saved data means.
const std::vector<std::string>& FiveModeItems() {
  static const std::vector<std::string> items = {N_("纯光控"), N_("光控+时控"), N_("调试模式"),
                                                 N_("常开模式"), N_("晨亮模式")};
  return items;
}

const std::vector<std::string>& ThreeModeItems() {
  static const std::vector<std::string> items = {N_("光控+时控"), N_("晨亮模式"), N_("调试模式")};
  return items;
}

const std::vector<std::string>& PowerItems() {
  static const std::vector<std::string> items = {N_("关灯"), N_("25%功率开"), N_("50%功率开"),
                                                 N_("75%功率开"), N_("完全开灯")};
  return items;
}

const std::vector<PageDef>& AllPageDefs() {
  // Each definition is moved in (a braced list would copy all of them).
  static const std::vector<PageDef> pages = [] {
    using Make = PageDef (*)();
    const Make makers[] = {
        defs::UserDlg_QS_DanLu,       defs::UserDlg_QS_ShuangLu,
        defs::UserDlg_QS_ShiDianHuBu, defs::UserDlg_QS_JiangYa,
        defs::UserDlg_QS_ShengYa,     defs::UserDlg_LD_DanLu,
        defs::UserDlg_LD_JiangYa,     defs::UserDlg_LD_ShengYa,
        defs::UserDlg_LD_ShengYaShiDianHuBu, defs::UserDlg_LD_ShengYaDiYa,
        defs::UserDlg_LD_ShengYaRM,   defs::UserDlg_MPPT_ShengYa,
        defs::UserDlg_MPPT_ShengYaDiWen,
    };
    std::vector<PageDef> all;
    all.reserve(std::size(makers));
    for (Make make : makers) all.push_back(make());
    return all;
  }();
  return pages;
}

void IndexControls(PageDef& def) {
  def.control_at.clear();
  // Positions rather than pointers are kept, so the index stays valid when the page is moved. For
  // a repeated id, emplace keeps the first control.
  for (std::size_t i = 0; i < def.controls.size(); ++i) def.control_at.emplace(def.controls[i].id, i);
}

const ControlDef* FindControlDef(const PageDef& def, int id) {
  const auto at = def.control_at.find(id);
  return at == def.control_at.end() ? nullptr : &def.controls[at->second];
}

const PageDef* FindPageDef(const std::string& class_name) {
  for (const PageDef& page : AllPageDefs()) {
    // The pointer stays valid after return because it refers into the static table.
    if (page.class_name == class_name) return &page;
  }
  return nullptr;
}

}  // namespace brantel
