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
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

#include <sqlite3.h>

#include <cstdio>

#include "commissioning/log/commission_log.h"
#include "gui/commissioning/batch_dialog.h"
#include "gui/commissioning/commissioning_actions.h"
#include "gui/commissioning/log_actions.h"
#include "gui/commissioning/log_model.h"
#include "gui/commissioning/log_view.h"
#include "gui_support.h"
#include "platform/text.h"
#include "test_controller.h"
#ifndef _WIN32
#include "sim/controller_sim.h"
#include "sim_socket.h"
#endif

using brantel::testing::ModalCloser;
using brantel::testing::Window;

namespace {

// A cell of the log view as shown (empty until its page has arrived).
QString Cell(const brantel::LogView* view, int row, int column) {
  return view->model()->index(row, column).data().toString();
}

// The records of a crew's log, made straight in the file: record i (from 0)
// started at minute Minute(i) from 2026-03-01, out of id order, under the
// label Label(i).
constexpr int kFleet = 2500;
int Minute(int i) { return (i * 7919 + 13) % kFleet; }
QString Label(int i) { return QString("R%1-%2").arg(i % 5).arg(i % 40, 2, 10, QChar('0')); }
QString TimeAt(int minute) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-03-%02dT%02d:%02d:00.000Z", 1 + minute / 1440,
                minute / 60 % 24, minute % 60);
  return text;
}
bool FillLog(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(brantel::PathToUtf8(file).c_str(), &db) != SQLITE_OK) return false;
  bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db,
                                "INSERT INTO records (uid, state, result, started_utc, command, "
                                "label) VALUES (?1, 'done', 'ok', ?2, 'write', ?3)",
                                -1, &insert, nullptr) == SQLITE_OK;
  for (int i = 0; ok && i < kFleet; ++i) {
    const std::string uid = "uid" + std::to_string(i);
    const std::string time = TimeAt(Minute(i)).toStdString();
    const std::string label = Label(i).toStdString();
    sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, time.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, label.c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

void ClickHeader(brantel::LogView& view, int column) {
  QHeaderView* header = view.table()->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                    QPoint(header->sectionViewportPosition(column) + 4, header->height() / 2));
}

}  // namespace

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
    QTableView* table = view->table();
    brantel::LogTableModel* model = view->model();
    QTRY_COMPARE(view->status()->text(), QString("2 条记录"));
    QCOMPARE(model->rowCount(), 2);
    // The stored words are shown in the window's language (Chinese here);
    // the export below keeps them as stored.
    QCOMPARE(Cell(view, 0, 1), QString("写入"));
    QCOMPARE(Cell(view, 0, 2), QString("已完成"));
    QCOMPARE(Cell(view, 0, 3), QString("正常"));
    QCOMPARE(Cell(view, 0, 4), QString::fromStdString(sim.device()));
    QCOMPARE(Cell(view, 0, 7), QString("写入成功!"));
    QCOMPARE(Cell(view, 1, 1), QString("读取"));
    for (int column = 0; column + 1 < model->columnCount(); ++column) {
      const QString text = Cell(view, 0, column);
      QTRY_VERIFY2(table->columnWidth(column) >= table->fontMetrics().horizontalAdvance(text),
                   qPrintable(text));
    }
    // Real controllers' records stay when simulated ones are left out.
    view->no_simulated()->setChecked(true);
    QTRY_COMPARE(view->status()->text(), QString("2 条记录"));
    QCOMPARE(model->rowCount(), 2);
    view->no_simulated()->setChecked(false);

    // Filters: a label pattern nothing has, dates in the future and the
    // past, a bad date.
    view->label()->setText("P-*");
    QVERIFY(view->Refresh());
    QTRY_COMPARE(view->status()->text(), QString("0 条记录"));
    QCOMPARE(model->rowCount(), 0);
    view->label()->clear();
    view->since()->setText("2999-01-01");
    QVERIFY(view->Refresh());
    QTRY_COMPARE(view->status()->text(), QString("0 条记录"));
    view->since()->clear();
    view->until()->setText("2000-01-01");
    QVERIFY(view->Refresh());
    QTRY_COMPARE(view->status()->text(), QString("0 条记录"));
    view->until()->setText("2026-02-30");
    QVERIFY(!view->Refresh());
    QCOMPARE(view->status()->text(), QString("结束日期须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS"));
    view->until()->clear();
    view->since()->setText("tomorrow");
    QVERIFY(!view->Refresh());
    view->since()->clear();
    QVERIFY(view->Refresh());
    QTRY_COMPARE(view->status()->text(), QString("2 条记录"));

    const QString csv_path = dir_.filePath("records.csv");
    QSignalSpy exported(view, &brantel::LogView::exportFinished);
    QVERIFY(view->ExportTo(csv_path));
    QVERIFY(exported.wait(10000));
    QVERIFY(exported.at(0).at(0).toBool());
    QCOMPARE(view->status()->text(), QString("已导出 2 条记录到 %1").arg(csv_path));
    QFile csv(csv_path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(lines[0].startsWith("id,uid,state,result,"));
    QCOMPARE(lines.size(), 4);  // header, two records, and the end
    QVERIFY(lines[1].contains(",write,"));
  }

  // A log of many pages: the view reads the pages in view (the last ones
  // when scrolled to the end), sorts by time and by label on a click of
  // their headers (not by the other columns), filters by label and end
  // date, and exports the listed records in the order shown.
  void theLogViewPagesSortsFiltersAndExportsALongLog() {
    QTemporaryDir data;
    QVERIFY(data.isValid());
    auto log = brantel::CommissionLog::Open(brantel::PathFromUtf8(data.path().toStdString()));
    QVERIFY2(log.ok(), log.message().c_str());
    QVERIFY(FillLog((*log)->path()));
    brantel::LogView view(**log);
    view.show();
    QTRY_COMPARE(view.status()->text(), QString("%1 条记录").arg(kFleet));
    QCOMPARE(view.model()->rowCount(), kFleet);
    QTRY_COMPARE(Cell(&view, 0, 5), Label(0));
    QVERIFY(Cell(&view, kFleet - 1, 5).isEmpty());  // not read yet
    view.table()->scrollToBottom();
    QTRY_COMPARE(Cell(&view, kFleet - 1, 5), Label(kFleet - 1));
    QCOMPARE(Cell(&view, kFleet - 1, 0), TimeAt(Minute(kFleet - 1)));

    // Time, oldest first, then newest first; a column without an index
    // leaves the order as it is.
    int earliest = 0;
    int latest = 0;
    for (int i = 0; i < kFleet; ++i) {
      if (Minute(i) < Minute(earliest)) earliest = i;
      if (Minute(i) > Minute(latest)) latest = i;
    }
    QHeaderView* header = view.table()->horizontalHeader();
    ClickHeader(view, 0);
    QTRY_COMPARE(Cell(&view, 0, 0), TimeAt(0));
    QCOMPARE(Cell(&view, 0, 5), Label(earliest));
    ClickHeader(view, 0);
    QTRY_COMPARE(Cell(&view, 0, 0), TimeAt(Minute(latest)));
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickHeader(view, 1);
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(view.model()->order().by, brantel::LogSort::kStarted);

    // A label pattern and an end date: the records they name, by label.
    int matching = 0;
    for (int i = 0; i < kFleet; ++i) {
      if (Label(i).startsWith("R3-1") && Minute(i) < 1440) ++matching;
    }
    ClickHeader(view, 5);
    view.label()->setText("R3-1*");
    view.until()->setText("2026-03-01");
    QVERIFY(view.Refresh());
    QTRY_COMPARE(view.status()->text(), QString("%1 条记录").arg(matching));
    QTRY_COMPARE(Cell(&view, 0, 5), QString("R3-13"));
    QCOMPARE(Cell(&view, matching - 1, 5), QString("R3-18"));

    // The export: the listed records, in the order shown.
    const QString csv_path = dir_.filePath("long.csv");
    QSignalSpy exported(&view, &brantel::LogView::exportFinished);
    QVERIFY(view.ExportTo(csv_path));
    QVERIFY(view.exporting());
    QVERIFY(exported.wait(10000));
    QVERIFY(exported.at(0).at(0).toBool());
    QFile csv(csv_path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), matching + 2);  // header, records, the end
    QVERIFY2(lines[1].contains(",R3-13,"), lines[1].constData());
    QVERIFY2(lines[matching].contains(",R3-18,"), lines[matching].constData());

    // An export that cannot be written says why, and leaves nothing behind.
    ModalCloser closer;
    QVERIFY(view.ExportTo(dir_.filePath("no-such-folder/long.csv")));
    QVERIFY(exported.wait(10000));
    QVERIFY(!exported.at(1).at(0).toBool());
    QVERIFY2(exported.at(1).at(1).toString().contains("no-such-folder"),
             qPrintable(exported.at(1).at(1).toString()));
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
    const brantel::Result<std::vector<brantel::LogRecord>> read =
        w.main_window->log_actions()->log()->Query({});
    QVERIFY2(read.ok(), read.message().c_str());
    const std::vector<brantel::LogRecord>& records = *read;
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
    int writes = 0;
    const brantel::Result<std::vector<brantel::LogRecord>> read =
        w.main_window->log_actions()->log()->Query({});
    QVERIFY2(read.ok(), read.message().c_str());
    for (const brantel::LogRecord& r : *read) {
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
