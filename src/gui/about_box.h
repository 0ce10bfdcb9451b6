// The "关于" box: the version and build, where the data and the commissioning
// log are kept, and the libraries the window is built with, each with its
// licence (the text is the core's; the window adds its toolkit).
#ifndef BRANTEL_GUI_ABOUT_BOX_H_
#define BRANTEL_GUI_ABOUT_BOX_H_

#include <QString>

#include "i18n/tr.h"

class QAction;
class QWidget;

namespace brantel {

class AppState;

inline constexpr const char* kAboutCommand = N_("关于");

// The box's text for the data root of `app`.
QString AboutBoxText(const AppState& app);

// Shows the box over `parent`; returns when it is closed.
void ShowAboutBox(QWidget* parent, const AppState& app);

// The menu entry that opens the box over `parent` (which owns it).
QAction* MakeAboutAction(QWidget* parent, const AppState& app);

}  // namespace brantel

#endif  // BRANTEL_GUI_ABOUT_BOX_H_
