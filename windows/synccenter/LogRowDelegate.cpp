/*
 * Paints each log row by hand: a rounded background from RowBackground, a coloured disc holding
 * the kind's glyph, a title line ending in a clock glyph and the date, and the wrapped message
 * below. Title, text, mode and date are read through TLogModel's roles rather than from the model
 * object. Colours come from the theme manager when one exists, otherwise from the option's
 * palette.
 */
#include "windows/synccenter/LogRowDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "toolkit/FXThemeManager.h"
#include "toolkit/IconFont.h"
#include "util/DateTime.h"
#include "windows/synccenter/DrawnListView.h"
#include "windows/synccenter/LogModel.h"
#include "windows/synccenter/RowPainting.h"

namespace orvel::windows {

// Every row gets the list's fixed height, whatever its text, at the full width offered.
QSize TLogRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), TDrawnListView::kRowHeight};
}

// Any mode not listed falls through to the Information colour.
QColor TLogRowDelegate::KindColor(TLogMode mode) {
  switch (mode) {
    case TLogMode::Success:
      return QColor(0x6C, 0xCB, 0x5F);
    case TLogMode::Error:
      return QColor(0xFF, 0x99, 0xA4);
    case TLogMode::Warning:
      return QColor(0xFC, 0xE1, 0x00);
    case TLogMode::Information:
    default:
      return QColor(0xB0, 0xC5, 0xD6);
  }
}

// As with the colour, unlisted modes get the Information glyph.
QString TLogRowDelegate::KindGlyph(TLogMode mode) {
  using toolkit::Glyph;
  switch (mode) {
    case TLogMode::Success:
      return toolkit::IconFont::Text(Glyph::StatusSuccess);
    case TLogMode::Error:
      return toolkit::IconFont::Text(Glyph::StatusError);
    case TLogMode::Warning:
      return toolkit::IconFont::Text(Glyph::StatusWarning);
    case TLogMode::Information:
    default:
      return toolkit::IconFont::Text(Glyph::StatusInfo);
  }
}

// The same text as paint lays out, but as one string using the clock character instead of the
// icon-font glyph.
QString TLogRowDelegate::TitleLine(const QString& title, double date) {
  return title + QString::fromUtf8(" - \U0001F552 ") + QString::fromStdString(DateTimeToText(date));
}

void TLogRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // Null when the widget is not a TDrawnListView; hover and press shades then fall back to -15 and
  // -30.
  const auto* view = qobject_cast<const TDrawnListView*>(option.widget);
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  const QColor interior = theme ? theme->SystemColor().BackGroundInterior : option.palette.color(QPalette::Base);
  const QColor foreground = theme ? theme->SystemColor().ForeGround : option.palette.color(QPalette::Text);
  QStyleOptionViewItem plain = option;
  // Clearing selection means RowBackground never blends toward the invalid QColor passed as
  // highlight; hover and press still shade.
  plain.state &= ~QStyle::State_Selected;
  const QRect row = option.rect;
  const auto mode = static_cast<TLogMode>(index.data(TLogModel::ModeRole).toInt());

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(row), 4, 4);
  painter->fillPath(shape, RowBackground(plain, interior, QColor(), view ? view->HoverShade() : -15,
                                         view ? view->PressShade() : -30));

  // The disc is 40% of the row height: a 60 px row gives a 24 px disc at (10, 4).
  const int markSize = row.height() * 40 / 100;
  const QRect mark(row.left() + 10, row.top() + 4, markSize, markSize);
  painter->setPen(Qt::NoPen);
  painter->setBrush(KindColor(mode));
  painter->drawEllipse(mark);
  painter->setPen(QColor(0, 0, 0));
  // The glyph is 6 px smaller than the disc, but never below 10.
  painter->setFont(toolkit::IconFont::Font(std::max(10, markSize - 6)));
  painter->drawText(mark, Qt::AlignCenter | Qt::TextSingleLine, KindGlyph(mode));

  painter->setPen(foreground);
  const int right = row.right() - 12;
  const int titleLeft = mark.right() + 11;
  // "Title - (clock) date": the clock comes from the icon font, as the system font may lack it.
  const QFont titleFont = AdjustFont(option.font, 2);
  painter->setFont(titleFont);
  const QFontMetrics metrics(titleFont);
  // The title box ends 4 px below the disc and text sits on its bottom, so the title lines up
  // beside the mark.
  const QRect titleRect(titleLeft, row.top(), right - titleLeft, markSize + 4);
  const QString date = QString::fromStdString(DateTimeToText(index.data(TLogModel::DateRole).toDouble()));
  const int clockSize = metrics.ascent();
  // The tail reserves room for the clock (one ascent wide) and " date". Only the title is elided
  // to the width that remains, so the date shows whole whenever the row can hold it.
  const int tail = clockSize + metrics.horizontalAdvance(" " + date);
  const QString head = metrics.elidedText(index.data(TLogModel::TitleRole).toString() + " - ", Qt::ElideRight,
                                          std::max(0, titleRect.width() - tail));
  const int headWidth = metrics.horizontalAdvance(head);
  painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine, head);
  // The clock starts at the measured width of the elided head and shares the text's line height,
  // so it sits on the same baseline.
  const QRect clockRect(titleRect.left() + headWidth, titleRect.bottom() - metrics.height() + 1, clockSize, metrics.height());
  painter->setFont(toolkit::IconFont::Font(clockSize));
  painter->drawText(clockRect, Qt::AlignCenter, toolkit::IconFont::Text(toolkit::Glyph::Recent));
  painter->setFont(titleFont);
  // The date goes through DrawLine, so it is still cut with an ellipsis when even the tail
  // overflows.
  DrawLine(*painter, QRect(clockRect.right() + 1, titleRect.top(), std::max(0, titleRect.right() - clockRect.right()), titleRect.height()),
           " " + date, Qt::AlignLeft | Qt::AlignBottom);
  // The message is two points smaller and slightly transparent (alpha 210), wrapped into the space
  // under the disc.
  painter->setFont(AdjustFont(option.font, -2));
  QColor quiet = foreground;
  quiet.setAlpha(210);
  painter->setPen(quiet);
  DrawWrapped(*painter, QRect(row.left() + 10, row.top() + markSize + 8, right - row.left() - 10, row.height() - markSize - 8),
              index.data(TLogModel::TextRole).toString());
  // Restoring the painter keeps this row's pen, font and hints from reaching the next row.
  painter->restore();
}

}  // namespace orvel::windows
