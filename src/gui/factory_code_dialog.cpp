/*
 * Edits two factory codes as text and packs them again on OK. The caller's variables are held by
 * reference and must outlive the dialog: the constructor reads them to fill the fields, and OnOk
 * alone writes them, once both texts have passed. Closing the dialog in another way leaves them
 * unchanged.
 */
#include "gui/factory_code_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/keys.h"
#include "gui/look.h"
#include "gui/numeric_edit.h"
#include "i18n/tr.h"

namespace brantel {
namespace {

QGroupBox* CodeGroup(const QString& title, NumericEdit* edit, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(40, 4, 40, 6);
  // The layout makes the edit a child of the group, though it was created on the dialog.
  layout->addWidget(edit);
  return group;
}

}  // namespace

FactoryCodeDialog::FactoryCodeDialog(FactoryCode& current, FactoryCode& next, QWidget* parent)
    : QDialog(parent), current_(current), next_(next) {
  setObjectName("FactoryCodeDialog");
  setWindowTitle(QString::fromUtf8(Tr(kFactoryCodeCommand)));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  auto* icon = new QLabel(this);
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  auto* note = new QLabel(QString::fromUtf8(Tr("注意:编码必须为6位")), this);

  // Digits only: whole-number edit boxes without a range check.
  old_edit_ = new NumericEdit(this);
  old_edit_->setObjectName("1049");
  old_edit_->SetRange(InputKind::kWhole, {}, RangeCheck::kOff);
  new_edit_ = new NumericEdit(this);
  new_edit_->setObjectName("1013");
  new_edit_->SetRange(InputKind::kWhole, {}, RangeCheck::kOff);

  auto* ok = new QPushButton(QString::fromUtf8(Tr("确定")), this);
  ok->setObjectName("1");
  // With both settings off Enter has no button to press, in keeping with keyPressEvent.
  ok->setAutoDefault(false);
  ok->setDefault(false);
  ok->setFixedWidth(88);
  connect(ok, &QPushButton::clicked, this, &FactoryCodeDialog::OnOk);

  auto* head = new QHBoxLayout;
  head->addWidget(icon);
  head->addStretch();
  head->addWidget(note);
  head->addStretch();
  // Matches the 32-pixel icon on the left, so the note sits centred between the two stretches.
  head->addSpacing(32);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->addLayout(head);
  layout->addWidget(CodeGroup(QString::fromUtf8(Tr("厂方编码配置_旧")), old_edit_, this));
  layout->addWidget(CodeGroup(QString::fromUtf8(Tr("厂方编码配置_新")), new_edit_, this));
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  setFixedWidth(380);

  old_edit_->setText(QString::fromStdString(UnpackFactoryCode(current_)));
  // A blank field stands for kNoNewCode, and OnOk turns it back into that value.
  if (next_ != kNoNewCode) new_edit_->setText(QString::fromStdString(UnpackFactoryCode(next_)));
  old_edit_->setFocus();
}

void FactoryCodeDialog::keyPressEvent(QKeyEvent* event) {
  // QDialog would close on Escape; accepting the event also keeps it from travelling on to the
  // parent.
  if (IsEnterOrEscape(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FactoryCodeDialog::OnOk() {
  const std::string old_text = old_edit_->text().toStdString();
  const std::string new_text = new_edit_->text().toStdString();
  // A wrong length (or anything but digits) leaves the dialog open silently.
  const auto old_code = PackFactoryCode(old_text);
  if (!old_code) return;
  // Empty is a valid choice here, so it is tested before PackFactoryCode, which takes only a full
  // code.
  if (new_text.empty()) {
    current_ = *old_code;
    next_ = kNoNewCode;
    accept();
    return;
  }
  const auto new_code = PackFactoryCode(new_text);
  // Nothing has been assigned yet: a good old code with a five-digit new one changes neither
  // variable.
  if (!new_code) return;
  current_ = *old_code;
  next_ = *new_code;
  accept();
}

}  // namespace brantel
