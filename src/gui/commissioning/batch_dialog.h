// The "批量写入" dialog: the core's batch station driven from the window, a
// row per port with its state in a clear colour, a running count, and a
// beep for every pass and every failure.
#ifndef BRANTEL_GUI_COMMISSIONING_BATCH_DIALOG_H_
#define BRANTEL_GUI_COMMISSIONING_BATCH_DIALOG_H_

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "commissioning/batch.h"
#include "i18n/tr.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace brantel {

class AppState;
class CommissionLog;

inline constexpr const char* kBatchTitle = N_("批量写入");

class BatchDialog : public QDialog {
  Q_OBJECT

 public:
  // `log` may be null (no commissioning log).
  BatchDialog(AppState& app, CommissionLog* log, QWidget* parent = nullptr);
  ~BatchDialog() override;

  // Starts the station with the profile and labels file (may be empty);
  // false (shown in the status line) when it cannot.
  bool Start(const QString& profile, const QString& labels, bool verify);
  void Stop();
  bool running() const;
  BatchCounts counts() const { return counts_; }
  QTableWidget* table() const { return table_; }
  QLabel* status() const { return status_; }

 private:
  void OnEvent(const BatchEvent& event);
  void ShowCounts();
  void Browse(QLineEdit* edit, const char* title, const char* filter);

  AppState& app_;
  CommissionLog* log_;
  QLineEdit* profile_ = nullptr;
  QLineEdit* labels_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* counts_label_ = nullptr;
  QLabel* status_ = nullptr;
  BatchCounts counts_;
  std::unique_ptr<LabelQueue> queue_;
  std::unique_ptr<BatchStation> station_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_BATCH_DIALOG_H_
