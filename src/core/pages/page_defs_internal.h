// Builders of the thirteen page definitions, one per product type. Each
// returns the complete declarative description of its page.
#ifndef BRANTEL_PAGES_PAGE_DEFS_INTERNAL_H_
#define BRANTEL_PAGES_PAGE_DEFS_INTERNAL_H_

#include "pages/page_definition.h"

namespace brantel::defs {

// Lead-acid family (defs_lead_acid.cpp)
PageDef UserDlg_QS_DanLu();
PageDef UserDlg_QS_ShuangLu();
PageDef UserDlg_QS_ShiDianHuBu();
PageDef UserDlg_QS_JiangYa();
PageDef UserDlg_QS_ShengYa();
// Lithium single channel and constant-current pages (defs_lithium.cpp)
PageDef UserDlg_LD_DanLu();
PageDef UserDlg_LD_JiangYa();
PageDef UserDlg_LD_ShengYa();
PageDef UserDlg_LD_ShengYaShiDianHuBu();
// Boost and MPPT pages with four segments (defs_boost.cpp)
PageDef UserDlg_LD_ShengYaDiYa();
PageDef UserDlg_LD_ShengYaRM();
PageDef UserDlg_MPPT_ShengYa();
PageDef UserDlg_MPPT_ShengYaDiWen();

}  // namespace brantel::defs

#endif  // BRANTEL_PAGES_PAGE_DEFS_INTERNAL_H_
