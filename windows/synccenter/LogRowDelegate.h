#pragma once

#include <QStyledItemDelegate>

#include "engine/model/Types.h"

namespace orvel::windows {

// Paints a row of the log list: background, the kind mark, title with date, and the message.
class TLogRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static QColor KindColor(TLogMode mode);
  static QString KindGlyph(TLogMode mode);
  // "Title - 🕒 date"
  static QString TitleLine(const QString& title, double date);
};

}  // namespace orvel::windows
