// The "批量写入" dialog: the core's batch station driven from the window, a
// row per port with its state in a clear colour, a running count, and a
// beep for every pass and every failure.
#ifndef BRANTEL_GUI_COMMISSIONING_BATCH_DIALOG_H_
#define BRANTEL_GUI_COMMISSIONING_BATCH_DIALOG_H_

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commissioning/batch.h"
#include "i18n/tr.h"

class QCheckBox;
class QLabel;
class QTimer;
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

  // Starts the station with the profile and labels file (may be empty),
  // handing out spent labels again when asked; false (shown in the status
  // line) when it cannot.
  bool Start(const QString& profile, const QString& labels, bool verify, bool reuse_labels = false);
  void Stop();
  bool running() const;
  // Whether Start may start the station (not while a window command runs).
  void SetStartAllowed(bool allowed);

 signals:
  void runningChanged(bool running);

 public:
  BatchCounts counts() const { return counts_; }
  QTableWidget* table() const { return table_; }
  // Told the ports a starting batch takes (before it opens them) and, once
  // it has ended, that it gave them back: the monitor steps aside meanwhile.
  using PortHook = std::function<void(const std::vector<std::string>& ports)>;
  void set_port_hooks(PortHook take, PortHook give_back) {
    take_ports_ = std::move(take);
    give_back_ports_ = std::move(give_back);
  }
  QLabel* status() const { return status_; }
  QLabel* counts_label() const { return counts_label_; }

 private:
  void OnEvent(const BatchEvent& event);
  void ShowCounts();
  void ReportRunning();
  void CheckFinished();
  void Browse(QLineEdit* edit, const char* title, const char* filter);
  void GiveBackPorts();

  AppState& app_;
  CommissionLog* log_;
  QLineEdit* profile_ = nullptr;
  QLineEdit* labels_ = nullptr;
  QCheckBox* verify_ = nullptr;
  QCheckBox* reuse_labels_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* counts_label_ = nullptr;
  QTimer* clock_ = nullptr;  // ticks the elapsed time of busy ports
  QLabel* status_ = nullptr;
  BatchCounts counts_;
  bool start_allowed_ = true;
  bool reported_running_ = false;  // what runningChanged said last
  std::unique_ptr<BatchStation> station_;
  PortHook take_ports_;
  PortHook give_back_ports_;
  std::optional<std::vector<std::string>> taken_ports_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_BATCH_DIALOG_H_
