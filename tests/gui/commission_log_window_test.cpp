// The window's commissioning log: its records of the window's own commands,
// the "配置记录" view with filters and CSV export, and the "批量写入" dialog
// over simulated controllers. Under wine the tests that need a controller on
// a pseudo-terminal are left out; the rest reach it in-process.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "commissioning/log/commission_log.h"
#include "gui/commissioning/batch_dialog.h"
#include "gui/commissioning/commissioning_actions.h"
#include "gui/commissioning/log_actions.h"
#include "gui/commissioning/log_view.h"
#include "gui_support.h"
#include "test_controller.h"
#ifndef _WIN32
#include "sim/controller_sim.h"
#include "sim_socket.h"
#endif

using brantel::testing::ModalCloser;
using brantel::testing::Window;

class CommissionLogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }

  void windowCommandsAreRecordedAndShownAndExported() {
    brantel::ControllerSimOptions options;
    options.type_code = 7;
    options.byte_time = std::chrono::microseconds(0);
    brantel::testing::TestController sim(options);
    QVERIFY(sim.Start().ok);
    Window w(sim);
    brantel::LogActions* actions = w.main_window->log_actions();
    QVERIFY(actions != nullptr && actions->log() != nullptr);
    QStringList names;
    for (QAction* a : actions->actions()) names << a->text();
    QCOMPARE(names, QStringList({"配置记录…", "批量写入…"}));

    QVERIFY(w.main_window->SelectLabel("MPPT系列"));
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));

    actions->OpenLogView();
    auto* view = qobject_cast<brantel::LogView*>(actions->log_view());
    QVERIFY(view != nullptr && view->isVisible());
    QCOMPARE(view->windowTitle(), QString("配置记录"));
    QTableWidget* table = view->table();
    QCOMPARE(table->rowCount(), 2);
    // The stored words are shown in the window's language (Chinese here);
    // the export below keeps them as stored.
    QCOMPARE(table->item(0, 1)->text(), QString("写入"));
    QCOMPARE(table->item(0, 2)->text(), QString("已完成"));
    QCOMPARE(table->item(0, 3)->text(), QString("正常"));
    QCOMPARE(table->item(0, 4)->text(), QString::fromStdString(sim.device()));
    QCOMPARE(table->item(0, 7)->text(), QString("写入成功!"));
    QCOMPARE(table->item(1, 1)->text(), QString("读取"));
    for (int column = 0; column + 1 < table->columnCount(); ++column) {
      const QString text = table->item(0, column)->text();
      QVERIFY2(table->columnWidth(column) >= table->fontMetrics().horizontalAdvance(text),
               qPrintable(text));
    }
    // Real controllers' records stay when simulated ones are left out.
    view->no_simulated()->setChecked(true);
    QCOMPARE(table->rowCount(), 2);
    view->no_simulated()->setChecked(false);

    // Filters: a label pattern nothing has, a date in the future, a bad date.
    view->label()->setText("P-*");
    QVERIFY(view->Refresh());
    QCOMPARE(table->rowCount(), 0);
    view->label()->clear();
    view->since()->setText("2999-01-01");
    QVERIFY(view->Refresh());
    QCOMPARE(table->rowCount(), 0);
    view->since()->setText("tomorrow");
    QVERIFY(!view->Refresh());
    view->since()->clear();
    QVERIFY(view->Refresh());

    const QString csv_path = dir_.filePath("records.csv");
    QVERIFY(view->ExportTo(csv_path));
    QFile csv(csv_path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(lines[0].startsWith("id,uid,state,result,"));
    QCOMPARE(lines.size(), 4);  // header, two records, and the end
    QVERIFY(lines[1].contains(",write,"));
  }

  // Start-up leaves the log alone; the first command opens (here: creates)
  // it before its request goes out, and its record is there.
  void theFirstCommandOpensTheLog() {
    Window w;
    const QString db = QDir(w.session.dir.path()).filePath("commissioning.sqlite");
    QVERIFY(!QFile::exists(db));
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QVERIFY(QFile::exists(db));
    brantel::Status status;
    const std::vector<brantel::LogRecord> records =
        w.main_window->log_actions()->log()->Query({}, &status);
    QVERIFY2(status.ok, status.message.c_str());
    QCOMPARE(records.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(records[0].command), QString("read"));
    QCOMPARE(QString::fromStdString(records[0].result), QString("failed"));
  }

#ifndef _WIN32
  // A log that cannot be opened is told when first needed, once; its view
  // is then unavailable and the commands go on without it.
  void aLogThatCannotBeOpenedIsToldAtFirstUse() {
    Window w;
    const QString db = QDir(w.session.dir.path()).filePath("commissioning.sqlite");
    QVERIFY(QFile::link(dir_.filePath("elsewhere.sqlite"), db));
    QAction* view_action = w.main_window->findChild<QAction*>("log_view_action");
    QVERIFY(view_action != nullptr && view_action->isEnabled());
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    for (int i = 0; i < 2; ++i) {
      QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton);
      QVERIFY(finished.wait(10000));
    }
    QTRY_VERIFY(!view_action->isEnabled());
    int told = 0;
    for (const brantel::testing::SeenModal& seen : closer.seen()) {
      if (seen.caption == "配置记录") {
        ++told;
        QVERIFY2(seen.text.contains("commissioning.sqlite"), qPrintable(seen.text));
      }
    }
    QCOMPARE(told, 1);
    QVERIFY(w.main_window->log_actions()->log() == nullptr);
    QVERIFY(!QFile::exists(dir_.filePath("elsewhere.sqlite")));
  }


  void batchDialogCommissionsEveryPort() {
    QTemporaryDir ports;
    QVERIFY(ports.isValid());
    brantel::ControllerSimOptions options;
    options.type_code = 1;
    options.byte_time = std::chrono::microseconds(0);
    brantel::test::SimSocket a((ports.path() + "/a").toStdString(), options);
    brantel::test::SimSocket b((ports.path() + "/b").toStdString(), options);
    QVERIFY(a.Plug());
    QVERIFY(b.Plug());
    Window w({a.path().string(), b.path().string()});
    // A profile of the page to write, saved by the window itself.
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    const QString profile = dir_.filePath("road.json");
    QVERIFY(w.main_window->commissioning()->SaveProfileTo(profile));
    const QString labels = dir_.filePath("labels.txt");
    {
      QFile file(labels);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("P-1\nP-2\n");
    }

    w.main_window->log_actions()->OpenBatch();
    auto* batch = qobject_cast<brantel::BatchDialog*>(w.main_window->log_actions()->batch());
    QVERIFY(batch != nullptr && batch->isVisible());
    QCOMPARE(batch->windowTitle(), QString("批量写入"));
    QVERIFY(!batch->Start(dir_.filePath("missing.json"), "", true));
    QVERIFY2(batch->status()->text().contains("missing.json"), qPrintable(batch->status()->text()));

    QVERIFY(batch->Start(profile, labels, true));
    QTRY_COMPARE_WITH_TIMEOUT(batch->counts().passed, 2, 10000);
    QTableWidget* table = batch->table();
    QCOMPARE(table->rowCount(), 2);
    QStringList used;
    for (int row = 0; row < 2; ++row) {
      QVERIFY2(table->item(row, 4)->text().startsWith("写入成功!"),
               qPrintable(table->item(row, 4)->text()));
      QCOMPARE(table->item(row, 0)->background().color(), QColor(0x8f, 0xd9, 0x8f));
      used << table->item(row, 2)->text();
    }
    used.sort();
    QCOMPARE(used, QStringList({"P-1", "P-2"}));
    // The last label has its result: the station ends by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!batch->running(), 5000);
    // Every column shows its text whole.
    for (int column = 0; column < table->columnCount(); ++column) {
      if (column == 4) continue;  // the result wraps in the room left
      for (int row = 0; row < 2; ++row) {
        const QString text = table->item(row, column)->text();
        QVERIFY2(table->columnWidth(column) >= table->fontMetrics().horizontalAdvance(text),
                 qPrintable(text));
      }
    }
    // Spent labels are not handed out again: nothing is left to start with,
    // and the window names its own way to hand them out again.
    QVERIFY(!batch->Start(profile, labels, true));
    const QString refusal = batch->status()->text();
    QVERIFY2(refusal.contains("“重新分配已用过的标签”") && !refusal.contains("--reuse-labels"),
             qPrintable(refusal));
    auto* reuse = batch->findChild<QCheckBox*>("batch_reuse_labels");
    QVERIFY(reuse != nullptr);
    QCOMPARE(reuse->text(), QString("重新分配已用过的标签"));
    QCOMPARE(brantel::test::CountWrites(a.Unplug()), 1);
    QCOMPARE(brantel::test::CountWrites(b.Unplug()), 1);
    // Ticked, the spent labels are handed out again.
    batch->findChild<QLineEdit*>("batch_profile")->setText(profile);
    batch->findChild<QLineEdit*>("batch_labels")->setText(labels);
    reuse->setChecked(true);
    QPushButton* start = batch->findChild<QPushButton*>("batch_start");
    QVERIFY(start != nullptr && start->isEnabled());
    start->click();
    QVERIFY(batch->running());
    QVERIFY2(batch->status()->text().startsWith("批量写入"), qPrintable(batch->status()->text()));
    batch->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->running(), 5000);

    // The batch's records sit in the window's log.
    brantel::Status status;
    int writes = 0;
    for (const brantel::LogRecord& r : w.main_window->log_actions()->log()->Query({}, &status)) {
      if (r.command == "write") {
        ++writes;
        QCOMPARE(QString::fromStdString(r.profile), QString("road.json"));
      }
    }
    QCOMPARE(writes, 2);
  }

#endif

  // The running count stays larger than the text around it when the face
  // is sized in pixels (pointSize() is then -1).
  void batchCountIsLargeWithAPixelSizedFace() {
    const QFont saved = QApplication::font();
    QFont pixel_font = saved;
    pixel_font.setPixelSize(16);
    QApplication::setFont(pixel_font);
    Window w;
    w.main_window->log_actions()->OpenBatch();
    auto* batch = qobject_cast<brantel::BatchDialog*>(w.main_window->log_actions()->batch());
    QVERIFY(batch != nullptr);
    const int shown = QFontInfo(batch->counts_label()->font()).pixelSize();
    QApplication::setFont(saved);
    QVERIFY2(shown > 16, qPrintable(QString::number(shown)));
  }

#ifndef _WIN32
  // The batch works on a page of its own: while it runs the window takes no
  // command and keeps its trace; after it stopped, the window still shows
  // and writes the page the user chose, not the profile's.
  void batchLeavesTheWindowsPageAlone() {
    QTemporaryDir ports;
    QVERIFY(ports.isValid());
    brantel::ControllerSimOptions options;
    options.type_code = 1;
    options.byte_time = std::chrono::microseconds(0);
    brantel::test::SimSocket a((ports.path() + "/a").toStdString(), options);
    QVERIFY(a.Plug());
    Window w({a.path().string()});
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    const QString profile = dir_.filePath("single.json");
    QVERIFY(w.main_window->commissioning()->SaveProfileTo(profile));
    QVERIFY(w.main_window->SelectLabel("KT-4810"));
    const std::string shown_model = w.app().current_model;
    brantel::PageState* shown = w.app().CurrentPage();
    QVERIFY(shown != nullptr);
    QVERIFY(shown->def().class_name != "UserDlg_QS_DanLu");

    w.main_window->log_actions()->OpenBatch();
    auto* batch = qobject_cast<brantel::BatchDialog*>(w.main_window->log_actions()->batch());
    QVERIFY(batch != nullptr);
    QVERIFY(batch->Start(profile, "", false));
    for (QWidget* widget : {static_cast<QWidget*>(w.main_window->write_button()),
                            static_cast<QWidget*>(w.main_window->read_button()),
                            static_cast<QWidget*>(w.main_window->tree()), w.main_window->page_host()}) {
      QVERIFY2(!widget->isEnabled(), qPrintable(widget->objectName()));
    }
    QVERIFY(!w.main_window->factory_code_action()->isEnabled());
    for (QAction* action : w.main_window->commissioning()->actions()) QVERIFY(!action->isEnabled());
    QVERIFY(w.main_window->trace_action()->isEnabled());
    for (QAction* action : w.main_window->log_actions()->actions()) QVERIFY(action->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(batch->counts().passed, 1, 10000);
    batch->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->running(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(w.main_window->write_button()->isEnabled(), 5000);
    QVERIFY(w.main_window->tree()->isEnabled());
    QCOMPARE(brantel::test::CountWrites(a.Unplug()), 1);
    QCOMPARE(w.app().current_model, shown_model);
    QCOMPARE(w.main_window->shown_page(), w.main_window->page(shown->def().class_name));

    // The window's write sends the page it shows, to a controller of its
    // type and battery (the page's battery check reads it first).
    brantel::ControllerSimOptions shown_kind = options;
    shown_kind.type_code = shown->def().type_code;
    shown_kind.lithium = shown->def().family == brantel::Family::kLithium;
    QVERIFY(a.Plug(shown_kind));
    ModalCloser closer;
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    const brantel::FrameBuffer expected =
        brantel::BuildWriteFrame(shown->block(), w.app().current_code, w.app().new_code);
    int writes = 0;
    for (const std::vector<std::uint8_t>& frame : a.Unplug()) {
      if (frame.size() != brantel::kWriteFrameLength || frame[4] != 0x01) continue;
      ++writes;
      QVERIFY(std::equal(frame.begin(), frame.end(), expected.begin()));
    }
    QCOMPARE(writes, 1);
  }
#endif

 private:
  QTemporaryDir config_;
  QTemporaryDir dir_;
};

QTEST_MAIN(CommissionLogWindowTest)
#include "commission_log_window_test.moc"
