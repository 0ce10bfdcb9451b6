// The factory-code dialog "厂方编码配置": the code presented to the
// controller (old, field 1049) and a code for it to adopt (new, field 1013).
#ifndef BRANTEL_GUI_FACTORY_CODE_DIALOG_H_
#define BRANTEL_GUI_FACTORY_CODE_DIALOG_H_

#include <QDialog>

#include "i18n/tr.h"
#include "link/factory_code.h"

namespace brantel {

class NumericEdit;

inline constexpr const char* kFactoryCodeCommand = N_("厂方编码配置");

class FactoryCodeDialog : public QDialog {
  Q_OBJECT

 public:
  // The dialog edits both codes in place when "确定" accepts them.
  FactoryCodeDialog(FactoryCode& current, FactoryCode& next, QWidget* parent = nullptr);

  NumericEdit* old_edit() const { return old_edit_; }
  NumericEdit* new_edit() const { return new_edit_; }

 protected:
  // Enter and Escape neither press "确定" nor close the dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnOk();

  FactoryCode& current_;
  FactoryCode& next_;
  NumericEdit* old_edit_;
  NumericEdit* new_edit_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_FACTORY_CODE_DIALOG_H_
