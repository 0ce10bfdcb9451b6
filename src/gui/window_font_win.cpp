#include "gui/window_font.h"

#include <QString>
#include <QStringList>

namespace brantel {

// Windows' own Chinese UI face since Vista, then the face every Chinese
// Windows has had before it.
QFont WindowFont() {
  QFont font;
  font.setFamilies({"Microsoft YaHei UI", "Microsoft YaHei", "SimSun", QString::fromUtf8("宋体")});
  font.setPixelSize(12);
  return font;
}

}  // namespace brantel
