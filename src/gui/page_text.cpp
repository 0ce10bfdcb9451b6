#include "gui/page_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QRect>
#include <QStyle>

namespace brantel {

PageText::PageText(const QString& text, QWidget* parent) : QLabel(parent) {
  // Page texts are never markup.
  setTextFormat(Qt::PlainText);
  setText(text);
}

bool PageText::Simple() const {
  return textFormat() == Qt::PlainText && !text().isEmpty() && !wordWrap() && margin() == 0 &&
         indent() < 0 && frameWidth() == 0 && buddy() == nullptr;
}

QSize PageText::sizeHint() const {
  if (!Simple()) return QLabel::sizeHint();
  if (!valid_ || measured_text_ != text() || measured_alignment_ != alignment()) {
    ensurePolished();
    // As QLabel: centring is left out of the measure, which only wants the
    // size; the text's box in a wide enough rectangle.
    const int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()) &
                                       ~(Qt::AlignVCenter | Qt::AlignHCenter));
    const QRect box = fontMetrics().boundingRect(0, 0, 2000, 2000, flags, text());
    const QMargins margins = contentsMargins();
    size_ = QSize(box.width() + margins.left() + margins.right(),
                  box.height() + margins.top() + margins.bottom())
                .expandedTo(minimumSize());
    measured_text_ = text();
    measured_alignment_ = alignment();
    valid_ = true;
  }
  return size_;
}

// One line of unwrapped text: its smallest size is its size.
QSize PageText::minimumSizeHint() const {
  return Simple() ? sizeHint() : QLabel::minimumSizeHint();
}

void PageText::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
      valid_ = false;
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

}  // namespace brantel
