// The window's face on Windows: the system's Chinese UI face is the one in
// use and has the Chinese the pages show.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

#include "gui/window_font.h"
#include "gui_support.h"

class WindowFaceTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { brantel::ApplyBrantelLook(); }

  void FaceIsTheSystemsChineseUiFace() {
    const QFont font = brantel::WindowFont();
    QCOMPARE(font.families().value(0), QString("Microsoft YaHei UI"));
    QVERIFY(font.families().contains("SimSun"));
    // The face found for it draws Chinese.
    const QFontMetrics metrics(font);
    for (const QChar ch : QString::fromUtf8("开灯电压写入读取")) {
      QVERIFY2(metrics.inFontUcs4(ch.unicode()), qPrintable(QFontInfo(font).family()));
    }
    QVERIFY(QFontDatabase::families(QFontDatabase::SimplifiedChinese).size() > 0);
  }

  // The window's look puts the face on all its text (the pages' layout
  // under it is checked page by page in page_view_test).
  void MainWindowUsesIt() {
    QCOMPARE(QApplication::font().families().value(0), QString("Microsoft YaHei UI"));
    brantel::testing::Window w;
    QCOMPARE(w.main_window->font().pixelSize(), 12);
    QVERIFY(w.main_window->grab().save(brantel::testing::ArtifactPath("window_face.png")));
  }
};

QTEST_MAIN(WindowFaceTest)
#include "window_face_test.moc"
