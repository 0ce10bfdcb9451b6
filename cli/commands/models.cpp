// brantel-cli models: the model tree, one entry a line.
#include <ostream>

#include "cli_support.h"
#include "commands/commands.h"
#include "i18n/tr.h"
#include "pages/catalogue.h"

namespace brantel::cli {

namespace {

// These words are part of the output that scripts read, so they are not translated. A value
// outside the enum gives an empty column.
const char* FamilyName(Family family) {
  switch (family) {
    case Family::kLeadAcid:
      return "lead-acid";
    case Family::kLithium:
      return "lithium";
    case Family::kMppt:
      return "mppt";
  }
  return "";
}

}  // namespace

std::string ModelsHelp() {
  return Tr("用法: brantel-cli models\n"
           "每个型号树条目一行，以制表符分隔：层级（0 系列，1 型号，2 升压型号）、名称、页面类、\n"
           "型号代码、数据族（lead-acid、lithium、mppt）、页面标题。\n");
}

// Needs no application state: it walks the static catalogue in its own order, which together with
// the level column shows what belongs under what.
int ModelsCommand(const CliOptions&, Streams& io) {
  for (const CatalogueEntry& e : ModelCatalogue::Entries()) {
    io.out << e.level << '\t' << Tr(e.label) << '\t' << e.page_class << '\t'
           << static_cast<int>(e.type_code) << '\t' << FamilyName(e.family) << '\t' << Tr(e.title)
           << '\n';
  }
  return kExitOk;
}

}  // namespace brantel::cli
