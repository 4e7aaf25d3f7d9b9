#pragma once

#include <QHash>
#include <QStyledItemDelegate>

namespace orvel::windows {

// Paints a row of the rules list: background, the rules picture, the badge with the number of
// locations, the name, the "held" mark of a rule the deletion guard holds, and the description.
class TRuleRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Pixel size of the badge's text (cached per text; the window font does not change meanwhile).
  int BadgePixelSize(const QFont& font, const QString& text) const;

private:
  // The held mark at the right end of the name line; returns its left edge.
  int PaintHeldMark(QPainter& painter, const QFont& font, int right, int top, int lineHeight) const;

  mutable QHash<QString, int> badgeSizes_;
  mutable QString badgeFamily_;
};

}  // namespace orvel::windows
