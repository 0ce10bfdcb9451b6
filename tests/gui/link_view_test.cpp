// What the window tells about the serial link: the banner menu, the live
// frame trace view, and the status line and details after a failed command.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "gui/trace_view.h"
#include "gui/commissioning/commissioning_actions.h"
#include "gui_support.h"
#include "pty_responder.h"
#include "sim/controller_sim.h"

using brantel::CommandResult;
using brantel::testing::ModalCloser;
using brantel::testing::PtyResponder;
using brantel::testing::Window;

class LinkViewTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { brantel::ApplyBrantelLook(); }

  // Factory codes first, then the trace, the monitor and the night plan;
  // all with their shortcuts.
  void bannerMenuHoldsTheWindowsCommands() {
    Window w;
    const QList<QAction*> actions = w.main_window->banner_menu()->actions();
    // Then, after separators, the commissioning commands (copying a pole
    // first), the log and the batch station, the language choice, and last,
    // after a separator, "about".
    QCOMPARE(actions.size(), 15);  // the log's view and the batch station
    QCOMPARE(actions[0], w.main_window->factory_code_action());
    QCOMPARE(actions[1], w.main_window->trace_action());
    QCOMPARE(actions[2]->objectName(), QString("monitor_action"));
    QCOMPARE(actions[3], w.main_window->plan_action());
    QVERIFY(actions[4]->isSeparator());
    QCOMPARE(actions[5]->objectName(), QString("read_to_page_action"));
    QCOMPARE(actions.mid(6, 3), w.main_window->commissioning()->actions());
    QVERIFY(actions[9]->isSeparator());
    QCOMPARE(actions[actions.size() - 3], w.main_window->language_action());
    QVERIFY(actions[actions.size() - 2]->isSeparator());
    QCOMPARE(actions.last()->objectName(), QString("about_action"));
    QCOMPARE(actions[1]->text(), QString("通信记录"));
    QCOMPARE(w.main_window->banner_menu()->parent(), w.main_window.get());
    QCOMPARE(w.main_window->banner_menu_button()->parent(), w.main_window->banner());

    QVERIFY(!w.main_window->trace_view()->isVisible());
    QTest::keyClick(w.main_window->tree(), Qt::Key_T, Qt::ControlModifier);
    QTRY_VERIFY(w.main_window->trace_view()->isVisible());
    QCOMPARE(w.main_window->trace_view()->windowTitle(), QString("通信记录"));
  }

  // The trace view fills while the command runs, and copies and saves.
  void traceViewShowsTheFrames() {
    brantel::ControllerSim sim(brantel::testing::FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w({sim.slave_path()});
    w.main_window->trace_action()->trigger();
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    brantel::TraceView* view = w.main_window->trace_view();
    const QString device = QString::fromStdString(sim.slave_path());
    QTRY_VERIFY(view->Text().contains("-- answer"));
    const QStringList lines = view->Text().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QString("== read"));
    QVERIFY2(lines[1].contains(device + "  TX 35: FF 55 00 1F 02 00"), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(device + "  RX 80: FF 55 00 4C 00 07"), qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith(device + "  -- answer: 控制器应答"), qPrintable(lines[3]));

    view->copy_button()->click();
    QCOMPARE(QApplication::clipboard()->text(), view->Text());
    QTemporaryDir dir;
    QVERIFY(view->SaveTo(dir.filePath("trace.txt")).ok);
    QFile saved(dir.filePath("trace.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(saved.readAll()), view->Text() + "\n");
    const brantel::Status failed = view->SaveTo(dir.filePath("missing/trace.txt"));
    QVERIFY(!failed.ok);
    QVERIFY(!failed.message.empty());

    // The status line names where the controller answered.
    QVERIFY2(w.main_window->status()->text().contains("COM1 " + device + ": 控制器应答"),
             qPrintable(w.main_window->status()->text()));
  }

  // The view is made when first opened; the frames of the commands before
  // that are all in it, and later ones follow.
  void traceViewOpenedLaterHasTheEarlierFrames() {
    brantel::ControllerSim sim(brantel::testing::FastSimOptions(7));
    QVERIFY(sim.Start().ok);
    Window w({sim.slave_path()});
    QVERIFY(w.main_window->findChild<brantel::TraceView*>() == nullptr);
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    w.main_window->trace_action()->trigger();
    brantel::TraceView* view = w.main_window->trace_view();
    QTRY_VERIFY(view->isVisible());
    QStringList lines = view->Text().split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0], QString("== read"));
    QVERIFY2(lines[3].contains("-- answer"), qPrintable(lines[3]));

    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QTRY_COMPARE(view->Text().split('\n').size(), 8);
    QCOMPARE(view->Text().split('\n')[4], QString("== read"));
  }

  // After a failed command the outcome and the reason stay on show, and the
  // details list every port.
  void failedCommandKeepsItsReason() {
    // A line that echoes every request.
    PtyResponder echo([](const std::vector<std::uint8_t>& request) { return request; });
    QVERIFY(!echo.path().empty());
    Window w({brantel::testing::kNoSuchPort, echo.path()});
    QVERIFY(!w.main_window->details_button()->isEnabled());
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].text, QString("未连接上设备!"));

    const QString nosuch = QString::fromUtf8(brantel::testing::kNoSuchPort);
    const QString line = QString::fromStdString(echo.path());
    const QStringList expected = {
        "COM1 " + nosuch + ": 设备不存在",
        "COM2 " + line + ": 线路回显：收到的是发出的请求本身（接线或适配器把发送端接回了接收端）",
    };
    QCOMPARE(w.main_window->attempt_details(), expected);
    const QString status = "未连接上设备!  " + expected[1] + "（共 2 个串口，见“详情”）";
    QCOMPARE(w.main_window->status()->text(), status);
    QTest::qWait(200);
    QCOMPARE(w.main_window->status()->text(), status);

    QVERIFY(w.main_window->details_button()->isEnabled());
    w.main_window->details_button()->click();
    QTRY_COMPARE(closer.seen().size(), std::size_t{2});
    QCOMPARE(closer.seen()[1].text, expected.join('\n'));
  }
};

QTEST_MAIN(LinkViewTest)
#include "link_view_test.moc"
