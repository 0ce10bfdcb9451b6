// The window's face for all its text: a named CJK face, so that the window
// looks the same on every machine that has the fonts. Header-only, so the
// start-up benchmark's bare window can show its label in the same face.
#ifndef BRANTEL_GUI_WINDOW_FONT_H_
#define BRANTEL_GUI_WINDOW_FONT_H_

#include <QFont>
#include <QString>
#include <QStringList>

namespace brantel {

// The families tried for Chinese text, in order, at 12 pixels.
inline QFont WindowFont() {
  QFont font;
  font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Zen Hei", "SimSun", QString::fromUtf8("宋体")});
  font.setPixelSize(12);
  return font;
}

}  // namespace brantel

#endif  // BRANTEL_GUI_WINDOW_FONT_H_
