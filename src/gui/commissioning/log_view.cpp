/*
 * Runs the log dialog: filter fields and header clicks become queries to the table model, and the
 * export writes the same selection to a CSV file. Refresh reads the fields and a header click
 * changes only the order; both end in LogTableModel::Show, whose signals fill the status line. An
 * export runs on its own thread and reports back through ExportDone on the window's thread. Only
 * one runs at a time, and the destructor cancels and joins it.
 */
#include "gui/commissioning/log_view.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>
#include <string>

#include "commissioning/log/commission_log.h"
#include "commissioning/log/log_export.h"
#include "gui/commissioning/log_model.h"
#include "i18n/tr.h"
#include "platform/files.h"
#include "platform/text.h"

namespace brantel {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// The bound a date field gives ("" when it is empty); nothing when it is not
// a date.
std::optional<std::string> Bound(const QLineEdit* field) {
  const std::string text = field->text().trimmed().toStdString();
  // An empty field is a valid answer, an empty bound, and differs from nullopt, which makes
  // Refresh refuse the input.
  if (text.empty()) return std::string();
  return LogTimeBound(text);
}

}  // namespace

// Only the log's path is kept: the model and the exporter each open their own reader on that file.
LogView::LogView(CommissionLog& log, QWidget* parent) : QDialog(parent), file_(log.path()) {
  setWindowTitle(QString::fromUtf8(Tr(kLogViewTitle)));
  setObjectName("log_view");
  resize(900, 480);
  since_ = new QLineEdit(this);
  since_->setObjectName("log_since");
  since_->setPlaceholderText(QString::fromUtf8(Tr("起始日期 YYYY-MM-DD（UTC）")));
  until_ = new QLineEdit(this);
  until_->setObjectName("log_until");
  until_->setPlaceholderText(QString::fromUtf8(Tr("结束日期 YYYY-MM-DD（UTC，含当天）")));
  label_ = new QLineEdit(this);
  label_->setObjectName("log_label");
  label_->setPlaceholderText(QString::fromUtf8(Tr("标签通配符，如 R7-*")));
  no_simulated_ = new QCheckBox(QString::fromUtf8(Tr("不显示模拟控制器的记录")), this);
  no_simulated_->setObjectName("log_no_simulated");
  auto* filter = new QPushButton(QString::fromUtf8(Tr("筛选")), this);
  filter->setObjectName("log_filter");
  export_button_ = new QPushButton(QString::fromUtf8(Tr("导出 CSV…")), this);
  export_button_->setObjectName("log_export");
  connect(filter, &QPushButton::clicked, this, &LogView::Refresh);
  for (QLineEdit* field : {since_, until_, label_}) {
    connect(field, &QLineEdit::returnPressed, this, &LogView::Refresh);
  }
  connect(no_simulated_, &QCheckBox::toggled, this, &LogView::Refresh);
  connect(export_button_, &QPushButton::clicked, this, &LogView::OnExport);

  model_ = new LogTableModel(file_, this);
  table_ = new QTableView(this);
  table_->setObjectName("log_table");
  table_->setModel(model_);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Each column as wide as its text in the rows shown, the note taking what
  // is left.
  QHeaderView* header = table_->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Measures one page's worth of rows for a width, so that sizing the columns does not ask the
  // model for many further pages.
  header->setResizeContentsPrecision(LogTableModel::kPageSize);
  header->setStretchLastSection(true);
  // The time and the label columns sort (the log has indexes for them);
  // until one is clicked the records stay in the order they were made.
  header->setSectionsClickable(true);
  connect(header, &QHeaderView::sectionClicked, this, &LogView::OnHeaderClicked);
  // Needs the model and the table, as it reads the order from one and sets the header of the
  // other.
  ShowSortIndicator();
  status_ = new QLabel(this);
  connect(model_, &LogTableModel::sizeKnown, this, [this](qint64 records) {
    status_->setText(QString::fromUtf8(Tr("%1 条记录")).arg(records));
  });
  connect(model_, &LogTableModel::failed, this,
          [this](const QString& message) { status_->setText(message); });

  auto* filters = new QHBoxLayout;
  filters->addWidget(since_);
  filters->addWidget(until_);
  filters->addWidget(label_);
  filters->addWidget(no_simulated_);
  filters->addWidget(filter);
  filters->addStretch();
  filters->addWidget(export_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(table_);
  layout->addWidget(status_);
  // Comes last because it uses the filter fields, the model and the status label; it loads the
  // first records.
  Refresh();
}

LogView::~LogView() {
  // An export cut short leaves the file it would have replaced as it was.
  cancel_export_ = true;
  // Destroying a joinable std::thread ends the program, and the thread still uses members of this
  // dialog. The wait is cut short by the flag, which is checked at each piece written.
  if (exporter_.joinable()) exporter_.join();
}

// Both dates are checked before the model is touched, so a bad one leaves the present records on
// show and returns false. True means that the query was started, not that records have arrived.
bool LogView::Refresh() {
  LogFilter filter;
  const std::optional<std::string> since = Bound(since_);
  if (!since) {
    status_->setText(QString::fromUtf8(Tr("起始日期须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS")));
    return false;
  }
  const std::optional<std::string> until = Bound(until_);
  if (!until) {
    status_->setText(QString::fromUtf8(Tr("结束日期须为 YYYY-MM-DD 或 YYYY-MM-DDTHH:MM:SS")));
    return false;
  }
  filter.since = *since;
  filter.until = *until;
  filter.label_glob = label_->text().trimmed().toStdString();
  filter.without_simulated = no_simulated_->isChecked();
  status_->setText(QString::fromUtf8(Tr("正在读取配置记录…")));
  // Passes the current order along, so filtering again keeps the sorting chosen in the header.
  model_->Show(filter, model_->order());
  return true;
}

void LogView::OnHeaderClicked(int column) {
  const std::optional<LogSort> sort = LogTableModel::SortOf(column);
  if (sort) {
    LogOrder order = model_->order();
    // Must be worked out before order.by is overwritten. From the original order a click on the
    // time column sorts ascending, a second click descending; a click on the label column then
    // starts ascending again.
    order.descending = order.by == *sort && !order.descending;
    order.by = *sort;
    status_->setText(QString::fromUtf8(Tr("正在读取配置记录…")));
    // Takes the filter last applied, not the fields, so a half-typed date has no effect on
    // sorting.
    model_->Show(model_->filter(), order);
  }
  // The header moved its arrow to the column clicked: it shows the order
  // the records are in.
  ShowSortIndicator();
}

void LogView::ShowSortIndicator() {
  QHeaderView* header = table_->horizontalHeader();
  const int column = LogTableModel::ColumnOf(model_->order().by);
  // The original order belongs to no column (-1), so the arrow is hidden then.
  header->setSortIndicatorShown(column >= 0);
  header->setSortIndicator(column,
                           model_->order().descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Returns whether an export was started; its outcome comes later through exportFinished.
bool LogView::ExportTo(const QString& path) {
  if (exporting()) return false;
  // Copies of what the table shows: changing the filter or the sorting during the export does not
  // affect the file.
  const LogFilter filter = model_->filter();
  const LogOrder order = model_->order();
  const std::filesystem::path target = PathFromUtf8(path.toStdString());
  // Cleared before the thread starts, because the thread reads it from its first piece on.
  cancel_export_ = false;
  export_button_->setEnabled(false);
  status_->setText(QString::fromUtf8(Tr("正在导出配置记录…")));
  // Written a record at a time on a thread of its own, through a connection
  // of its own: the window and the commands that write records go on.
  exporter_ = std::thread([this, file = file_, filter, order, target, path] {
    std::uint64_t count = 0;
    const Status written = WriteFileAtomically(target, [&](const TextSink& write) -> Status {
      // Opened inside the writer, so a log that cannot be opened fails the write and its message
      // reaches ExportDone like any other failure.
      Result<std::unique_ptr<LogReader>> reader = LogReader::Open(file);
      if (!reader) return reader.status();
      return ExportLog(
          **reader, filter, order, LogFormat::kCsv,
          [&](std::string_view piece) { return !cancel_export_ && write(piece); }, &count);
    });
    const QString message = Text(written.message);
    // Widgets may be used only on the window's thread, so the result is queued to it, with copies
    // of everything ExportDone needs.
    QMetaObject::invokeMethod(
        this,
        [this, ok = written.ok, count, path, message] {
          ExportDone(ok, static_cast<qulonglong>(count), path, message);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void LogView::ExportDone(bool ok, qulonglong count, const QString& path, const QString& message) {
  // Posting this call was the thread's last step, so the join hardly waits. It has to happen
  // before another export, as assigning to a joinable std::thread ends the program.
  exporter_.join();
  export_button_->setEnabled(true);
  if (ok) {
    // The path is filled in last, so a "%1" in a file name is not taken for a placeholder.
    status_->setText(QString::fromUtf8(Tr("已导出 %1 条记录到 %2")).arg(count).arg(path));
  } else {
    status_->setText(message);
  }
  // Emitted before the message box, which blocks here until the user closes it.
  emit exportFinished(ok, ok ? status_->text() : message);
  if (!ok) QMessageBox::warning(this, QString::fromUtf8(Tr(kLogViewTitle)), message);
}

void LogView::OnExport() {
  const QString path = QFileDialog::getSaveFileName(
      this, QString::fromUtf8(Tr("导出配置记录")), QString::fromUtf8(Tr("配置记录.csv")),
      QString::fromUtf8(Tr("CSV 文件 (*.csv);;所有文件 (*)")));
  if (!path.isEmpty()) ExportTo(path);
}

}  // namespace brantel
