// The window's commissioning log: its records of the window's own commands,
// the "配置记录" view with filters and CSV export, and the "批量写入" dialog
// over simulated controllers.
#include <QAction>
#include <QDir>
#include <QFile>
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
#include "sim/controller_sim.h"
#include "sim_socket.h"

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
    brantel::ControllerSim sim(options);
    QVERIFY(sim.Start().ok);
    Window w({sim.slave_path()});
    brantel::LogActions* actions = w.dlg->log_actions();
    QVERIFY(actions != nullptr && actions->log() != nullptr);
    QStringList names;
    for (QAction* a : actions->actions()) names << a->text();
    QCOMPARE(names, QStringList({"配置记录…", "批量写入…"}));

    QVERIFY(w.dlg->SelectLabel("MPPT系列"));
    ModalCloser closer;
    QSignalSpy finished(w.dlg.get(), &brantel::CBrantelDlg::CommandFinished);
    QTest::mouseClick(w.dlg->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QTest::mouseClick(w.dlg->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));

    actions->OpenLogView();
    auto* view = qobject_cast<brantel::LogView*>(actions->log_view());
    QVERIFY(view != nullptr && view->isVisible());
    QCOMPARE(view->windowTitle(), QString("配置记录"));
    QTableWidget* table = view->table();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 1)->text(), QString("write"));
    QCOMPARE(table->item(0, 2)->text(), QString("done"));
    QCOMPARE(table->item(0, 3)->text(), QString("ok"));
    QCOMPARE(table->item(0, 4)->text(), QString::fromStdString(sim.slave_path()));
    QCOMPARE(table->item(0, 7)->text(), QString("写入成功!"));
    QCOMPARE(table->item(1, 1)->text(), QString("read"));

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
    QSignalSpy finished(w.dlg.get(), &brantel::CBrantelDlg::CommandFinished);
    QTest::mouseClick(w.dlg->read_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    QVERIFY(QFile::exists(db));
    brantel::Status status;
    const std::vector<brantel::LogRecord> records =
        w.dlg->log_actions()->log()->Query({}, &status);
    QVERIFY2(status.ok, status.message.c_str());
    QCOMPARE(records.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(records[0].command), QString("read"));
    QCOMPARE(QString::fromStdString(records[0].result), QString("failed"));
  }

  // A log that cannot be opened is told when first needed, once; its view
  // is then unavailable and the commands go on without it.
  void aLogThatCannotBeOpenedIsToldAtFirstUse() {
    Window w;
    const QString db = QDir(w.session.dir.path()).filePath("commissioning.sqlite");
    QVERIFY(QFile::link(dir_.filePath("elsewhere.sqlite"), db));
    QAction* view_action = w.dlg->findChild<QAction*>("log_view_action");
    QVERIFY(view_action != nullptr && view_action->isEnabled());
    ModalCloser closer;
    QSignalSpy finished(w.dlg.get(), &brantel::CBrantelDlg::CommandFinished);
    for (int i = 0; i < 2; ++i) {
      QTest::mouseClick(w.dlg->read_button(), Qt::LeftButton);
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
    QVERIFY(w.dlg->log_actions()->log() == nullptr);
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
    QVERIFY(w.dlg->SelectLabel("通用防水型单路"));
    const QString profile = dir_.filePath("road.json");
    QVERIFY(w.dlg->commissioning()->SaveProfileTo(profile));
    const QString labels = dir_.filePath("labels.txt");
    {
      QFile file(labels);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("P-1\nP-2\n");
    }

    w.dlg->log_actions()->OpenBatch();
    auto* batch = qobject_cast<brantel::BatchDialog*>(w.dlg->log_actions()->batch());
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
    batch->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!batch->running(), 5000);
    QCOMPARE(brantel::test::CountWrites(a.Unplug()), 1);
    QCOMPARE(brantel::test::CountWrites(b.Unplug()), 1);

    // The batch's records sit in the window's log.
    brantel::Status status;
    int writes = 0;
    for (const brantel::LogRecord& r : w.dlg->log_actions()->log()->Query({}, &status)) {
      if (r.command == "write") {
        ++writes;
        QCOMPARE(QString::fromStdString(r.profile), QString("road.json"));
      }
    }
    QCOMPARE(writes, 2);
  }

 private:
  QTemporaryDir config_;
  QTemporaryDir dir_;
};

QTEST_MAIN(CommissionLogWindowTest)
#include "commission_log_window_test.moc"
