// Write and read from the window against a scripted controller on a
// pseudo-terminal: the frames that reach the line byte for byte, what the
// window shows, the window while a command runs, and closing it meanwhile.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/command_ui.h"
#include "gui_support.h"
#include "pty_responder.h"
#include "link/serial_port.h"
#include "report/param_report.h"
#include "sim/controller_sim.h"

using brantel::CommandResult;
using brantel::testing::ModalCloser;
using brantel::testing::PtyResponder;
using brantel::testing::Window;
using Bytes = std::vector<std::uint8_t>;

Q_DECLARE_METATYPE(brantel::CommandResult)

namespace {

// The calling thread's voluntary context switches so far, from the kernel.
long VoluntarySwitches() {
  QFile status("/proc/thread-self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
  }
  return -1;
}

// Counts the timer events that reach `root` or any object below it.
class TimerCounter : public QObject {
 public:
  explicit TimerCounter(QObject* root) : root_(root) { qApp->installEventFilter(this); }
  ~TimerCounter() override { qApp->removeEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer) {
      for (QObject* o = watched; o != nullptr; o = o->parent()) {
        if (o == root_) {
          ++count_;
          break;
        }
      }
    }
    return false;
  }

 private:
  QObject* root_;
  int count_ = 0;
};

Bytes WithChecksum(Bytes frame) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : frame) sum = static_cast<std::uint8_t>(sum + b);
  frame.push_back(static_cast<std::uint8_t>(0 - sum));
  return frame;
}

// The write request of the lead-acid single-channel page with its fresh
// values and a lamp-on voltage of 12.5 V, with the start code and no new code.
Bytes ExpectedLeadAcidWrite() {
  Bytes frame(79, 0);
  frame[0] = 0xFF;
  frame[1] = 0x55;
  frame[2] = 0x00;
  frame[3] = 0x4C;
  frame[4] = 0x01;
  const std::vector<std::pair<int, int>> words = {{2, 1460},  {4, 1440},  {6, 1380},
                                                  {8, 1380},  {10, 1600}, {12, 1320},
                                                  {14, 1100}, {16, 1200}, {18, 1250}};
  frame[5 + 0] = 1;
  for (const auto& [offset, value] : words) {
    frame[5 + offset] = static_cast<std::uint8_t>(value & 0xFF);
    frame[5 + offset + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  frame[5 + 21] = 2;
  frame[5 + 52] = 4;
  const std::uint8_t codes[] = {0x58, 0x29, 0x06, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 6; ++i) frame[28 + i] = codes[i];
  return WithChecksum(frame);
}

Bytes ExpectedRead() {
  Bytes frame(34, 0);
  frame[0] = 0xFF;
  frame[1] = 0x55;
  frame[3] = 0x1F;
  frame[4] = 0x02;
  const std::uint8_t codes[] = {0x58, 0x29, 0x06, 0xFF, 0xFF, 0xFF};
  for (int i = 0; i < 6; ++i) frame[28 + i] = codes[i];
  return WithChecksum(frame);
}

Bytes WriteReply(std::uint8_t status) { return WithChecksum({0xFF, 0x55, 0x00, 0x02, status}); }

// What the window looked like while its command ran.
struct Watch {
  QStringList statuses;
  bool input_blocked = true;
  bool painted_busy = false;
  QTimer timer;

  explicit Watch(brantel::MainWindow* main_window) {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this, main_window] {
      if (!main_window->busy()) return;
      painted_busy = true;
      const QString text = main_window->status()->text();
      if (!text.isEmpty() && !statuses.contains(text)) statuses << text;
      input_blocked = input_blocked && !main_window->tree()->isEnabled() &&
                      !main_window->page_host()->isEnabled() && !main_window->write_button()->isEnabled() &&
                      !main_window->read_button()->isEnabled() && !main_window->factory_code_action()->isEnabled();
    });
    timer.start();
  }
};

void TypeLampOn(Window& w, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(w.Page("UserDlg_QS_DanLu")->Control(1011));
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

}  // namespace

class CommandTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { brantel::ApplyBrantelLook(); }

  void writeSendsThePageAndShowsTheOutcome_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<CommandResult>("result");
    QTest::newRow("accepted") << 0x00 << "写入成功!" << CommandResult::kSuccess;
    QTest::newRow("model mismatch") << 0xE1 << "硬件型号不匹配!" << CommandResult::kRefused;
    QTest::newRow("code mismatch") << 0x02 << "厂方编码不匹配!" << CommandResult::kRefused;
    QTest::newRow("other status") << 0x03 << "写入失败!" << CommandResult::kRefused;
  }
  void writeSendsThePageAndShowsTheOutcome() {
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(CommandResult, result);
    // A lead-acid type-1 controller: the page's battery check reads it first.
    PtyResponder line(
        [status](const Bytes& request) {
          if (request.size() != brantel::kReadFrameLength) return WriteReply(std::uint8_t(status));
          brantel::FrameBuffer reply{};
          const std::size_t length =
              brantel::BuildSimReadReply(brantel::DefaultSimBlock(1, false), 0, reply);
          return Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length));
        },
        300);
    QVERIFY(!line.path().empty());
    Window w({line.path()});
    TypeLampOn(w, "12.5");
    ModalCloser closer;
    Watch watch(w.main_window.get());
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));

    const auto frames = line.frames();
    QCOMPARE(frames.size(), std::size_t{2});
    QCOMPARE(frames[0].size(), brantel::kReadFrameLength);
    QCOMPARE(frames[1], ExpectedLeadAcidWrite());
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].class_name, QString("brantel::TimedMessageBox"));
    QCOMPARE(closer.seen()[0].text, message);
    QCOMPARE(w.main_window->last_result(), std::optional<CommandResult>(result));
    // The window showed the port it tried and took no input meanwhile.
    QVERIFY(watch.painted_busy);
    QVERIFY(watch.input_blocked);
    QVERIFY(
        watch.statuses.contains(QString::fromStdString("正在尝试 COM1 (" + line.path() + ")…")));
    // Afterwards the status line tells the outcome, not the port it tried.
    const QString after = w.main_window->status()->text();
    QVERIFY2(after.startsWith(message) && !after.contains("正在尝试"), qPrintable(after));
    QVERIFY(w.main_window->tree()->isEnabled());
    QVERIFY(w.main_window->page_host()->isEnabled());
    QVERIFY(w.main_window->write_button()->isEnabled());
    QVERIFY(w.main_window->read_button()->isEnabled());
    QCOMPARE(w.app().link.remembered_port, 1);
  }

  void refusedPageSendsNothing() {
    PtyResponder line([](const Bytes&) { return WriteReply(0); });
    Window w({line.path()});
    auto* exit_box = qobject_cast<QLineEdit*>(w.Page("UserDlg_QS_DanLu")->Control(1015));
    exit_box->setFocus();
    exit_box->selectAll();
    QTest::keyClicks(exit_box, "11.09");
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(w.main_window->last_result(), std::optional<CommandResult>(CommandResult::kPageRefused));
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].class_name, QString("QMessageBox"));
    QCOMPARE(closer.seen()[0].text,
             QString("蓄电池退出保护门限值 必须大于 蓄电池欠压保护门限值 0.1V以上"));
    QTest::qWait(100);
    QVERIFY(line.frames().empty());
  }

  void readReplacesTheReport() {
    brantel::FrameBuffer reply{};
    const std::size_t length =
        brantel::BuildSimReadReply(brantel::DefaultSimBlock(7, false), 0, reply);
    PtyResponder line([&](const Bytes&) { return Bytes(reply.begin(), reply.begin() + length); },
                      200);
    Window w({line.path()});
    w.main_window->report()->setPlainText("an earlier report\nof two lines");
    ModalCloser closer;
    Watch watch(w.main_window.get());
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));

    QCOMPARE(line.frames(), (std::vector<Bytes>{ExpectedRead()}));
    QString expected = QString::fromStdString(brantel::BuildParamReport(reply));
    expected.replace("\r\n", "\n");
    const QString shown = w.main_window->report()->toPlainText();
    QCOMPARE(shown, expected);
    QVERIFY(shown.startsWith("当前控制器型号为：MPPT恒流一体机升压型\n"));
    QVERIFY(!shown.contains('\r'));
    QVERIFY(w.main_window->grab().save(brantel::testing::ArtifactPath("window_report.png")));
    QVERIFY(closer.seen().empty());
    QVERIFY(watch.input_blocked);
    QCOMPARE(w.main_window->last_result(), std::optional<CommandResult>(CommandResult::kSuccess));
  }

  void noDeviceKeepsTheReport_data() {
    QTest::addColumn<int>("command");
    QTest::newRow("read") << 0;
    QTest::newRow("write") << 1;
  }
  void noDeviceKeepsTheReport() {
    QFETCH(int, command);
    Window w;  // only a port that does not exist
    w.main_window->report()->setPlainText("kept");
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(command == 0 ? w.main_window->read_button() : w.main_window->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].text, QString("未连接上设备!"));
    QCOMPARE(w.main_window->report()->toPlainText(), QString("kept"));
    QCOMPARE(w.main_window->last_result(), std::optional<CommandResult>(CommandResult::kNoDevice));
    // The status line keeps the outcome and why the port failed.
    const QString status = w.main_window->status()->text();
    QVERIFY2(status.startsWith("未连接上设备!") && status.contains("设备不存在") &&
                 !status.contains("正在尝试"),
             qPrintable(status));
  }

  // A reply whose type code has no report: the report box shows what the
  // report holds (nothing), and the status line says why.
  void readWithoutReportShowsTheReason() {
    Bytes content(78, 0);
    content[1] = 11;  // the type code
    Bytes reply = {0xFF, 0x55, 0x00, 79};
    reply.insert(reply.end(), content.begin(), content.end());
    reply = WithChecksum(reply);
    PtyResponder line([&](const Bytes&) { return reply; });
    Window w({line.path()});
    w.main_window->report()->setPlainText("an earlier report");
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(w.main_window->last_result(), std::optional<CommandResult>(CommandResult::kUnknownType));
    QCOMPARE(w.main_window->report()->toPlainText(), QString());
    QVERIFY2(w.main_window->status()->text().contains("控制器型号代码 11 无法识别"),
             qPrintable(w.main_window->status()->text()));
    QVERIFY(closer.seen().empty());
  }

  // A page whose data file could not be loaded is not saved over nor sent;
  // the window says why, and another page still writes.
  void writeRefusesAPageWhoseDataFileFailedToLoad() {
    PtyResponder line([](const Bytes&) { return WriteReply(0); });
    QTemporaryDir dir;
    const std::filesystem::path family =
        std::filesystem::path(dir.path().toStdString()) / "scdata_user_qs_ch";
    std::filesystem::create_directories(family / "1.data");  // not a file
    std::ofstream(family / "CH-QS-USER-2018.7.txt").flush();
    brantel::AppOptions options;
    options.data_root = dir.path().toStdString();
    options.ports = {line.path()};
    options.factory_code = brantel::testing::kStartCode;
    brantel::AppState app(options);
    app.link.reply_timeout_ms = 400;
    brantel::MainWindow main_window(app);
    main_window.show();
    ModalCloser closer;
    QSignalSpy finished(&main_window, &brantel::MainWindow::CommandFinished);
    QVERIFY(main_window.SelectLabel("通用防水型单路"));
    QTest::mouseClick(main_window.write_button(), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(main_window.last_result(), std::optional<CommandResult>(CommandResult::kSaveFailed));
    QTRY_COMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].class_name, QString("QMessageBox"));
    QVERIFY2(closer.seen()[0].text.contains(QString::fromStdString((family / "1.data").string())),
             qPrintable(closer.seen()[0].text));
    QTest::qWait(100);
    QVERIFY(line.frames().empty());
    QVERIFY(std::filesystem::is_directory(family / "1.data"));

    QVERIFY(main_window.SelectLabel("MPPT系列"));
    QTest::mouseClick(main_window.write_button(), Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 2);
    QCOMPARE(main_window.last_result(), std::optional<CommandResult>(CommandResult::kSuccess));
  }

  // The built-in simulated controller of --demo answers both commands.
  void simulatedControllerAnswers() {
    brantel::ControllerSim sim(brantel::testing::FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w({sim.slave_path()});
    QVERIFY(w.main_window->SelectLabel("MPPT系列"));
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].text, QString("写入成功!"));
    // The controller holds the page's block; bytes 23-28 carried the codes.
    brantel::ParamBlock stored = sim.StoredBlock();
    const brantel::ParamBlock& sent = w.app().PageByClass("UserDlg_MPPT_ShengYa")->block();
    for (int i = 23; i <= 28; ++i) stored[i] = sent[i];
    QCOMPARE(stored, sent);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QVERIFY(w.main_window->report()->toPlainText().startsWith("当前控制器型号为：MPPT恒流一体机升压型"));
  }

  // Closing (or destroying) the window while a command waits for a silent
  // line: nothing crashes, no message appears, and the command ends long
  // before its reply time-out.
  void closingDuringACommand_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("close") << false;
    QTest::newRow("destroy") << true;
  }
  void closingDuringACommand() {
    QFETCH(bool, destroy);
    PtyResponder line([](const Bytes&) { return Bytes(); });
    QTemporaryDir dir;
    brantel::AppOptions options;
    options.data_root = dir.path().toStdString();
    options.ports = {line.path()};
    options.factory_code = brantel::testing::kStartCode;
    auto port = std::make_unique<brantel::CancellablePort>(
        std::make_unique<brantel::SerialPort>(options.ports));
    brantel::CancellablePort* cancellable = port.get();
    brantel::AppState app(options, std::move(port));
    app.link.reply_timeout_ms = 60000;
    auto main_window = std::make_unique<brantel::MainWindow>(app, cancellable);
    main_window->show();
    ModalCloser closer;
    QTest::mouseClick(main_window->read_button(), Qt::LeftButton);
    QTRY_VERIFY(!line.frames().empty());
    QVERIFY(main_window->busy());
    QElapsedTimer clock;
    clock.start();
    if (destroy) {
      main_window.reset();
    } else {
      main_window->close();
      QVERIFY(main_window->isVisible());  // waits for the command first
      QTRY_VERIFY_WITH_TIMEOUT(!main_window->isVisible(), 10000);
      QVERIFY(!main_window->busy());
    }
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(50);
    QVERIFY(closer.seen().empty());
  }

  // A command waiting for a silent line sleeps in one poll: the waiting
  // thread is not woken until the cancel (counted by the kernel's switch
  // count of that thread; 50-ms slices would make it about 20 for a second).
  void waitingCostsNoWakeUps() {
    PtyResponder line([](const Bytes&) { return Bytes(); });
    brantel::CancellablePort port(std::make_unique<brantel::SerialPort>(
        std::vector<std::string>{line.path()}));
    QVERIFY(port.Open(1, 38400));
    long switches = -1;
    std::thread waiter([&port, &switches] {
      const long before = VoluntarySwitches();
      port.WaitForInput(60000);
      switches = VoluntarySwitches() - before;
    });
    QTest::qWait(1000);
    port.Cancel();
    waiter.join();
    QVERIFY2(switches >= 0 && switches <= 3, qPrintable(QString::number(switches)));
    // A cancelled port waits no more; resumed, it waits again.
    QVERIFY(port.cancelled());
    port.Resume();
    QElapsedTimer clock;
    clock.start();
    port.WaitForInput(200);
    QVERIFY(clock.elapsed() >= 150);
  }

  // After a command the pressed button has the focus again and nothing in
  // the window ticks: no timer fires for it (a focused report box would
  // blink its caret for ever).
  void idleAfterACommand_data() {
    QTest::addColumn<bool>("write");
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
  }
  void idleAfterACommand() {
    QFETCH(bool, write);
    brantel::FrameBuffer reply{};
    const std::size_t length =
        brantel::BuildSimReadReply(brantel::DefaultSimBlock(1, false), 0, reply);
    PtyResponder line([&](const Bytes& request) {
      if (request.size() > 4 && request[4] == 0x01) return WriteReply(0);
      return Bytes(reply.begin(), reply.begin() + length);
    });
    Window w({line.path()});
    QPushButton* button = write ? w.main_window->write_button() : w.main_window->read_button();
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(w.main_window->focusWidget(), static_cast<QWidget*>(button));
    // Active again (as after the outcome box closes on a desktop), the
    // window gives the keyboard to the button.
    QApplication::setActiveWindow(w.main_window.get());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button));

    TimerCounter counter(w.main_window.get());
    QTest::qWait(1500);
    QCOMPARE(counter.count(), 0);
  }
};

QTEST_MAIN(CommandTest)
#include "command_test.moc"
