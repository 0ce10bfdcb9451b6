#include "pages/page_definition.h"

#include <iterator>

#include "pages/page_defs_internal.h"

namespace brantel {

const std::vector<std::string>& FiveModeItems() {
  static const std::vector<std::string> items = {"纯光控", "光控+时控", "调试模式",
                                                 "常开模式", "晨亮模式"};
  return items;
}

const std::vector<std::string>& ThreeModeItems() {
  static const std::vector<std::string> items = {"光控+时控", "晨亮模式", "调试模式"};
  return items;
}

const std::vector<std::string>& PowerItems() {
  static const std::vector<std::string> items = {"关灯", "25%功率开", "50%功率开",
                                                 "75%功率开", "完全开灯"};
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

const PageDef* FindPageDef(const std::string& class_name) {
  for (const PageDef& page : AllPageDefs()) {
    if (page.class_name == class_name) return &page;
  }
  return nullptr;
}

}  // namespace brantel
