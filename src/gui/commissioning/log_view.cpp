#include "gui/commissioning/log_view.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_export.h"
#include "platform/files.h"
#include "i18n/tr.h"

namespace brantel {

namespace {

// The columns shown; the CSV export carries every column.
const char* const kColumns[] = {N_("时间 (UTC)"), N_("命令"),     N_("状态"),
                                N_("结果"),       N_("串口"),     N_("标签"),
                                N_("型号代码"),   N_("结果信息"), N_("备注")};

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

LogView::LogView(CommissionLog& log, QWidget* parent) : QDialog(parent), log_(log) {
  setWindowTitle(QString::fromUtf8(Tr(kLogViewTitle)));
  setObjectName("log_view");
  resize(900, 480);
  since_ = new QLineEdit(this);
  since_->setObjectName("log_since");
  since_->setPlaceholderText(QString::fromUtf8(Tr("起始日期 YYYY-MM-DD（UTC）")));
  label_ = new QLineEdit(this);
  label_->setObjectName("log_label");
  label_->setPlaceholderText(QString::fromUtf8(Tr("标签通配符，如 R7-*")));
  auto* filter = new QPushButton(QString::fromUtf8(Tr("筛选")), this);
  filter->setObjectName("log_filter");
  auto* exporter = new QPushButton(QString::fromUtf8(Tr("导出 CSV…")), this);
  exporter->setObjectName("log_export");
  connect(filter, &QPushButton::clicked, this, &LogView::Refresh);
  connect(since_, &QLineEdit::returnPressed, this, &LogView::Refresh);
  connect(label_, &QLineEdit::returnPressed, this, &LogView::Refresh);
  connect(exporter, &QPushButton::clicked, this, &LogView::OnExport);

  table_ = new QTableWidget(this);
  table_->setObjectName("log_table");
  table_->setColumnCount(static_cast<int>(std::size(kColumns)));
  QStringList headers;
  for (const char* column : kColumns) headers << QString::fromUtf8(Tr(column));
  table_->setHorizontalHeaderLabels(headers);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->horizontalHeader()->setStretchLastSection(true);
  status_ = new QLabel(this);

  auto* filters = new QHBoxLayout;
  filters->addWidget(since_);
  filters->addWidget(label_);
  filters->addWidget(filter);
  filters->addStretch();
  filters->addWidget(exporter);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(table_);
  layout->addWidget(status_);
  Refresh();
}

bool LogView::Refresh() {
  LogFilter filter;
  filter.since = since_->text().trimmed().toStdString();
  filter.label_glob = label_->text().trimmed().toStdString();
  static const QRegularExpression kDate(R"(^(\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2})?)?)?$)");
  if (!kDate.match(since_->text().trimmed()).hasMatch()) {
    status_->setText(QString::fromUtf8(Tr("起始日期须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS")));
    return false;
  }
  if (filter.since.size() > 10) filter.since[10] = 'T';
  Status status;
  const std::vector<LogRecord> records = log_.Query(filter, &status);
  if (!status) {
    status_->setText(Text(status.message));
    return false;
  }
  table_->setRowCount(static_cast<int>(records.size()));
  for (int row = 0; row < static_cast<int>(records.size()); ++row) {
    const LogRecord& r = records[row];
    const std::string cells[] = {r.started_utc, r.command, r.state,
                                 r.result,      r.port,    r.label,
                                 std::to_string(r.type_code), r.outcome, r.note};
    for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
      auto* item = new QTableWidgetItem(Text(cells[column]));
      // The record id travels with the row, for the export.
      if (column == 0) item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(r.id));
      table_->setItem(row, column, item);
    }
  }
  status_->setText(QString::fromUtf8(Tr("%1 条记录")).arg(records.size()));
  return true;
}

bool LogView::ExportTo(const QString& path) {
  LogFilter filter;
  filter.since = since_->text().trimmed().toStdString();
  if (filter.since.size() > 10) filter.since[10] = 'T';
  filter.label_glob = label_->text().trimmed().toStdString();
  Status status;
  const std::vector<LogRecord> records = log_.Query(filter, &status);
  if (status) status = WriteFileAtomically(path.toStdString(), LogToCsv(records));
  if (!status) {
    QMessageBox::warning(this, QString::fromUtf8(Tr(kLogViewTitle)), Text(status.message));
    return false;
  }
  status_->setText(QString::fromUtf8(Tr("已导出 %1 条记录到 %2")).arg(records.size()).arg(path));
  return true;
}

void LogView::OnExport() {
  const QString path = QFileDialog::getSaveFileName(
      this, QString::fromUtf8(Tr("导出配置记录")), QString::fromUtf8(Tr("配置记录.csv")),
      QString::fromUtf8(Tr("CSV 文件 (*.csv);;所有文件 (*)")));
  if (!path.isEmpty()) ExportTo(path);
}

}  // namespace brantel
