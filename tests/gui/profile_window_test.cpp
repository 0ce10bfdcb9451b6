// The window's commissioning commands: the banner menu, saving and loading
// settings profiles, and "写入后校验" (remembered, and listing the settings
// a controller stored wrongly).
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "gui/commissioning/commissioning_actions.h"
#include "gui_support.h"
#include "report/param_report.h"
#include "sim/controller_sim.h"

using brantel::CommissioningActions;
using brantel::testing::ModalCloser;
using brantel::testing::Window;

// All tests share one settings file in config_, since the environment variable set at the start
// holds for the whole process. A test that switches the verify option on has to switch it off
// again, or the next Window starts with it. Profiles go to dir_, away from the settings.
class ProfileWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    brantel::ApplyBrantelLook();
    // The verify option is remembered in the settings file: keep the
    // user's own out of reach.
    QVERIFY(config_.isValid());
    // Has to come before the first Window is built. If the check above fails, QtTest runs none of
    // the tests, so none of them works with a settings path that was not redirected.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }

  void bannerMenuHoldsTheCommands() {
    Window w;
    QMenu* menu = w.main_window->banner_menu();
    QVERIFY(menu != nullptr);
    QStringList texts;
    // Separators are skipped but the order counts: adding, renaming or moving a command means
    // changing the list below as well.
    for (QAction* action : menu->actions()) {
      if (!action->isSeparator()) texts << action->text();
    }
    QStringList expected = {"厂方编码配置", "通信记录",   "实时监测",   "夜间计划",  "读取到页面",
                            "保存参数方案…", "载入参数方案…", "写入后校验", "配置记录…",
                            "批量写入…",   "界面语言",   "关于"};
    QCOMPARE(texts, expected);
    QVERIFY(w.main_window->commissioning()->verify()->isCheckable());
    QVERIFY(!w.main_window->commissioning()->save_profile()->isCheckable());
    // A right-click on the banner opens the same menu.
    QCOMPARE(w.main_window->banner_menu(), menu);
  }

  void savedProfileLoadsBackIntoItsPage() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("KT-4810"));
    brantel::QtPageView* page = w.Page("UserDlg_LD_ShengYa");
    page->state().SetText(1011, "4.25");
    // This changes only the page state; SyncFromState then brings the widgets into line.
    page->state().Click(1022);  // motion sensor
    page->SyncFromState();
    const QString file = dir_.path() + "/kt.json";
    QVERIFY(w.main_window->commissioning()->SaveProfileTo(file));
    QVERIFY(w.main_window->status()->text().contains("kt.json"));

    // Another page shown, the values changed: loading brings both back.
    page->state().SetText(1011, "9.00");
    // A second click unticks the box again, so the saved tick can come back only from the file.
    page->state().Click(1022);
    page->SyncFromState();
    // With another page on screen, loading has to switch the page and the model as well as set the
    // values.
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    QVERIFY(w.main_window->commissioning()->LoadProfileFrom(file));
    QCOMPARE(w.main_window->shown_page(), page);
    QCOMPARE(QString::fromStdString(w.app().current_model), QString("KT-4810"));
    QCOMPARE(page->state().control(1011).text, std::string("4.25"));
    QVERIFY(page->state().control(1022).checked);
    // The test does not call SyncFromState after loading, so the edit shows the value only if
    // loading refreshed the widgets itself.
    auto* edit = qobject_cast<QLineEdit*>(page->Control(1011));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->text(), QString("4.25"));
  }

  void refusedProfileIsShownAndChangesNothing() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    const std::string before = w.app().CurrentPage()->control(1011).text;
    const QString file = dir_.path() + "/bad.json";
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The first setting is acceptable and the second is out of range. If settings were applied one
    // by one, 1011 would end up as 4.00; the check below for 5.00 shows that a refused profile is
    // not applied in part.
    out.write(R"({"format": "brantel-profile", "version": 1, "page": "UserDlg_LD_ShengYa",
      "type_code": 6, "settings": {"lamp_on_voltage": "4.00", "seg1_current": "99999"}})");
    out.close();
    ModalCloser closer;
    QVERIFY(!w.main_window->commissioning()->LoadProfileFrom(file));
    // Keeps the event loop running until the message has been recorded, as that may happen only
    // after the load has returned.
    QTRY_COMPARE(closer.seen().size(), std::size_t{1});
    const QString text = closer.seen()[0].text;
    // The message has to name the file and the setting and give the range. The upper limit is left
    // out of the comparison.
    QVERIFY2(text.contains("bad.json") && text.contains("seg1_current") &&
                 text.contains("值范围必须在0-"),
             qPrintable(text));
    QCOMPARE(w.app().PageByClass("UserDlg_LD_ShengYa")->control(1011).text, std::string("5.00"));
    QCOMPARE(w.app().CurrentPage()->control(1011).text, before);
    QCOMPARE(QString::fromStdString(w.app().current_model), QString("通用防水型单路"));
  }

  void verifyOptionIsRemembered() {
    {
      // The inner block destroys the first window before the file is read and the second window
      // opens, so the option can reach the second one only through the settings file.
      Window w;
      QVERIFY(!w.main_window->commissioning()->verify_after_write());
      w.main_window->commissioning()->verify()->trigger();
      QVERIFY(w.main_window->commissioning()->verify_after_write());
    }
    QFile ini(config_.path() + "/brantel/brantel.ini");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("verify_after_write=true"));
    ini.close();
    Window again;
    QVERIFY(again.main_window->commissioning()->verify_after_write());
    // trigger() toggles the option, so this switches off what the first window switched on.
    again.main_window->commissioning()->verify()->trigger();  // back off for the other tests
  }

  void verifiedWriteListsWhatTheControllerStoredWrongly_data() {
    QTest::addColumn<bool>("faulty");
    QTest::newRow("faulty controller") << true;
    QTest::newRow("sound controller") << false;
  }
  void verifiedWriteListsWhatTheControllerStoredWrongly() {
    QFETCH(bool, faulty);
    brantel::ControllerSimOptions options = brantel::testing::FastSimOptions(7);
    // Only the faulty row sets the offset, to the place of one setting, so exactly one mismatch is
    // expected. The 7 has to match the one given to FastSimOptions above, or the offset would
    // belong to another layout.
    if (faulty)
      options.fault_store_offset = *brantel::SimSettingOffset(7, false, "lamp_on_voltage");
    brantel::ControllerSim sim(options);
    QVERIFY(sim.Start().ok);
    Window w({sim.slave_path()});
    QVERIFY(w.main_window->SelectLabel("MPPT系列"));
    w.main_window->commissioning()->verify()->setChecked(true);
    ModalCloser closer;
    // The spy has to exist before the click, or it could miss the signal. wait() returns true only
    // for a signal that arrives while it waits, so this relies on the write still running when the
    // click returns.
    QSignalSpy finished(w.main_window.get(), &brantel::MainWindow::CommandFinished);
    QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton);
    QVERIFY(finished.wait(10000));
    // Switched off before the results are checked, because a failing check leaves the function at
    // once and would leave the option on for later tests.
    w.main_window->commissioning()->verify()->setChecked(false);
    QVERIFY(w.main_window->last_verify().has_value());
    // Both rows get this message first: the write itself succeeds even with the faulty controller,
    // and only reading back reveals the wrong value.
    QCOMPARE(closer.seen()[0].text, QString("写入成功!"));
    // The report box shows what the controller holds now.
    QCOMPARE(w.main_window->report()->toPlainText(),
             QString::fromStdString(
                 brantel::BuildParamReport(w.main_window->last_verify()->read_back_reply))
                 .replace("\r\n", "\n"));
    // Two empty texts would also have passed the comparison above.
    QVERIFY(!w.main_window->report()->toPlainText().isEmpty());
    if (faulty) {
      // The status line does not call a write that did not hold a success.
      const QString status = w.main_window->status()->text();
      QVERIFY2(status.startsWith("校验不一致：1 项") && !status.contains("写入成功!"),
               qPrintable(status));
      // The second box lists the mismatches; with a sound controller the result goes to the status
      // line alone and one box is all there is.
      QCOMPARE(closer.seen().size(), std::size_t{2});
      QCOMPARE(closer.seen()[1].class_name, QString("QMessageBox"));
      const QString text = closer.seen()[1].text;
      QVERIFY2(text.contains("1 项设置不一致") && text.contains("lamp_on_voltage (1011)"),
               qPrintable(text));
      QVERIFY(!w.main_window->last_verify()->ok());
    } else {
      QCOMPARE(closer.seen().size(), std::size_t{1});
      QVERIFY(w.main_window->last_verify()->ok());
      QVERIFY2(w.main_window->status()->text().contains("写入后校验通过：20 项设置一致"),
               qPrintable(w.main_window->status()->text()));
    }
  }

 private:
  // QTemporaryDir deletes its directory when the test object is destroyed, so the settings last
  // from one test to the next but not beyond the run.
  QTemporaryDir config_;
  QTemporaryDir dir_;
};

QTEST_MAIN(ProfileWindowTest)
#include "profile_window_test.moc"
