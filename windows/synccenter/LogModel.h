#pragma once

#include <QAbstractListModel>
#include <QString>
#include <deque>
#include <vector>

#include "engine/model/Types.h"

namespace orvel::windows {

// The service log as the Logs page shows it: every entry, newest first, and the rows that pass
// the kind and text filters. Fed with only the entries added since the last call, and with older
// entries from the log's history below them when the user asks for those.
class TLogModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    TitleRole = Qt::UserRole + 1,
    TextRole,
    ModeRole,
    DateRole,
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Replaces everything (newest first).
  void SetLog(const std::vector<TLog>& entries);
  // New entries, newest first; returns how many rows they added to the shown ones.
  int Append(const std::vector<TLog>& entries);
  void Clear();
  // The number of recent entries kept, as the service keeps them; the oldest go first, unless
  // older entries were loaded: then they join those instead of leaving.
  void SetCapacity(int capacity);
  // Older entries (newest first, all older than every entry here) below the others; returns how
  // many rows they added to the shown ones.
  int AppendOlder(const std::vector<TLog>& entries);
  // The date of the oldest entry held; 0 when empty.
  TDateTime OldestDate() const;

  // Kind: 0 every entry, otherwise TLogMode + 1. Text: lower-cased, blanks removed, looked for in
  // the title (lower-cased, blanks removed).
  void SetFilter(int kind, const QString& text);
  int KindFilter() const { return kind_; }
  const QString& TextFilter() const { return text_; }
  static QString FilterText(const QString& text);

  int Count() const { return static_cast<int>(visible_.size()); }
  int TotalCount() const { return static_cast<int>(entries_.size()); }
  const TLog& Entry(int row) const { return *visible_[static_cast<std::size_t>(row)]; }
  // "Title Text", what Copy puts on the clipboard.
  QString CopyText(int row) const;

private:
  bool Passes(const TLog& entry) const;
  void Rebuild();
  void Trim();

  std::deque<TLog> entries_;            // references stay valid on push_front, push_back and pop_back
  int older_ = 0;                       // of them, the last ones, loaded from the history
  std::deque<const TLog*> visible_;     // in log order
  int kind_ = 0;
  QString text_;
  int capacity_ = 512;
};

}  // namespace orvel::windows
