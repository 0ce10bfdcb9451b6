/*
 * Builds the about text from the core's notices plus the toolkit's own, and shows it in a modal
 * box that the menu action opens.
 */
#include "gui/about_box.h"

#include <QAction>
#include <QMessageBox>
#include <QtGlobal>
#include <vector>

#include "app/app_state.h"
#include "commissioning/about.h"

namespace brantel {

QString AboutBoxText(const AppState& app) {
  // Qt is listed here, ahead of the core's libraries; qVersion() reports the version loaded at run
  // time, not the one compiled against.
  std::vector<LibraryNotice> libraries = {{"Qt", qVersion(), "LGPL-3.0"}};
  const std::vector<LibraryNotice> core = CoreLibraries();
  libraries.insert(libraries.end(), core.begin(), core.end());
  return QString::fromStdString("Brantel\n" + AboutText(app.store().root(), libraries));
}

void ShowAboutBox(QWidget* parent, const AppState& app) {
  QMessageBox box(parent);
  box.setObjectName("about_box");
  box.setWindowTitle(QString::fromUtf8(Tr(kAboutCommand)));
  box.setText(AboutBoxText(app));
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.addButton(QString::fromUtf8(Tr("确定")), QMessageBox::AcceptRole);
  box.exec();
}

QAction* MakeAboutAction(QWidget* parent, const AppState& app) {
  auto* action = new QAction(QString::fromUtf8(Tr(kAboutCommand)), parent);
  action->setObjectName("about_action");
  // The lambda holds app by reference, so app must outlive the action. With parent as context, the
  // connection ends when parent is destroyed.
  QObject::connect(action, &QAction::triggered, parent,
                   [parent, &app] { ShowAboutBox(parent, app); });
  return action;
}

}  // namespace brantel
