// The records of the "配置记录" view as a table model that holds only the
// pages near what is shown: the core's LogPager reads them on a thread of
// the model's own, a page at a time, and the window's thread only renders.
// A row whose page has not arrived yet is empty until it does.
#ifndef BRANTEL_GUI_COMMISSIONING_LOG_MODEL_H_
#define BRANTEL_GUI_COMMISSIONING_LOG_MODEL_H_

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "commissioning/log/log_query.h"

namespace brantel {

class LogTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 100;
  // Pages kept; older ones are read again when they come back into view.
  static constexpr int kCachedPages = 40;

  // Reads the log file at `file` (opened on the model's thread).
  explicit LogTableModel(std::filesystem::path file, QObject* parent = nullptr);
  ~LogTableModel() override;

  // Shows the records that match `filter` in `order`, as the log holds them
  // now: the first page comes first, then the count.
  void Show(const LogFilter& filter, const LogOrder& order);
  const LogFilter& filter() const { return filter_; }
  const LogOrder& order() const { return order_; }
  // How many records match, once counted.
  std::optional<std::int64_t> size() const { return size_; }
  // The order a column sorts by: the start time and the label, which the log
  // keeps indexes for; none for the other columns.
  static std::optional<LogSort> SortOf(int column);
  static int ColumnOf(LogSort sort);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // The cell's text; Qt::UserRole of the first column is the record's id.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 signals:
  void sizeKnown(qint64 records);
  void pageLoaded(int page);
  void failed(const QString& message);

 private:
  struct Row {
    std::int64_t id = 0;
    std::array<QString, 9> cells;
  };
  // What the reading thread hands back.
  struct Reply {
    int generation = 0;
    int page = -1;  // -1: the count
    std::vector<LogRecord> records;
    std::int64_t size = 0;
    std::optional<std::string> error;
  };

  void Ask(int page) const;
  void HandOver();
  void Receive(Reply reply);
  void Read();  // the reading thread

  const std::filesystem::path file_;
  LogFilter filter_;
  LogOrder order_;
  int generation_ = 0;
  int rows_ = 0;
  std::optional<std::int64_t> size_;
  // The pages held, and the order they were last used in (front: latest).
  mutable std::map<int, std::vector<Row>> pages_;
  mutable std::list<int> used_;
  // Pages asked for since they were last handed to the reading thread.
  mutable std::set<int> asked_;
  mutable bool hand_over_due_ = false;

  // Shared with the reading thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  struct Query {
    int generation;
    LogFilter filter;
    LogOrder order;
  };
  std::optional<Query> query_;
  int wanted_generation_ = 0;
  std::vector<int> wanted_;
  bool stop_ = false;
  int busy_generation_ = 0;      // what the thread reads for now (0: nothing)
  LogReader* reader_ = nullptr;  // the thread's connection, once open
  std::thread thread_;
};

}  // namespace brantel

#endif  // BRANTEL_GUI_COMMISSIONING_LOG_MODEL_H_
