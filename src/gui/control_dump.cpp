/*
 * Walks the visible widgets into one string, depth first, with a parent's line ahead of its
 * children's. A 200 ms timer rebuilds that string and writes it out only when it differs from the
 * last one stored. Widgets are read directly, so the dumper has to live on the GUI thread.
 */
#include "gui/control_dump.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace brantel {
namespace {

// The backslash is doubled first; done later, it would double the ones the other replacements put
// in. A line break becomes \n, while a typed backslash and n become \\n.
QString Escaped(QString text) {
  return text.replace('\\', "\\\\").replace('\n', "\\n").replace('\r', "\\r").replace('\t', "\\t");
}

QString TextOf(const QWidget* widget) {
  if (widget->isWindow()) return widget->windowTitle();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) return combo->currentText();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->toPlainText();
  if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return rich->toPlainText();
  if (const auto* tree = qobject_cast<const QTreeWidget*>(widget)) {
    const QTreeWidgetItem* item = tree->currentItem();
    return item == nullptr ? QString() : item->text(0);
  }
  return {};
}

void Add(const QWidget* widget, QStringList& lines) {
  // Qt counts a child as visible only when its ancestors are, so stopping here loses no visible
  // control.
  if (!widget->isVisible()) return;
  const QPoint at = widget->mapToGlobal(QPoint(0, 0));
  // One multi-argument arg(): the texts put in are not scanned for markers.
  lines << QStringLiteral("%1\t%2\t%3,%4,%5,%6\t%7")
               .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()),
                    QString::number(at.x()), QString::number(at.y()),
                    QString::number(widget->width()), QString::number(widget->height()),
                    Escaped(TextOf(widget)));
  for (const QObject* child : widget->children()) {
    const auto* child_widget = qobject_cast<const QWidget*>(child);
    // A dialog with a parent is a child here but also one of topLevelWidgets(); following it would
    // list it twice.
    if (child_widget != nullptr && !child_widget->isWindow()) Add(child_widget, lines);
  }
}

}  // namespace

QString DumpControls() {
  QWidgetList windows = QApplication::topLevelWidgets();
  // The main window first, then dialogs by name: a stable order.
  std::stable_sort(windows.begin(), windows.end(), [](const QWidget* a, const QWidget* b) {
    return a->objectName() < b->objectName();
  });
  QStringList lines;
  for (const QWidget* window : windows) Add(window, lines);
  return lines.join('\n') + '\n';
}

ControlDumper::ControlDumper(QString file, QObject* parent)
    : QObject(parent), file_(std::move(file)) {
  connect(&timer_, &QTimer::timeout, this, &ControlDumper::Write);
  timer_.start(200);
}

void ControlDumper::Write() {
  const QString now = DumpControls();
  if (now == last_) return;
  QSaveFile out(file_);
  if (!out.open(QIODevice::WriteOnly)) return;
  out.write(now.toUtf8());
  // last_ moves on only after a successful commit, so a failed open or commit is tried again at
  // the next tick even if no control has changed.
  if (out.commit()) last_ = now;
}

}  // namespace brantel
