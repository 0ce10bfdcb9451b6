#include "gui/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

#include "pages/catalogue.h"
#include "app/settings.h"
#include "report/param_report.h"
#include "gui/command_runner.h"
#include "gui/about_box.h"
#include "gui/command_ui.h"
#include "gui/commissioning/commissioning_actions.h"
#include "gui/embedded_image.h"
#include "gui/keys.h"
#include "gui/commissioning/log_actions.h"
#include "gui/factory_code_dialog.h"
#include "gui/monitor/monitor_window.h"
#include "gui/plan/plan_window.h"
#include "gui/timed_message_box.h"
#include "gui/page_view.h"
#include "gui/status_line.h"
#include "gui/trace_view.h"
#include "i18n/tr.h"
#include "link/port_list.h"
#include "link/trace.h"

namespace brantel {
namespace {

const QColor kSelectionBlue(49, 106, 197);
const QColor kTitleRed(178, 34, 34);
constexpr int kTitleInset = 1;  // red before the first glyph

// The page title: white text on red behind the text only; the rest of the
// control shows the window background. The text is placed by its ink, not
// its line box (a CJK face's line box is much taller than the 16-pixel
// band), so no glyph is cut at the band's edges.
class TitleLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent*) override {
    const QFontMetrics metrics(font());
    const QRect ink = metrics.tightBoundingRect(text());
    const int x = kTitleInset - std::min(0, ink.left());
    const int baseline = (height() - ink.height()) / 2 - ink.top();
    const int band = std::min(x + metrics.horizontalAdvance(text()), width());
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, band, height()), kTitleRed);
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(QPoint(x, baseline), text());
  }
};

// Paints the selected entry of the tree white on blue whether or not the
// tree has the focus; other entries are drawn as usual.
class SelectionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (!(option.state & QStyle::State_Selected)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    painter->save();
    painter->fillRect(option.rect, kSelectionBlue);
    painter->setPen(Qt::white);
    painter->setFont(item.font);
    const QRect text = option.rect.adjusted(3, 0, -3, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, item.text);
    painter->restore();
  }
};

QFont TitleFont() {
  QFont font;
  // A Song-style face where there is one; the CJK sans faces otherwise.
  font.setFamilies({"SimSun", QString::fromUtf8("宋体"), "Noto Serif CJK SC", "Noto Sans CJK SC",
                    "WenQuanYi Zen Hei"});
  // The control is 16 pixels high: a 15-pixel face keeps every glyph whole.
  font.setPixelSize(15);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

MainWindow::MainWindow(AppState& app, CancellablePort* port, QWidget* parent)
    : QDialog(parent),
      app_(&app),
      port_(port),
      ui_(std::make_unique<QtCommandUi>(*this)),
      settings_file_(DefaultSettingsFile()) {
  setObjectName("MainWindow");
  setWindowTitle(kWindowCaption);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  // The program sets its icon for every window; one made on its own (in a
  // test, say) brings its own.
  if (QApplication::windowIcon().isNull()) setWindowIcon(ProgramIcon());
  setFixedSize(kWindowWidth, kWindowHeight);

  runner_ = new CommandRunner(port_, [this] { ui_->Abandon(); }, this);
  connect(runner_, &CommandRunner::finished, this, &MainWindow::OnCommandDone);
  BuildControls();
  FillTree();
  follow_ = std::make_unique<ControllerFollow>(*this);
  connect(this, &MainWindow::CommandFinished, follow_.get(), &ControllerFollow::CommandFinished);
  connect(tree_, &QTreeWidget::itemSelectionChanged, follow_.get(),
          &ControllerFollow::PageChanged);
  banner_menu_->insertAction(commissioning_->save_profile(), follow_->read_to_page_action());
  banner_menu_->addSeparator();
  about_action_ = MakeAboutAction(this, *app_);
  banner_menu_->addAction(about_action_);

  // Every frame of this run goes to the trace view, also before it is first
  // opened (the view itself is made then: most runs never open it). The
  // exchange runs on the worker thread: lines are queued to this one.
  QPointer<MainWindow> self = this;
  trace_ = std::make_unique<FrameTrace>([self](const std::string& line) {
    const QString text = QString::fromStdString(line);
    if (self)
      QMetaObject::invokeMethod(
          self,
          [self, text] {
            if (self) self->AddTraceLine(text);
          },
          Qt::QueuedConnection);
  });

  // A fresh run: no remembered port, the start code, no new code.
  app_->link.remembered_port = 0;
  app_->new_code = kNoNewCode;

  // Enter and Escape are taken before any control of this window sees them.
  qApp->installEventFilter(this);

  tree_->setFocus();
  if (QTreeWidgetItem* first = tree_->topLevelItem(0)) tree_->setCurrentItem(first);
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // A running command is released, cut short and joined before the state it
  // works on goes; this thread does not serve it any more.
  delete runner_;
  runner_ = nullptr;
  // The batch gives its ports back to the monitor while this window's
  // members still stand; then the monitor stops.
  delete log_actions_;
  log_actions_ = nullptr;
  delete monitor_;
  monitor_ = nullptr;
}

bool MainWindow::busy() const { return runner_ != nullptr && runner_->busy(); }

void MainWindow::BuildControls() {
  banner_ = new QLabel(this);
  banner_->setObjectName("banner");
  banner_->setPixmap(QPixmap::fromImage(
      ToQImage(CurrentLanguage() == Language::kEnglish ? kBannerEnImage : kBannerImage)));
  banner_->setGeometry(0, 0, 960, 52);

  BuildBannerMenu();
  BuildLanguageMenu();

  tree_ = new QTreeWidget(this);
  tree_->setObjectName("product_tree");
  tree_->setGeometry(0, 52, 180, 598);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  tree_->setIndentation(12);
  // Every entry is one line of the same font: the tree measures one row's
  // height instead of each entry's on every layout.
  tree_->setUniformRowHeights(true);
  // Long labels scroll sideways rather than being cut short.
  tree_->setTextElideMode(Qt::ElideNone);
  tree_->header()->setStretchLastSection(false);
  // The selected entry is white on blue whether or not the tree has focus.
  QPalette tree_palette = tree_->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    tree_palette.setColor(group, QPalette::Highlight, kSelectionBlue);
    tree_palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  tree_->setPalette(tree_palette);
  tree_->setItemDelegate(new SelectionDelegate(tree_));
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::OnTreeSelectionChanged);

  title_ = new TitleLabel(QString::fromUtf8(Tr("静态")), this);
  title_->setObjectName("page_title");
  title_->setFont(TitleFont());
  title_->setGeometry(180, 55, 465, 16);
  title_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(title_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowBannerMenu(title_, pos); });

  auto* page_frame = new QGroupBox(this);
  page_frame->setObjectName("page_frame");
  page_frame->setGeometry(180, 67, 465, 465);

  page_host_ = new QWidget(this);
  page_host_->setObjectName("page_host");
  page_host_->setGeometry(185, 82, 455, 440);
  // The pages' views are built when first shown (their data is loaded
  // already): start-up builds only the first one.

  // The night plan of the page, in the free corner left of the buttons.
  plan_button_ = new QPushButton(QString::fromUtf8(Tr(kPlanCommand)), this);
  plan_button_->setObjectName("plan_button");
  plan_button_->setGeometry(190, 565, 140, 30);
  plan_button_->setAutoDefault(false);
  plan_button_->setToolTip(QString::fromUtf8(Tr(kPlanCommand)) + " (Ctrl+P)");
  connect(plan_button_, &QPushButton::clicked, this, &MainWindow::OpenPlan);

  write_ = new QPushButton(QString::fromUtf8(Tr("写入设备")), this);
  write_->setObjectName("write_button");
  write_->setGeometry(345, 550, 135, 60);
  write_->setAutoDefault(false);
  connect(write_, &QPushButton::clicked, this, &MainWindow::OnWrite);

  auto* report_frame = new QGroupBox(QString::fromUtf8(Tr("读取控制器配置参数")), this);
  report_frame->setObjectName("report_frame");
  report_frame->setAlignment(Qt::AlignHCenter);
  report_frame->setGeometry(650, 67, 300, 465);

  report_ = new QPlainTextEdit(this);
  report_->setObjectName("report_box");
  report_->setGeometry(650, 82, 300, 450);
  report_->setLineWrapMode(QPlainTextEdit::NoWrap);
  report_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  report_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  read_ = new QPushButton(QString::fromUtf8(Tr("读取参数")), this);
  read_->setObjectName("read_button");
  read_->setGeometry(735, 550, 135, 60);
  read_->setAutoDefault(false);
  connect(read_, &QPushButton::clicked, this, &MainWindow::OnRead);

  status_ = new QLabel(this);
  status_->setObjectName("status");
  status_->setGeometry(190, 618, 680, 22);

  details_button_ = new QToolButton(this);
  details_button_->setObjectName("details_button");
  details_button_->setText(QString::fromUtf8(Tr(kDetailsButton)));
  details_button_->setGeometry(875, 618, 75, 22);
  details_button_->setEnabled(false);
  connect(details_button_, &QToolButton::clicked, this, &MainWindow::OpenAttemptDetails);
}

// The banner menu: the one place for the window's further commands. Add an
// entry by creating its action here (with its shortcut, added to the window
// so the shortcut works anywhere) and appending it to the menu.
void MainWindow::BuildBannerMenu() {
  banner_menu_ = new QMenu(this);
  banner_menu_->setObjectName("banner_menu");

  factory_action_ = new QAction(QString::fromUtf8(Tr(kFactoryCodeCommand)), this);
  factory_action_->setObjectName("factory_code_action");
  factory_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  factory_action_->setShortcutContext(Qt::WindowShortcut);
  connect(factory_action_, &QAction::triggered, this, &MainWindow::OpenFactoryCodeDialog);

  trace_action_ = new QAction(QString::fromUtf8(Tr(kTraceCommand)), this);
  trace_action_->setObjectName("trace_action");
  trace_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
  trace_action_->setShortcutContext(Qt::WindowShortcut);
  connect(trace_action_, &QAction::triggered, this, &MainWindow::OpenTraceView);

  monitor_action_ = new QAction(QString::fromUtf8(Tr(kMonitorCommand)), this);
  monitor_action_->setObjectName("monitor_action");
  monitor_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
  monitor_action_->setShortcutContext(Qt::WindowShortcut);
  connect(monitor_action_, &QAction::triggered, this, &MainWindow::OpenMonitor);

  plan_action_ = new QAction(QString::fromUtf8(Tr(kPlanCommand)), this);
  plan_action_->setObjectName("plan_action");
  plan_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  plan_action_->setShortcutContext(Qt::WindowShortcut);
  connect(plan_action_, &QAction::triggered, this, &MainWindow::OpenPlan);

  for (QAction* action : {factory_action_, trace_action_, monitor_action_, plan_action_}) {
    addAction(action);
    banner_menu_->addAction(action);
  }

  // Commissioning: settings profiles and the verify option.
  commissioning_ = new CommissioningActions(*this, DefaultSettingsFile());
  banner_menu_->addSeparator();
  banner_menu_->addActions(commissioning_->actions());
  // Then the commissioning log and the batch station.
  log_actions_ = new LogActions(*app_, this);
  log_actions_->set_batch_port_hooks(
      [this](const std::vector<std::string>& ports) {
        batch_ports_ = ports;
        if (monitor_ != nullptr) monitor_->HoldPorts(ports);
      },
      [this](const std::vector<std::string>& ports) {
        batch_ports_.reset();
        if (monitor_ != nullptr) monitor_->ReleasePorts(ports);
      });
  connect(log_actions_, &LogActions::batchRunningChanged, this, &MainWindow::OnBatchRunning);
  banner_menu_->addSeparator();
  banner_menu_->addActions(log_actions_->actions());

  banner_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(banner_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { ShowBannerMenu(banner_, pos); });

  menu_button_ = new QToolButton(banner_);
  menu_button_->setObjectName("banner_menu_button");
  menu_button_->setText(QString::fromUtf8(Tr("菜单")));
  menu_button_->setMenu(banner_menu_);
  menu_button_->setPopupMode(QToolButton::InstantPopup);
  menu_button_->setAutoRaise(true);
  menu_button_->setToolTip(QString::fromUtf8(Tr(kFactoryCodeCommand)) + " (Ctrl+K), " +
                           QString::fromUtf8(Tr(kTraceCommand)) + " (Ctrl+T), " +
                           QString::fromUtf8(Tr(kMonitorCommand)) + " (Ctrl+M), " +
                           QString::fromUtf8(Tr(kPlanCommand)) + " (Ctrl+P)");
  menu_button_->adjustSize();
  menu_button_->move(960 - menu_button_->width() - 10, (52 - menu_button_->height()) / 2);
}

void MainWindow::ShowBannerMenu(QWidget* source, const QPoint& pos) {
  banner_menu_->popup(source->mapToGlobal(pos));
}

QtPageView* MainWindow::BuildPage(PageState& state) {
  auto* view = new QtPageView(state, page_host_);
  view->setGeometry(0, 0, page_host_->width(), page_host_->height());
  view->hide();
  // A view made after the window joins the end of the focus chain: the
  // buttons and the report box move behind it, so Tab still goes tree, page,
  // "写入设备", report, "读取参数".
  QWidget* last = nullptr;
  for (QWidget* w = view->nextInFocusChain(); w != view; w = w->nextInFocusChain()) {
    if (view->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) != 0 &&
        w->focusProxy() == nullptr) {
      last = w;
    }
  }
  if (last != nullptr) {
    QWidget::setTabOrder(last, write_);
    QWidget::setTabOrder(write_, report_);
    QWidget::setTabOrder(report_, read_);
  }
  return view;
}

void MainWindow::FillTree() {
  // Each entry shows its label in the program's language and keeps the
  // catalogue's own label, which names the model, as its data.
  std::vector<QTreeWidgetItem*> parents;
  for (const CatalogueEntry& entry : ModelCatalogue::Entries()) {
    const QString label = QString::fromUtf8(Tr(entry.label.c_str()));
    QTreeWidgetItem* item = nullptr;
    if (entry.level == 0 || parents.empty()) {
      item = new QTreeWidgetItem(tree_, QStringList{label});
      parents.assign(1, item);
    } else {
      const std::size_t level = std::min<std::size_t>(entry.level, parents.size());
      parents.resize(level);
      item = new QTreeWidgetItem(parents.back(), QStringList{label});
      parents.push_back(item);
    }
    item->setData(0, Qt::UserRole, QString::fromStdString(entry.label));
  }
  tree_->expandAll();
  // The column is as wide as the widest entry. The entries never change, so
  // it is measured once here; a column sized to its contents would measure
  // every entry again on each layout.
  tree_->header()->resizeSection(0, static_cast<QAbstractItemView*>(tree_)->sizeHintForColumn(0));
}

QtPageView* MainWindow::page(const std::string& class_name) {
  auto it = pages_.find(class_name);
  if (it != pages_.end()) return it->second;
  PageState* state = app_->PageByClass(class_name);
  if (state == nullptr) return nullptr;
  QtPageView* view = BuildPage(*state);
  pages_[class_name] = view;
  return view;
}

bool MainWindow::SelectLabel(const QString& label) {
  // The catalogue's label first, then the label as shown.
  for (const int role : {int(Qt::UserRole), int(Qt::DisplayRole)}) {
    for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) {
      if ((*it)->data(0, role).toString() == label) {
        tree_->setCurrentItem(*it);
        return true;
      }
    }
  }
  return false;
}

void MainWindow::OnTreeSelectionChanged() {
  const auto selected = tree_->selectedItems();
  if (selected.isEmpty()) return;
  const std::string label = selected.first()->data(0, Qt::UserRole).toString().toStdString();
  app_->current_model = label;
  const CatalogueEntry* entry = ModelCatalogue::Find(label);
  if (entry == nullptr) return;
  title_->setText(QString::fromUtf8(Tr(entry->title.c_str())));
  QtPageView* next = page(entry->page_class);
  if (shown_ != nullptr) shown_->hide();
  if (next != nullptr) next->show();
  shown_ = next;
  if (plan_ != nullptr) plan_->SetPage(shown_);
}

void MainWindow::OnWrite() {
  if (busy() || batch_running_) return;
  // The page is collected and checked here, on the window's thread; the data
  // file is saved (and synced) by the worker before it sends.
  const PreparedWrite prepared = PrepareWrite(*app_, nullptr, CommandSinksNow().observer);
  if (!prepared.request) {
    if (!prepared.refusal.message.empty()) ui_->ShowPageError(prepared.refusal.message);
    last_result_ = prepared.refusal.result;
    attempt_details_.clear();
    details_button_->setEnabled(false);
    ShowStatus(QString());
    emit CommandFinished();
    return;
  }
  // A page that does not fit the controller last read on the port: ask.
  if (!follow_->ConfirmWrite()) {
    ShowStatus(QString::fromUtf8(Tr("未写入")));
    emit CommandFinished();
    return;
  }
  WriteOptions steps;
  steps.verify = commissioning_->verify_after_write();
  last_verify_.reset();
  StartCommand(write_, [this, request = *prepared.request, steps](const CommandSinks& sinks) {
    const WriteResult result = RunWrite(*app_, *ui_, sinks, request, steps);
    if (result.result == CommandResult::kWrongController && request.page != nullptr) {
      ui_->ShowPageError(WrongControllerText(result.controller, *request.page));
    }
    if (steps.verify) {
      // The report box shows what the controller holds now.
      if (result.read_back) ui_->ShowReport(BuildParamReport(result.read_back_reply));
      // Read back after status 0x00: a pass is said in the status line,
      // anything else (the differences one per line) in a message box.
      if (const std::optional<VerifyOutcome> outcome = VerifyOutcomeOf(result)) {
        const std::string text = VerifyOutcomeText(*outcome, result.verify);
        if (*outcome == VerifyOutcome::kPassed) {
          done_status_ = QString::fromStdString(text);
        } else {
          ui_->ShowPageError(text);
          if (result.read_back && !result.differences.empty()) {
            verdict_status_ =
                QString::fromUtf8(Tr("校验不一致：%1 项")).arg(result.differences.size());
          }
        }
      }
      last_verify_ = result;
    }
    return result.result;
  });
}

void MainWindow::OnRead() {
  if (busy() || batch_running_) return;
  StartCommand(read_,
               [this](const CommandSinks& sinks) { return ReadParameters(*app_, *ui_, sinks); });
}

CommandSinks MainWindow::CommandSinksNow() {
  // Every answer is seen by the window's controller-following first, which
  // hands each record on to the log.
  return CommandSinks{follow_->Observe(log_actions_ != nullptr ? log_actions_->observer() : nullptr),
                      trace_.get()};
}

void MainWindow::StartCommand(QPushButton* button,
                               std::function<CommandResult(const CommandSinks&)> work) {
  command_button_ = button;
  // The monitor lets go of the ports the command may take until it ends.
  if (monitor_ != nullptr) command_hold_ = monitor_->HoldPorts(CommandDevices());
  // The last outcome stays on show until the next command starts.
  last_outcome_.clear();
  attempt_details_.clear();
  details_button_->setEnabled(false);
  reason_.clear();
  notes_.clear();
  // The window keeps painting but takes no other input while a command runs.
  // Without this, disabling the focused control would hand the focus on to
  // the next one that takes it: the editable report box.
  if (QWidget* focus = focusWidget()) focus->clearFocus();
  runner_->Start([work = std::move(work), sinks = CommandSinksNow()] { return work(sinks); });
  UpdateEnabled();
}

void MainWindow::StartDeviceCommand(QPushButton* button, DeviceWork work) {
  StartCommand(button, [this, work = std::move(work)](const CommandSinks& sinks) {
    return work(*ui_, sinks);
  });
}

void MainWindow::OnCommandDone(CommandResult result) {
  last_result_ = result;
  if (monitor_ != nullptr && command_hold_) monitor_->ReleasePorts(*command_hold_);
  command_hold_.reset();
  UpdateEnabled();
  // The focus goes back to the button that started the command, not to the
  // report box (whose caret would blink on for ever).
  if (command_button_ != nullptr) command_button_->setFocus(Qt::OtherFocusReason);
  ShowCommandSummary();
  done_status_.clear();
  verdict_status_.clear();
  emit CommandFinished();
  if (close_pending_) close();
}

void MainWindow::OnBatchRunning(bool running) {
  batch_running_ = running;
  if (running) {
    if (QWidget* focus = focusWidget(); focus != nullptr && focus->window() == this) {
      focus->clearFocus();
    }
  }
  UpdateEnabled();
}

void MainWindow::UpdateEnabled() {
  const bool command = busy();
  const bool idle = !command && !batch_running_;
  tree_->setEnabled(idle);
  page_host_->setEnabled(idle);
  write_->setEnabled(idle);
  read_->setEnabled(idle);
  factory_action_->setEnabled(idle);
  for (QAction* action : commissioning_->actions()) action->setEnabled(idle);
  // The batch station may be opened (to follow or stop it) unless a window
  // command runs; the log view and the trace stay available.
  log_actions_->SetBatchStartable(!command);
  if (follow_) follow_->SetBusy(!idle);
}

void MainWindow::ShowOutcome(const QString& text) {
  last_outcome_ = text;
  TimedMessageBox box(text, kTimedMessageSeconds, this);
  box.exec();
}

void MainWindow::ShowPageError(const QString& text) { ShowPlainMessage(this, text); }

void MainWindow::ShowReport(const QString& text) {
  QString plain = text;
  plain.replace("\r\n", "\n");
  report_->setPlainText(plain);
}

void MainWindow::ShowStatus(const QString& text) { status_->setText(text); }

void MainWindow::ShowStartupNotes(const std::vector<std::string>& extra) {
  std::vector<std::string> notes = app_->load_errors();
  notes.insert(notes.end(), app_->warnings().begin(), app_->warnings().end());
  notes.insert(notes.end(), extra.begin(), extra.end());
  if (notes.empty()) return;
  QStringList lines;
  for (const std::string& note : notes) lines << QString::fromStdString(note);
  ShowPlainMessage(this, lines.join('\n'));
}

void MainWindow::BuildLanguageMenu() {
  language_action_ = new QAction(QString::fromUtf8(Tr("界面语言")), this);
  language_action_->setObjectName("language_action");
  auto* menu = new QMenu(this);
  auto* group = new QActionGroup(menu);
  const struct {
    const char* code;
    const char* name;  // each language by its own name
    Language language;
  } kChoices[] = {{"zh", "中文", Language::kChinese}, {"en", "English", Language::kEnglish}};
  for (const auto& choice : kChoices) {
    QAction* action = menu->addAction(QString::fromUtf8(choice.name));
    action->setObjectName(QString("language_") + choice.code);
    action->setCheckable(true);
    action->setChecked(CurrentLanguage() == choice.language);
    group->addAction(action);
    const std::string code = choice.code;
    connect(action, &QAction::triggered, this, [this, code] { ChooseLanguage(code); });
  }
  language_action_->setMenu(menu);
  banner_menu_->addAction(language_action_);
}

void MainWindow::ChooseLanguage(const std::string& code) {
  const Status stored = SetGeneralSetting(settings_file_, "lang", code);
  if (!stored) {
    ShowPlainMessage(this, QString::fromStdString(stored.message));
    return;
  }
  // Texts already shown stay as they are; the next start uses the choice.
  ShowPlainMessage(
      this, QString::fromUtf8(code == "en" ? "The window will be in English from the next start."
                                           : "下次启动时界面改为中文。"));
}

void MainWindow::ShowCommandSummary() {
  const std::vector<PortAttempt>& attempts = app_->link.attempts;
  attempt_details_.clear();
  for (const PortAttempt& attempt : attempts) {
    attempt_details_ << QString::fromStdString(AttemptLine(attempt));
  }
  details_button_->setEnabled(!attempts.empty());

  CommandSummary summary;
  summary.outcome = last_outcome_;
  summary.result = last_result_;
  summary.attempts = attempt_details_;
  summary.last_answered = !attempts.empty() && attempts.back().kind == AttemptKind::kAnswer;
  summary.reason = reason_;
  summary.done = done_status_;
  summary.verdict = verdict_status_;
  summary.notes = notes_;
  ShowStatus(StatusLineText(summary));
}

void MainWindow::OpenAttemptDetails() {
  if (attempt_details_.isEmpty()) return;
  ShowPlainMessage(this, attempt_details_.join('\n'));
}

TraceView* MainWindow::trace_view() {
  if (trace_view_ == nullptr) {
    trace_view_ = new TraceView(this);
    for (const QString& line : trace_lines_) trace_view_->AppendLine(line);
    trace_lines_.clear();
  }
  return trace_view_;
}

void MainWindow::AddTraceLine(const QString& line) {
  if (trace_view_ != nullptr) {
    trace_view_->AppendLine(line);
    return;
  }
  trace_lines_ << line;
  if (trace_lines_.size() > kTraceMaxLines) trace_lines_.removeFirst();
}

void MainWindow::OpenTraceView() {
  TraceView* view = trace_view();
  view->show();
  view->raise();
  view->activateWindow();
}

std::vector<std::string> MainWindow::CommandDevices() const {
  std::string device = app_->RememberedDevice();
  if (device.empty()) return {};
  return {std::move(device)};
}

void MainWindow::OpenMonitor() {
  if (monitor_ == nullptr) {
    monitor_ = new MonitorWindow(*app_, this);
    // Made during a command: the command's ports stay its own.
    if (busy()) command_hold_ = monitor_->HoldPorts(CommandDevices());
    if (batch_ports_) monitor_->HoldPorts(*batch_ports_);
  }
  monitor_->show();
  monitor_->raise();
  monitor_->activateWindow();
}

void MainWindow::OpenPlan() {
  if (plan_ == nullptr) {
    plan_ = new PlanWindow(*this, DefaultSettingsFile(), this);
    // A plan that waited for a command is made when it ends.
    connect(this, &MainWindow::CommandFinished, plan_, &PlanWindow::Replan);
    plan_->SetPage(shown_);
  }
  plan_->show();
  plan_->raise();
  plan_->activateWindow();
}

void MainWindow::OpenFactoryCodeDialog() {
  if (busy() || batch_running_) return;
  FactoryCodeDialog dialog(app_->current_code, app_->new_code, this);
  dialog.exec();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnterOrEscape(event) && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (IsEnterOrEscape(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (busy()) {
    // Close once the command has ended; cut it short and show nothing more.
    close_pending_ = true;
    ui_->set_quiet(true);
    runner_->Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RestoreGeometry();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (size() != QSize(kWindowWidth, kWindowHeight)) {
    QTimer::singleShot(0, this, &MainWindow::RestoreGeometry);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  const Qt::WindowStates state = windowState();
  if (state & Qt::WindowMinimized) return;
  if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    QTimer::singleShot(0, this, [this] { showNormal(); });
    return;
  }
  // Restored: the fixed size again, centred.
  QTimer::singleShot(0, this, &MainWindow::RestoreGeometry);
}

void MainWindow::RestoreGeometry() {
  if (size() != QSize(kWindowWidth, kWindowHeight)) resize(kWindowWidth, kWindowHeight);
  QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QRect frame = frameGeometry();
  // Centred; a screen smaller than the window keeps the title bar reachable.
  const int x = std::max(area.left(), area.left() + (area.width() - frame.width()) / 2);
  const int y = std::max(area.top(), area.top() + (area.height() - frame.height()) / 2);
  if (frame.topLeft() != QPoint(x, y)) move(x, y);
}

}  // namespace brantel
