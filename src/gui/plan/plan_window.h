// The night plan of the page shown, in a window of its own: the site, lamp
// and battery (entered once, kept in brantel.ini's [plan] group), the
// picture of the year's nights, the figures and the findings. It follows
// the page as the technician types; the plan itself is the core's
// (app/plan_page.h), the window only shows it. "导出图片…" saves it as PNG.
#ifndef BRANTEL_GUI_PLAN_PLAN_WINDOW_H_
#define BRANTEL_GUI_PLAN_PLAN_WINDOW_H_

#include <QPointer>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/status.h"
#include "i18n/tr.h"
#include "plan/night_plan.h"
#include "plan/plan_inputs.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace brantel {

class NightChart;
class QtPageView;
class WindowHost;

inline constexpr const char* kPlanCommand = N_("夜间计划");

class PlanWindow : public QWidget {
  Q_OBJECT

 public:
  // `settings_file` keeps the inputs; `host` is asked whether a command
  // runs (the page is not planned meanwhile: planning reads the page as a
  // write does).
  PlanWindow(WindowHost& host, std::filesystem::path settings_file, QWidget* parent = nullptr);
  ~PlanWindow() override;

  // The page to follow (nullptr: none).
  void SetPage(QtPageView* page);
  // Plans the page again (after a command, or when its values changed).
  void Replan();

  // Sets an input as if typed and left (saved when valid). Returns why a
  // value is refused.
  Status SetInput(const std::string& key, const QString& text);
  QLineEdit* input(const std::string& key) const;
  NightChart* chart() const { return chart_; }
  QLabel* figures() const { return figures_; }
  QLabel* findings() const { return findings_; }
  QLabel* status() const { return status_; }
  QPushButton* export_button() const { return export_; }
  // The last plan, when the page has one.
  const std::optional<YearPlan>& plan() const { return plan_; }
  // The picture, figures and findings as a PNG.
  Status ExportImage(const QString& path);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void OnInputEdited(const std::string& key, const QString& text);
  void OnInputDone(const std::string& key);
  void ShowPlan();
  void ChooseImageFile();
  // Fits the window into the screen's free area the first time it shows.
  void FitToScreen();

  WindowHost& host_;
  std::filesystem::path settings_file_;
  PlanInputs inputs_;
  std::map<std::string, QLineEdit*> inputs_by_key_;
  std::map<std::string, std::string> saved_;  // the text each key has in the file
  QPointer<QtPageView> page_;
  QMetaObject::Connection page_changed_;
  bool pending_ = false;  // a replan waits for the running command
  bool fitted_ = false;
  std::optional<YearPlan> plan_;
  QScrollArea* scroll_ = nullptr;
  QWidget* picture_ = nullptr;  // what the PNG shows
  NightChart* chart_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* figures_ = nullptr;
  QLabel* findings_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* export_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_PLAN_PLAN_WINDOW_H_
