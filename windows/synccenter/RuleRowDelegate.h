#pragma once

#include <QHash>
#include <QStyledItemDelegate>

namespace orvel::windows {

// Paints a row of the rules list: background, the rules picture, the badge with the number of
// locations, the name and the description.
class TRuleRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // Pixel size of the badge's text (cached per text; the window font does not change meanwhile).
  int BadgePixelSize(const QFont& font, const QString& text) const;

private:
  mutable QHash<QString, int> badgeSizes_;
  mutable QString badgeFamily_;
};

}  // namespace orvel::windows
