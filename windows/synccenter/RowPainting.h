#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

namespace orvel::windows {

// Shared by the row delegates of the drawn lists.

// The row colour: the interior background, shaded when hovered or pressed, then blended toward
// the highlight by 50/255 when selected.
QColor RowBackground(const QStyleOptionViewItem& option, const QColor& interior, const QColor& highlight,
                     int hoverShade, int pressShade);
// `color` moved toward `target` by amount/255.
QColor BlendColor(const QColor& color, const QColor& target, int amount);
// The font `points` points larger (negative: smaller), also for fonts sized in pixels.
QFont AdjustFont(const QFont& font, int points);
// One line, cut with an ellipsis at the end, aligned as asked.
void DrawLine(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment);
// Word-wrapped into as many lines as fit the rectangle; the last one cut with an ellipsis.
void DrawWrapped(QPainter& painter, const QRect& rect, const QString& text);
// The largest character height in whole pixels, from `start` up, at which `text` still fits a
// square of `side` px in `font`'s family.
int LargestFittingPixelSize(const QFont& font, const QString& text, int side, int start = 10);

}  // namespace orvel::windows
