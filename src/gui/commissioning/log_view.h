// The "配置记录" view: the commissioning log's records in a table, filtered
// by start date and label pattern, exported as CSV. Reads the core's log.
#ifndef BRANTEL_GUI_COMMISSIONING_LOG_VIEW_H_
#define BRANTEL_GUI_COMMISSIONING_LOG_VIEW_H_

#include <QDialog>
#include <QString>

#include "i18n/tr.h"

class QLineEdit;
class QTableWidget;
class QLabel;

namespace brantel {

class CommissionLog;

inline constexpr const char* kLogViewTitle = N_("配置记录");

class LogView : public QDialog {
  Q_OBJECT

 public:
  LogView(CommissionLog& log, QWidget* parent = nullptr);

  // Reloads the table with the current filters; false (shown) on a bad
  // date or a log that cannot be read.
  bool Refresh();
  // Writes the records the table shows as CSV to `path`; false (shown) when
  // it cannot.
  bool ExportTo(const QString& path);
  QTableWidget* table() const { return table_; }
  QLineEdit* since() const { return since_; }
  QLineEdit* label() const { return label_; }

 private:
  void OnExport();

  CommissionLog& log_;
  QLineEdit* since_ = nullptr;
  QLineEdit* label_ = nullptr;
  QTableWidget* table_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_LOG_VIEW_H_
