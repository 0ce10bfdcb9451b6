// The numeric edit box: which typed keys reach it, and the range message on
// leaving it with the focus coming back.
#include <QClipboard>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QtTest>

#include "gui_support.h"
#include "gui/numeric_edit.h"

using brantel::InputKind;
using brantel::NumericEdit;
using brantel::RangeCheck;
using brantel::testing::ModalCloser;

// QTest::addColumn and QFETCH carry table values through Qt's meta-type system, which must know
// InputKind before it can be a column. The macro has to stand outside any namespace and ahead of
// the data functions that use the type.
Q_DECLARE_METATYPE(brantel::InputKind)

namespace {

// Types `keys` into `edit`: plain characters, or {token} for special keys.
void Type(NumericEdit* edit, const QString& keys) {
  // The text between the braces is the lookup key. value() does not report an unknown name but
  // returns a default pair, so a new token needs its entry here first. {selectall} is missing on
  // purpose: the loop below handles it without a key.
  static const QMap<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> kTokens = {
      {"home", {Qt::Key_Home, Qt::NoModifier}},
      {"end", {Qt::Key_End, Qt::NoModifier}},
      {"left", {Qt::Key_Left, Qt::NoModifier}},
      {"del", {Qt::Key_Delete, Qt::NoModifier}},
      {"bs", {Qt::Key_Backspace, Qt::NoModifier}},
      {"enter", {Qt::Key_Return, Qt::NoModifier}},
      {"esc", {Qt::Key_Escape, Qt::NoModifier}},
      {"ctrl+v", {Qt::Key_V, Qt::ControlModifier}},
      {"ctrl+c", {Qt::Key_C, Qt::ControlModifier}},
      {"ctrl+x", {Qt::Key_X, Qt::ControlModifier}},
      {"ctrl+z", {Qt::Key_Z, Qt::ControlModifier}},
      {"ctrl+a", {Qt::Key_A, Qt::ControlModifier}},
      {"shift+ins", {Qt::Key_Insert, Qt::ShiftModifier}},
      {"shift+home", {Qt::Key_Home, Qt::ShiftModifier}},
  };
  for (int i = 0; i < keys.size(); ++i) {
    if (keys[i] != '{') {
      const QChar ch = keys[i];
      // Characters beyond ASCII arrive as key events that carry only text.
      if (ch.unicode() > 0x7F) {
        // QTest::keyClicks reduces each character to Latin-1, so 中 would be lost on the way. This
        // event has key code 0 and only its text, and sendEvent delivers it before returning, so
        // it may live on the stack.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(edit, &press);
      } else {
        QTest::keyClicks(edit, QString(ch));
      }
      continue;
    }
    // In "12{bs}3" the brace is at 2 and end is 5, so the token is the two characters from 3,
    // "bs"; i moves to 5 and the loop goes on with "3". Every opening brace needs its closing one,
    // because indexOf would otherwise give -1 and send the loop back to the start.
    const int end = keys.indexOf('}', i);
    const QString token = keys.mid(i + 1, end - i - 1);
    i = end;
    if (token == "selectall") {
      // This selects by a direct call, past the box's key handling, so such rows depend only on
      // the key that follows. {ctrl+a} tests the shortcut itself.
      edit->selectAll();
    } else {
      const auto key = kTokens.value(token);
      QTest::keyClick(edit, key.first, key.second);
    }
  }
}

}  // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending runs once for each row, fetching the columns by name.
class MyEditTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { brantel::ApplyBrantelLook(); }

  // The values of a row must follow the order of the columns. start is put in with setText, keys
  // goes through Type, and expected is the whole text afterwards.
  void typedCharacters_data() {
    QTest::addColumn<InputKind>("kind");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    const InputKind whole = InputKind::kWhole;
    const InputKind decimal = InputKind::kDecimal;
    const InputKind none = InputKind::kNone;
    QTest::newRow("whole drops letters, signs, points, blanks") << whole << ""
                                                                << "a-. 1+2,x3e"
                                                                << "123";
    QTest::newRow("whole backspace") << whole << ""
                                     << "12{bs}3"
                                     << "13";
    QTest::newRow("decimal point into empty box") << decimal << ""
                                                  << "."
                                                  << "";
    QTest::newRow("decimal second point") << decimal << ""
                                          << "12.."
                                          << "12.";
    QTest::newRow("decimal point after digits") << decimal << ""
                                                << "1.2.5"
                                                << "1.25";
    // The refused point must also leave the selection alone: were it let through, it would replace
    // all of "12.5".
    QTest::newRow("decimal selected text keeps its point") << decimal << "12.5"
                                                           << "{selectall}."
                                                           << "12.5";
    QTest::newRow("decimal digit replaces selection") << decimal << "12.5"
                                                      << "{selectall}7"
                                                      << "7";
    // Refused characters are dropped one by one and the rest goes in, so "-1e5" leaves the digits
    // 1 and 5, not a converted number.
    QTest::newRow("decimal minus and exponent") << decimal << ""
                                                << "-1e5"
                                                << "15";
    QTest::newRow("home and delete") << whole << "123"
                                     << "{home}{del}"
                                     << "23";
    QTest::newRow("end, left, backspace") << whole << "123"
                                          << "{end}{left}{bs}"
                                          << "13";
    QTest::newRow("shift selection then digit") << whole << "123"
                                                << "{end}{shift+home}9"
                                                << "9";
    QTest::newRow("above 255 in a plain box") << none << ""
                                              << "a中b"
                                              << "ab";
    // The second character is the full-width digit two, U+FF12. Unicode counts it as a digit, so a
    // filter that asks only for digits in that sense would let it in.
    QTest::newRow("above 255 in a decimal box") << decimal << "1"
                                                << "中２"
                                                << "1";
    // é is U+00E9, below 256, so the plain box keeps it while the row with 中 loses that character.
    QTest::newRow("Latin-1 in a plain box") << none << ""
                                            << "é"
                                            << "é";
    QTest::newRow("Enter and Escape are no characters") << decimal << "5"
                                                        << "{enter}{esc}"
                                                        << "5";
    // The clipboard holds "999" in every row, so a paste that got through would show as "1999".
    QTest::newRow("whole paste ignored") << whole << "1"
                                         << "{end}{ctrl+v}"
                                         << "1";
    QTest::newRow("whole shift+insert ignored") << whole << "1"
                                                << "{end}{shift+ins}"
                                                << "1";
    QTest::newRow("decimal paste ignored") << decimal << ""
                                           << "{ctrl+v}"
                                           << "";
    // This is the counterpart of the ignored pastes: it shows that the clipboard and the shortcut
    // work, so the other rows pass because of their kind.
    QTest::newRow("plain box pastes") << none << "1"
                                      << "{end}{ctrl+v}"
                                      << "1999";
    QTest::newRow("whole undo ignored") << whole << ""
                                        << "12{ctrl+z}"
                                        << "12";
    // Select all works in every kind: its context menu item says Ctrl+A.
    QTest::newRow("whole select all") << whole << "123"
                                      << "{ctrl+a}9"
                                      << "9";
    QTest::newRow("decimal select all") << decimal << "12.5"
                                        << "{home}{ctrl+a}{bs}"
                                        << "";
    QTest::newRow("plain select all") << none << "abc"
                                      << "{ctrl+a}x"
                                      << "x";
    QTest::newRow("whole cut ignored") << whole << "45"
                                       << "{selectall}{ctrl+x}"
                                       << "45";
  }
  void typedCharacters() {
    QFETCH(InputKind, kind);
    QFETCH(QString, start);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    // Set again for each row, since the paste rows need it and a plain box may change it.
    QGuiApplication::clipboard()->setText("999");
    QWidget window;
    auto* edit = new NumericEdit(&window);
    // Each number in the table lies between 0 and 1e9, so the range message plays no part here.
    edit->SetRange(kind, {.min = 0, .max = 1e9}, RangeCheck::kOn);
    edit->setText(start);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    // The caret goes behind the start text with nothing selected, so typed keys append unless the
    // row moves or selects first.
    edit->setCursorPosition(start.size());
    Type(edit, keys);
    QCOMPARE(edit->text(), expected);
    // Copying and cutting leave the clipboard alone in the numeric kinds.
    if (kind != InputKind::kNone) QCOMPARE(QGuiApplication::clipboard()->text(), QString("999"));
  }

  void rangeMessageOnLeaving_data() {
    QTest::addColumn<InputKind>("kind");
    // The check travels as an int, 1 for on and 0 for off, because only InputKind is declared as a
    // meta-type here. An empty message means that leaving the box must stay silent.
    QTest::addColumn<int>("check");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const InputKind whole = InputKind::kWhole;
    const InputKind decimal = InputKind::kDecimal;
    // The limits appear with two decimals for the decimal kind, 10.00-14.40, and with none for the
    // whole kind, 0-65535.
    QTest::newRow("decimal below") << decimal << 1 << 10.0 << 14.4 << "9.5"
                                   << "值范围必须在10.00-14.40之间";
    QTest::newRow("whole above") << whole << 1 << 0.0 << 65535.0 << "70000"
                                 << "值范围必须在0-65535之间";
    QTest::newRow("whole at maximum") << whole << 1 << 0.0 << 65535.0 << "65535"
                                      << "";
    QTest::newRow("whole empty, minimum 0") << whole << 1 << 0.0 << 65535.0 << ""
                                            << "";
    // Both limits belong to the range. 10.1 and 14.4 have no exact binary form, so these rows also
    // catch a comparison that loses precision; 10.09 and 14.41 below must still complain.
    QTest::newRow("decimal at minimum") << decimal << 1 << 10.1 << 14.4 << "10.1"
                                        << "";
    QTest::newRow("decimal at maximum") << decimal << 1 << 10.1 << 14.4 << "14.4"
                                        << "";
    QTest::newRow("decimal just below") << decimal << 1 << 10.1 << 14.4 << "10.09"
                                        << "值范围必须在10.10-14.40之间";
    QTest::newRow("decimal just above") << decimal << 1 << 10.1 << 14.4 << "14.41"
                                        << "值范围必须在10.10-14.40之间";
    // An empty box is judged as 0 would be: it passes with minimum 0 above and complains with
    // minimum 10.
    QTest::newRow("decimal empty, minimum 10") << decimal << 1 << 10.0 << 14.4 << ""
                                               << "值范围必须在10.00-14.40之间";
    QTest::newRow("range check off") << whole << 0 << 0.0 << 10.0 << "99"
                                     << "";
    QTest::newRow("no kind, no message") << InputKind::kNone << 1 << 0.0 << 10.0 << "99"
                                         << "";
  }
  void rangeMessageOnLeaving() {
    QFETCH(InputKind, kind);
    QFETCH(int, check);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new NumericEdit(&window);
    edit->SetRange(kind, {.min = min, .max = max}, check ? RangeCheck::kOn : RangeCheck::kOff);
    auto* other = new NumericEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    // A widget gets the keyboard focus only in the active window, so the focus moves below mean
    // nothing before this.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    QTest::keyClicks(edit, typed);
    // The range does not limit typing: "70000" must stand in the box in full, or the check on
    // leaving would judge another value.
    QCOMPARE(edit->text(), typed);

    // The closer and the spy must exist before the focus moves, as that move sets off the message
    // and the signal.
    ModalCloser closer;
    QSignalSpy complained(edit, &NumericEdit::RangeComplained);
    other->setFocus();
    if (message.isEmpty()) {
      // The wait gives a message that comes late, from the event loop, time to appear before its
      // absence is checked.
      QTest::qWait(100);
      QVERIFY(closer.seen().empty());
      QVERIFY(other->hasFocus());
      return;
    }
    // The complaint and the return of the focus may come after setFocus has returned, hence the
    // retrying checks. The rejected text must survive for the user to correct.
    QTRY_COMPARE(complained.count(), 1);
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].class_name, QString("QMessageBox"));
    QCOMPARE(closer.seen()[0].text, message);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->text(), typed);
  }

  // Two bad boxes: leaving one complains once and keeps the focus there;
  // the other does not complain in turn.
  void twoBadBoxesDoNotBounceTheFocus() {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new NumericEdit(&window);
    auto* second = new NumericEdit(&window);
    // The first box stays empty, which is also out of range with minimum 10. When the focus is
    // sent back to the second box, the first one loses it and could complain too, pulling the
    // focus to and fro.
    for (NumericEdit* e : {first, second}) {
      e->SetRange(InputKind::kDecimal, {.min = 10, .max = 14.4}, RangeCheck::kOn);
      layout->addWidget(e);
    }
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    ModalCloser closer;
    second->setFocus();
    QTest::keyClicks(second, "1");
    first->setFocus();  // second (1) is out of range
    QTRY_COMPARE(closer.seen().size(), std::size_t{1});
    QTRY_VERIFY(second->hasFocus());
    // A bounce would show only after the focus is back, so the count is checked again after a
    // pause.
    QTest::qWait(200);
    QCOMPARE(closer.seen().size(), std::size_t{1});
    QVERIFY(second->hasFocus());
    // Every further attempt to leave repeats the message.
    first->setFocus();
    // Two in total, one for each attempt to leave.
    QTRY_COMPARE(closer.seen().size(), std::size_t{2});
    QTRY_VERIFY(second->hasFocus());
    QCOMPARE(second->text(), QString("1"));
    QCOMPARE(first->text(), QString());
  }
};

QTEST_MAIN(MyEditTest)
#include "numeric_edit_test.moc"
