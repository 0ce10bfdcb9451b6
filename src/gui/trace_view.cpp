/*
 * Keeps a running text log in a window that does not block the others. AppendLine adds to the text
 * box, which is the only store: copying and saving both read it back through Text, so they hold
 * just the lines not yet dropped or cleared.
 */
#include "gui/trace_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

#include "gui/timed_message_box.h"
#include "i18n/tr.h"

namespace brantel {

TraceView::TraceView(QWidget* parent) : QDialog(parent) {
  setObjectName("trace_view");
  setWindowTitle(QString::fromUtf8(Tr(kTraceViewTitle)));
  setModal(false);
  resize(820, 420);

  text_ = new QPlainTextEdit(this);
  text_->setObjectName("trace_text");
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Past this limit the box drops its oldest lines by itself.
  text_->setMaximumBlockCount(kTraceMaxLines);
  QFont mono("Monospace");
  // Where no "Monospace" family exists, the hint steers Qt to another typewriter face, which keeps
  // columns aligned.
  mono.setStyleHint(QFont::TypeWriter);
  text_->setFont(mono);

  copy_ = new QPushButton(QString::fromUtf8(Tr("复制")), this);
  copy_->setObjectName("trace_copy");
  connect(copy_, &QPushButton::clicked, this, &TraceView::CopyAll);
  save_ = new QPushButton(QString::fromUtf8(Tr("保存…")), this);
  save_->setObjectName("trace_save");
  connect(save_, &QPushButton::clicked, this, &TraceView::AskAndSave);
  auto* clear = new QPushButton(QString::fromUtf8(Tr("清空")), this);
  clear->setObjectName("trace_clear");
  connect(clear, &QPushButton::clicked, text_, &QPlainTextEdit::clear);
  auto* close_button = new QPushButton(QString::fromUtf8(Tr("关闭")), this);
  // Hiding keeps the text, and lines can still be appended meanwhile.
  connect(close_button, &QPushButton::clicked, this, &QDialog::hide);
  // Buttons in a QDialog are auto-default otherwise, and Enter would press one of them.
  for (QPushButton* b : {copy_, save_, clear, close_button}) b->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(copy_);
  buttons->addWidget(save_);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(close_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text_);
  layout->addLayout(buttons);
}

void TraceView::AppendLine(const QString& line) { text_->appendPlainText(line); }

QString TraceView::Text() const { return text_->toPlainText(); }

void TraceView::CopyAll() { QApplication::clipboard()->setText(Text()); }

// QSaveFile writes to a temporary file and commit puts it in place, so a failure leaves the old
// file as it was. Write errors are remembered and make commit fail, which is why the writes are
// not tested.
Status TraceView::SaveTo(const QString& file) {
  QSaveFile out(file);
  const auto fail = [&out] {
    const std::string why = out.errorString().toStdString();
    return Status::Fail(why, StatusCode::kFailed, why);
  };
  if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) return fail();
  out.write(Text().toUtf8());
  // toPlainText puts no newline after the last line.
  out.write("\n");
  if (!out.commit()) return fail();
  return Status::Ok();
}

void TraceView::AskAndSave() {
  const QString file = QFileDialog::getSaveFileName(this, QString::fromUtf8(Tr("保存通信记录")),
                                                    "brantel-trace.txt");
  if (file.isEmpty()) return;
  if (const Status saved = SaveTo(file); !saved) {
    ShowPlainMessage(this, QString::fromUtf8(Tr("无法保存 %1: %2"))
                               .arg(file, QString::fromStdString(saved.reason)));
  }
}

}  // namespace brantel
