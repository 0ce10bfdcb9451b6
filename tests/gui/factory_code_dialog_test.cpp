// The factory-code dialog: what it shows, the rules of "确定", keys that do
// nothing, and the close box.
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "gui_support.h"
#include "gui/numeric_edit.h"
#include "gui/factory_code_dialog.h"

using brantel::FactoryCode;
using brantel::kNoNewCode;
using brantel::FactoryCodeDialog;

// Lets QtTest keep a FactoryCode in a data column and hand it back through QFETCH. It has to stand
// at global scope.
Q_DECLARE_METATYPE(brantel::FactoryCode)

namespace {

// Each byte holds two decimal digits as its hex digits, so this code is shown as "582906"; the
// zero of 0x06 must not get lost.
const FactoryCode kStart = {0x58, 0x29, 0x06};

// Sends real key events, so the field's own filtering applies, which setText could bypass. The
// Backspace is needed for an empty `text`: keyClicks then sends nothing, and the old contents
// would stay.
void Retype(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

}  // namespace

// The dialog works on two variables owned by the caller, the current code and the next one, and
// changes them only when it is accepted. The tests therefore compare both variables after each way
// of leaving it or trying to.
class MyKeyDlgTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { brantel::ApplyBrantelLook(); }

  void showsTheCodes_data() {
    QTest::addColumn<FactoryCode>("next");
    QTest::addColumn<QString>("shown_new");
    // kNoNewCode is the marker for "none" and must appear as an empty field, not as digits.
    QTest::newRow("no new code") << kNoNewCode << "";
    QTest::newRow("a new code") << FactoryCode{0x01, 0x23, 0x45} << "012345";
  }
  void showsTheCodes() {
    QFETCH(FactoryCode, next);
    QFETCH(QString, shown_new);
    FactoryCode current = kStart;
    FactoryCodeDialog dialog(current, next);
    dialog.show();
    QCOMPARE(dialog.windowTitle(), QString("厂方编码配置"));
    QCOMPARE(dialog.old_edit()->objectName(), QString("1049"));
    QCOMPARE(dialog.new_edit()->objectName(), QString("1013"));
    QCOMPARE(dialog.old_edit()->text(), QString("582906"));
    QCOMPARE(dialog.new_edit()->text(), shown_new);
    QVERIFY(dialog.findChild<QLabel*>() != nullptr);
    bool note = false;
    for (auto* label : dialog.findChildren<QLabel*>())
      note |= label->text() == "注意:编码必须为6位";
    QVERIFY(note);
    QStringList groups;
    for (auto* box : dialog.findChildren<QGroupBox*>()) groups << box->title();
    // The order counts too: the group for the old code comes before the one for the new code.
    QCOMPARE(groups, (QStringList{"厂方编码配置_旧", "厂方编码配置_新"}));
    // The row name becomes part of the file name with its spaces replaced, so "no new code" gives
    // dialog_factory_code_no_new_code.png and the two rows do not overwrite each other.
    QVERIFY(dialog.grab().save(brantel::testing::ArtifactPath(
        QString("dialog_factory_code_%1.png").arg(QTest::currentDataTag()).replace(' ', '_'))));
  }

  void okRules_data() {
    QTest::addColumn<QString>("old_code");
    QTest::addColumn<QString>("new_code");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<FactoryCode>("current");
    QTest::addColumn<FactoryCode>("next");
    QTest::newRow("old five digits") << "58290"
                                     << "" << false << kStart << kNoNewCode;
    // The field must let the seventh digit in. If it cut the entry to "582906", the code would be
    // valid and the dialog would close.
    QTest::newRow("old seven digits") << "5829061"
                                      << "" << false << kStart << kNoNewCode;
    QTest::newRow("old only") << "123456"
                              << "" << true << FactoryCode{0x12, 0x34, 0x56} << kNoNewCode;
    QTest::newRow("old and new") << "123456"
                                 << "654321" << true << FactoryCode{0x12, 0x34, 0x56}
                                 << FactoryCode{0x65, 0x43, 0x21};
    // The old code is valid here, yet `current` stays at kStart: both fields are checked before
    // either variable is written, so a refusal leaves no half-made change. An empty new code is
    // allowed, an empty old one is not.
    QTest::newRow("new three digits") << "123456"
                                      << "123" << false << kStart << kNoNewCode;
    QTest::newRow("new seven digits") << "123456"
                                      << "1234567" << false << kStart << kNoNewCode;
    QTest::newRow("old empty") << ""
                               << "654321" << false << kStart << kNoNewCode;
  }
  void okRules() {
    QFETCH(QString, old_code);
    QFETCH(QString, new_code);
    QFETCH(bool, closes);
    QFETCH(FactoryCode, current);
    QFETCH(FactoryCode, next);
    FactoryCode now = kStart;
    FactoryCode then = kNoNewCode;
    FactoryCodeDialog dialog(now, then);
    dialog.show();
    Retype(dialog.old_edit(), old_code);
    Retype(dialog.new_edit(), new_code);
    QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
    QCOMPARE(dialog.isVisible(), !closes);
    // The result only says something once the dialog has closed.
    if (closes) QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Compared in the refused cases as well, where both must still hold their starting values.
    QCOMPARE(now, current);
    QCOMPARE(then, next);
  }

  void reopeningShowsTheTakenCodes() {
    FactoryCode now = kStart;
    FactoryCode then = kNoNewCode;
    {
      // The inner block destroys this dialog before the next one is made, so the codes can only
      // travel through `now` and `then`. "000001" also shows that leading zeros survive the way
      // into bytes and back.
      FactoryCodeDialog dialog(now, then);
      dialog.show();
      Retype(dialog.old_edit(), "000001");
      Retype(dialog.new_edit(), "999999");
      QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
    }
    FactoryCodeDialog again(now, then);
    QCOMPARE(again.old_edit()->text(), QString("000001"));
    QCOMPARE(again.new_edit()->text(), QString("999999"));
  }

  void fieldsTakeDigitsOnly() {
    FactoryCode now = kStart;
    FactoryCode then = kNoNewCode;
    FactoryCodeDialog dialog(now, then);
    dialog.show();
    // Each unwanted key is dropped by itself and the digits around it are kept: letters, "-", "."
    // and the space vanish, leaving 123456.
    Retype(dialog.new_edit(), "12ab-3.4 5x6");
    QCOMPARE(dialog.new_edit()->text(), QString("123456"));
  }

  void enterAndEscapeDoNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("old field") << "1049";
    QTest::newRow("new field") << "1013";
    QTest::newRow("button") << "1";
    QTest::newRow("dialog") << "";
  }
  void enterAndEscapeDoNothing() {
    QFETCH(QString, target);
    FactoryCode now = kStart;
    FactoryCode then = kNoNewCode;
    FactoryCodeDialog dialog(now, then);
    dialog.show();
    // Focus, set further down, only takes effect in an active window.
    QApplication::setActiveWindow(&dialog);
    // Valid entries, so a press of "确定" would close the dialog.
    Retype(dialog.old_edit(), "111111");
    QWidget* widget = target.isEmpty() ? &dialog : dialog.findChild<QWidget*>(target);
    widget->setFocus();
    // A QDialog normally presses its default button on Enter and rejects on Escape, and this one
    // must do neither, wherever the focus is. Return and Enter are separate key codes in Qt, main
    // block and keypad, so both are sent.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
      QTest::keyClick(widget, key);
    QVERIFY(dialog.isVisible());
    QCOMPARE(now, kStart);
    QCOMPARE(then, kNoNewCode);
  }

  void closeBoxChangesNothing() {
    FactoryCode now = kStart;
    FactoryCode then = kNoNewCode;
    FactoryCodeDialog dialog(now, then);
    dialog.show();
    // Both entries are valid codes that "确定" would take, so the unchanged variables below are due
    // to the way of closing and not to the length rule.
    Retype(dialog.old_edit(), "111111");
    Retype(dialog.new_edit(), "222222");
    dialog.close();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(now, kStart);
    QCOMPARE(then, kNoNewCode);
  }
};

QTEST_MAIN(MyKeyDlgTest)
#include "factory_code_dialog_test.moc"
