#include "controller/page_from_reply.h"

#include <stdexcept>

#include "base/text_util.h"
#include "i18n/tr.h"

namespace brantel {

namespace {

// Whether control `id` fills block bytes or is filled from them.
bool HoldsSetting(const PageDef& def, int id) {
  for (const CollectStep& step : def.collect) {
    if (step.kind == CollectStep::Kind::kField && step.field.control_id == id) return true;
  }
  for (const TickRule& rule : def.tick_rules) {
    if (rule.check_id == id) return true;
  }
  return false;
}

}  // namespace

std::vector<const ControlDef*> SettingsNotCarried(const PageDef& def) {
  std::vector<const ControlDef*> kept;
  for (const ControlDef& c : def.controls) {
    if (c.kind == ControlKind::kLabel || !HoldsSetting(def, c.id)) continue;
    if (!RecordCarriesControl(def, c.id)) kept.push_back(&c);
  }
  return kept;
}

std::vector<const ControlDef*> ShowReplyInPage(PageState& page, const FrameBuffer& reply) {
  const std::optional<DetectedController> controller = DetectController(reply);
  if (!controller || controller->page == nullptr ||
      controller->page->class_name != page.def().class_name) {
    throw std::invalid_argument("ShowReplyInPage: the reply is not of page " +
                                page.def().class_name);
  }
  // What the page shows now: its edits when they pass its checks (the data
  // file is left alone), else the block it holds.
  ParamBlock base = page.block();
  if (page.CollectParams(/*save=*/false).ok()) base = page.block();
  page.ShowBlock(BlockFromReply(page.def(), reply, base));
  return SettingsNotCarried(page.def());
}

std::string KeptSettingsText(const std::vector<const ControlDef*>& kept) {
  std::string out;
  for (const ControlDef* c : kept) {
    if (!out.empty()) out += Tr("、");
    const std::string& shown = c->label.empty() ? c->text : c->label;
    std::string name = shown.empty() ? std::string() : std::string(Tr(shown.c_str()));
    // Labels end in a colon ("开灯电压：", "Lamp-on voltage:").
    for (const std::string colon : {"：", ":"}) {
      if (name.size() >= colon.size() &&
          name.compare(name.size() - colon.size(), colon.size(), colon) == 0) {
        name.erase(name.size() - colon.size());
      }
    }
    name = std::string(Trim(name));
    out += name.empty() ? c->name : name;
  }
  return out;
}

}  // namespace brantel
