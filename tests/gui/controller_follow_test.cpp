// The window follows the controller it talks to: the offer to switch to the
// page of the controller just read, the question before writing a page that
// does not fit it, "读取到页面" (copying a working pole into its page) and
// "关于".
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include "app/version.h"
#include "gui/about_box.h"
#include "gui/controller_follow.h"
#include "gui_support.h"
#include "test_support.h"
#include "i18n/tr.h"

using brantel::MainWindow;
using brantel::testing::TestController;
using brantel::testing::FastSimOptions;
using brantel::testing::ModalCloser;
using brantel::testing::Window;

namespace {

// A page of type 7, a type code no other battery shares.
const QString kMpptLabel = QString::fromUtf8("MPPT恒流一体机(升压型)");

// Clicks `button` (or triggers nothing) and waits for the command to end.
bool RunCommand(MainWindow& main_window, const std::function<void()>& start) {
  QSignalSpy finished(&main_window, &MainWindow::CommandFinished);
  start();
  return finished.count() > 0 || finished.wait(10000);
}

// Answers the question before a write with the button of that name.
ModalCloser::Handler Answer(const char* button_name) {
  return [button_name](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (auto* button = box->findChild<QPushButton*>(button_name)) {
        button->click();
        return;
      }
    }
    if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->accept();
  };
}

std::size_t CountBoxes(const ModalCloser& closer, const QString& caption) {
  std::size_t n = 0;
  for (const auto& seen : closer.seen()) n += seen.caption == caption ? 1 : 0;
  return n;
}

}  // namespace

class ControllerFollowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    brantel::ApplyBrantelLook();
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }

  // A read of a controller of another type offers its page; one click
  // shows it, and the offer goes. A controller that fits offers nothing.
  void readOfAnotherTypeOffersItsPage() {
    TestController sim(FastSimOptions(9));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    QVERIFY(w.main_window->SelectLabel("KT-4810"));
    ModalCloser closer;
    QToolButton* offer = w.main_window->follow()->switch_button();
    QVERIFY(offer != nullptr);
    QVERIFY(offer->isHidden());

    QVERIFY(RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton); }));
    QVERIFY(!offer->isHidden());
    QCOMPARE(offer->text(), QString("切换到该控制器的页面"));
    QVERIFY2(offer->toolTip().contains("R M-7741"), qPrintable(offer->toolTip()));
    // Beside the status line, which still shows the outcome.
    QVERIFY(!offer->geometry().intersects(w.main_window->status()->geometry()));
    QVERIFY(w.main_window->status()->text().contains("读取成功"));

    QTest::mouseClick(offer, Qt::LeftButton);
    QCOMPARE(w.main_window->shown_page()->def().class_name, std::string("UserDlg_LD_ShengYaDiYa"));
    QCOMPARE(QString::fromStdString(w.app().current_model), QString("R M-7741"));
    QVERIFY(offer->isHidden());

    // Read again with its page shown: nothing to offer.
    QVERIFY(RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton); }));
    QVERIFY(offer->isHidden());
    // Another page chosen by hand: the offer comes back for the same read.
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    QVERIFY(!offer->isHidden());
  }

  // The shared type codes: a lead-acid controller of type 6 does not fit
  // the lithium page of type 6.
  void otherBatteryOfTheSameTypeCodeIsOffered() {
    TestController sim(FastSimOptions(6));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    QVERIFY(w.main_window->SelectLabel("KT-4810"));
    ModalCloser closer;
    QVERIFY(RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton); }));
    QVERIFY(!w.main_window->follow()->switch_button()->isHidden());
    QTest::mouseClick(w.main_window->follow()->switch_button(), Qt::LeftButton);
    QCOMPARE(w.main_window->shown_page()->def().class_name, std::string("UserDlg_QS_ShengYa"));
  }

  // Writing a page that does not fit the controller last read on the port
  // asks first; "取消" sends nothing, "仍然写入" sends.
  void writeOfAPageThatDoesNotFitAsks() {
    TestController sim(FastSimOptions(9));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    QVERIFY(w.main_window->SelectLabel(kMpptLabel));
    {
      ModalCloser closer;
      QVERIFY(
          RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->read_button(), Qt::LeftButton); }));
    }
    QCOMPARE(sim.ReceivedFrames().size(), std::size_t{1});
    {
      ModalCloser closer(Answer("write_cancel"));
      QVERIFY(
          RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton); }));
      QCOMPARE(CountBoxes(closer, "写入设备"), std::size_t{1});
      const QString question = closer.seen().front().text;
      QVERIFY2(question.contains(kMpptLabel) && question.contains("R M-7741"),
               qPrintable(question));
      QCOMPARE(sim.ReceivedFrames().size(), std::size_t{1});
      QCOMPARE(w.main_window->status()->text(), QString("未写入"));
    }
    {
      // A box closed without an answer sends nothing either.
      ModalCloser closer;
      QVERIFY(
          RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton); }));
      QCOMPARE(sim.ReceivedFrames().size(), std::size_t{1});
    }
    {
      ModalCloser closer(Answer("write_anyway"));
      QVERIFY(
          RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton); }));
      QCOMPARE(sim.ReceivedFrames().size(), std::size_t{2});
      QCOMPARE(closer.seen().back().text, QString("硬件型号不匹配!"));
    }
    {
      // The page that fits is written without a question.
      QVERIFY(w.main_window->SelectLabel("R M-7741"));
      ModalCloser closer(Answer("write_cancel"));
      QVERIFY(
          RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton); }));
      QCOMPARE(CountBoxes(closer, "写入设备"), std::size_t{0});
      QCOMPARE(sim.ReceivedFrames().size(), std::size_t{3});
      QCOMPARE(closer.seen().back().text, QString("写入成功!"));
    }
  }

  // Nothing read yet on the port: no question.
  void writeWithoutAReadDoesNotAsk() {
    TestController sim(FastSimOptions(9));
    QVERIFY(sim.Start().ok);
    Window w(sim);
    QVERIFY(w.main_window->SelectLabel(kMpptLabel));
    ModalCloser closer;
    QVERIFY(RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton); }));
    QCOMPARE(CountBoxes(closer, "写入设备"), std::size_t{0});
    QCOMPARE(closer.seen().back().text, QString("硬件型号不匹配!"));
  }

  // "读取到页面": the controller's page selected and filled with what it
  // holds, nothing saved, no new code sent.
  void readToPageCopiesTheControllerIntoItsPage() {
    brantel::ControllerSimOptions options = FastSimOptions(6);
    options.lithium = true;
    // It stores the lamp-on voltage one step higher than written.
    options.fault_store_offset = *brantel::SimSettingOffset(6, true, "lamp_on_voltage");
    TestController sim(options);
    QVERIFY(sim.Start().ok);
    Window w(sim);
    QVERIFY(w.main_window->SelectLabel("KT-4810"));
    brantel::QtPageView* page = w.Page("UserDlg_LD_ShengYa");
    page->state().SetText(1011, "4.37");
    page->SyncFromState();
    {
      ModalCloser closer;
      QVERIFY(
          RunCommand(*w.main_window, [&] { QTest::mouseClick(w.main_window->write_button(), Qt::LeftButton); }));
      QCOMPARE(closer.seen().back().text, QString("写入成功!"));
    }
    brantel::AppState& app = w.app();
    const auto data_file = app.store().DataFile(page->def().family, page->def().type_code);
    const std::vector<std::uint8_t> saved = brantel::test::ReadFile(data_file);
    // An unsaved edit, another page shown, a new code set for writes.
    page->state().SetText(1011, "9.00");
    page->SyncFromState();
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    const brantel::FactoryCode new_code = {0x12, 0x34, 0x56};
    app.new_code = new_code;

    QPushButton* button = w.main_window->follow()->read_to_page_button();
    QVERIFY(button != nullptr && button->isVisible());
    QCOMPARE(button->text(), QString("读取到页面"));
    ModalCloser closer;
    QVERIFY(RunCommand(*w.main_window, [&] { QTest::mouseClick(button, Qt::LeftButton); }));

    QCOMPARE(w.main_window->shown_page(), page);
    QCOMPARE(QString::fromStdString(app.current_model), QString("KT-4810"));
    auto* edit = qobject_cast<QLineEdit*>(page->Control(1011));
    QVERIFY(edit != nullptr);
    QCOMPARE(edit->text(), QString("4.38"));
    QVERIFY2(w.main_window->status()->text().contains("尚未保存"), qPrintable(w.main_window->status()->text()));
    QCOMPARE(brantel::test::ReadFile(data_file), saved);
    const auto frames = sim.ReceivedFrames();
    const std::vector<std::uint8_t>& read = frames.back();
    QCOMPARE(read.size(), brantel::kReadFrameLength);
    for (std::size_t i = brantel::kNewCodeAt; i < brantel::kCodesEnd; ++i) {
      QCOMPARE(int(read[i]), 0xFF);
    }
    QVERIFY(app.new_code == new_code);
    QVERIFY(w.main_window->follow()->switch_button()->isHidden());

    // The same from the banner menu's entry.
    QAction* action = w.main_window->follow()->read_to_page_action();
    QVERIFY(w.main_window->banner_menu()->actions().contains(action));
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    QVERIFY(RunCommand(*w.main_window, [&] { action->trigger(); }));
    QCOMPARE(w.main_window->shown_page(), page);
  }

  void readToPageWithoutAControllerChangesNothing() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    ModalCloser closer;
    QVERIFY(RunCommand(*w.main_window, [&] { w.main_window->follow()->read_to_page_action()->trigger(); }));
    QCOMPARE(QString::fromStdString(w.app().current_model), QString("通用防水型单路"));
    QCOMPARE(closer.seen().back().text, QString("未连接上设备!"));
  }

  void aboutNamesVersionFoldersAndLibraries() {
    Window w;
    QAction* about = w.main_window->about_action();
    QVERIFY(w.main_window->banner_menu()->actions().contains(about));
    ModalCloser closer;
    about->trigger();
    QTRY_COMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].caption, QString("关于"));
    const QString text = closer.seen()[0].text;
    QVERIFY2(text.contains(QString("版本: ") + brantel::kVersion), qPrintable(text));
    QVERIFY2(text.contains(QString("构建: ") + brantel::kBuildInfo), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(w.app().store().root().string())),
             qPrintable(text));
    QVERIFY2(text.contains(QString("Qt ") + qVersion() + " — LGPL-3.0"), qPrintable(text));
    QVERIFY2(text.contains("nlohmann-json") && text.contains("— MIT"), qPrintable(text));
    QVERIFY2(text.contains("commissioning.sqlite") && text.contains("SQLite"), qPrintable(text));
#ifndef _WIN32
    QVERIFY2(text.contains("libmd"), qPrintable(text));  // the SHA-256's (BCrypt on Windows)
#endif
  }

  // The English window's texts for these commands hold no Chinese.
  void englishTextsAreEnglish() {
    brantel::SetLanguage(brantel::Language::kEnglish);
    {
      Window w;
      const QString about = brantel::AboutBoxText(w.main_window->app());
      for (const QString& text :
           {about, w.main_window->follow()->read_to_page_action()->text(),
            w.main_window->follow()->switch_button()->text(), w.main_window->about_action()->text()}) {
        for (const QChar ch : text) {
          QVERIFY2(ch.unicode() < 0x2E80 || ch.unicode() > 0x9FFF, qPrintable(text));
        }
      }
    }
    brantel::SetLanguage(brantel::Language::kChinese);
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(ControllerFollowTest)
#include "controller_follow_test.moc"
