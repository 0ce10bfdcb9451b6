// The thirteen pages in the window: every widget mirrors its PageState, the
// fresh values of each page, mode switching, the check-box rules, typing
// into edits and power boxes, and a layout without clipped or overlapping
// controls (with a screenshot of each page as an artefact).
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QtTest>

#include "gui/page_text.h"
#include "gui_support.h"
#include "page_layout.h"

using brantel::ControlKind;
using brantel::QtPageView;
using brantel::testing::CheckLayout;
using brantel::testing::PageLabels;
using brantel::testing::Window;

namespace {

// Every control's widget shows what the state holds.
void CompareWithState(QtPageView* view) {
  // QVERIFY and QCOMPARE leave only the function they stand in, so a mismatch here ends this
  // helper and not the test that called it. A caller that must not go on asks
  // QTest::currentTestFailed() afterwards.
  for (const brantel::ControlDef& def : view->def().controls) {
    const QString id = QString::number(def.id);
    QWidget* widget = view->Control(def.id);
    QVERIFY2(widget != nullptr, qPrintable(id));
    QCOMPARE(widget->objectName(), id);
    // The id doubles as the object name, so exactly one match shows that no second widget was
    // built for the same control.
    QCOMPARE(view->findChildren<QWidget*>(id).size(), 1);
    const brantel::ControlState& s = view->state().control(def.id);
    // Both checks look at flags that don't depend on the page being on screen: isEnabledTo(view)
    // ignores anything disabled above the page, and isHidden() stays false for a control whose
    // parent merely isn't shown, where isVisible() would be false too.
    QVERIFY2(widget->isEnabledTo(view) == s.enabled, qPrintable(id));
    QVERIFY2(widget->isHidden() == !s.visible, qPrintable(id));
    const QString text = QString::fromStdString(s.text);
    switch (def.kind) {
      case ControlKind::kEdit: {
        auto* edit = qobject_cast<QLineEdit*>(widget);
        QVERIFY(edit != nullptr);
        QVERIFY2(edit->text() == text, qPrintable(id + ": " + edit->text()));
        QCOMPARE(edit->isReadOnly(), def.read_only);
        break;
      }
      case ControlKind::kModeCombo:
      case ControlKind::kEditableCombo: {
        auto* combo = qobject_cast<QComboBox*>(widget);
        QVERIFY(combo != nullptr);
        QCOMPARE(combo->isEditable(), def.kind == ControlKind::kEditableCombo);
        QCOMPARE(combo->count(), static_cast<int>(def.items.size()));
        // A selection of -1 means that no item is chosen. Then only an editable box has text worth
        // comparing, namely what was typed and is held in the state. With an item chosen, the
        // shown text must be that item's entry in the definition.
        QVERIFY2(combo->currentIndex() == s.selected, qPrintable(id));
        if (s.selected >= 0) {
          QCOMPARE(combo->currentText(), QString::fromStdString(def.items[s.selected]));
        } else if (combo->isEditable()) {
          QCOMPARE(combo->currentText(), text);
        }
        break;
      }
      case ControlKind::kCheck: {
        auto* check = qobject_cast<QCheckBox*>(widget);
        QVERIFY(check != nullptr);
        QVERIFY2(check->isChecked() == s.checked, qPrintable(id));
        QCOMPARE(check->text(), QString::fromStdString(def.text));
        break;
      }
      case ControlKind::kLabel: {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY(label != nullptr);
        QVERIFY2(label->text() == text, qPrintable(id + ": " + label->text()));
        break;
      }
    }
  }
}

// Page texts measure their text once; the sizes they give are those a
// QLabel gives for the same text, font, alignment and fixed height.
void CompareTextSizesWithQLabel(QtPageView* view) {
  // An empty list would let the loop pass without a single comparison, so finding no page text at
  // all is a failure.
  const QList<brantel::PageText*> texts = view->findChildren<brantel::PageText*>();
  QVERIFY(!texts.isEmpty());
  for (brantel::PageText* text : texts) {
    // The reference label is never shown; it only has to answer sizeHint() with the same inputs.
    // The format is set to plain text before the text, so that characters which look like markup
    // are measured as they stand.
    QLabel reference;
    reference.setFont(text->font());
    reference.setTextFormat(Qt::PlainText);
    reference.setText(text->text());
    reference.setAlignment(text->alignment());
    // Copying both limits carries over a fixed height, which is a minimum equal to the maximum. A
    // reference without them could give another minimum size hint.
    reference.setMinimumSize(text->minimumSize());
    reference.setMaximumSize(text->maximumSize());
    QVERIFY2(text->sizeHint() == reference.sizeHint(),
             qPrintable(QString("\"%1\" %2x%3 against %4x%5")
                            .arg(text->text())
                            .arg(text->sizeHint().width())
                            .arg(text->sizeHint().height())
                            .arg(reference.sizeHint().width())
                            .arg(reference.sizeHint().height())));
    QVERIFY2(text->minimumSizeHint() == reference.minimumSizeHint(), qPrintable(text->text()));
  }
}

// Reduces each kind of control to one string, so a data row needs a single column for the expected
// value. A check box gives its tick and not its caption; any other kind of widget gives an empty
// string.
QString ShownText(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->currentText();
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* check = qobject_cast<QCheckBox*>(w)) return check->isChecked() ? "ticked" : "unticked";
  return QString();
}

// Clicks as a user would, so the widget's own signals carry the change into the state. The point
// lies 6 pixels from the left edge because a QCheckBox reacts only over its box and caption, and
// the middle of a wide one can miss both. Each call toggles: a second call on the same id unticks
// it.
void TickThroughWidget(QtPageView* view, int id) {
  auto* check = qobject_cast<QCheckBox*>(view->Control(id));
  QVERIFY(check != nullptr);
  QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
}

}  // namespace

// Each test function builds its own Window, and values are compared against a page's fresh state.
// SelectLabel brings a page on screen, while Page fetches one by class name. Tests that use
// isVisible() or send mouse clicks and keys need the page on screen, so they call SelectLabel
// first.
class PageViewTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this once before the first test function, so the look is in place before any
  // Window is built and measured.
  void initTestCase() { brantel::ApplyBrantelLook(); }

  void everyPageMirrorsItsStateAndFits_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("label");
    // The class name is also the row's name, so a failure names its page. QtTest stores a streamed
    // const char* as a QString, which is what the columns declare.
    for (const auto& [page, label] : PageLabels()) QTest::newRow(page) << page << label;
  }
  void everyPageMirrorsItsStateAndFits() {
    QFETCH(QString, page);
    QFETCH(QString, label);
    Window w;
    // The page is reached by its label, so the object name compared below also proves that the
    // label leads to the right class.
    QVERIFY(w.main_window->SelectLabel(label));
    QtPageView* view = w.main_window->shown_page();
    QCOMPARE(view->objectName(), page);
    QVERIFY(view->isVisible());
    CompareWithState(view);
    // A failure inside CompareWithState has only left that helper. Stopping here keeps layout
    // failures from piling up on a page that is already wrong.
    if (QTest::currentTestFailed()) return;
    CheckLayout(view);
    CompareTextSizesWithQLabel(view);
    if (QTest::currentTestFailed()) return;
    QVERIFY(w.main_window->grab().save(brantel::testing::ArtifactPath("page_" + page + ".png")));
    // With every option group shown, the page still fits.
    for (int id : {1012, 1022}) {
      // Not every page has both check boxes, and without click rules a tick shows and hides no
      // rows, so there would be nothing new to picture.
      if (view->Control(id) == nullptr || view->def().click_rules.empty()) continue;
      // The box ticked in the first round is not unticked by the test. The second round therefore
      // starts from that state, and the page's own rules decide what becomes of the first box.
      TickThroughWidget(view, id);
      CompareWithState(view);
      const QString suffix = id == 1012 ? "_energy.png" : "_motion.png";
      QVERIFY(w.main_window->grab().save(brantel::testing::ArtifactPath("page_" + page + suffix)));
    }
  }

  // Fresh values straight from the widgets.
  void freshValues_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("visible");
    // Names each row by page and id, such as "UserDlg_QS_DanLu 1013". An id has a meaning only
    // within its page: 1023 is a power box showing "关灯" on UserDlg_QS_ShuangLu but a check box on
    // UserDlg_LD_DanLu.
    auto row = [](const char* page, int id, const char* shown, bool enabled, bool visible) {
      QTest::addRow("%s %d", page, id) << page << id << QString(shown) << enabled << visible;
    };
    row("UserDlg_QS_DanLu", 1013, "纯光控", true, true);
    row("UserDlg_QS_DanLu", 1011, "5.00", true, true);
    row("UserDlg_QS_DanLu", 1014, "11.00", true, true);
    row("UserDlg_QS_DanLu", 1015, "12.00", true, true);
    row("UserDlg_QS_DanLu", 1012, "unticked", true, true);
    row("UserDlg_QS_DanLu", 1020, "0", false, true);
    row("UserDlg_QS_DanLu", 1017, "完全开灯", true, true);
    row("UserDlg_QS_DanLu", 1019, "关灯", false, true);
    row("UserDlg_QS_DanLu", 1021, "关灯", false, true);
    row("UserDlg_QS_DanLu", 1026, "三时段：", true, true);
    row("UserDlg_QS_ShuangLu", 1018, "完全开灯", true, true);
    row("UserDlg_QS_ShuangLu", 1023, "关灯", false, true);
    row("UserDlg_QS_JiangYa", 1031, "0", true, true);
    row("UserDlg_QS_JiangYa", 1012, "unticked", true, true);
    row("UserDlg_LD_DanLu", 1016, "12.60", true, true);
    row("UserDlg_LD_DanLu", 1014, "9.00", true, true);
    row("UserDlg_LD_DanLu", 1015, "10.00", true, true);
    // Enabled and visible are independent: this box is hidden until its option is ticked, yet it
    // is enabled and already holds its value.
    row("UserDlg_LD_DanLu", 1030, "12.00", true, false);
    row("UserDlg_LD_DanLu", 1047, "25", true, false);
    row("UserDlg_LD_DanLu", 1023, "unticked", true, true);
    row("UserDlg_LD_JiangYa", 1047, "100", true, false);
    row("UserDlg_LD_ShengYa", 1047, "50", true, false);
    row("UserDlg_LD_ShengYaShiDianHuBu", 1017, "10.00", true, true);
    row("UserDlg_MPPT_ShengYa", 1013, "光控+时控", true, true);
    row("UserDlg_MPPT_ShengYa", 1020, "0", true, true);
    row("UserDlg_MPPT_ShengYa", 1029, "0", true, true);
    row("UserDlg_MPPT_ShengYa", 1038, "四时段：", true, true);
    row("UserDlg_MPPT_ShengYaDiWen", 1018, "20", true, true);
    row("UserDlg_LD_ShengYaDiYa", 1011, "1.50", true, true);
    row("UserDlg_LD_ShengYaDiYa", 1016, "3.65", true, true);
    row("UserDlg_LD_ShengYaDiYa", 1014, "2.50", true, true);
    row("UserDlg_LD_ShengYaDiYa", 1015, "3.00", true, true);
    row("UserDlg_LD_ShengYaDiYa", 1032, "3.00", true, false);
  }
  void freshValues() {
    QFETCH(QString, page);
    QFETCH(int, id);
    QFETCH(QString, shown);
    QFETCH(bool, enabled);
    QFETCH(bool, visible);
    Window w;
    // The page is fetched without being selected, so it need not be on screen. That is why the
    // checks below use isEnabledTo() and isHidden() and not isEnabled() and isVisible().
    QWidget* widget = w.Page(page.toUtf8().constData())->Control(id);
    QVERIFY(widget != nullptr);
    QCOMPARE(ShownText(widget), shown);
    QCOMPARE(widget->isEnabledTo(w.Page(page.toUtf8().constData())), enabled);
    QCOMPARE(!widget->isHidden(), visible);
  }

  // The mode is an index into box 1013 and counts per page: index 1 is the timed mode on
  // UserDlg_QS_DanLu but the morning mode on UserDlg_MPPT_ShengYa. An empty list means that there
  // is nothing to check on that side.
  void modeSwitching_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("row_label");
    QTest::addColumn<QString>("row_text");
    QTest::addColumn<QList<int>>("enabled");
    QTest::addColumn<QList<int>>("disabled");
    QTest::newRow("lead-acid morning")
        << "UserDlg_QS_DanLu" << 4 << 1026 << "晨亮段："
        << QList<int>{1017, 1020, 1024, 1025, 1019, 1021} << QList<int>{};
    QTest::newRow("lead-acid always on")
        << "UserDlg_QS_DanLu" << 3 << 1026 << "三时段：" << QList<int>{1017}
        << QList<int>{1020, 1024, 1025, 1019, 1021};
    // Enables the same controls as the morning mode, so only the row's head tells the two apart:
    // "三时段：" here, "晨亮段：" there.
    QTest::newRow("lead-acid timed")
        << "UserDlg_QS_DanLu" << 1 << 1026 << "三时段："
        << QList<int>{1017, 1020, 1024, 1025, 1019, 1021} << QList<int>{};
    QTest::newRow("buck debug") << "UserDlg_QS_JiangYa" << 2 << 1034 << "三时段："
                                << QList<int>{1021, 1031}
                                << QList<int>{1020, 1024, 1025, 1026, 1027,
                                              1028, 1029, 1030, 1032, 1033};
    QTest::newRow("MPPT morning") << "UserDlg_MPPT_ShengYa" << 1 << 1038 << "晨亮段："
                                  << QList<int>{1020, 1021, 1024, 1025, 1028, 1026, 1027, 1029}
                                  << QList<int>{};
    QTest::newRow("MPPT debug") << "UserDlg_MPPT_ShengYa" << 2 << 1038 << "四时段："
                                << QList<int>{1021}
                                << QList<int>{1020, 1024, 1025, 1028, 1026, 1027, 1029};
  }
  void modeSwitching() {
    QFETCH(QString, page);
    QFETCH(int, mode);
    QFETCH(int, row_label);
    QFETCH(QString, row_text);
    QFETCH(QList<int>, enabled);
    QFETCH(QList<int>, disabled);
    Window w;
    QtPageView* view = w.Page(page.toUtf8().constData());
    auto* combo = qobject_cast<QComboBox*>(view->Control(1013));
    // Changing the widget and not the state tests the path a user takes. Qt signals a change only
    // if the index differs from the current one, so a row with the page's fresh mode would test
    // nothing.
    combo->setCurrentIndex(mode);
    QCOMPARE(view->state().control(1013).selected, mode);
    QCOMPARE(qobject_cast<QLabel*>(view->Control(row_label))->text(), row_text);
    for (int id : enabled)
      QVERIFY2(view->Control(id)->isEnabledTo(view), qPrintable(QString::number(id)));
    for (int id : disabled)
      QVERIFY2(!view->Control(id)->isEnabledTo(view), qPrintable(QString::number(id)));
    CompareWithState(view);
    // The row's head changed its text: its size follows.
    CompareTextSizesWithQLabel(view);
  }

  // Ticking energy saving shows its rows with their stored values; ticking
  // the motion sensor then hides them and shows the idle value, reset.
  void checkBoxRules_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("idle_reset");
    QTest::newRow("lithium single") << "UserDlg_LD_DanLu"
                                    << "25";
    QTest::newRow("lithium buck") << "UserDlg_LD_JiangYa"
                                  << "100";
    QTest::newRow("lithium boost") << "UserDlg_LD_ShengYa"
                                   << "50";
    QTest::newRow("MPPT") << "UserDlg_MPPT_ShengYa"
                          << "50";
  }
  void checkBoxRules() {
    QFETCH(QString, page);
    QFETCH(QString, idle_reset);
    Window w;
    // The page has to be on screen, since the checks below ask isVisible(), which is false for
    // every control of a page that isn't shown.
    QVERIFY(w.main_window->SelectLabel(PageLabelOf(page)));
    QtPageView* view = w.main_window->shown_page();
    const QList<int> energy = {1046, 1030, 1050, 1031, 1051, 1052, 1032, 1053, 1033, 1054};
    auto text = [&](int id) { return ShownText(view->Control(id)); };

    TickThroughWidget(view, 1012);
    QCOMPARE(text(1012), QString("ticked"));
    for (int id : energy) QVERIFY2(view->Control(id)->isVisible(), qPrintable(QString::number(id)));
    QCOMPARE(text(1030), QString("12.00"));
    QCOMPARE(text(1031), QString("100"));
    QCOMPARE(text(1032), QString("10.00"));
    QCOMPARE(text(1033), QString("5"));
    QVERIFY(view->Control(1047)->isHidden());

    // The fresh value of 1047 equals the expected reset value, so without this change the reset
    // could not be seen. On UserDlg_LD_DanLu it goes from 25 to 7 here, and ticking 1022 must
    // bring back 25.
    qobject_cast<QLineEdit*>(view->Control(1047))->setText("7");
    TickThroughWidget(view, 1022);
    QCOMPARE(text(1022), QString("ticked"));
    // The two options exclude each other: ticking 1022 has to untick 1012 without a click on it.
    QCOMPARE(text(1012), QString("unticked"));
    for (int id : energy) QVERIFY2(view->Control(id)->isHidden(), qPrintable(QString::number(id)));
    QVERIFY(view->Control(1047)->isVisible());
    QVERIFY(view->Control(1048)->isVisible());
    QCOMPARE(text(1047), idle_reset);

    TickThroughWidget(view, 1022);
    QVERIFY(view->Control(1047)->isHidden());
    QVERIFY(view->Control(1048)->isHidden());
    CompareWithState(view);
  }

  // Follows entries all the way: from the widgets into the page state, then through CollectParams
  // into the bytes of the parameter block.
  void typedEntriesReachTheBlock() {
    Window w;
    QtPageView* view = w.Page("UserDlg_QS_DanLu");
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    // Mode 1 also enables the power boxes 1019 and 1021, which are disabled on a fresh page and
    // could not be typed into.
    qobject_cast<QComboBox*>(view->Control(1013))->setCurrentIndex(1);

    auto* lamp = qobject_cast<QLineEdit*>(view->Control(1011));
    lamp->setFocus();
    // With the old text selected, the first key replaces it; otherwise the new digits would be
    // added to "5.00".
    lamp->selectAll();
    QTest::keyClicks(lamp, "12.5");
    QCOMPARE(view->state().control(1011).text, std::string("12.5"));

    // Typing into a power box clears its selection: it collects as 255.
    auto* power = qobject_cast<QComboBox*>(view->Control(1019));
    power->lineEdit()->setFocus();
    power->lineEdit()->selectAll();
    QTest::keyClicks(power->lineEdit(), "3");
    QCOMPARE(power->currentText(), QString("3"));
    QCOMPARE(power->currentIndex(), -1);
    QCOMPARE(view->state().control(1019).selected, -1);

    // Picking an item again selects it.
    auto* power3 = qobject_cast<QComboBox*>(view->Control(1021));
    power3->setCurrentIndex(2);
    QCOMPARE(view->state().control(1021).selected, 2);

    const brantel::CollectResult result = view->state().CollectParams(false);
    QVERIFY(result.ok());
    const brantel::ParamBlock& block = view->state().block();
    // The entry is stored in hundredths, low byte first: 12.5 becomes 1250, which is 226 + 4 *
    // 256, so byte 18 holds 226 and byte 19 holds 4.
    QCOMPARE(int(block[18]) | int(block[19]) << 8, 1250);
    // Byte 56 comes from box 1019, whose selection is -1 after typing; the typed "3" itself is not
    // what gets stored. Byte 60 holds the index picked in 1021 and byte 1 the mode.
    QCOMPARE(int(block[56]), 255);
    QCOMPARE(int(block[60]), 2);
    QCOMPARE(int(block[1]), 1);
    CompareWithState(view);
  }

  void readOnlyStartPercentageIgnoresTyping() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("锂电通用防水型单路"));
    QtPageView* view = w.main_window->shown_page();
    // Box 1031 belongs to the rows that this option shows, so it has to be ticked before the box
    // can take keys.
    TickThroughWidget(view, 1012);
    auto* start = qobject_cast<QLineEdit*>(view->Control(1031));
    QVERIFY(start->isReadOnly());
    start->setFocus();
    QTest::keyClicks(start, "55");
    QCOMPARE(start->text(), QString("100"));
    QCOMPARE(view->state().control(1031).text, std::string("100"));
    // It looks read-only: the window's background, not an edit box's white,
    // inside its frame; a box the user can type into stays white.
    auto* editable = qobject_cast<QLineEdit*>(view->Control(1011));
    QVERIFY(editable != nullptr && !editable->isReadOnly());
    const QColor background = view->palette().color(QPalette::Window);
    const QImage look = start->grab().toImage();
    const QImage white = editable->grab().toImage();
    // The sample is taken 5 pixels in from the right edge at half height, clear of the frame. Both
    // boxes are sampled at the same place, so only their fill can make the difference.
    QCOMPARE(look.pixelColor(look.width() - 5, look.height() / 2), background);
    QVERIFY(white.pixelColor(white.width() - 5, white.height() / 2) != background);
  }

 private:
  // Looks up PageLabels() backwards, so data rows need to name only the class. A class that isn't
  // in the table gives an empty string.
  static QString PageLabelOf(const QString& page) {
    for (const auto& [cls, label] : PageLabels()) {
      if (page == cls) return label;
    }
    return QString();
  }
};

// The class with Q_OBJECT is declared in this .cpp and not in a header, so the moc file has to be
// included after it; without it the test would not link.
QTEST_MAIN(PageViewTest)
#include "page_view_test.moc"
