/*
 * Keeps every log entry in a deque, newest at the front and history entries at the back, plus a
 * deque of pointers to the entries that pass the kind and text filters; those pointers are the
 * view's rows. Append adds at the front with row inserts, AppendOlder adds at the back and counts
 * those entries in older_, and Trim drops surplus old entries only while no history is loaded.
 * SetLog, SetFilter and Clear rebuild the rows inside a model reset. Because visible_ points into
 * entries_, a shown entry's row is always removed before the entry is.
 */
#include "windows/synccenter/LogModel.h"

#include <algorithm>

namespace orvel::windows {

// A flat list: an index's children never have rows.
int TLogModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }

QVariant TLogModel::data(const QModelIndex& index, int role) const {
  // Invalid indices and child indices get an empty QVariant, so Entry is never called out of
  // range.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const TLog& entry = Entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return CopyText(index.row());
    case TitleRole:
      return QString::fromStdString(entry.Title);
    case TextRole:
      return QString::fromStdString(entry.Text);
    case ModeRole:
      return static_cast<int>(entry.Mode);
    case DateRole:
      return entry.Date;
    default:
      return {};
  }
}

// For example, "Sync Done" becomes "syncdone", so the filter "sync d" matches that title.
QString TLogModel::FilterText(const QString& text) {
  QString result;
  result.reserve(text.size());
  for (const QChar c : text)
    if (!c.isSpace()) result += c.toLower();
  return result;
}

QString TLogModel::CopyText(int row) const {
  const TLog& entry = Entry(row);
  return QString::fromStdString(entry.Title) + " " + QString::fromStdString(entry.Text);
}

bool TLogModel::Passes(const TLog& entry) const {
  // kind_ holds mode + 1, so a mode whose value is 2 passes only kind 0 or 3. Text matches the
  // title only, never the message.
  if (kind_ != 0 && kind_ != static_cast<int>(entry.Mode) + 1) return false;
  return text_.isEmpty() || FilterText(QString::fromStdString(entry.Title)).contains(text_);
}

// Walking entries_ in order keeps visible_ newest first.
void TLogModel::Rebuild() {
  visible_.clear();
  for (const TLog& entry : entries_)
    if (Passes(entry)) visible_.push_back(&entry);
}

// The new list counts as recent entries, so older_ restarts at 0. The surplus goes from the back
// before Rebuild, so the reset needs no row removals.
void TLogModel::SetLog(const std::vector<TLog>& entries) {
  beginResetModel();
  entries_.assign(entries.begin(), entries.end());
  older_ = 0;
  while (static_cast<int>(entries_.size()) > capacity_) entries_.pop_back();
  Rebuild();
  endResetModel();
}

// For input [C, B, A] the loop pushes A, B, then C, leaving C on top. Because added runs oldest to
// newest, push_front puts the newest shown entry at row 0.
int TLogModel::Append(const std::vector<TLog>& entries) {
  std::vector<const TLog*> added;
  // Oldest new entry first, so the newest ends on top.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    entries_.push_front(*it);
    if (Passes(entries_.front())) added.push_back(&entries_.front());
  }
  if (!added.empty()) {
    beginInsertRows({}, 0, static_cast<int>(added.size()) - 1);
    for (const TLog* entry : added) visible_.push_front(entry);
    endInsertRows();
  }
  // Trimming follows the insert, so the returned count is rows added before any old ones left.
  Trim();
  return static_cast<int>(added.size());
}

void TLogModel::Trim() {
  // With history loaded the list goes on below: the oldest recent entries become older ones.
  if (older_ > 0) {
    // Surplus recent entries become history rather than leaving: with capacity 512, 520 entries
    // and older_ 3, older_ becomes 8.
    older_ = std::max(older_, static_cast<int>(entries_.size()) - capacity_);
    return;
  }
  while (static_cast<int>(entries_.size()) > capacity_) {
    // If the oldest entry is shown, it is the last row; that row goes first so visible_ never
    // holds a dangling pointer.
    const TLog* oldest = &entries_.back();
    if (!visible_.empty() && visible_.back() == oldest) {
      beginRemoveRows({}, Count() - 1, Count() - 1);
      visible_.pop_back();
      endRemoveRows();
    }
    entries_.pop_back();
  }
}

// The input is newest first, so appending in order leaves the oldest at the bottom. Each entry
// counts toward older_ whether or not it is shown.
int TLogModel::AppendOlder(const std::vector<TLog>& entries) {
  std::vector<const TLog*> added;
  for (const TLog& entry : entries) {
    entries_.push_back(entry);
    ++older_;
    if (Passes(entries_.back())) added.push_back(&entries_.back());
  }
  if (!added.empty()) {
    beginInsertRows({}, Count(), Count() + static_cast<int>(added.size()) - 1);
    visible_.insert(visible_.end(), added.begin(), added.end());
    endInsertRows();
  }
  return static_cast<int>(added.size());
}

TDateTime TLogModel::OldestDate() const { return entries_.empty() ? 0 : entries_.back().Date; }

void TLogModel::Clear() {
  beginResetModel();
  visible_.clear();
  entries_.clear();
  older_ = 0;
  endResetModel();
}

// Negative values become 0. Trim applies the limit at once; with 0 and no history loaded, every
// entry goes.
void TLogModel::SetCapacity(int capacity) {
  capacity_ = std::max(0, capacity);
  Trim();
}

void TLogModel::SetFilter(int kind, const QString& text) {
  // Normalising first makes "Abc " and "abc" the same filter, which causes no reset.
  const QString filter = FilterText(text);
  if (kind == kind_ && filter == text_) return;
  beginResetModel();
  kind_ = kind;
  text_ = filter;
  Rebuild();
  endResetModel();
}

}  // namespace orvel::windows
