/*
 * Sets the style and font application-wide and makes the icon from embedded pixels.
 */
#include "gui/look.h"

#include <QApplication>
#include <QPixmap>
#include <QStyleFactory>

#include "gui/embedded_image.h"
#include "gui/window_font.h"

namespace brantel {

QIcon ProgramIcon() { return QIcon(QPixmap::fromImage(ToQImage(kIconImage))); }

void ApplyBrantelLook(bool set_style) {
  if (set_style) {
    // A null result leaves the current style in place.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) QApplication::setStyle(fusion);
  }
  QApplication::setFont(WindowFont());
}

}  // namespace brantel
