/*
 * Builds a 12-pixel font whose families are tried in order until one is installed.
 */
#include "gui/window_font.h"

#include <QString>
#include <QStringList>

namespace brantel {

QFont WindowFont() {
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Zen Hei", "SimSun", QString::fromUtf8("宋体")});
  font.setPixelSize(12);
  return font;
}

}  // namespace brantel
