// The window program as a whole: its options, the display check, and a run
// with the built-in simulated controller that grabs its own window.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include "app/version.h"
#include "gui/application.h"
#include "gui_support.h"

using brantel::GuiOptions;

// Checks the window program at two levels. Option parsing, the help text and the display check are
// called directly in the test process, while the other tests start the built program at
// BRANTEL_GUI_PATH as a child and judge it by exit code, output streams and the files it leaves.
// The slots share no members; Qt Test runs a slot once, or once per row when a slot of the same
// name ending in _data exists. Tests that depend on the display or the user's directories set the
// environment themselves, so the machine's own settings do not decide the result.
class ProgramTest : public QObject {
  Q_OBJECT

 private slots:
  // The values of a row are streamed in the order of the addColumn calls, so a new column means a
  // new value in the same place of every row. In rows with an error text the later columns are not
  // compared; they are there to fill the row.
  void parsesOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // part of the message; empty: accepted
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("data_dir");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("demo");
    QTest::addColumn<int>("demo_type");
    QTest::newRow("nothing") << QStringList{} << "" << QStringList{} << ""
                             << "" << false << 1;
    // Both spellings, "--port X" and "--port=X", add to one list, and the order on the command
    // line is kept.
    QTest::newRow("ports repeat") << QStringList{"--port", "/dev/a", "--port=/dev/b"} << ""
                                  << QStringList{"/dev/a", "/dev/b"} << ""
                                  << "" << false << 1;
    QTest::newRow("data dir and code")
        << QStringList{"--data-dir", "/tmp/x", "--factory-code", "123456"} << "" << QStringList{}
        << "/tmp/x"
        << "123456" << false << 1;
    QTest::newRow("demo type") << QStringList{"--demo", "--demo-type", "9"} << "" << QStringList{}
                               << ""
                               << "" << true << 9;
    QTest::newRow("code too short")
        << QStringList{"--factory-code", "12345"} << "six decimal" << QStringList{} << ""
        << "" << false << 1;
    // Six characters long, so a check of the length alone would let it through; the letter has to
    // be noticed.
    QTest::newRow("code with letters")
        << QStringList{"--factory-code=12a456"} << "six decimal" << QStringList{} << ""
        << "" << false << 1;
    // 0 and, in the next row, 11 are the nearest values outside the accepted range of 1 to 10.
    QTest::newRow("demo type 0") << QStringList{"--demo-type", "0"} << "1 to 10" << QStringList{}
                                 << ""
                                 << "" << false << 1;
    QTest::newRow("demo type 11") << QStringList{"--demo-type", "11"} << "1 to 10" << QStringList{}
                                  << ""
                                  << "" << false << 1;
    // A conversion that stops at the first non-digit would read this as 7, which is in range; the
    // whole text has to be a number.
    QTest::newRow("demo type text")
        << QStringList{"--demo-type", "7x"} << "1 to 10" << QStringList{} << ""
        << "" << false << 1;
    QTest::newRow("missing value")
        << QStringList{"--port"} << "Missing value" << QStringList{} << ""
        << "" << false << 1;
    QTest::newRow("unknown") << QStringList{"--frobnicate"} << "unknown argument" << QStringList{}
                             << ""
                             << "" << false << 1;
    QTest::newRow("positional") << QStringList{"stray"} << "unknown argument" << QStringList{}
                                << ""
                                << "" << false << 1;
    // The toolkit's own options pass through to QApplication.
    QTest::newRow("toolkit options")
        << QStringList{"-platform", "offscreen", "-style", "Fusion", "-reverse", "--demo"} << ""
        << QStringList{} << ""
        << "" << true << 1;
    // A toolkit option joined with "=" carries its value with it, so the parser must not take the
    // following "--port" as that value.
    QTest::newRow("toolkit option joined") << QStringList{"-style=Windows", "--port", "/dev/a"}
                                           << "" << QStringList{"/dev/a"} << ""
                                           << "" << false << 1;
    // The simulated controller and a port list exclude each other, though both options are well
    // formed on their own.
    QTest::newRow("demo with ports")
        << QStringList{"--demo", "--port", "/dev/a"} << "--demo" << QStringList{"/dev/a"} << ""
        << "" << true << 1;
  }
  void parsesOptions() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QStringList, ports);
    QFETCH(QString, data_dir);
    QFETCH(QString, code);
    QFETCH(bool, demo);
    QFETCH(int, demo_type);
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    // A fresh object for each row, so options not given show their defaults, such as demo type 1.
    GuiOptions options;
    const brantel::Status parsed = brantel::ParseGuiOptions(argv, &options);
    const QString message = QString::fromStdString(parsed.message);
    // A refused command line has to fail and name the reason. The return skips the field checks,
    // so what the parser leaves in the options after an error is not laid down here.
    if (!error.isEmpty()) {
      QVERIFY(!parsed.ok);
      QVERIFY2(message.contains(error), qPrintable(message));
      return;
    }
    QVERIFY2(parsed.ok, qPrintable(message));
    QStringList got_ports;
    for (const auto& p : options.app.ports) got_ports << QString::fromStdString(p);
    QCOMPARE(got_ports, ports);
    QCOMPARE(QString::fromStdString(options.app.data_root.string()), data_dir);
    QCOMPARE(QString::fromStdString(options.app.factory_code), code);
    QCOMPARE(options.demo, demo);
    QCOMPARE(options.demo_type, demo_type);
  }

  // Every option the parser knows is in the help, and --version answers.
  void helpAndVersion() {
    const QString help = QString::fromStdString(brantel::GuiUsage());
    // The space after "--demo" matters: without it the entry "--demo-type N" would satisfy the
    // search and a missing "--demo" line would go unnoticed.
    for (const char* name : {"--port DEV", "--data-dir DIR", "--factory-code CODE", "--demo ",
                             "--demo-type N", "--version", "-h, --help", "-platform NAME",
                             "-style NAME", "-qwindowgeometry GEOMETRY", "-reverse"}) {
      QVERIFY2(help.contains(QString::fromLatin1(name)), name);
    }
    // The program accepts this option, as the screenshot runs below show, but the help does not
    // mention it.
    QVERIFY(!help.contains("--screenshot"));
    GuiOptions options;
    QVERIFY(brantel::ParseGuiOptions({"--version"}, &options).ok);
    QVERIFY(options.version);

    QProcess program;
    program.start(BRANTEL_GUI_PATH, {"--version"});
    // False on a timeout and also when the program could not be started, so both end the test
    // here.
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    // Compares the entire standard output, newline included, so one extra line printed there
    // breaks the test.
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()),
             QString("brantel %1\n").arg(brantel::kVersion));
  }

  // "-platform offscreen" on the command line opens the window without any
  // display variable: the option reaches the toolkit and the display check.
  void platformOptionReachesTheToolkit() {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables go, because an inherited QT_QPA_PLATFORM or display would let the run
    // succeed even if the -platform option were ignored.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    program.setProcessEnvironment(env);
    const QString shot = home.path() + "/shot.png";
    const QString dump = home.path() + "/controls.txt";
    program.start(BRANTEL_GUI_PATH,
                  {"-platform", "offscreen", "-style", "Windows", "--demo", "--data-dir",
                   home.path() + "/data", "--screenshot", shot, "--control-dump", dump});
    QVERIFY(program.waitForFinished(30000));
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    // An image that is missing or unreadable loads as a null QImage of size 0x0, so this also
    // checks that the file was written.
    QCOMPARE(QImage(shot).size(), QSize(960, 650));
    // The text picture of the controls names each with its place and text:
    // the window, its write button and the page of the simulated type.
    QFile file(dump);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    // Finds the first line of a control and splits it at the tabs: 0 is the name, 1 the class, 2
    // the place, 3 the text. The tab in the search keeps a name from matching a longer one that
    // begins the same way. An unknown name gives an empty list, and value(n) on that yields an
    // empty string, so the comparison fails instead of reading out of range.
    const auto line_of = [&lines](const QString& name) {
      for (const QString& line : lines) {
        if (line.startsWith(name + '\t')) return line.split('\t');
      }
      return QStringList();
    };
    QCOMPARE(line_of("MainWindow").value(3), QString("Brantel user v2018.7"));
    const QStringList write = line_of("write_button");
    QCOMPARE(write.value(1), QString("QPushButton"));
    QCOMPARE(write.value(3), QString::fromUtf8("写入设备"));
    // The place is four values joined by commas; their number is checked, not the values, which
    // may move with the layout.
    QCOMPARE(write.value(2).split(',').size(), 4);
    // The command line names no demo type, so this is the title for type 1, the default seen in
    // parsesOptions.
    QCOMPARE(line_of("page_title").value(3), QString::fromUtf8("铅酸胶体系列-通用防水型单路"));
  }

  void styleOptionIsKept() {
    GuiOptions plain, styled;
    QVERIFY(brantel::ParseGuiOptions({}, &plain).ok);
    QVERIFY(brantel::ParseGuiOptions({"-style", "Windows"}, &styled).ok);
    // Without -style the flag may still be set when the test itself runs with QT_STYLE_OVERRIDE,
    // so that case is let through.
    QVERIFY(!plain.style_given || !qgetenv("QT_STYLE_OVERRIDE").isEmpty());
    QVERIFY(styled.style_given);
  }

  // The first three columns become environment variables, where an empty text means the variable
  // is unset. A named platform decides what is needed: "wayland" fails although DISPLAY is ":0",
  // and "offscreen" passes with no display at all.
  void judgesTheDisplay_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<bool>("ok");
    QTest::newRow("nothing") << ""
                             << ""
                             << "" << false;
    QTest::newRow("X11") << ""
                         << ":0"
                         << "" << true;
    QTest::newRow("Wayland") << ""
                             << ""
                             << "wayland-0" << true;
    QTest::newRow("offscreen") << "offscreen"
                               << ""
                               << "" << true;
    QTest::newRow("xcb without X") << "xcb"
                                   << ""
                                   << "" << false;
    QTest::newRow("wayland without socket") << "wayland"
                                            << ":0"
                                            << "" << false;
  }
  void judgesTheDisplay() {
    QFETCH(QString, platform);
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(bool, ok);
    // This test changes the environment of its own process, so the old values are kept to be put
    // back. An unset variable reads as a null array, which the restoring loop tells apart from a
    // value.
    const QByteArray saved[3] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"),
                                 qgetenv("WAYLAND_DISPLAY")};
    const char* names[3] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
    const QString values[3] = {platform, display, wayland};
    for (int i = 0; i < 3; ++i) {
      if (values[i].isEmpty()) {
        qunsetenv(names[i]);
      } else {
        qputenv(names[i], values[i].toUtf8());
      }
    }
    // The result is stored and compared only after the restoring loop: a failing QCOMPARE returns
    // from the slot at once and would leave the changed variables to the tests that follow.
    const brantel::Status found = brantel::CheckDisplay();
    for (int i = 0; i < 3; ++i) {
      if (saved[i].isNull()) {
        qunsetenv(names[i]);
      } else {
        qputenv(names[i], saved[i]);
      }
    }
    QCOMPARE(found.ok, ok);
    // The message is empty exactly when the check succeeds, so a refusal has to carry a reason.
    QCOMPARE(found.message.empty(), ok);
  }

  void withoutADisplayTheProgramSaysSo() {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    program.setProcessEnvironment(env);
    // The option is valid, so it is the display check and not the parser that ends this run.
    program.start(BRANTEL_GUI_PATH, {"--demo"});
    QVERIFY(program.waitForFinished(20000));
    // Checked before the exit code because that code means nothing after a crash, and Qt itself
    // aborts when it can load no platform plugin.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 2);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.contains("no display found"), qPrintable(err));
    QVERIFY2(err.contains("brantel-cli"), qPrintable(err));
  }

  void badOptionsStopBeforeTheWindow() {
    QProcess program;
    program.start(BRANTEL_GUI_PATH, {"--factory-code", "12"});
    QVERIFY(program.waitForFinished(20000));
    // A missing display also gives exit code 2, so the code alone does not tell the two causes
    // apart; the text on standard error is checked as well.
    QCOMPARE(program.exitCode(), 2);
    // The help follows the error, in the default language.
    QVERIFY(QString::fromUtf8(program.readAllStandardError())
                .contains(QString::fromUtf8("用法: brantel")));
  }

  // --demo brings its own controller; the hidden --screenshot option grabs
  // the window after start-up and leaves.
  void demoRunGrabsItsWindow() {
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    // Deliberately different from --data-dir below: data kept in <home>/brantel and data kept in
    // <home>/data/brantel can then be told apart at the end.
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    program.setProcessEnvironment(env);
    const QString shot = brantel::testing::ArtifactPath("window_demo.png");
    // A picture left by an earlier run would pass the size check even if this run wrote none.
    QFile::remove(shot);
    program.start(BRANTEL_GUI_PATH, {"--demo", "--demo-type", "7", "--data-dir",
                                     home.path() + "/brantel", "--screenshot", shot});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(960, 650));
    // The pages kept their data under the given directory, nowhere else.
    QVERIFY(QDir(home.path() + "/brantel/scdata_user_qs_ch").exists());
    QVERIFY(!QDir(home.path() + "/data/brantel").exists());
  }
};

// Supplies main() with the application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ProgramTest)
#include "program_test.moc"
