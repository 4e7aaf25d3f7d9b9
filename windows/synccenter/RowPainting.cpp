/*
 * Painting helpers shared by the row delegates: shading and blending colours, resizing fonts,
 * drawing elided or wrapped text, and finding the largest pixel size that fits. Drawing uses
 * whatever font the painter holds at the time.
 */
#include "windows/synccenter/RowPainting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>

#include "toolkit/ColorSets.h"

namespace orvel::windows {

QColor BlendColor(const QColor& color, const QColor& target, int amount) {
  // Integer mixing: 200 toward 0 by 50 gives 200 - 39 = 161. Alpha is not kept.
  auto mix = [amount](int from, int to) { return from + (to - from) * amount / 255; };
  return QColor(mix(color.red(), target.red()), mix(color.green(), target.green()), mix(color.blue(), target.blue()));
}

QColor RowBackground(const QStyleOptionViewItem& option, const QColor& interior, const QColor& highlight,
                     int hoverShade, int pressShade) {
  QColor color = interior;
  // Press takes precedence over hover.
  if (option.state & QStyle::State_Sunken)
    color = toolkit::ChangeColorLight(color, pressShade);
  else if (option.state & QStyle::State_MouseOver)
    color = toolkit::ChangeColorLight(color, hoverShade);
  if (option.state & QStyle::State_Selected) color = BlendColor(color, highlight, 50);
  return color;
}

QFont AdjustFont(const QFont& font, int points) {
  QFont result = font;
  // Point sizes change by `points`, pixel sizes by points × 4 / 3 truncated (-2 gives -2 px); both
  // are at least 1.
  if (font.pointSizeF() > 0)
    result.setPointSizeF(std::max(1.0, font.pointSizeF() + points));
  else
    result.setPixelSize(std::max(1, font.pixelSize() + points * 4 / 3));
  return result;
}

void DrawLine(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment alignment) {
  const QFontMetrics metrics(painter.font());
  painter.drawText(rect, alignment | Qt::TextSingleLine, metrics.elidedText(text, Qt::ElideRight, rect.width()));
}

void DrawWrapped(QPainter& painter, const QRect& rect, const QString& text) {
  const QFontMetrics metrics(painter.font());
  const int lineHeight = metrics.lineSpacing();
  // Always at least one line, even when the rectangle is shorter than a line: height 40 with 15 px
  // spacing gives 2.
  const int maxLines = std::max(1, rect.height() / lineHeight);
  QTextLayout layout(text, painter.font());
  QTextOption textOption;
  textOption.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(textOption);
  layout.beginLayout();
  int y = rect.top();
  for (int lineNumber = 0; lineNumber < maxLines; ++lineNumber) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(rect.width());
    const bool last = lineNumber == maxLines - 1;
    const QString lineText = text.mid(line.textStart(), line.textLength());
    // On the last line, if text remains beyond it, that line shows all the rest with whitespace
    // collapsed and an ellipsis.
    if (last && line.textStart() + line.textLength() < text.size()) {
      // The rest does not fit: the last line takes it all, cut at the end.
      const QString rest = text.mid(line.textStart()).simplified();
      painter.drawText(QRect(rect.left(), y, rect.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                       metrics.elidedText(rest, Qt::ElideRight, rect.width()));
      break;
    }
    painter.drawText(QRect(rect.left(), y, rect.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     lineText.trimmed());
    y += lineHeight;
  }
  layout.endLayout();
}

int LargestFittingPixelSize(const QFont& font, const QString& text, int side, int start) {
  QFont probe = font;
  int best = start;
  // Only width is checked. The result is `start` even if that size is already too wide: for side
  // 30, widths 29 at 22 px and 31 at 23 px give 22.
  for (int size = start; size <= side; ++size) {
    probe.setPixelSize(size);
    if (QFontMetrics(probe).horizontalAdvance(text) > side) break;
    best = size;
  }
  return best;
}

}  // namespace orvel::windows
