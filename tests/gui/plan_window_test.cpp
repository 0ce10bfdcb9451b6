// The night-plan window: the picture of a known plan checked pixel by pixel,
// the plan following the page as it is typed, the inputs kept in the
// settings file, refusals shown in place of the picture, the PNG, how it is
// opened, that it fits the screen, and its texts in English.
#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <sstream>

#include "gui/plan/night_chart.h"
#include "gui/plan/plan_window.h"
#include "gui_support.h"
#include "i18n/tr.h"

using brantel::NightChart;
using brantel::PlanWindow;
using brantel::testing::Window;

namespace {

constexpr const char* kPage = "UserDlg_QS_DanLu";

bool HasCjk(const QString& text) {
  for (const QChar ch : text) {
    const ushort code = ch.unicode();
    if ((code >= 0x3000 && code <= 0x303F) || (code >= 0x4E00 && code <= 0x9FFF) ||
        (code >= 0xFF00 && code <= 0xFFEF)) {
      return true;
    }
  }
  return false;
}

std::string ReadText(const QString& path) {
  std::ifstream in(path.toStdString());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

class PlanWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    // The window keeps its inputs in the settings file: never the user's own.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  }

  void init() { QFile::remove(SettingsPath()); }

  // One channel: segment 1 for 300 min at full power, segment 2 for 240 min
  // at 50 %, at 52° N. June's 438-min night cuts segment 2 at dawn;
  // December's 972-min night is dark after 540 min.
  void PictureShowsAKnownPlan() {
    Window w;
    PlanWindow* plan = OpenPlanOn(w);
    TypeOnPage(w, {{1020, "300"}, {1024, "240"}}, {{1013, 1}, {1019, 2}});
    QVERIFY(plan->SetInput("lat", "52").ok);
    QVERIFY(plan->SetInput("lamp_watts", "60").ok);
    QVERIFY(plan->plan().has_value());

    NightChart* chart = plan->chart();
    QImage image(900, 420, QImage::Format_RGB32);
    QPainter painter(&image);
    chart->Render(painter, image.rect());
    painter.end();
    image.save(brantel::testing::ArtifactPath("plan_chart.png"));

    const auto pixel = [&](int month, double minute_after_dusk, double from_bottom) {
      const QRectF lane = chart->LaneRect(month, 0);
      const double x = chart->XAt(chart->DuskAfterNoon(month) + minute_after_dusk);
      return image.pixel(static_cast<int>(x), static_cast<int>(lane.bottom() - from_bottom));
    };
    const auto lane_height = [&](int month) { return chart->LaneRect(month, 0).height(); };
    const QRgb seg1 = NightChart::SegmentColor(1).rgb();
    const QRgb seg2 = NightChart::SegmentColor(2).rgb();
    for (int month : {5, 11}) {
      // Segment 1 at full power fills its lane; before dusk it is day.
      QCOMPARE(pixel(month, 150, 2), seg1);
      QCOMPARE(pixel(month, 150, lane_height(month) - 2), seg1);
      QCOMPARE(pixel(month, -40, lane_height(month) / 2), NightChart::kDay);
    }
    // Segment 2 at 50 % fills the lower half of its lane.
    QCOMPARE(pixel(11, 420, 2), seg2);
    QCOMPARE(pixel(11, 420, lane_height(11) * 0.3), seg2);
    QCOMPARE(pixel(11, 420, lane_height(11) * 0.75), NightChart::kNight);
    // June: segment 2 is cut at dawn (a red edge there), nothing is dark.
    const double june_night = plan->plan()->months[5].sun.night_minutes;
    QCOMPARE(pixel(5, june_night - 0.2, lane_height(5) / 2), NightChart::kCutEdge);
    QCOMPARE(pixel(5, june_night + 40, lane_height(5) / 2), NightChart::kDay);
    QVERIFY(pixel(5, 200, -2) != NightChart::kDark);
    // December: after segment 2 the night is dark, with the red line under it.
    QCOMPARE(pixel(11, 700, 2), NightChart::kNight);
    QCOMPARE(pixel(11, 700, -2), NightChart::kDark);
    QVERIFY(pixel(11, 400, -2) != NightChart::kDark);

    // The figures and the findings are the plan's own texts.
    QVERIFY(plan->findings()->text().contains(
        QString::fromStdString(plan->plan()->findings.front().text)));
    QVERIFY(plan->figures()->text().contains(QStringLiteral("Wh")));
  }

  void FollowsThePageAsTyped() {
    Window w;
    PlanWindow* plan = OpenPlanOn(w);
    QVERIFY(plan->SetInput("lat", "30").ok);
    QVERIFY(plan->SetInput("lamp_watts", "40").ok);
    TypeOnPage(w, {{1020, "100"}}, {{1013, 1}});
    QCOMPARE(plan->plan()->months[0].lamp.channels[0].runs[0].minutes, 100.0);
    // Typed into the page's own box, key by key.
    auto* minutes = qobject_cast<QLineEdit*>(w.Page(kPage)->Control(1020));
    QVERIFY(minutes != nullptr);
    minutes->setFocus();
    minutes->selectAll();
    QTest::keyClicks(minutes, "25");
    QCOMPARE(plan->plan()->months[0].lamp.channels[0].runs[0].minutes, 25.0);
    // Another page follows the tree.
    QVERIFY(w.main_window->SelectLabel(QStringLiteral("KT-4810")));
    QCOMPARE(plan->plan().has_value(), false);  // a current page needs led_volts
    QVERIFY(plan->chart()->isVisible());
    QVERIFY(plan->SetInput("led_volts", "36").ok);
    QVERIFY(plan->plan().has_value());
    QCOMPARE(plan->plan()->page->class_name, std::string("UserDlg_LD_ShengYa"));
  }

  void InputsAreKeptAndRefusalsShown() {
    Window w;
    PlanWindow* plan = OpenPlanOn(w);
    // Without a latitude there is no plan, and the picture says why.
    QVERIFY(!plan->plan().has_value());
    QVERIFY(!plan->export_button()->isEnabled());
    // A bad value is refused in place and not kept.
    QVERIFY(!plan->SetInput("lat", "95").ok);
    QVERIFY(plan->status()->text().contains("95"));
    QVERIFY(ReadText(SettingsPath()).find("lat") == std::string::npos);
    QVERIFY(plan->SetInput("lat", "-33.9").ok);
    QVERIFY(plan->SetInput("lamp_watts", "60").ok);
    QVERIFY(plan->status()->text().isEmpty());
    const std::string saved = ReadText(SettingsPath());
    QVERIFY2(saved.find("[plan]\nlat=-33.9\nlamp_watts=60\n") != std::string::npos, saved.c_str());
    // A page the write refuses is refused here with the write's message.
    TypeOnPage(w, {{1011, "25"}}, {});
    QVERIFY(!plan->plan().has_value());
    QVERIFY(!plan->export_button()->isEnabled());
    // Another window reads the kept inputs.
    Window again;
    PlanWindow* second = OpenPlanOn(again);
    QCOMPARE(second->input("lat")->text(), QStringLiteral("-33.9"));
    QVERIFY(second->plan().has_value());
  }

  void ExportsAPicture() {
    Window w;
    PlanWindow* plan = OpenPlanOn(w);
    QVERIFY(plan->SetInput("lat", "10").ok);
    QVERIFY(plan->SetInput("lamp_watts", "60").ok);
    QVERIFY(plan->export_button()->isEnabled());
    const QString path = config_.filePath("plan.png");
    QVERIFY(plan->ExportImage(path).ok);
    QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 300 && image.height() > 200);
    // All of the figures are in it, though the text changed just before.
    QCOMPARE(image.height(), plan->findChild<QWidget*>("plan_picture")->height());
    QVERIFY(plan->figures()->height() >= plan->figures()->sizeHint().height());
    QVERIFY(!plan->ExportImage(config_.filePath("no/such/dir/plan.png")).ok);
    QTest::qWait(50);  // the window lays itself out anew
    plan->grab().save(brantel::testing::ArtifactPath("plan_window.png"));
  }

  void OpensFromTheMenuTheButtonAndTheShortcut() {
    Window w;
    QAction* action = w.main_window->plan_action();
    QVERIFY(w.main_window->banner_menu()->actions().contains(action));
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QTest::keyClick(w.main_window.get(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(w.main_window->plan_window() != nullptr);
    QVERIFY(w.main_window->plan_window()->isVisible());
    w.main_window->plan_window()->close();
    QTest::mouseClick(w.main_window->plan_button(), Qt::LeftButton);
    QVERIFY(w.main_window->plan_window()->isVisible());
    // The button stands in free space: it overlaps none of the window's
    // other controls.
    const QRect button = w.main_window->plan_button()->geometry();
    for (QWidget* other : w.main_window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (other == w.main_window->plan_button() || !other->isVisible() || other->isWindow()) {
        continue;
      }
      QVERIFY2(!button.intersects(other->geometry()), qPrintable(other->objectName()));
    }
  }

  // The window fits the screen's free area and can shrink below a 1366 x
  // 768 screen at 125 % (1093 x 614 pixels, less a panel): what does not fit
  // scrolls.
  void FitsTheScreen() {
    Window w;
    PlanWindow* plan = OpenPlanOn(w);
    const QRect area = plan->screen()->availableGeometry();
    QVERIFY(plan->width() <= area.width());
    QVERIFY(plan->height() <= area.height());
    QVERIFY(plan->minimumSizeHint().width() <= 1093);
    QVERIFY(plan->minimumSizeHint().height() <= 560);
    QVERIFY(plan->findChild<QScrollArea*>("plan_scroll") != nullptr);
  }

  void SpeaksEnglish() {
    brantel::SetLanguage(brantel::Language::kEnglish);
    {
      Window w;
      PlanWindow* plan = OpenPlanOn(w);
      QVERIFY(plan->SetInput("lat", "52").ok);
      QVERIFY(plan->SetInput("lamp_watts", "60").ok);
      TypeOnPage(w, {{1020, "300"}}, {{1013, 1}});
      QVERIFY(plan->plan().has_value());
      QVERIFY2(!HasCjk(plan->windowTitle()), qPrintable(plan->windowTitle()));
      for (QWidget* child : plan->findChildren<QWidget*>()) {
        QString text;
        if (auto* label = qobject_cast<QLabel*>(child)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(child)) text = button->text();
        if (auto* group = qobject_cast<QGroupBox*>(child)) text = group->title();
        QVERIFY2(!HasCjk(text), qPrintable(child->objectName() + ": " + text));
      }
      QImage image(800, 400, QImage::Format_RGB32);
      QPainter painter(&image);
      plan->chart()->Render(painter, image.rect());
      painter.end();
      image.save(brantel::testing::ArtifactPath("plan_chart_en.png"));
      QVERIFY(!HasCjk(w.main_window->plan_action()->text()));
    }
    brantel::SetLanguage(brantel::Language::kChinese);
  }

 private:
  QString SettingsPath() const { return config_.filePath("brantel/brantel.ini"); }

  // The main window shows the single-channel lead-acid page and its plan.
  PlanWindow* OpenPlanOn(Window& w) {
    const bool selected = w.main_window->SelectLabel(QString::fromUtf8("通用防水型单路"));
    if (!selected) qWarning("the page could not be selected");
    w.main_window->OpenPlan();
    PlanWindow* plan = w.main_window->plan_window();
    (void)QTest::qWaitForWindowExposed(plan);
    return plan;
  }

  // Sets boxes of the shown page as typed and drop-downs as chosen, then
  // lets the view refresh as after a user action.
  void TypeOnPage(Window& w, const std::vector<std::pair<int, std::string>>& texts,
                  const std::vector<std::pair<int, int>>& choices) {
    brantel::QtPageView* view = w.Page(kPage);
    for (const auto& [id, index] : choices) view->state().Select(id, index);
    for (const auto& [id, text] : texts) view->state().SetText(id, text);
    view->SyncFromState();
  }

  QTemporaryDir config_;
};

QTEST_MAIN(PlanWindowTest)
#include "plan_window_test.moc"
