// The program's look: its style, face and icon.
#ifndef BRANTEL_GUI_LOOK_H_
#define BRANTEL_GUI_LOOK_H_

#include <QIcon>

namespace brantel {

// The application-wide look: Fusion style (unless the user chose a style)
// and a named CJK font, so that the window looks the same on every machine
// that has the fonts.
void ApplyBrantelLook(bool set_style = true);

// The program's icon, from its built-in pixels.
QIcon ProgramIcon();

}  // namespace brantel

#endif  // BRANTEL_GUI_LOOK_H_
