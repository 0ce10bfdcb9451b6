/*
 * Plans the year's nights for the page it follows and shows them as chart, figures and findings.
 * Typed inputs pass through OnInputEdited into inputs_, while page changes arrive by signal; both
 * end in Replan, which computes plan_, and ShowPlan then fills the labels from it. OnInputDone
 * writes accepted inputs to the settings file. While the window is hidden or the host is busy,
 * Replan only sets pending_, so it has to be called again once a command ends.
 */
#include "gui/plan/plan_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/plan_page.h"
#include "app/settings.h"
#include "gui/page_view.h"
#include "gui/plan/night_chart.h"
#include "gui/timed_message_box.h"
#include "gui/window_host.h"
#include "plan/plan_format.h"

namespace brantel {
namespace {

// Translates its argument, while the std::string overload converts the text as it is; keys, object
// names and ready messages go through that one.
QString Q(const char* zh) { return QString::fromUtf8(Tr(zh)); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Inputs side by side in the form.
constexpr int kInputColumns = 3;
// The size the window asks for, when the screen has room.
constexpr int kWantedWidth = 920;
constexpr int kWantedHeight = 700;

}  // namespace

PlanWindow::PlanWindow(WindowHost& host, std::filesystem::path settings_file, QWidget* parent)
    : QWidget(parent, Qt::Window), host_(host), settings_file_(std::move(settings_file)) {
  setObjectName("plan_window");
  setWindowTitle(Q(kPlanCommand));
  // The inputs as the settings file holds them now (a bad value there was
  // reported at start and is left out).
  inputs_ = LoadSettings(settings_file_).plan;
  // Has to come before BuildControls, which takes each field's first text from saved_.
  for (std::string_view key : PlanInputKeys()) {
    saved_[std::string(key)] = PlanInputText(inputs_, key);
  }
  BuildControls();
  setMinimumSize(320, 240);
}

PlanWindow::~PlanWindow() = default;

void PlanWindow::BuildControls() {
  auto* top = new QVBoxLayout(this);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("plan_scroll");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll_);
  auto* column = new QVBoxLayout(content);

  auto* form_box = new QGroupBox(Q(N_("站点、灯和电池（保存在设置文件中）")), content);
  auto* form = new QGridLayout(form_box);
  int at = 0;
  for (std::string_view key_view : PlanInputKeys()) {
    const std::string key(key_view);
    auto* label = new QLabel(QString::fromUtf8(PlanInputLabel(key)), form_box);
    auto* edit = new QLineEdit(Q(saved_[key]), form_box);
    edit->setObjectName(Q("plan_" + key));
    edit->setMinimumWidth(70);
    label->setBuddy(edit);
    // Each input takes two grid columns, label and field: the fifth (at = 4) lands in row 1,
    // columns 2 and 3.
    form->addWidget(label, at / kInputColumns, (at % kInputColumns) * 2);
    form->addWidget(edit, at / kInputColumns, (at % kInputColumns) * 2 + 1);
    // textEdited fires for typing but not for setText, so SetInput calls the handlers itself. The
    // lambdas copy key, which lives for one pass of the loop.
    connect(edit, &QLineEdit::textEdited, this,
            [this, key](const QString& text) { OnInputEdited(key, text); });
    connect(edit, &QLineEdit::editingFinished, this, [this, key] { OnInputDone(key); });
    inputs_by_key_[key] = edit;
    ++at;
  }
  column->addWidget(form_box);

  // What the picture shows, and what the PNG holds.
  picture_ = new QWidget(content);
  picture_->setObjectName("plan_picture");
  picture_->setAutoFillBackground(true);
  QPalette white = picture_->palette();
  white.setColor(QPalette::Window, Qt::white);
  picture_->setPalette(white);
  auto* picture = new QVBoxLayout(picture_);
  title_ = new QLabel(picture_);
  title_->setObjectName("plan_title");
  title_->setWordWrap(true);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  chart_ = new NightChart(picture_);
  // The figures and findings keep their lines (no wrapping): the page
  // scrolls to show them all rather than squeezing them.
  figures_ = new QLabel(picture_);
  figures_->setObjectName("plan_figures");
  figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  findings_ = new QLabel(picture_);
  findings_->setObjectName("plan_findings");
  findings_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  picture->addWidget(title_);
  picture->addWidget(chart_, 1);
  picture->addWidget(figures_);
  picture->addWidget(findings_);
  column->addWidget(picture_, 1);
  scroll_->setWidget(content);
  top->addWidget(scroll_, 1);

  auto* bar = new QHBoxLayout;
  status_ = new QLabel(this);
  status_->setObjectName("plan_status");
  status_->setWordWrap(true);
  export_ = new QPushButton(Q(N_("导出图片…")), this);
  export_->setObjectName("plan_export");
  export_->setEnabled(false);
  connect(export_, &QPushButton::clicked, this, &PlanWindow::ChooseImageFile);
  bar->addWidget(status_, 1);
  bar->addWidget(export_);
  top->addLayout(bar);
}

// Gives nullptr for an unknown key. OnInputEdited and OnInputDone rely on a key from
// PlanInputKeys.
QLineEdit* PlanWindow::input(const std::string& key) const {
  const auto found = inputs_by_key_.find(key);
  return found == inputs_by_key_.end() ? nullptr : found->second;
}

// Drops the old connection first, so a page left behind, or the same page set twice, causes no
// extra replans.
void PlanWindow::SetPage(QtPageView* page) {
  disconnect(page_changed_);
  page_ = page;
  if (page != nullptr) {
    // Every keystroke on the page reaches the state and then this signal.
    page_changed_ = connect(page, &QtPageView::Synced, this, &PlanWindow::Replan);
  }
  Replan();
}

void PlanWindow::Replan() {
  // A hidden window plans when it shows; during a command the page is the
  // command's (the plan reads it as a write does) and waits for its end.
  if (!isVisible() || host_.busy()) {
    pending_ = true;
    return;
  }
  pending_ = false;
  // page_ is a QPointer, so it also turns null when the page is destroyed.
  if (page_.isNull()) {
    plan_.reset();
    chart_->SetMessage(Q(N_("没有选中的页面")));
    ShowPlan();
    return;
  }
  PagePlan planned = PlanPage(host_.app(), page_->state(), inputs_);
  if (planned.plan) {
    // The chart gets the address of the member, since planned ends with this function.
    plan_ = std::move(*planned.plan);
    chart_->SetPlan(&*plan_);
  } else {
    plan_.reset();
    chart_->SetMessage(Q(planned.plan.message()));
  }
  ShowPlan();
}

void PlanWindow::ShowPlan() {
  export_->setEnabled(plan_.has_value());
  if (!plan_) {
    title_->clear();
    figures_->clear();
    findings_->clear();
    return;
  }
  const std::vector<std::string> lines = PlanFigures(*plan_, host_.app().current_model);
  // The first line becomes the title and the rest go below the chart; front() needs PlanFigures to
  // return at least one line.
  title_->setText(Q(lines.front()));
  QStringList rest;
  for (std::size_t i = 1; i < lines.size(); ++i) rest << Q(lines[i]);
  figures_->setText(rest.join('\n'));
  findings_->setText(Q(PlanFindingsText(*plan_)).trimmed());
}

// Tries the text on a copy, so a refused value leaves inputs_ and the plan shown at the last
// accepted value.
void PlanWindow::OnInputEdited(const std::string& key, const QString& text) {
  PlanInputs edited = inputs_;
  const Status set = SetPlanInput(edited, key, text.toStdString(), PlanInputLabel(key));
  QLineEdit* edit = input(key);
  if (!set) {
    edit->setStyleSheet("QLineEdit { background: #ffe0e0; }");
    status_->setText(Q(set.message));
    return;
  }
  edit->setStyleSheet(QString());
  status_->clear();
  inputs_ = std::move(edited);
  Replan();
}

// Runs when the field is left or Enter is pressed. The field may still hold a refused text while
// inputs_ has an older value, so the text is checked again before anything is saved.
void PlanWindow::OnInputDone(const std::string& key) {
  QLineEdit* edit = input(key);
  PlanInputs checked = inputs_;
  if (!SetPlanInput(checked, key, edit->text().toStdString()).ok) return;  // said while typing
  const std::string text = PlanInputText(inputs_, key);
  if (saved_[key] == text) return;
  if (const Status stored = SetSectionSetting(settings_file_, "plan", key, text); !stored) {
    status_->setText(Q(stored.message));
    return;
  }
  // Updated only after a successful write, so a failed one is tried again when the field is next
  // left.
  saved_[key] = text;
}

Status PlanWindow::SetInput(const std::string& key, const QString& text) {
  QLineEdit* edit = input(key);
  if (edit == nullptr) return Status::Fail(Format(Tr("未知的夜间计划设置 \"%s\""), {key}));
  // This copy only yields the status to return; OnInputEdited makes the change. A failed write to
  // the settings file shows in the status line, not in the result.
  PlanInputs checked = inputs_;
  Status set = SetPlanInput(checked, key, text.toStdString(), PlanInputLabel(key));
  edit->setText(text);
  OnInputEdited(key, text);
  OnInputDone(key);
  return set;
}

Status PlanWindow::ExportImage(const QString& path) {
  // Texts set just before have not been laid out yet: do it now, so the
  // picture holds all of them.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Takes the widget's full size, so parts scrolled out of view are drawn too.
  QImage image(picture_->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  picture_->render(&image);
  if (!image.save(path, "PNG")) {
    return Status::Fail(Format(Tr("无法保存图片 %s"), {path.toStdString()}));
  }
  return Status::Ok();
}

void PlanWindow::ChooseImageFile() {
  QString path = QFileDialog::getSaveFileName(this, Q(N_("导出图片…")),
                                              QDir::homePath() + "/night-plan.png",
                                              Q(N_("PNG 图片 (*.png)")));
  if (path.isEmpty()) return;
  // "plan" becomes "plan.png"; a name that has a suffix is kept, and the content is PNG either
  // way.
  if (QFileInfo(path).suffix().isEmpty()) path += ".png";
  if (const Status s = ExportImage(path); !s) ShowPlainMessage(this, Q(s.message));
}

void PlanWindow::FitToScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  // Within the screen's free area (less the frame the window manager adds);
  // what does not fit scrolls.
  const QRect area = screen->availableGeometry();
  // A free area of 800 x 480 gives a window of 760 x 420, placed 20 from the left and 10 from the
  // top. On very small areas the minimum size wins.
  const int width = std::min(kWantedWidth, area.width() - 40);
  const int height = std::min(kWantedHeight, area.height() - 60);
  resize(std::max(width, minimumWidth()), std::max(height, minimumHeight()));
  move(area.left() + (area.width() - this->width()) / 2,
       area.top() + std::max(0, (area.height() - this->height()) / 2 - 20));
}

void PlanWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!fitted_) {
    fitted_ = true;
    FitToScreen();
  }
  // Qt marks the widget visible before this event, so Replan passes its isVisible test; during a
  // command it still puts the work off.
  if (pending_ || !plan_) Replan();
}

}  // namespace brantel
