// The main window: geometry, tree, page switching, title, selection and
// title colours, keys that must not close anything, and the places that
// open the factory-code dialog.
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

#include "pages/catalogue.h"
#include "gui_support.h"
#include "gui/factory_code_dialog.h"

using brantel::testing::ModalCloser;
using brantel::testing::Window;

// Checks the main window from outside: its layout, the switching of pages from the tree, painted
// colours read from grabbed pixels, focus and keys, and the modal boxes it opens. Qt Test runs
// each private slot as a test, and a slot ending in _data supplies rows to the slot of the same
// name. The tests share no state, since each builds its own window on a fresh temporary directory
// with a port that does not exist. Where a modal box is expected, a ModalCloser must be alive
// before the box opens, because its timer is what answers the box from inside the box's own event
// loop.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs once, after QTEST_MAIN has made the application and before the first test opens a window,
  // so that all the windows here are built under the same look.
  void initTestCase() { brantel::ApplyBrantelLook(); }

  // Equal minimum and maximum sizes are what pin the window. The maximise button has to be absent,
  // while the minimise button stays, since minimising and restoring is supported.
  void opensAtFixedSizeWithCaption() {
    Window w;
    QCOMPARE(w.main_window->size(), QSize(960, 650));
    QCOMPARE(w.main_window->minimumSize(), QSize(960, 650));
    QCOMPARE(w.main_window->maximumSize(), QSize(960, 650));
    QCOMPARE(w.main_window->windowTitle(), QString("Brantel user v2018.7"));
    QVERIFY(!(w.main_window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.main_window->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!w.main_window->windowIcon().isNull());
  }

  // Rectangles are x, y, width, height in the main window's coordinates. They interlock: the
  // banner's 52 and the tree's 598 fill the height of 650, and the report box ends at 82 + 450 =
  // 532, the same bottom edge as its frame at 67 + 465. Moving one usually means moving its
  // neighbours.
  void controlRectangles_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("banner") << "banner" << QRect(0, 0, 960, 52);
    QTest::newRow("tree") << "product_tree" << QRect(0, 52, 180, 598);
    QTest::newRow("title") << "page_title" << QRect(180, 55, 465, 16);
    QTest::newRow("page frame") << "page_frame" << QRect(180, 67, 465, 465);
    QTest::newRow("page host") << "page_host" << QRect(185, 82, 455, 440);
    QTest::newRow("report frame") << "report_frame" << QRect(650, 67, 300, 465);
    QTest::newRow("report box") << "report_box" << QRect(650, 82, 300, 450);
    QTest::newRow("write") << "write_button" << QRect(345, 550, 135, 60);
    QTest::newRow("read") << "read_button" << QRect(735, 550, 135, 60);
  }
  // geometry() is relative to the parent, so the parent is checked first. Inside one of the group
  // frames the same numbers would mean another place on the window.
  void controlRectangles() {
    QFETCH(QString, id);
    QFETCH(QRect, rect);
    Window w;
    auto* control = w.main_window->findChild<QWidget*>(id);
    // A failed check returns from the test, so a missing control is reported by name and never
    // dereferenced below.
    QVERIFY2(control != nullptr, qPrintable(id));
    QCOMPARE(control->parentWidget(), static_cast<QWidget*>(w.main_window.get()));
    QCOMPARE(control->geometry(), rect);
  }

  void controlTexts() {
    Window w;
    QCOMPARE(w.main_window->write_button()->text(), QString("写入设备"));
    QCOMPARE(w.main_window->read_button()->text(), QString("读取参数"));
    auto* frame = w.main_window->findChild<QGroupBox*>("report_frame");
    QCOMPARE(frame->title(), QString("读取控制器配置参数"));
    // Masked because alignment() may carry a vertical flag as well, and only the horizontal part
    // is of interest.
    QCOMPARE(frame->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The picture has the same size as the banner's rectangle in controlRectangles_data, so it
    // fills the banner without scaling.
    QCOMPARE(w.main_window->banner()->pixmap().size(), QSize(960, 52));
  }

  // Uses the frame geometry, which includes the window manager's border and caption, against the
  // screen area left free by panels. With a free area of 1920 pixels from 0, center().x() is 959
  // and a frame 960 wide belongs at 959 - 480 = 479. With 800 pixels the sum is 399 - 480 = -81,
  // and max() lifts it to 0.
  void isCentredOnItsScreen() {
    Window w;
    const QRect area = w.main_window->screen()->availableGeometry();
    const QRect frame = w.main_window->frameGeometry();
    // Centred, but never with the top-left corner off a smaller screen.
    const int x = std::max(area.left(), area.center().x() - frame.width() / 2);
    const int y = std::max(area.top(), area.center().y() - frame.height() / 2);
    // One pixel of play, because halving odd sizes rounds and QRect::center() rounds too.
    QVERIFY2(std::abs(frame.x() - x) <= 1, qPrintable(QString::number(frame.x())));
    QVERIFY2(std::abs(frame.y() - y) <= 1, qPrintable(QString::number(frame.y())));
  }

  void resizeAndRestoreComeBackToFixedSize() {
    Window w;
    // Taken before the move below. The shift of 37, 23 makes a later return to this point the work
    // of the restore and not of a window that never moved.
    const QPoint centred = w.main_window->pos();
    // The user may move the window, but a resize does not take.
    w.main_window->move(centred + QPoint(37, 23));
    w.main_window->resize(500, 400);
    // Lets the event loop deliver any late resize from the window system before the size is read.
    QTest::qWait(20);
    QCOMPARE(w.main_window->size(), QSize(960, 650));
    // Restoring after minimising brings it back to the middle.
    w.main_window->showMinimized();
    // The window system reports state changes through the event loop, so this and the position
    // after restoring are polled for instead of read once.
    QTRY_VERIFY(w.main_window->windowState() & Qt::WindowMinimized);
    w.main_window->showNormal();
    QTRY_COMPARE(w.main_window->pos(), centred);
    QCOMPARE(w.main_window->size(), QSize(960, 650));
  }

  void treeListsTheCatalogueExpanded() {
    Window w;
    QTreeWidget* tree = w.main_window->tree();
    QStringList tops;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) tops << tree->topLevelItem(i)->text(0);
    QCOMPARE(tops, (QStringList{"铅酸胶体系列", "锂电池系列", "市电互补系列", "MPPT系列",
                                "低温锂电池系列"}));
    // The recursive flag is needed because this entry sits below a series; without it only the top
    // level is searched.
    const auto boost =
        tree->findItems("锂电恒流一体机(升压型)", Qt::MatchExactly | Qt::MatchRecursive);
    // Guards the boost[0] accesses below as well as ruling out a duplicate entry.
    QCOMPARE(boost.size(), 1);
    QCOMPARE(boost[0]->parent()->text(0), QString("锂电池系列"));
    QCOMPARE(boost[0]->childCount(), 3);
    // The blank in "R M-7741" is part of the label. The same spelling is what SelectLabel is given
    // in the other tests, while the page title writes RM7741.
    QCOMPARE(boost[0]->child(1)->text(0), QString("R M-7741"));
    int count = 0;
    // The iterator walks parents and children alike, so the count covers the whole tree: 5 series
    // and 14 entries below them. Only entries with children can be expanded, hence the test on
    // childCount().
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++count) {
      if ((*it)->childCount() > 0) QVERIFY2((*it)->isExpanded(), qPrintable((*it)->text(0)));
    }
    QCOMPARE(count, 19);
  }

  void startsWithFirstEntryAndItsPage() {
    Window w;
    const auto selected = w.main_window->tree()->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected[0]->text(0), QString("铅酸胶体系列"));
    QCOMPARE(w.main_window->title()->text(), QString("铅酸胶体系列-通用防水型单路"));
    QCOMPARE(w.app().current_model, std::string("铅酸胶体系列"));
    QVERIFY(w.main_window->shown_page() != nullptr);
    QCOMPARE(w.main_window->shown_page()->objectName(), QString("UserDlg_QS_DanLu"));
    QVERIFY(w.main_window->shown_page()->isVisible());
    // Only the shown page's view is built at start; the others are built
    // when first shown, once each, and all but one stay hidden.
    auto views = [&w] {
      // Looks at direct children of the page host only, so the count is of the page views
      // themselves and of nothing nested inside them.
      return w.main_window->page_host()->findChildren<brantel::QtPageView*>(QString(),
                                                                    Qt::FindDirectChildrenOnly);
    };
    QCOMPARE(views().size(), 1);
    QCOMPARE(views().first()->objectName(), QString("UserDlg_QS_DanLu"));
    // Visits each catalogue entry so that each page gets built. Entries that share a page must
    // reuse its view, which is why the number of views ends below the 19 entries of the tree.
    for (const brantel::CatalogueEntry& entry : brantel::ModelCatalogue::Entries()) {
      QVERIFY(w.main_window->SelectLabel(QString::fromStdString(entry.label)));
    }
    QVERIFY(w.main_window->SelectLabel("铅酸胶体系列"));
    const auto pages = views();
    QCOMPARE(pages.size(), 13);
    QSet<QString> names;
    for (auto* page : pages) names.insert(page->objectName());
    // As many distinct names as views means that no page was built twice.
    QCOMPARE(names.size(), 13);
    // Children are listed in the order they were added, so the last one is the last page the loop
    // built. Going back to the first entry must not have added another view behind it.
    QCOMPARE(pages.last()->objectName(), QString("UserDlg_MPPT_ShengYaDiWen"));
    int visible = 0;
    for (auto* page : pages) visible += page->isVisible() ? 1 : 0;
    QCOMPARE(visible, 1);
    QCOMPARE(w.main_window->shown_page()->objectName(), QString("UserDlg_QS_DanLu"));
  }

  // Titles are listed in full because they can't be composed from the labels: "R M-7741" has a
  // title ending in RM7741, and the boost parent carries the title of its first model, KT4810.
  void selectionShowsPageAndTitle_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::newRow("lithium series") << "锂电池系列"
                                    << "UserDlg_LD_DanLu"
                                    << "锂电池系列-锂电通用防水型单路";
    QTest::newRow("boost parent") << "锂电恒流一体机(升压型)"
                                  << "UserDlg_LD_ShengYa"
                                  << "锂电池系列-锂电恒流一体机(升压型)-KT4810";
    QTest::newRow("RM-7741") << "R M-7741"
                             << "UserDlg_LD_ShengYaDiYa"
                             << "锂电池系列-锂电恒流一体机(升压型)-RM7741";
    QTest::newRow("RM-7748") << "R M-7748"
                             << "UserDlg_LD_ShengYaRM"
                             << "锂电池系列-锂电恒流一体机(升压型)-RM7748";
    QTest::newRow("mains series") << "市电互补系列"
                                  << "UserDlg_QS_ShiDianHuBu"
                                  << "市电互补系列-市电互补通用型";
    QTest::newRow("mains cc") << "市电互补恒流一体机"
                              << "UserDlg_LD_ShengYaShiDianHuBu"
                              << "市电互补系列-市电互补恒流一体机";
    QTest::newRow("MPPT series") << "MPPT系列"
                                 << "UserDlg_MPPT_ShengYa"
                                 << "MPPT系列-恒流一体机(升压型)";
    QTest::newRow("low temperature") << "低温锂电恒流一体(升压型)"
                                     << "UserDlg_MPPT_ShengYaDiWen"
                                     << "低温锂电系列-恒流一体(升压型)";
    QTest::newRow("lead-acid boost") << "控制恒流一体机(升压型)"
                                     << "UserDlg_QS_ShengYa"
                                     << "铅酸胶体系列-控制恒流一体机(升压型)";
  }
  void selectionShowsPageAndTitle() {
    QFETCH(QString, label);
    QFETCH(QString, page);
    QFETCH(QString, title);
    Window w;
    QVERIFY(w.main_window->SelectLabel(label));
    // The model is stored as the tree's label in UTF-8, not as the title or the page name.
    QCOMPARE(w.app().current_model, label.toStdString());
    QCOMPARE(w.main_window->title()->text(), title);
    QCOMPARE(w.main_window->shown_page()->objectName(), page);
    int visible = 0;
    // The comparison inside the loop catches a wrong page left visible, and the count after it
    // catches the case where none is visible.
    for (auto* p : w.main_window->page_host()->findChildren<brantel::QtPageView*>()) {
      if (p->isVisible()) {
        ++visible;
        QCOMPARE(p->objectName(), page);
      }
    }
    QCOMPARE(visible, 1);
  }

  // Compares view pointers, not names: going from the parent entry to its first model must keep
  // the very same view object on show.
  void boostParentAndFirstModelShareThePage() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("锂电恒流一体机(升压型)"));
    brantel::QtPageView* before = w.main_window->shown_page();
    QVERIFY(w.main_window->SelectLabel("KT-4810"));
    QCOMPARE(w.main_window->shown_page(), before);
    QVERIFY(before->isVisible());
    QCOMPARE(w.main_window->title()->text(), QString("锂电池系列-锂电恒流一体机(升压型)-KT4810"));
  }

  void clickingATreeEntrySwitches() {
    Window w;
    QTreeWidget* tree = w.main_window->tree();
    const auto items = tree->findItems("MPPT系列", Qt::MatchExactly | Qt::MatchRecursive);
    const QRect rect = tree->visualItemRect(items[0]);
    // visualItemRect() is in the viewport's coordinates, so the click goes to the viewport. This
    // takes the path of a real mouse click, where the other tests call SelectLabel.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(w.main_window->shown_page()->objectName(), QString("UserDlg_MPPT_ShengYa"));
    QCOMPARE(w.main_window->title()->text(), QString("MPPT系列-恒流一体机(升压型)"));
  }

  // A target is either a widget's object name or the number of a control on the page shown at
  // start.
  void enterAndEscapeCloseNothing_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("window") << "";
    QTest::newRow("tree") << "product_tree";
    QTest::newRow("lamp-on edit") << "1011";
    QTest::newRow("mode combo") << "1013";
    QTest::newRow("check box") << "1012";
    QTest::newRow("write button") << "write_button";
    QTest::newRow("read button") << "read_button";
    QTest::newRow("report box") << "report_box";
  }
  void enterAndEscapeCloseNothing() {
    QFETCH(QString, target);
    Window w;
    ModalCloser closer;  // a command started by mistake would show a box
    // A marker text: a command that ran by mistake, or a key that edited the box, would change it.
    w.main_window->report()->setPlainText("report");
    QWidget* widget = w.main_window.get();
    if (!target.isEmpty()) {
      widget = w.main_window->findChild<QWidget*>(target);
      // toInt() yields 0 for a name such as "write_button", and the widget found by name stays
      // unless the page has a control with that number. For "1011" it yields 1011, and the page's
      // own control takes precedence over the lookup by name.
      if (auto* page = w.main_window->shown_page(); page->Control(target.toInt()) != nullptr) {
        widget = page->Control(target.toInt());
      }
    }
    QVERIFY(widget != nullptr);
    widget->setFocus();
    // Return is the main key and Enter the one on the keypad; Qt reports them as different keys,
    // so both are sent.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(widget, static_cast<Qt::Key>(key));
    }
    // ModalCloser polls every 20 ms, so 50 ms gives it time to notice a box that opens after the
    // last key.
    QTest::qWait(50);
    QVERIFY(w.main_window->isVisible());
    QVERIFY(w.main_window->shown_page()->isVisible());
    QCOMPARE(w.main_window->shown_page()->objectName(), QString("UserDlg_QS_DanLu"));
    // For the "report box" row this also means that Enter adds no line break, although the box is
    // editable.
    QCOMPARE(w.main_window->report()->toPlainText(), QString("report"));
    QVERIFY(!w.main_window->busy());
    QVERIFY(closer.seen().empty());
  }

  void selectedEntryIsWhiteOnBlueWithAndWithoutFocus() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("MPPT系列"));
    QTreeWidget* tree = w.main_window->tree();
    const auto item = tree->selectedItems().first();
    const QRect rect = tree->visualItemRect(item);
    // Styles may paint the selection of a view without focus in a paler colour. Moving the focus
    // to the report box checks that the blue stays the same.
    for (bool tree_focus : {true, false}) {
      if (tree_focus) {
        tree->setFocus();
      } else {
        w.main_window->report()->setFocus();
      }
      QCOMPARE(tree->hasFocus(), tree_focus);
      const QImage image = tree->viewport()->grab().toImage();
      // Right end of the entry, past its text: the selection colour.
      const QColor fill = image.pixelColor(rect.right() - 2, rect.center().y());
      // Compared exactly, so the sample must lie on plain fill: 2 pixels inside the right edge,
      // where no smoothed glyph edge reaches.
      QCOMPARE(fill, QColor(49, 106, 197));
      // Some pixels of the label are white.
      bool white = false;
      // Both loops stop at the first pure white pixel. Smoothed edge pixels do not count, so at
      // least one pixel must be fully covered by a glyph.
      for (int x = rect.left(); x < rect.right() && !white; ++x) {
        for (int y = rect.top(); y <= rect.bottom() && !white; ++y) {
          white = image.pixelColor(x, y) == QColor(Qt::white);
        }
      }
      QVERIFY(white);
    }
  }

  void titleIsWhiteOnRedBehindItsText() {
    Window w;
    QLabel* title = w.main_window->title();
    const QImage image = title->grab().toImage();
    const int text_width = QFontMetrics(title->font()).horizontalAdvance(title->text());
    // The upper bound keeps the text clear of column 460, which is sampled further down as
    // background; the title is 465 wide.
    QVERIFY(text_width > 100 && text_width < 440);
    int red = 0;
    int white = 0;
    for (int x = 0; x < text_width; ++x) {
      for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        red += c == QColor(178, 34, 34) ? 1 : 0;
        white += c == QColor(Qt::white) ? 1 : 0;
      }
    }
    // Smoothed pixels count as neither red nor white, hence a loose bound: for a text 200 wide and
    // 16 high, more than 200 * 16 / 3 = 1066 pixels must be pure red.
    QVERIFY(red > text_width * image.height() / 3);
    QVERIFY(white > 20);
    // Past the text the window's own background shows.
    QVERIFY(image.pixelColor(460, 8) != QColor(178, 34, 34));
    QVERIFY(title->font().bold() || title->font().weight() >= QFont::DemiBold);
  }

  // No title's glyphs are cut: the white ink in the 16-pixel band equals the
  // ink of the same text drawn with room to spare, and the first column is
  // red.
  void titleGlyphsAreWhole() {
    Window w;
    QLabel* title = w.main_window->title();
    // White over red: the green channel rises from 34 with the glyph coverage.
    auto ink = [](const QImage& image) {
      // A background pixel adds 0, a white one 255 - 34 = 221, and one half covered by a glyph
      // about 110, so the sum measures glyph area including smoothed edges.
      qint64 sum = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) sum += qMax(0, image.pixelColor(x, y).green() - 34);
      }
      return sum;
    };
    QSet<QString> seen;
    for (const brantel::CatalogueEntry& entry : brantel::ModelCatalogue::Entries()) {
      const QString text = QString::fromStdString(entry.title);
      // Entries may share a title, and measuring each text once is enough.
      if (seen.contains(text)) continue;
      seen.insert(text);
      QVERIFY(w.main_window->SelectLabel(QString::fromStdString(entry.label)));
      const QFontMetrics metrics(title->font());
      // One column of slack, capped at the label's width. The band must not reach far past the
      // text, because the window's background there is not red and its green would be counted as
      // ink.
      const int band = qMin(metrics.horizontalAdvance(text) + 1, title->width());
      const QImage shown = title->grab().toImage().copy(0, 0, band, title->height());

      // The reference has 20 pixels free to the left of the text, and its baseline at 40 of 60
      // rows leaves room above and below, so nothing can be clipped here.
      QImage roomy(band + 40, 60, QImage::Format_ARGB32);
      roomy.fill(QColor(178, 34, 34));
      QPainter painter(&roomy);
      painter.setPen(Qt::white);
      painter.setFont(title->font());
      painter.drawText(QPoint(20, 40), text);
      // Painting has to be finished before the image's pixels are read.
      painter.end();

      // Converted before dividing, since whole-number division would turn any ratio below 1 into
      // 0. A cut glyph loses ink: 95000 shown against 100000 drawn gives 0.95 and fails. The 3
      // percent on either side allow for small differences in smoothing.
      const double ratio = double(ink(shown)) / double(ink(roomy));
      QVERIFY2(ratio > 0.97 && ratio < 1.03, qPrintable(text + ": " + QString::number(ratio)));
      // A glyph running over the left edge would leave white or mixed pixels in column 0, so each
      // pixel there must be the exact red.
      for (int y = 0; y < shown.height(); ++y) {
        QVERIFY2(shown.pixelColor(0, y) == QColor(178, 34, 34), qPrintable(text));
      }
    }
  }

  // Without wrapping, long report lines need the horizontal bar, and both bars must be there even
  // while the box is empty. Typed letters do arrive, unlike Enter in enterAndEscapeCloseNothing.
  void reportBoxScrollsBothWaysAndIsEditable() {
    Window w;
    QPlainTextEdit* report = w.main_window->report();
    QCOMPARE(report->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(report->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(report->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QVERIFY(!report->isReadOnly());
    report->setFocus();
    QTest::keyClicks(report, "ab");
    QCOMPARE(report->toPlainText(), QString("ab"));
  }

  // Every way to the factory-code dialog opens it with the start code.
  void factoryCodeDialogEntryPoints_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("shortcut") << "shortcut";
    QTest::newRow("banner button") << "button";
    QTest::newRow("banner menu") << "banner";
    QTest::newRow("title menu") << "title";
  }
  void factoryCodeDialogEntryPoints() {
    QFETCH(QString, way);
    Window w;
    QString old_code;
    QString new_code;
    // Runs from the closer's timer while the dialog is open. With a handler set, ModalCloser no
    // longer closes the box itself, so reject() is what ends the dialog, and it leaves the codes
    // as they were. The two strings are declared before the closer because the handler writes to
    // them by reference.
    ModalCloser closer([&](QWidget* modal) {
      auto* dialog = qobject_cast<brantel::FactoryCodeDialog*>(modal);
      if (dialog == nullptr) return;
      old_code = dialog->findChild<QLineEdit*>("1049")->text();
      new_code = dialog->findChild<QLineEdit*>("1013")->text();
      dialog->reject();
    });
    if (way == "shortcut") {
      QTest::keyClick(w.main_window->tree(), Qt::Key_K, Qt::ControlModifier);
    } else {
      // The banner's button and a right-click on the banner or the title
      // all lead to the banner menu, whose first entry is the factory codes.
      QMenu* menu = w.main_window->banner_menu();
      if (way == "button") {
        // The button is checked by its wiring and not pressed, since an instant popup runs its own
        // event loop until the menu is closed.
        QCOMPARE(w.main_window->banner_menu_button()->menu(), menu);
        QCOMPARE(w.main_window->banner_menu_button()->popupMode(), QToolButton::InstantPopup);
      } else {
        QWidget* source = way == "banner" ? static_cast<QWidget*>(w.main_window->banner())
                                          : static_cast<QWidget*>(w.main_window->title());
        QCOMPARE(source->contextMenuPolicy(), Qt::CustomContextMenu);
        // Stands in for the right-click: under the custom policy, Qt answers a context-menu
        // request with just this signal.
        emit source->customContextMenuRequested(QPoint(5, 5));
        QTRY_VERIFY(menu->isVisible());
        menu->hide();
      }
      // value(0) gives a null pointer for an empty menu, which the next check can report, where
      // indexing would be out of range.
      QAction* action = menu->actions().value(0);
      QVERIFY(action != nullptr);
      QCOMPARE(action->text(), QString("厂方编码配置"));
      action->trigger();
    }
    QTRY_COMPARE(closer.seen().size(), std::size_t{1});
    QCOMPARE(closer.seen()[0].caption, QString("厂方编码配置"));
    // The code that Session hands to the application as its factory code.
    QCOMPARE(old_code, QString("582906"));
    QCOMPARE(new_code, QString());
  }

  // Tab order: tree, page, "写入设备", report, "读取参数".
  void tabOrderFollowsTheLayout() {
    Window w;
    // The first page, and pages whose views are built later, when shown.
    for (const char* label : {"铅酸胶体系列", "MPPT系列", "KT-4810"}) {
      // Qt appends new widgets to the end of the focus chain, so a page built on selection would
      // come after the read button unless it is moved into place. That is why later pages are
      // tested too.
      QVERIFY(w.main_window->SelectLabel(QString::fromUtf8(label)));
      QList<QWidget*> chain;
      QWidget* next = w.main_window->tree();
      // The focus chain is a ring through all widgets of the window, starting here with the tree
      // at index 0. The limit of 1000 ends the walk should the ring not lead back to the tree.
      do {
        chain << next;
        next = next->nextInFocusChain();
      } while (next != w.main_window->tree() && chain.size() < 1000);
      auto index = [&](QWidget* target) { return chain.indexOf(target); };
      int first_page_control = -1;
      int last_page_control = -1;
      for (int i = 0; i < chain.size(); ++i) {
        // Tab stops only: a widget with a focus proxy is passed over.
        if (!w.main_window->shown_page()->isAncestorOf(chain[i]) ||
            (chain[i]->focusPolicy() & Qt::TabFocus) == 0 || chain[i]->focusProxy() != nullptr) {
          continue;
        }
        if (first_page_control < 0) first_page_control = i;
        last_page_control = i;
      }
      // Index 0 is the tree itself and -1 means that no tab stop was found on the page, so both
      // fail.
      QVERIFY2(first_page_control > 0, label);
      // With the first stop after the tree and the last one before the write button, all the
      // page's stops lie between the two.
      QVERIFY2(last_page_control < index(w.main_window->write_button()),
               qPrintable(QString("%1: %2 %3 at %4, write at %5")
                              .arg(label, chain[last_page_control]->metaObject()->className(),
                                   chain[last_page_control]->objectName())
                              .arg(last_page_control)
                              .arg(index(w.main_window->write_button()))));
      QVERIFY(index(w.main_window->write_button()) < index(w.main_window->report()));
      QVERIFY(index(w.main_window->report()) < index(w.main_window->read_button()));
    }
  }

  // A data directory that cannot be made: the pages show their defaults and
  // the user hears why once, in one message box.
  void startupNotesShowLoadErrorsOnce() {
    QTemporaryDir dir;
    // A plain file takes the name that the data directory needs, so the directory can't be created
    // there.
    QFile blocker(dir.path() + "/root");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Built by hand because Session always supplies a usable directory.
    brantel::AppOptions options;
    options.data_root = (dir.path() + "/root").toStdString();
    options.ports = {brantel::testing::kNoSuchPort};
    options.factory_code = brantel::testing::kStartCode;
    brantel::AppState app(options);
    QVERIFY(!app.load_errors().empty());
    brantel::MainWindow main_window(app);
    main_window.show();
    QCOMPARE(qobject_cast<QLineEdit*>(main_window.page("UserDlg_QS_DanLu")->Control(1011))->text(),
             QString("5.00"));
    ModalCloser closer;
    main_window.ShowStartupNotes({"settings: a bad value"});
    // Read without polling: ShowStartupNotes must not return before its box has been shown and
    // closed.
    QCOMPARE(closer.seen().size(), std::size_t{1});
    const QString text = closer.seen()[0].text;
    QVERIFY2(text.contains(QString::fromStdString(app.load_errors().front())), qPrintable(text));
    // The notes passed in come after the load errors in the same box.
    QVERIFY(text.endsWith("settings: a bad value"));

    // Nothing to say: no box.
    Window clean;
    // Waiting 50 ms covers at least one poll of this closer, so a box would have been recorded.
    ModalCloser quiet;
    clean.main_window->ShowStartupNotes();
    QTest::qWait(50);
    QVERIFY(quiet.seen().empty());
  }

  void factoryCodesTakenFromTheDialogLastForTheRun() {
    Window w;
    ModalCloser closer([](QWidget* modal) {
      auto* dialog = qobject_cast<brantel::FactoryCodeDialog*>(modal);
      if (dialog == nullptr) return;
      dialog->findChild<QLineEdit*>("1049")->setText("123456");
      dialog->findChild<QLineEdit*>("1013")->setText("654321");
      // Clicks the dialog's own button instead of calling accept(), so that the path a user takes
      // is the one that stores the codes.
      QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
    });
    w.main_window->OpenFactoryCodeDialog();
    // Each pair of decimal digits becomes one byte with the same digits in hexadecimal: "123456"
    // is kept as 0x12, 0x34, 0x56, not as the number 123456.
    QCOMPARE(w.app().current_code, (brantel::FactoryCode{0x12, 0x34, 0x56}));
    QCOMPARE(w.app().new_code, (brantel::FactoryCode{0x65, 0x43, 0x21}));
  }
};

// Creates the application object, which must exist before any widget, and runs the slots. The moc
// file is included after it because a Q_OBJECT class declared in a .cpp file needs its generated
// code in the same file.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
