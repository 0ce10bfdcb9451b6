// The auto-closing message box: its texts, the count-down, closing by
// itself after two seconds, and closing at once on the user's request.
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "gui_support.h"
#include "gui/timed_message_box.h"

using brantel::TimedMessageBox;

// Drives the message box that counts down and closes itself, then the plain box of
// ShowPlainMessage. Child widgets are found by object name: "1039" is the message, "1040" the
// count-down text and "1" the button. Because exec() does not return until the box has closed,
// whatever watches or closes it has to be set up before that call.
class MyMsgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { brantel::ApplyBrantelLook(); }

  void showsItsMessageAndCountdown_data() {
    QTest::addColumn<QString>("message");
    QTest::newRow("written") << "写入成功!";
    QTest::newRow("no device") << "未连接上设备!";
    QTest::newRow("code mismatch") << "厂方编码不匹配!";
  }
  void showsItsMessageAndCountdown() {
    QFETCH(QString, message);
    // Opened with show(), which returns at once, so the texts are compared before a count-down
    // tick has been handled.
    TimedMessageBox box(message, 2);
    box.show();
    QCOMPARE(box.windowTitle(), QString("信息提示"));
    QCOMPARE(box.findChild<QLabel*>("1039")->text(), message);
    QCOMPARE(box.findChild<QLabel*>("1040")->text(), QString("2秒后自动关闭"));
    QCOMPARE(box.findChild<QPushButton*>("1")->text(), QString("确定"));
    // Spaces in the row name become underscores: "no device" is saved as
    // dialog_message_no_device.png.
    QVERIFY(box.grab().save(brantel::testing::ArtifactPath(
        QString("dialog_message_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'))));
    box.close();
  }

  // Counts 2, 1 and closes itself; never shows a negative number.
  void closesByItself() {
    TimedMessageBox box("写入成功!", 2);
    QStringList seen;
    QTimer watch;
    // Looks at the label every 50 ms and notes a text only when it differs from the last one, so
    // about twenty looks a second still give one entry per number.
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, [&] {
      const QString text = box.findChild<QLabel*>("1040")->text();
      // The visibility check matters at the end: the label reads 0 once the box has closed, and
      // that text must not join the list.
      if (box.isVisible() && (seen.isEmpty() || seen.last() != text)) seen << text;
    });
    watch.start();
    QElapsedTimer clock;
    clock.start();
    const int result = box.exec();
    const qint64 took = clock.elapsed();
    QCOMPARE(result, 0);
    // Two ticks of one second take about 2000 ms; the lower limit allows for timers that fire
    // slightly early, the upper one for a busy machine.
    QVERIFY2(took >= 1800 && took < 6000, qPrintable(QString::number(took)));
    QCOMPARE(seen, (QStringList{"2秒后自动关闭", "1秒后自动关闭"}));
    QCOMPARE(box.seconds_left(), 0);
    QCOMPARE(box.findChild<QLabel*>("1040")->text(), QString("0秒后自动关闭"));
  }

  void closesAtOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("button") << "button";
    QTest::newRow("Return") << "return";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close box") << "close";
  }
  void closesAtOnce() {
    QFETCH(QString, how);
    TimedMessageBox box("写入失败!", 2);
    // Fires inside exec(), 100 ms after the start and long before the first tick at about one
    // second.
    QTimer::singleShot(100, &box, [&] {
      if (how == "button") {
        QTest::mouseClick(box.findChild<QPushButton*>("1"), Qt::LeftButton);
      } else if (how == "return") {
        QTest::keyClick(&box, Qt::Key_Return);
      } else if (how == "enter") {
        QTest::keyClick(&box, Qt::Key_Enter);
      } else if (how == "escape") {
        QTest::keyClick(&box, Qt::Key_Escape);
      } else {
        box.close();
      }
    });
    box.exec();
    // Closed before the first tick of the count-down.
    QCOMPARE(box.seconds_left(), 2);
    QVERIFY(!box.isVisible());
  }

  void zeroSecondsStillCloses() {
    TimedMessageBox box("x", 0);
    // Nothing here closes the box, so exec() returns only if a count of zero ends by itself.
    box.exec();
    QVERIFY(!box.isVisible());
    QCOMPARE(box.findChild<QLabel*>("1040")->text(), QString("0秒后自动关闭"));
  }

  // The plain box of a failed check or a range message: the same caption
  // and button text as the commands' box, one button, no icon.
  void plainMessageMatchesTheOtherBoxes() {
    QString caption, button;
    // Starting values that the checks below refuse, so a callback that never ran cannot pass.
    int buttons = -1;
    QMessageBox::Icon icon = QMessageBox::Information;
    brantel::testing::ModalCloser closer([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) return;
      caption = box->windowTitle();
      buttons = box->buttons().size();
      // value(0) gives a null pointer on an empty list, so a box without buttons yields an empty
      // text instead of an access out of range.
      button = box->buttons().value(0) ? box->buttons()[0]->text() : QString();
      icon = box->icon();
      box->accept();
    });
    brantel::ShowPlainMessage(nullptr, QString::fromUtf8("蓄电池退出保护门限值"));
    QCOMPARE(caption, QString::fromUtf8("信息提示"));
    QCOMPARE(buttons, 1);
    QCOMPARE(button, QString::fromUtf8("确定"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].text, QString::fromUtf8("蓄电池退出保护门限值"));
  }
};

QTEST_MAIN(MyMsgTest)
#include "timed_message_box_test.moc"
