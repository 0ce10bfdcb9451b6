#include "gui/page_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/keys.h"
#include "gui/numeric_edit.h"
#include "gui/page_text.h"
#include "i18n/tr.h"

namespace brantel {
namespace {

// Compact metrics: the largest page has fifteen rows in three groups and
// must fit the 455 x 440 page area.
constexpr int kRowHeight = 22;
constexpr int kEditWidth = 72;
constexpr int kPercentWidth = 40;
constexpr int kModeWidth = 120;
constexpr int kPowerWidth = 100;

QString Q(const std::string& s) { return QString::fromStdString(s); }
// A text of the page definition, in the program's language.
QString T(const std::string& s) { return QString::fromUtf8(Tr(s.c_str())); }

// Hidden controls keep their place, so rows do not move when a check box
// shows or hides part of the page.
void KeepPlace(QWidget* w) {
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
}

bool IsInput(ControlKind kind) { return kind != ControlKind::kLabel; }

// A combo box whose size is fixed: its size hints are that size, so laying
// out a page does not measure the text of every item for a width the box
// never takes.
class FixedComboBox : public QComboBox {
 public:
  using QComboBox::QComboBox;
  QSize sizeHint() const override { return minimumSize(); }
  QSize minimumSizeHint() const override { return minimumSize(); }
};

}  // namespace

// Gives a combo box its edit line, with no completion: typed text stays
// typed text. The line is handed over directly rather than through
// setEditable(), which would also build the drop-down list's popup at once
// (it is built when first opened instead). The line holds the page's one
// empty completer while it is handed over, so the combo box does not build a
// completer over its items only for it to be removed again. Both cost
// start-up time on every page.
void QtPageView::MakeEditable(QComboBox* combo) {
  if (no_completion_ == nullptr) no_completion_ = new QCompleter(this);
  auto* line = new QLineEdit(combo);
  line->setPalette(combo->palette());
  line->setCompleter(no_completion_);
  combo->setLineEdit(line);
  combo->setCompleter(nullptr);
}

QtPageView::QtPageView(PageState& state, QWidget* parent) : QWidget(parent), state_(&state) {
  setObjectName(Q(def().class_name));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  for (const GroupDef& group : def().groups) layout->addWidget(MakeGroup(group));
  layout->addStretch(1);
  SyncFromState();
}

QWidget* QtPageView::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

QLabel* QtPageView::MakeText(const QString& text) {
  auto* label = new PageText(text, this);
  label->setFixedHeight(kRowHeight);
  return label;
}

QWidget* QtPageView::MakeControl(const ControlDef& control) {
  const int id = control.id;
  QWidget* widget = nullptr;
  switch (control.kind) {
    case ControlKind::kEdit: {
      auto* edit = new NumericEdit(this);
      edit->SetRange(control.input, {.min = control.min, .max = control.max}, RangeCheck::kOn);
      edit->setReadOnly(control.read_only);
      if (control.read_only) {
        // A box the user cannot type into looks like one: the window's
        // background instead of the white of an edit box.
        QPalette palette = edit->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
          palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
        }
        edit->setPalette(palette);
      }
      edit->setFixedWidth(control.unit == "%" ? kPercentWidth : kEditWidth);
      connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& text) {
        if (syncing_) return;
        state_->SetText(id, text.toStdString());
        AfterUserAction(id);
      });
      widget = edit;
      break;
    }
    case ControlKind::kModeCombo:
    case ControlKind::kEditableCombo: {
      auto* combo = new FixedComboBox(this);
      const bool editable = control.kind == ControlKind::kEditableCombo;
      if (editable) MakeEditable(combo);
      for (const std::string& item : control.items) combo->addItem(T(item));
      combo->setFixedWidth(editable ? kPowerWidth : kModeWidth);
      combo->setMaxVisibleItems(static_cast<int>(control.items.size()));
      if (editable) {
        // Typed text stays typed text: no new items on Enter.
        combo->setInsertPolicy(QComboBox::NoInsert);
        connect(combo->lineEdit(), &QLineEdit::textEdited, this, [this, id](const QString& text) {
          if (syncing_) return;
          state_->SetText(id, text.toStdString());
          AfterUserAction(id);
        });
      }
      connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) {
        if (syncing_ || index < 0) return;
        state_->Select(id, index);
        AfterUserAction(id);
      });
      widget = combo;
      break;
    }
    case ControlKind::kCheck: {
      auto* check = new QCheckBox(T(control.text), this);
      // The box has already toggled itself; the state toggles the same way
      // and then applies the page's click rule.
      connect(check, &QCheckBox::clicked, this, [this, id] {
        if (syncing_) return;
        state_->Click(id);
        AfterUserAction(id);
      });
      widget = check;
      break;
    }
    case ControlKind::kLabel:
      widget = new PageText(T(control.text), this);
      break;
  }
  widget->setObjectName(QString::number(id));
  widget->setFixedHeight(kRowHeight);
  KeepPlace(widget);
  controls_[id] = widget;
  return widget;
}

QWidget* QtPageView::MakeGroup(const GroupDef& group) {
  auto* box = new QGroupBox(T(group.title), this);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(8, 0, 8, 3);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(1);
  if (group.grid) {
    AddGridRows(group, grid);
  } else {
    AddLineRows(group, grid);
  }
  return box;
}

// Rows of one labelled control line up as label | control | hint; any
// other row is a line of its cells from the left.
void QtPageView::AddLineRows(const GroupDef& group, QGridLayout* grid) {
  int row = 0;
  for (const auto& cells : group.rows) {
    const ControlDef* single = nullptr;
    if (cells.size() == 1 && cells[0].id != 0) single = FindControlDef(def(), cells[0].id);
    if (single != nullptr && !single->label.empty()) {
      grid->addWidget(MakeText(T(single->label)), row, 0);
      QWidget* control = MakeControl(*single);
      if (single->hint.empty()) {
        grid->addWidget(control, row, 1, 1, 2, Qt::AlignLeft);
      } else {
        grid->addWidget(control, row, 1, Qt::AlignLeft);
        grid->addWidget(MakeText(T(single->hint)), row, 2);
      }
    } else {
      auto* line = new QHBoxLayout;
      line->setSpacing(4);
      for (const Cell& cell : cells) {
        if (cell.id == 0) {
          line->addWidget(MakeText(T(cell.text)));
          continue;
        }
        if (const ControlDef* c = FindControlDef(def(), cell.id); c != nullptr) {
          if (!c->label.empty()) line->addWidget(MakeText(T(c->label)));
          line->addWidget(MakeControl(*c));
          if (!c->hint.empty()) line->addWidget(MakeText(T(c->hint)));
        }
      }
      line->addStretch(1);
      grid->addLayout(line, row, 0, 1, 4);
    }
    ++row;
  }
  grid->setColumnStretch(3, 1);
}

// A table: every cell takes `span` columns; rows without input controls
// are column heads and are centred over their columns.
void QtPageView::AddGridRows(const GroupDef& group, QGridLayout* grid) {
  int row = 0;
  int columns = 0;
  for (const auto& cells : group.rows) {
    bool head = true;
    for (const Cell& cell : cells) {
      if (const ControlDef* c = FindControlDef(def(), cell.id); c != nullptr && IsInput(c->kind)) {
        head = false;
      }
    }
    int column = 0;
    for (const Cell& cell : cells) {
      QWidget* widget = nullptr;
      if (cell.id == 0) {
        widget = MakeText(T(cell.text));
      } else {
        if (const ControlDef* c = FindControlDef(def(), cell.id); c != nullptr) {
          widget = MakeControl(*c);
        }
      }
      if (widget != nullptr) {
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && head) {
          label->setAlignment(Qt::AlignCenter);
        }
        const bool text = qobject_cast<QLabel*>(widget) != nullptr;
        grid->addWidget(widget, row, column, 1, cell.span,
                        text ? Qt::Alignment() : Qt::AlignHCenter);
      }
      column += cell.span;
    }
    columns = std::max(columns, column);
    ++row;
  }
  grid->setColumnStretch(columns, 1);
}

void QtPageView::SyncFromState() {
  syncing_ = true;
  for (const ControlDef& control : def().controls) {
    if (QWidget* widget = Control(control.id)) SyncControl(control, widget);
  }
  syncing_ = false;
  emit Synced();
}

void QtPageView::SyncControl(const ControlDef& control, QWidget* widget) {
  const ControlState& s = state_->control(control.id);
  const QSignalBlocker block(widget);
  switch (control.kind) {
    case ControlKind::kEdit: {
      auto* edit = static_cast<QLineEdit*>(widget);
      // Unchanged text is left alone, so typing keeps its caret.
      if (edit->text() != Q(s.text)) edit->setText(Q(s.text));
      break;
    }
    case ControlKind::kModeCombo: {
      auto* combo = static_cast<QComboBox*>(widget);
      if (combo->currentIndex() != s.selected) combo->setCurrentIndex(s.selected);
      break;
    }
    case ControlKind::kEditableCombo: {
      auto* combo = static_cast<QComboBox*>(widget);
      const QSignalBlocker block_edit(combo->lineEdit());
      if (s.selected >= 0) {
        if (combo->currentIndex() != s.selected) combo->setCurrentIndex(s.selected);
      } else {
        if (combo->currentIndex() != -1) combo->setCurrentIndex(-1);
        if (combo->currentText() != Q(s.text)) combo->setEditText(Q(s.text));
      }
      break;
    }
    case ControlKind::kCheck:
      static_cast<QCheckBox*>(widget)->setChecked(s.checked);
      break;
    case ControlKind::kLabel:
      static_cast<QLabel*>(widget)->setText(T(s.text));
      break;
  }
  widget->setEnabled(s.enabled);
  widget->setHidden(!s.visible);
}

void QtPageView::AfterUserAction(int id) {
  SyncFromState();
  emit Changed(id);
}

void QtPageView::keyPressEvent(QKeyEvent* event) {
  if (IsEnterOrEscape(event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace brantel
