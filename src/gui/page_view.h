// One parameter page in the window, built from the page's definition and
// mirroring its PageState. The view holds no page logic: a user action is
// handed to the PageState, then every widget is refreshed from the state.
#ifndef BRANTEL_GUI_PAGE_VIEW_H_
#define BRANTEL_GUI_PAGE_VIEW_H_

#include <QWidget>
#include <map>

#include "pages/page_state.h"

class QComboBox;
class QCompleter;
class QGridLayout;
class QLabel;

namespace brantel {

class QtPageView : public QWidget {
  Q_OBJECT

 public:
  // The view's objectName is the page's class name; every control's
  // objectName is its id ("1011").
  QtPageView(PageState& state, QWidget* parent = nullptr);

  PageState& state() { return *state_; }
  const PageDef& def() const { return state_->def(); }
  // The widget of control `id`, or nullptr.
  QWidget* Control(int id) const;

  // Texts, ticks, selections, enabled and visible flags from the state.
  void SyncFromState();

 signals:
  // After a user action has been passed to the state and shown.
  void Changed(int id);
  // After the widgets were refreshed from the state: a user action, a
  // loaded profile, a copied controller's settings.
  void Synced();

 protected:
  // Enter and Escape never close or dismiss a page.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* MakeControl(const ControlDef& control);
  void MakeEditable(QComboBox* combo);
  QLabel* MakeText(const QString& text);
  QWidget* MakeGroup(const GroupDef& group);
  void AddLineRows(const GroupDef& group, QGridLayout* grid);
  void AddGridRows(const GroupDef& group, QGridLayout* grid);
  void SyncControl(const ControlDef& control, QWidget* widget);
  void AfterUserAction(int id);

  PageState* state_;
  std::map<int, QWidget*> controls_;
  bool syncing_ = false;
  QCompleter* no_completion_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_PAGE_VIEW_H_
