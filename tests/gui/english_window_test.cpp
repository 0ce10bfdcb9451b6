// The window in English: every text of the tree, the pages, the buttons and
// the dialogs; the banner menu's language choice; how the window picks its
// language; and Qt's own texts in Chinese in the Chinese window.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

#include "pages/catalogue.h"
#include "gui/application.h"
#include "gui/timed_message_box.h"
#include "gui/trace_view.h"
#include "gui_support.h"
#include "page_layout.h"
#include "i18n/tr.h"
#include "test_support.h"

using brantel::Language;
using brantel::testing::ModalCloser;
using brantel::testing::Window;

namespace {

// The first Chinese (or full-width) character of a text, or an empty string.
QString FirstCjk(const QString& text) {
  // Walks UTF-16 units and stops at the first one in a Chinese range, so a failure message can
  // quote the text around it. Full-width punctuation counts as well: "：" (U+FF1A) is caught while
  // ":" (U+003A) passes, which finds a label whose words were translated but whose colon was not.
  for (const QChar ch : text) {
    const ushort code = ch.unicode();
    if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return QString(ch);
    }
  }
  // Empty means no hit. The callers test with isEmpty(), so an empty input also passes as English.
  return QString();
}

// Every text the widgets under `root` show, with the widget's name.
QStringList ShownTexts(QWidget* root) {
  QStringList texts;
  // findChildren searches the whole subtree and does not look at visibility, so pages that are
  // currently hidden are included. The root itself is not.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    QString text;
    // These four classes do not derive from one another, so at most one of the casts succeeds and
    // no assignment overwrites another.
    if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) text = group->title();
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      // All the items are joined, not just the selected one, so an untranslated choice deep in a
      // list is found. Items "A" and "B" give "A|B|"; the separator is ASCII and cannot trip
      // FirstCjk.
      for (int i = 0; i < combo->count(); ++i) text += combo->itemText(i) + "|";
    }
    if (!text.isEmpty()) texts << w->objectName() + ": " + text;
  }
  return texts;
}

// Returns the first offending text whole, with the widget name that ShownTexts put before it, so
// that the failed check says where to look. An empty result means none was found.
QString ChineseText(const QStringList& texts) {
  for (const QString& text : texts) {
    if (!FirstCjk(text).isEmpty()) return text;
  }
  return QString();
}

}  // namespace

// The language is process-wide state that the tests share: initTestCase sets English, and a test
// that needs Chinese switches it itself. QtTest runs the slots in declaration order, which matters
// for the last test. Tests that need a window build their own, after the language is set.
class EnglishWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The directory must exist before its path goes into the environment, and the variable must be
    // set before a test opens a window or stores a setting.
    QVERIFY(config_.isValid());
    // The language menu writes the settings file: never the user's own.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    brantel::ApplyBrantelLook();
    brantel::SetLanguage(Language::kEnglish);
  }
  // The last test already ends in Chinese, but this also covers a run of selected tests or one
  // where that test stops early.
  void cleanupTestCase() { brantel::SetLanguage(Language::kChinese); }

  void everyEntryAndPageIsEnglish() {
    Window w;
    QCOMPARE(w.main_window->tree()->topLevelItem(0)->text(0), QString("Lead-acid/gel series"));
    QCOMPARE(w.main_window->write_button()->text(), QString("Write to device"));
    QCOMPARE(w.main_window->read_button()->text(), QString("Read parameters"));
    QCOMPARE(w.main_window->factory_code_action()->text(), QString("Factory code"));
    QCOMPARE(w.main_window->language_action()->text(), QString("Language"));
    // The catalogue label stays the key in both languages: SelectLabel takes it and current_model
    // keeps it, while just the tree text goes through ToEnglish. Translating the key would break
    // the lookup by label.
    for (const brantel::CatalogueEntry& entry : brantel::ModelCatalogue::Entries()) {
      const QString label = QString::fromStdString(entry.label);
      // The catalogue's own label still selects the entry.
      QVERIFY2(w.main_window->SelectLabel(label), qPrintable(label));
      QCOMPARE(QString::fromStdString(w.app().current_model), label);
      QCOMPARE(w.main_window->tree()->currentItem()->text(0),
               QString::fromUtf8(brantel::ToEnglish(entry.label.c_str())));
      // The title is rewritten by each selection, so it is checked inside the loop; the sweep
      // after the loop would see the last entry's title alone.
      QVERIFY2(FirstCjk(w.main_window->title()->text()).isEmpty(), qPrintable(w.main_window->title()->text()));
      QVERIFY(w.main_window->shown_page() != nullptr);
      QVERIFY(w.main_window->shown_page()->isVisible());
    }
    // The hidden pages too: every widget of the window.
    const QString chinese = ChineseText(ShownTexts(w.main_window.get()));
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese));
    // Tree items are not widgets, so ShownTexts does not reach them. The selectable entries were
    // compared in the loop above; this covers the series headings.
    for (int i = 0; i < w.main_window->tree()->topLevelItemCount(); ++i) {
      QVERIFY(FirstCjk(w.main_window->tree()->topLevelItem(i)->text(0)).isEmpty());
    }
  }

  // The English texts are longer than the Chinese ones: every page still
  // shows them whole, without overlaps (a screenshot of each is kept).
  void everyEnglishPageFits_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("label");
    // One row per page, named after it, so a single page can be run or reported by name. The
    // column names must match those given to QFETCH.
    for (const auto& [page, label] : brantel::testing::PageLabels()) {
      QTest::newRow(page) << page << label;
    }
  }
  void everyEnglishPageFits() {
    QFETCH(QString, page);
    QFETCH(QString, label);
    Window w;
    QVERIFY(w.main_window->SelectLabel(label));
    brantel::QtPageView* view = w.main_window->shown_page();
    // Makes sure that the label really led to the page this row is about; otherwise the layout
    // check could pass on a different page.
    QCOMPARE(view->objectName(), page);
    brantel::testing::CheckLayout(view);
    QVERIFY(w.main_window->grab().save(brantel::testing::ArtifactPath("en_page_" + page + ".png")));
  }

  // Each tree entry is shown whole in the tree's fixed width, in either
  // language: no entry needs the horizontal scroll bar.
  void treeEntriesShownWhole_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("zh") << false;
    QTest::newRow("en") << true;
  }
  void treeEntriesShownWhole() {
    QFETCH(bool, english);
    // Set before the window is built, so that the tree is filled in the language under test.
    brantel::SetLanguage(english ? Language::kEnglish : Language::kChinese);
    Window w;
    QTreeWidget* tree = w.main_window->tree();
    // Rows inside a collapsed heading have no visible rectangle and would not count towards the
    // width, so everything is opened first.
    tree->expandAll();
    // The column grows to its widest entry; a scroll bar means an entry is cut.
    QStringList widest;
    int widest_end = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      // left() already contains the indentation of the nested rows, so the sum is the right edge
      // of the text: a row starting at 40 px with 120 px of text ends at 160. This only serves the
      // failure message; the scroll bar decides the result.
      const int end = tree->visualItemRect(*it).left() +
                      tree->fontMetrics().horizontalAdvance((*it)->text(0));
      if (end > widest_end) {
        widest = QStringList{(*it)->text(0)};
        widest_end = end;
      }
    }
    // The maximum is 0 when the contents fit, otherwise the number of pixels that stick out.
    const int overflow = tree->horizontalScrollBar()->maximum();
    // Restored before the check, because QVERIFY2 returns from the function on failure and would
    // leave the later tests running in Chinese.
    brantel::SetLanguage(Language::kEnglish);
    QVERIFY2(overflow == 0, qPrintable(QString("%1 px too wide, widest: %2")
                                           .arg(overflow)
                                           .arg(widest.join(""))));
  }

  void pageLabelsInEnglish() {
    Window w;
    QVERIFY(w.main_window->SelectLabel("通用防水型单路"));
    QCOMPARE(w.main_window->title()->text(), QString("Lead-acid/gel series - Waterproof single channel"));
    brantel::QtPageView* page = w.Page("UserDlg_QS_DanLu");
    QStringList labels;
    for (QLabel* label : page->findChildren<QLabel*>()) labels << label->text();
    for (const char* text :
         {"Work mode:", "Lamp-on voltage:", "Under-voltage threshold:", "v  (suggested: 10v-14.4v)",
          "Segment 1:", "Time (min)", "Power"}) {
      // The list is searched for the exact text, so a changed space or colon fails too. The text
      // itself is the failure message.
      QVERIFY2(labels.contains(text), text);
    }
    auto* check = page->findChild<QAbstractButton*>("1012");
    QVERIFY(check != nullptr);
    QCOMPARE(check->text(), QString("ticked: on, unticked: off"));
    auto* mode = page->findChild<QComboBox*>("1013");
    QCOMPARE(mode->itemText(1), QString("Light + timer"));
    // The morning-light mode renames the last segment row.
    auto* row = page->findChild<QLabel*>("1026");
    // Read before the mode changes, to prove that the new name below comes from the mode and was
    // not there from the start.
    QCOMPARE(row->text(), QString("Segment 3:"));
    mode->setCurrentIndex(4);
    QCOMPARE(row->text(), QString("Morning:"));
    // A range message in English, with Qt's English button.
    QVERIFY(QTest::qWaitForWindowActive(w.main_window.get()));
    auto* voltage = page->findChild<QLineEdit*>("1011");
    voltage->setFocus();
    // With the whole text selected, the typed "99" replaces the old value instead of being added
    // to it.
    voltage->selectAll();
    QTest::keyClicks(voltage, "99");
    // Created before the focus moves, because leaving the field is what opens the box and
    // something must be ready to close it.
    ModalCloser closer;
    // Moving to another field ends the edit; 99 lies above the upper limit of 20.00, so the
    // message appears.
    page->findChild<QLineEdit*>("1014")->setFocus();
    QTRY_VERIFY(!closer.seen().empty());
    QCOMPARE(closer.seen().front().text, QString("The value must lie within 0.00-20.00"));
  }

  void dialogsInEnglish() {
    Window w;
    ModalCloser closer;
    w.main_window->factory_code_action()->trigger();
    QTRY_COMPARE(closer.seen().size(), std::size_t(1));
    QCOMPARE(closer.seen()[0].caption, QString("Factory code"));
    // ShowOutcome gets a text that Tr has already put into the current language. The box it opens
    // is the second one seen by the same closer, hence the count of 2 and the index 1.
    w.main_window->ShowOutcome(QString::fromUtf8(brantel::Tr(brantel::kMsgWriteOk)));
    QTRY_COMPARE(closer.seen().size(), std::size_t(2));
    QCOMPARE(closer.seen()[1].caption, QString("Information"));
    QCOMPARE(closer.seen()[1].text, QString("Written successfully!"));
  }

  // The boxes and views the window composes itself follow its language too.
  void plainBoxAndTraceInEnglish() {
    Window w;
    QStringList button_texts;
    // This handler stands in for the default one: it notes the button texts while the box is still
    // open, then closes it.
    ModalCloser closer([&button_texts](QWidget* box) {
      for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        button_texts << button->text();
      }
      box->close();
    });
    brantel::ShowPlainMessage(w.main_window.get(), "x");
    QTRY_COMPARE(closer.seen().size(), std::size_t(1));
    QCOMPARE(closer.seen()[0].caption, QString("Information"));
    // Comparing the whole list also proves that the box has a single button.
    QCOMPARE(button_texts, QStringList({"OK"}));
    QCOMPARE(w.main_window->trace_view()->windowTitle(), QString("Frame trace"));
  }

  void languageMenuStoresTheChoice() {
    Window w;
    QMenu* menu = w.main_window->language_action()->menu();
    QVERIFY(menu != nullptr);
    QVERIFY(w.main_window->banner_menu()->actions().contains(w.main_window->language_action()));
    auto* zh = menu->findChild<QAction*>("language_zh");
    auto* en = menu->findChild<QAction*>("language_en");
    QVERIFY(zh != nullptr && en != nullptr);
    QCOMPARE(zh->text(), QString::fromUtf8("中文"));
    QCOMPARE(en->text(), QString("English"));
    QVERIFY(en->isChecked());
    QVERIFY(!zh->isChecked());

    // The path follows from XDG_CONFIG_HOME, set in initTestCase to the temporary directory.
    const QString file = config_.path() + "/brantel/brantel.ini";
    struct Step {
      QAction* action;
      const char* stored;
      QString said;
    };
    // The confirmation comes in the language just chosen, not in the one the window is showing:
    // picking Chinese in this English window answers in Chinese. Chinese goes first so that the
    // second step has to replace a stored value, not just write one.
    const Step steps[] = {
        {zh, "lang=zh", QString::fromUtf8("下次启动时界面改为中文。")},
        {en, "lang=en", QString("The window will be in English from the next start.")},
    };
    for (const Step& step : steps) {
      // A new closer for each step, so the count starts from zero and is 1 again after the second
      // choice.
      ModalCloser closer;
      step.action->trigger();
      QTRY_COMPARE(closer.seen().size(), std::size_t(1));
      QCOMPARE(closer.seen()[0].text, step.said);
      QFile in(file);
      QVERIFY(in.open(QIODevice::ReadOnly));
      QVERIFY(in.readAll().contains(step.stored));
      // The file is also read back through LoadSettings, so the stored spelling must be one that
      // the program understands at its next start. For "lang=zh" both sides of the comparison
      // below are false, for "lang=en" both are true.
      const brantel::Settings settings = brantel::LoadSettings(file.toStdString());
      QCOMPARE(settings.language == Language::kEnglish, std::string(step.stored) == "lang=en");
    }
  }

  // The order of precedence is option, then setting, then locale. An empty string means that this
  // source is absent. The C locale names no language, and the result is then Chinese.
  void languageChoiceOrder_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("lang_env");
    QTest::addColumn<bool>("english");
    QTest::newRow("locale en") << ""
                               << ""
                               << "en_US.UTF-8" << true;
    QTest::newRow("locale C") << ""
                              << ""
                              << "C.UTF-8" << false;
    QTest::newRow("setting over locale") << ""
                                         << "zh"
                                         << "en_US.UTF-8" << false;
    QTest::newRow("setting en") << ""
                                << "en"
                                << "C.UTF-8" << true;
    QTest::newRow("option over setting") << "en"
                                         << "zh"
                                         << "C.UTF-8" << true;
    QTest::newRow("option zh") << "zh"
                               << "en"
                               << "en_US.UTF-8" << false;
  }
  void languageChoiceOrder() {
    QFETCH(QString, option);
    QFETCH(QString, setting);
    QFETCH(QString, lang_env);
    QFETCH(bool, english);
    brantel::GuiOptions options;
    std::vector<std::string> args;
    // Without an option the argument list stays empty, so that the parser leaves the choice to the
    // setting or the locale.
    if (!option.isEmpty()) args = {"--lang", option.toStdString()};
    QVERIFY(brantel::ParseGuiOptions(args, &options).ok);
    brantel::Settings settings;
    // An absent setting keeps the default of Settings, which must differ from an explicit "zh":
    // otherwise the "locale en" row could not come out English.
    if (!setting.isEmpty()) settings.language = brantel::ParseLanguage(setting.toStdString());
    // In POSIX both of these outrank LANG, so a value from the machine running the tests could
    // decide the rows meant for LANG. The objects are named locals so that they live until the
    // comparison is done.
    const brantel::test::ScopedEnv lc_all("LC_ALL", nullptr);
    const brantel::test::ScopedEnv lc_messages("LC_MESSAGES", nullptr);
    const brantel::test::ScopedEnv lang("LANG", lang_env.toStdString());
    QCOMPARE(brantel::ChooseGuiLanguage(options, settings) == Language::kEnglish, english);
  }

  void badLangOptionIsRefused() {
    brantel::GuiOptions options;
    const brantel::Status parsed = brantel::ParseGuiOptions({"--lang", "fr"}, &options);
    // An unknown language is an error that quotes the value given; it does not fall back to a
    // default.
    QVERIFY(!parsed.ok);
    QCOMPARE(QString::fromStdString(parsed.message), QString("--lang must be zh or en, not \"fr\""));
  }

  // The program's help (also after a bad option) comes in the chosen
  // language: the locale's, or --lang's over it.
  void programHelpFollowsTheLanguage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lang_env");
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<bool>("english");
    // The rows mix both spellings, "--lang=en" and "--lang zh". In "option zh" the language comes
    // after --help, so the program must take in the whole command line before it prints. A bad
    // option ends with exit code 2 and still gets help in the chosen language.
    QTest::newRow("default") << QStringList{"--help"} << "C.UTF-8" << 0 << false;
    QTest::newRow("locale en") << QStringList{"--help"} << "en_US.UTF-8" << 0 << true;
    QTest::newRow("option en") << QStringList{"--lang=en", "--help"} << "C.UTF-8" << 0 << true;
    QTest::newRow("option zh") << QStringList{"--help", "--lang", "zh"} << "en_US.UTF-8" << 0
                               << false;
    QTest::newRow("bad option, en")
        << QStringList{"--lang", "en", "--demo-type", "0"} << "C.UTF-8" << 2 << true;
  }
  void programHelpFollowsTheLanguage() {
    QFETCH(QStringList, args);
    QFETCH(QString, lang_env);
    QFETCH(int, exit_code);
    QFETCH(bool, english);
    QTemporaryDir config;  // no lang setting
    QProcess program;
    // This copy contains the XDG_CONFIG_HOME set by initTestCase, where
    // languageMenuStoresTheChoice leaves "lang=en". Without the replacement below, that setting
    // would turn the "default" row English.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("LC_ALL");
    env.remove("LC_MESSAGES");
    env.insert("LANG", lang_env);
    env.insert("XDG_CONFIG_HOME", config.path());
    program.setProcessEnvironment(env);
    program.start(BRANTEL_GUI_PATH, args);
    // Also false when the program could not be started, so the exit code below belongs to a real
    // run.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), exit_code);
    // Requested help goes to standard output, help after an error to standard error.
    const QString help = QString::fromUtf8(exit_code == 0 ? program.readAllStandardOutput()
                                                          : program.readAllStandardError());
    // Option names are the same in both languages, so this first proves that the text is the help
    // at all, before its language is examined.
    QVERIFY2(help.contains("--factory-code CODE") && help.contains("-platform NAME"),
             qPrintable(help));
    if (english) {
      QVERIFY2(help.contains("usage: brantel [options]"), qPrintable(help));
      QVERIFY2(FirstCjk(help).isEmpty(), qPrintable(help));
    } else {
      QVERIFY2(help.contains(QString::fromUtf8("用法: brantel [选项]")), qPrintable(help));
    }
  }

  // Last: it installs Qt's Chinese texts for the rest of the run.
  void chineseWindowGetsQtsOwnTextsInChinese() {
    brantel::SetLanguage(Language::kEnglish);
    // Installing nothing is the expected result here, so the call must return false for English
    // and true for Chinese below.
    QVERIFY2(!brantel::InstallQtTranslations(qApp), "English is Qt's own language");
    brantel::SetLanguage(Language::kChinese);
    QVERIFY2(brantel::InstallQtTranslations(qApp),
             "qtbase_zh_CN.qm not found (Debian package qt6-translations-l10n)");
    // Asked of Qt directly, in its own translation contexts, which shows that its catalogue is
    // loaded without depending on this program's texts.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
    QVERIFY(QCoreApplication::translate("QLineEdit", "Select All")
                .startsWith(QString::fromUtf8("全选")));
    // The range message's button, as the Chinese window shows it.
    Window w;
    QStringList buttons;
    ModalCloser closer([&buttons](QWidget* box) {
      for (auto* b : box->findChildren<QAbstractButton*>()) buttons << b->text();
      box->close();
    });
    brantel::ShowPlainMessage(w.main_window.get(), "x");
    // There is no waiting here, so the box must have been opened and handled by the time
    // ShowPlainMessage returns. The check also guards front() below, which needs a non-empty list.
    QVERIFY(!buttons.isEmpty());
    QCOMPARE(buttons.front(), QString::fromUtf8("确定"));
  }

 private:
  // Lives as long as the test object, so the settings path stays valid through all the tests; the
  // directory is deleted at the end.
  QTemporaryDir config_;
};

// Creates the QApplication that the widgets need, then runs the slots. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(EnglishWindowTest)
#include "english_window_test.moc"
