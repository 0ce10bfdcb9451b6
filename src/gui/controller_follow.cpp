/*
 * Links the controllers that commands come across to the page shown. A command's records pass
 * through the sightings observer; CommandFinished then fills the page of a pending copy and works
 * out the offer anew. A copy takes two steps: the worker reads into copy_reply_, and the window's
 * thread later moves that reply into the page, with copy_pending_ joining the two.
 */
#include "gui/controller_follow.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "app/app_state.h"
#include "app/copy_read.h"
#include "app/write_flow.h"
#include "controller/page_from_reply.h"
#include "gui/page_view.h"

namespace brantel {

namespace {

// What a step run on the window's thread has to say, kept for the status line.
class NoteUi : public CommandUi {
 public:
  void ShowOutcome(const std::string& text) override { Add(text); }
  void ShowPageError(const std::string& text) override { Add(text); }
  // Reports and progress are dropped; outcomes, errors, reasons and notes make up the text.
  void ShowReport(const std::string&) override {}
  void ShowProgress(int, const std::string&) override {}
  void ShowReason(const std::string& text) override { Add(text); }
  void ShowNote(const std::string& text) override { Add(text); }
  const QString& text() const { return text_; }

 private:
  void Add(const std::string& text) {
    if (!text_.isEmpty()) text_ += "  ";
    text_ += QString::fromStdString(text);
  }
  QString text_;
};

QString Qs(const char* text) { return QString::fromUtf8(Tr(text)); }

// A controller by its product type as the tree shows it.
QString ControllerName(const DetectedController& controller) {
  if (controller.entry != nullptr) return QString::fromUtf8(Tr(controller.entry->label.c_str()));
  return QString::fromStdString(controller.product);
}

// The status line and the details button as the window lays them out.
constexpr int kStatusLeft = 190;
constexpr int kStatusTop = 618;
constexpr int kStatusWidth = 680;
constexpr int kStatusHeight = 22;

}  // namespace

ControllerFollow::ControllerFollow(WindowHost& window)
    : window_(window), app_(window.app()) {
  // The host widget owns the action and the buttons through Qt's parenting, so nothing here
  // deletes them.
  QWidget* const host = window_.widget();
  read_to_page_ = new QAction(Qs(kReadToPageCommand), host);
  read_to_page_->setObjectName("read_to_page_action");
  connect(read_to_page_, &QAction::triggered, this, &ControllerFollow::ReadToPage);

  // Between "写入设备" and "读取参数".
  read_to_page_button_ = new QPushButton(Qs(kReadToPageCommand), host);
  read_to_page_button_->setObjectName("read_to_page_button");
  read_to_page_button_->setGeometry(520, 565, 175, 30);
  // In a QDialog a push button is auto-default unless told otherwise, and Enter could then start a
  // read.
  read_to_page_button_->setAutoDefault(false);
  connect(read_to_page_button_, &QPushButton::clicked, this, &ControllerFollow::ReadToPage);

  switch_button_ = new QToolButton(host);
  switch_button_->setObjectName("switch_page_button");
  switch_button_->setText(Qs(kSwitchPageCommand));
  switch_button_->setAutoRaise(true);
  // Hidden and without a place until UpdateOffer finds something to offer and lays it out.
  switch_button_->hide();
  connect(switch_button_, &QToolButton::clicked, this, &ControllerFollow::SwitchToOffered);
}

void ControllerFollow::SetBusy(bool busy) {
  read_to_page_->setEnabled(!busy);
  read_to_page_button_->setEnabled(!busy);
}

void ControllerFollow::ReadToPage() {
  // This check comes before the reply is cleared, because a running copy may still be writing to
  // copy_reply_.
  if (window_.busy()) return;
  copy_pending_ = true;
  // Cleared so that no bytes of an earlier reply can pass for part of this one.
  copy_reply_.fill(0);
  window_.StartDeviceCommand(read_to_page_button_,
                             [this](CommandUi& ui, const CommandSinks& sinks) {
                               // The worker only reads; the page is filled on
                               // the window's thread.
                               return ReadForCopy(app_, ui, sinks, &copy_reply_);
                             });
}

void ControllerFollow::CommandFinished() {
  // Removes the tooltip of an earlier copy; it has to happen before FinishCopy, which may set a
  // new one.
  window_.status_line()->setToolTip(QString());
  if (copy_pending_) FinishCopy();
  // A command that read a controller may have shown it on another page.
  const std::uint64_t serial = sightings_.serial();
  // An unchanged serial leaves the present offer as it was. UpdateOffer still runs, since
  // FinishCopy may have selected another page.
  if (serial != seen_serial_) {
    seen_serial_ = serial;
    offered_ = ControllerOnPort();
  }
  UpdateOffer();
}

void ControllerFollow::FinishCopy() {
  // Dropped before the first return, so that after a failed read the next, unrelated command does
  // not fill a page.
  copy_pending_ = false;
  if (window_.last_result() != CommandResult::kSuccess) return;
  NoteUi notes;
  const CopiedPole copied = CopyReplyToPage(app_, notes, copy_reply_);
  // The read succeeded but the copy did not, so the window's result is replaced and the collected
  // notes are shown. Past this check, copied.page and copied.controller are relied on to be set.
  if (copied.result != CommandResult::kSuccess) {
    window_.SetLastResult(copied.result);
    window_.ShowStatus(notes.text());
    return;
  }
  // The tree follows current_model, which now names the controller's type.
  window_.SelectLabel(QString::fromStdString(app_.current_model));
  if (QtPageView* view = window_.page(copied.page->def().class_name)) view->SyncFromState();
  QString text = QString::fromUtf8(Tr("已把控制器“%1”的设置读到页面，尚未保存；写入设备时才保存"))
                     .arg(ControllerName(*copied.controller));
  if (!copied.kept.empty()) {
    text += "  " + QString::fromUtf8(Tr("应答中没有的设置保留页面的值：%1"))
                       .arg(QString::fromStdString(KeptSettingsText(copied.kept)));
  }
  window_.status_line()->setToolTip(text);
  window_.ShowStatus(text);
}

std::optional<DetectedController> ControllerFollow::ControllerOnPort() const {
  // With no remembered device there is no controller to compare, and ConfirmWrite lets the write
  // go on without asking.
  const std::string device = app_.RememberedDevice();
  if (device.empty()) return std::nullopt;
  return sightings_.LastRead(device);
}

void ControllerFollow::UpdateOffer() {
  const PageState* page = app_.CurrentPage();
  // The entry is required because its label is what SwitchToOffered selects; a controller that
  // fits the shown page needs no offer.
  const bool offer = offered_ && offered_->page != nullptr && offered_->entry != nullptr &&
                     page != nullptr && !ControllerFits(*offered_, page->def());
  QLabel* status = window_.status_line();
  if (!offer) {
    switch_button_->hide();
    status->setGeometry(kStatusLeft, kStatusTop, kStatusWidth, kStatusHeight);
    return;
  }
  switch_button_->setToolTip(QString::fromUtf8(Tr("所连控制器：%1"))
                                 .arg(ControllerName(*offered_)));
  // The width depends on the translated caption, so it is measured before placing. With a width of
  // 150 the button spans 720 to 870 and the label shrinks to 680 - 150 - 5 = 525, ending at 715, 5
  // pixels short of the button.
  switch_button_->adjustSize();
  const int width = switch_button_->width();
  const int right = kStatusLeft + kStatusWidth;
  switch_button_->setGeometry(right - width, kStatusTop, width, kStatusHeight);
  status->setGeometry(kStatusLeft, kStatusTop, kStatusWidth - width - 5, kStatusHeight);
  switch_button_->show();
}

void ControllerFollow::SwitchToOffered() {
  if (window_.busy() || !offered_ || offered_->entry == nullptr) return;
  window_.SelectLabel(QString::fromStdString(offered_->entry->label));
  UpdateOffer();
}

bool ControllerFollow::ConfirmWrite() {
  const PageState* page = app_.CurrentPage();
  // Looked up afresh instead of using offered_, which is renewed only when the sightings' serial
  // changes, while the remembered device may have changed since.
  const std::optional<DetectedController> controller = ControllerOnPort();
  if (page == nullptr || !controller || ControllerFits(*controller, page->def())) return true;
  const CatalogueEntry* entry = ModelCatalogue::Find(app_.current_model);
  const QString page_name = entry != nullptr ? QString::fromUtf8(Tr(entry->label.c_str()))
                                             : QString::fromStdString(app_.current_model);
  QMessageBox box(window_.widget());
  box.setObjectName("write_mismatch_question");
  box.setWindowTitle(Qs(N_("写入设备")));
  box.setIcon(QMessageBox::Warning);
  box.setText(QString::fromUtf8(Tr("页面“%1”与该串口上次读到的控制器“%2”不符。仍要写入吗？"))
                  .arg(page_name, ControllerName(*controller)));
  QPushButton* go = box.addButton(Qs(N_("仍然写入")), QMessageBox::AcceptRole);
  go->setObjectName("write_anyway");
  QPushButton* cancel = box.addButton(Qs(N_("取消")), QMessageBox::RejectRole);
  cancel->setObjectName("write_cancel");
  // Enter picks the cancel button, so a write takes a deliberate choice.
  box.setDefaultButton(cancel);
  box.exec();
  // Only the write button counts as consent; closing the box in another way returns false.
  return box.clickedButton() == go;
}

}  // namespace brantel
