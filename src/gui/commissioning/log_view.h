// The "配置记录" view: the commissioning log's records in a table, filtered
// by start and end date, label pattern and real controllers only, sorted by
// time or label, exported as CSV. The records are read on threads of their
// own a page at a time (LogTableModel) and the export is written a record
// at a time, so a log of millions of records opens at once and the window
// keeps responding while they are read.
#ifndef BRANTEL_GUI_COMMISSIONING_LOG_VIEW_H_
#define BRANTEL_GUI_COMMISSIONING_LOG_VIEW_H_

#include <QDialog>
#include <QString>
#include <atomic>
#include <filesystem>
#include <thread>

#include "i18n/tr.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QLabel;

namespace brantel {

class CommissionLog;
class LogTableModel;

inline constexpr const char* kLogViewTitle = N_("配置记录");

class LogView : public QDialog {
  Q_OBJECT

 public:
  LogView(CommissionLog& log, QWidget* parent = nullptr);
  ~LogView() override;

  // Shows the records that match the filters, read anew from the log; false
  // (shown) on a bad date. The records arrive a page at a time.
  bool Refresh();
  // Starts writing the records the table lists, in its order, as CSV to
  // `path`; false (shown) when it cannot start. exportFinished tells the end.
  bool ExportTo(const QString& path);
  bool exporting() const { return exporter_.joinable(); }
  QTableView* table() const { return table_; }
  LogTableModel* model() const { return model_; }
  QLineEdit* since() const { return since_; }
  QLineEdit* until() const { return until_; }
  QLineEdit* label() const { return label_; }
  QCheckBox* no_simulated() const { return no_simulated_; }
  QLabel* status() const { return status_; }

 signals:
  void exportFinished(bool ok, const QString& message);

 private:
  void OnExport();
  void OnHeaderClicked(int column);
  void ShowSortIndicator();
  void ExportDone(bool ok, qulonglong count, const QString& path, const QString& message);

  const std::filesystem::path file_;
  QLineEdit* since_ = nullptr;
  QLineEdit* until_ = nullptr;
  QLineEdit* label_ = nullptr;
  QCheckBox* no_simulated_ = nullptr;
  QPushButton* export_button_ = nullptr;
  QTableView* table_ = nullptr;
  LogTableModel* model_ = nullptr;
  QLabel* status_ = nullptr;
  std::thread exporter_;
  std::atomic<bool> cancel_export_{false};
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_LOG_VIEW_H_
