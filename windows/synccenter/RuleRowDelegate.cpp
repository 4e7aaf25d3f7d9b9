/*
 * Paints each row of the rules list by hand: a rounded background, an accent tile with the
 * sync-folder glyph, a round badge with the location count, the name, an optional held pill at the
 * name's right, and the wrapped description. Colours come from the theme manager when one exists,
 * else from the option's palette. Badge text sizes are cached per text in mutable members, so the
 * const paint can fill the cache, and the cache is dropped when the font family changes.
 */
#include "windows/synccenter/RuleRowDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/RowPainting.h"
#include "windows/synccenter/RulesModel.h"

namespace orvel::windows {

namespace {
// Badge diameter in pixels; kTextLeft is the x where the name and description start.
constexpr int kBadge = 20;
constexpr int kTextLeft = 70;
constexpr int kTextRightMargin = 12;
// Fill of the held pill; its text is drawn in a dark colour on it.
const QColor kHeldColor(0xFF, 0xB9, 0x00);
}  // namespace

// The row's height is fixed by the view; its width follows the view.
QSize TRuleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), TDrawnListView::kRowHeight};
}

// Only the family is compared, so a change of point size alone keeps the cached sizes.
int TRuleRowDelegate::BadgePixelSize(const QFont& font, const QString& text) const {
  if (badgeFamily_ != font.family()) {
    badgeSizes_.clear();
    badgeFamily_ = font.family();
  }
  auto found = badgeSizes_.constFind(text);
  if (found != badgeSizes_.constEnd()) return *found;
  // Computed once per text and family, e.g. once for "3" and once for "12".
  const int size = LargestFittingPixelSize(font, text, kBadge);
  badgeSizes_.insert(text, size);
  return size;
}

int TRuleRowDelegate::PaintHeldMark(QPainter& painter, const QFont& font, int right, int top, int lineHeight) const {
  // Where to decide, when the row has room for it; the bare mark otherwise.
  QFont markFont = AdjustFont(font, -1);
  markFont.setBold(true);
  const QFontMetrics metrics(markFont);
  const QString glyph = toolkit::IconFont::Text(toolkit::Glyph::StatusWarning);
  const int glyphSize = metrics.height();
  QString text = "Held: choose on the Queue page";
  // 28 is the pill's padding (10 + 6 + 12), so the long text stays only when, after the full pill,
  // at least 200 px remain for the name; otherwise only "Held" is shown.
  if (right - kTextLeft < metrics.horizontalAdvance(text) + glyphSize + 28 + 200) text = "Held";
  const int width = 10 + glyphSize + 6 + metrics.horizontalAdvance(text) + 12;
  const int height = metrics.height() + 6;
  // The pill's right edge sits at `right` and its bottom on the bottom of the name line.
  const QRect pill(right - width, top + lineHeight - height, width, height);
  QPainterPath path;
  // A radius of half the height gives fully round ends.
  path.addRoundedRect(QRectF(pill), height / 2.0, height / 2.0);
  painter.fillPath(path, kHeldColor);
  painter.setPen(QColor(0x1F, 0x1A, 0x00));
  painter.setFont(toolkit::IconFont::Font(glyphSize));
  painter.drawText(QRect(pill.left() + 10, pill.top(), glyphSize, height), Qt::AlignCenter, glyph);
  painter.setFont(markFont);
  painter.drawText(QRect(pill.left() + 10 + glyphSize + 6, pill.top(), width, height), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
  // The caller leaves a further 10 px gap before the name.
  return pill.left();
}

void TRuleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* view = qobject_cast<const TDrawnListView*>(option.widget);
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  // Without a theme manager, the palette's base and text colours are used.
  const QColor interior = theme ? theme->SystemColor().BackGroundInterior : option.palette.color(QPalette::Base);
  const QColor foreground = theme ? theme->SystemColor().ForeGround : option.palette.color(QPalette::Text);
  const QColor highlight = option.palette.color(QPalette::Highlight);
  const QRect row = option.rect;

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(row), 4, 4);
  // -15 and -30 are the shades used when the row is not in a TDrawnListView.
  painter->fillPath(shape, RowBackground(option, interior, highlight, view ? view->HoverShade() : -15,
                                         view ? view->PressShade() : -30));

  // The rules picture: the sync-folder glyph on an accent tile, as high as the row.
  const QRect icon(row.left(), row.top(), row.height(), row.height());
  // An 8 px inset on each side of the square icon area.
  const QRect tile = icon.adjusted(8, 8, -8, -8);
  QPainterPath tilePath;
  tilePath.addRoundedRect(QRectF(tile), 6, 6);
  painter->fillPath(tilePath, highlight);
  painter->setPen(QColor(255, 255, 255));
  painter->setFont(toolkit::IconFont::Font(28));
  painter->drawText(tile, Qt::AlignCenter, toolkit::IconFont::Text(toolkit::Glyph::SyncFolder));

  // Badge with the number of locations at the picture's lower right.
  const QRect badge(row.left() + 40, row.top() + 35, kBadge, kBadge);
  painter->setPen(QPen(foreground, 1));
  painter->setBrush(QColor(255, 255, 255));
  // The half-pixel inset keeps the 1 px outline inside the badge rectangle.
  painter->drawEllipse(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5));
  const QString count = QString::number(index.data(TRulesModel::LocationCountRole).toInt());
  QFont badgeFont = option.font;
  // The pixel size fits the count's text into the badge, so a longer count can get smaller text.
  badgeFont.setPixelSize(BadgePixelSize(option.font, count));
  painter->setFont(badgeFont);
  painter->setPen(QColor(0, 0, 0));
  painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, count);

  const int right = row.right() - kTextRightMargin;
  // The name line takes the upper 40 % of the row; a 60 px row gives 24 px, and the description
  // gets the rest less 2 px.
  const int nameHeight = row.height() * 40 / 100;
  int nameRight = right;
  if (index.data(TRulesModel::HeldRole).toBool())
    nameRight = PaintHeldMark(*painter, option.font, right, row.top(), nameHeight) - 10;
  painter->setPen(foreground);
  painter->setFont(AdjustFont(option.font, 2));
  DrawLine(*painter, QRect(kTextLeft, row.top(), nameRight - kTextLeft, nameHeight),
           index.data(Qt::DisplayRole).toString(), Qt::AlignLeft | Qt::AlignBottom);
  painter->setFont(AdjustFont(option.font, -2));
  QColor quiet = foreground;
  quiet.setAlpha(200);
  painter->setPen(quiet);
  // The description is not narrowed by the pill; it spans to `right` below the name line.
  DrawWrapped(*painter, QRect(kTextLeft, row.top() + nameHeight + 2, right - kTextLeft, row.height() - nameHeight - 2),
              index.data(TRulesModel::DescriptionRole).toString());
  // Restores pen, font, brush and hints saved at the start, so the next row starts clean.
  painter->restore();
}

}  // namespace orvel::windows
