// The window's face for all its text: a named CJK face, so that the window
// looks the same on every machine of a system: Noto Sans CJK on Linux, the
// system's Chinese UI face on Windows (window_font_win.cpp). A file of its
// own, so the start-up benchmark's bare window can show its label in the
// same face.
#ifndef BRANTEL_GUI_WINDOW_FONT_H_
#define BRANTEL_GUI_WINDOW_FONT_H_

#include <QFont>

namespace brantel {

// The families tried for Chinese text, in order, at 12 pixels.
QFont WindowFont();

}  // namespace brantel

#endif  // BRANTEL_GUI_WINDOW_FONT_H_
