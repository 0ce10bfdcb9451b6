/*
 * Serves log records to a table view from a small page cache, while one background thread does the
 * file reading. Show starts a query; the thread answers with the first page and then the count,
 * and Receive puts both into the model. Later pages are requested by data() when a cell misses the
 * cache, and travel through Ask and HandOver to Read. The mutex guards only the request fields and
 * the reader pointer; the rows and the cache belong to the window's thread. Every query has a
 * generation number, by which late answers are recognised.
 */
#include "gui/commissioning/log_model.h"

#include <QMetaObject>
#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>

#include "commissioning/log/log_export.h"
#include "i18n/tr.h"

namespace brantel {

namespace {

// The columns shown; the CSV export carries every column.
const char* const kColumns[] = {N_("时间 (UTC)"), N_("命令"),     N_("状态"),
                                N_("结果"),       N_("串口"),     N_("标签"),
                                N_("型号代码"),   N_("结果信息"), N_("备注")};
constexpr int kTimeColumn = 0;
constexpr int kLabelColumn = 5;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

LogTableModel::LogTableModel(std::filesystem::path file, QObject* parent)
    : QAbstractTableModel(parent), file_(std::move(file)) {
  thread_ = std::thread([this] { Read(); });
}

LogTableModel::~LogTableModel() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    // Interrupting under the lock keeps the reader alive for the call: Read clears reader_ under
    // the same lock before its reader is destroyed.
    if (busy_generation_ != 0 && reader_ != nullptr) reader_->Interrupt();
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<LogSort> LogTableModel::SortOf(int column) {
  if (column == kTimeColumn) return LogSort::kStarted;
  if (column == kLabelColumn) return LogSort::kLabel;
  return std::nullopt;
}

// The inverse of SortOf; ordering by id has no column of its own and gives -1.
int LogTableModel::ColumnOf(LogSort sort) {
  switch (sort) {
    case LogSort::kStarted:
      return kTimeColumn;
    case LogSort::kLabel:
      return kLabelColumn;
    case LogSort::kId:
      break;
  }
  return -1;
}

void LogTableModel::Show(const LogFilter& filter, const LogOrder& order) {
  beginResetModel();
  // Counting starts at 1 for the first query, which leaves 0 free to mean "idle" in
  // busy_generation_.
  ++generation_;
  filter_ = filter;
  order_ = order;
  rows_ = 0;
  size_.reset();
  pages_.clear();
  used_.clear();
  asked_.clear();
  endResetModel();
  {
    std::lock_guard lock(mutex_);
    query_ = Query{generation_, filter, order};
    // Page numbers still waiting refer to the previous filter and order, so they must not be read
    // for the new one.
    wanted_.clear();
    // What is read for an earlier query is of no use now.
    if (busy_generation_ != 0 && busy_generation_ != generation_ && reader_ != nullptr) {
      reader_->Interrupt();
    }
  }
  wake_.notify_all();
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int LogTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::size(kColumns));
}

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::UserRole)) return {};
  // Row 250 is entry 50 of page 2. A miss returns an empty cell at once and asks for the page;
  // dataChanged repaints it later.
  const int page = index.row() / kPageSize;
  const auto found = pages_.find(page);
  if (found == pages_.end()) {
    Ask(page);
    return {};
  }
  // front() is valid here because each page in pages_ also has its entry in used_; Receive adds
  // and evicts the two together.
  if (used_.front() != page) {
    used_.remove(page);
    used_.push_front(page);
  }
  const std::size_t at = static_cast<std::size_t>(index.row() % kPageSize);
  if (at >= found->second.size()) return {};
  const Row& row = found->second[at];
  if (role == Qt::UserRole) {
    return index.column() == 0 ? QVariant::fromValue<qlonglong>(row.id) : QVariant();
  }
  return row.cells[static_cast<std::size_t>(index.column())];
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
      section < static_cast<int>(std::size(kColumns))) {
    return QString::fromUtf8(Tr(kColumns[section]));
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

void LogTableModel::Ask(int page) const {
  asked_.insert(page);
  if (hand_over_due_) return;
  // The pages a repaint asks for go to the reading thread together, once the
  // repaint is over; those no longer in view are dropped then.
  hand_over_due_ = true;
  // Queued even though it stays on the same thread: the call runs from the event loop, after the
  // current run of data() calls.
  QMetaObject::invokeMethod(const_cast<LogTableModel*>(this), &LogTableModel::HandOver,
                            Qt::QueuedConnection);
}

void LogTableModel::HandOver() {
  hand_over_due_ = false;
  std::vector<int> pages;
  for (int page : asked_) {
    if (pages_.count(page) == 0) pages.push_back(page);
  }
  asked_.clear();
  {
    std::lock_guard lock(mutex_);
    wanted_generation_ = generation_;
    // Replaces the old list instead of adding to it, so after fast scrolling the thread does not
    // work through pages already passed.
    wanted_ = std::move(pages);
  }
  wake_.notify_all();
}

void LogTableModel::Receive(Reply reply) {
  // Also hides the error that an interrupted read reports, since Show has raised the generation by
  // then.
  if (reply.generation != generation_) return;
  if (reply.error) {
    emit failed(Text(*reply.error));
    return;
  }
  if (reply.page < 0) {
    size_ = reply.size;
    // Qt counts rows in int, so a larger count is capped for the view; size_ and sizeKnown keep
    // the full number.
    const int rows = static_cast<int>(std::min<std::int64_t>(reply.size, INT_MAX));
    // With 100 rows from the first page and a count of 250, rows 100 to 249 are inserted, empty
    // until their pages are read.
    if (rows > rows_) {
      beginInsertRows({}, rows_, rows - 1);
      rows_ = rows;
      endInsertRows();
    } else if (rows < rows_) {
      beginRemoveRows({}, rows, rows_ - 1);
      rows_ = rows;
      endRemoveRows();
    }
    emit sizeKnown(reply.size);
    return;
  }
  std::vector<Row> rows;
  rows.reserve(reply.records.size());
  for (const LogRecord& r : reply.records) {
    // The stored words are shown in the window's language; the export keeps
    // them as stored.
    rows.push_back(
        Row{r.id,
            {Text(r.started_utc), Text(LogValueShown(r.command)), Text(LogValueShown(r.state)),
             Text(LogValueShown(r.result)), Text(r.port), Text(r.label),
             QString::number(r.type_code), Text(r.outcome), Text(r.note)}});
  }
  const int first = reply.page * kPageSize;
  const int count = static_cast<int>(rows.size());
  pages_[reply.page] = std::move(rows);
  used_.remove(reply.page);
  used_.push_front(reply.page);
  // The new page was just put at the front, so it is never the one evicted; a 41st page pushes out
  // the least recently used.
  while (static_cast<int>(used_.size()) > kCachedPages) {
    pages_.erase(used_.back());
    used_.pop_back();
  }
  // Until the count comes, the first page's rows are all there is.
  if (!size_ && first + count > rows_) {
    beginInsertRows({}, rows_, first + count - 1);
    rows_ = first + count;
    endInsertRows();
  }
  // Clipped to the rows the view knows of. An empty first page gives last = -1, and no dataChanged
  // is sent.
  const int last = std::min(first + count, rows_) - 1;
  if (last >= first) {
    emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole});
  }
  emit pageLoaded(reply.page);
}

void LogTableModel::Read() {
  // Declared before the pager so that it is destroyed after it: the pager is opened on this
  // reader.
  std::unique_ptr<LogReader> reader;
  std::unique_ptr<LogPager> pager;
  int generation = 0;
  const auto deliver = [this](Reply reply) {
    // Receive must run on the model's thread, since it changes the cache and emits model signals;
    // the queued call takes it there.
    QMetaObject::invokeMethod(
        this, [this, reply = std::move(reply)]() mutable { Receive(std::move(reply)); },
        Qt::QueuedConnection);
  };
  const auto fail = [&](int page, const Status& status) {
    Reply reply;
    reply.generation = generation;
    reply.page = page;
    reply.error = status.message;
    deliver(std::move(reply));
  };
  for (;;) {
    std::optional<Query> query;
    int page = -1;
    {
      std::unique_lock lock(mutex_);
      // Cleared under the lock before waiting, so that Show and the destructor do not interrupt a
      // reader that is idle.
      busy_generation_ = 0;
      wake_.wait(lock, [&] {
        return stop_ || query_ ||
               (pager != nullptr && wanted_generation_ == generation && !wanted_.empty());
      });
      if (stop_) break;
      if (query_) {
        query = std::move(query_);
        // A moved-from optional still holds a value; without the reset the wait would wake for the
        // same query again.
        query_.reset();
        generation = query->generation;
      } else {
        // Pages are taken one at a time, so a new query or a stop is noticed between two reads.
        page = wanted_.front();
        wanted_.erase(wanted_.begin());
      }
      busy_generation_ = generation;
    }
    if (query) {
      // Dropped first: if opening fails below, the null pager keeps page requests from being
      // served until another query arrives.
      pager.reset();
      if (reader == nullptr) {
        Result<std::unique_ptr<LogReader>> opened = LogReader::Open(file_);
        if (!opened) {
          // reader stays null, so the next query tries to open the file again.
          fail(0, opened.status());
          continue;
        }
        reader = std::move(*opened);
        std::lock_guard lock(mutex_);
        reader_ = reader.get();
      }
      Result<std::unique_ptr<LogPager>> made = LogPager::Open(*reader, query->filter, query->order);
      if (!made) {
        fail(0, made.status());
        continue;
      }
      pager = std::move(*made);
      page = 0;
    }
    Result<std::vector<LogRecord>> rows =
        pager->Rows(static_cast<std::int64_t>(page) * kPageSize, kPageSize);
    if (!rows) {
      fail(page, rows.status());
      continue;
    }
    Reply reply;
    reply.generation = generation;
    reply.page = page;
    reply.records = std::move(*rows);
    deliver(std::move(reply));
    if (!query) continue;
    // The count, after the first page is on screen (it reads more).
    Result<std::int64_t> size = pager->Size();
    if (!size) {
      fail(-1, size.status());
      continue;
    }
    Reply counted;
    counted.generation = generation;
    counted.size = *size;
    deliver(std::move(counted));
  }
  std::lock_guard lock(mutex_);
  reader_ = nullptr;
}

}  // namespace brantel
