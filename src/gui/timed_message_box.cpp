/*
 * Provides a modal box that closes itself after a count-down, and a plain one that waits for the
 * user. The timed box is built with its timer idle; showEvent starts it, and each OnTick lowers
 * seconds_, redraws the texts and ends the dialog at zero.
 */
#include "gui/timed_message_box.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "i18n/tr.h"

namespace brantel {

// A box started with 0 seconds reaches -1 on its first tick; the line then still says 0.
QString CountdownText(int seconds) {
  return QString::fromUtf8(Tr("%1秒后自动关闭")).arg(seconds < 0 ? 0 : seconds);
}

TimedMessageBox::TimedMessageBox(const QString& text, int seconds, QWidget* parent)
    : QDialog(parent), text_(text), seconds_(seconds) {
  setWindowTitle(QString::fromUtf8(Tr("信息提示")));
  setObjectName("TimedMessageBox");
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);

  message_ = new QLabel(this);
  message_->setObjectName("1039");
  message_->setAlignment(Qt::AlignCenter);
  countdown_ = new QLabel(this);
  countdown_->setObjectName("1040");
  countdown_->setAlignment(Qt::AlignCenter);
  ok_ = new QPushButton(QString::fromUtf8(Tr("确定")), this);
  ok_->setObjectName("1");
  ok_->setDefault(true);
  ok_->setFixedSize(88, 28);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 14, 12, 10);
  layout->setSpacing(6);
  layout->addWidget(message_);
  layout->addWidget(countdown_);
  layout->addWidget(ok_, 0, Qt::AlignHCenter);
  setMinimumWidth(280);
  ShowTexts();

  // The timer belongs to the box, so it stops when the box goes away.
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TimedMessageBox::OnTick);
}

void TimedMessageBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A further show event during the count-down must not restart the running second.
  if (!timer_->isActive()) timer_->start();
}

void TimedMessageBox::ShowTexts() {
  message_->setText(text_);
  countdown_->setText(CountdownText(seconds_));
}

void TimedMessageBox::OnTick() {
  // Started with 2, the box shows 1 after the first second, then 0 after the next and closes at
  // once.
  --seconds_;
  ShowTexts();
  // "<= 0" rather than "== 0": a box started with 0 seconds still closes.
  if (seconds_ <= 0) {
    timer_->stop();
    // Ends with result 0, the same as QDialog::Rejected, whereas the button ends with Accepted.
    done(0);
  }
}

void ShowPlainMessage(QWidget* parent, const QString& text) {
  // The same caption and button text as the commands' message box.
  QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(Tr(kPlainMessageCaption)), text,
                  QMessageBox::Ok, parent);
  box.button(QMessageBox::Ok)->setText(QString::fromUtf8(Tr(kPlainMessageButton)));
  // Runs its own event loop until the box is closed, so the box can live on the stack.
  box.exec();
}

}  // namespace brantel
