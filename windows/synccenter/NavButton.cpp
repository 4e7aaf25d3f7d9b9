/*
 * Draws the navigation pane's buttons by hand: a rounded fill for the checked, pressed or hovered
 * state, a focus ring, the glyph, and the caption while the pane is wide. hovered_ follows enter
 * and leave events, and keyboardFocus_ follows the focus reason. Each state change repaints.
 */
#include "windows/synccenter/NavButton.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include "toolkit/ColorSets.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::windows {

namespace {
constexpr int kGlyphSize = 20;
constexpr int kGlyphLeft = 24;  // the glyph sits in the middle of the compact pane's 90 px less margins
}  // namespace

TNavButton::TNavButton(const QString& caption, toolkit::Glyph glyph, int page, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), page_(page) {
  setText(caption);
  // Only positive pages are checkable; other buttons act as plain push buttons and never take the
  // accent fill.
  setCheckable(page > 0);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setFixedHeight(kHeight);
  // The tooltip carries the caption while compact mode hides it.
  setToolTip(caption.trimmed());
}

void TNavButton::SetCaptionVisible(bool visible) {
  captionVisible_ = visible;
  update();
}

QSize TNavButton::sizeHint() const {
  // With an 80 px caption: 24 + 20 + 80 + 16 = 140 px.
  return {kGlyphLeft + kGlyphSize + fontMetrics().horizontalAdvance(text()) + 16, kHeight};
}

void TNavButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TNavButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void TNavButton::focusInEvent(QFocusEvent* event) {
  // Only Tab and Backtab count, so focus gained any other way shows no ring.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
  QAbstractButton::focusInEvent(event);
}

void TNavButton::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}

void TNavButton::paintEvent(QPaintEvent*) {
  const toolkit::FXThemeManager* theme = toolkit::FXThemeManager::Instance();
  const bool dark = theme && theme->DarkTheme();
  const QColor pane = palette().color(QPalette::Window);
  QColor ink = palette().color(QPalette::WindowText);
  QColor fill;
  if (isChecked()) {
    const toolkit::FXSingleColorStateSet accent =
        theme ? theme->SystemAccentInteractStates()
              : toolkit::FXSingleColorStateSet{palette().color(QPalette::Highlight), palette().color(QPalette::Highlight),
                                               palette().color(QPalette::Highlight), palette().color(QPalette::Highlight)};
    fill = isDown() ? accent.Press : hovered_ ? accent.Hover : accent.None;
    // Ink is black on the accent fill.
    ink = QColor(0, 0, 0);
  } else if (isDown()) {
    // Unchecked buttons lighten the pane colour in the dark theme and darken it in the light one.
    // An idle unchecked button leaves fill invalid, so nothing is filled.
    fill = toolkit::ChangeColorLight(pane, dark ? 10 : -20);
  } else if (hovered_) {
    fill = toolkit::ChangeColorLight(pane, dark ? 20 : -12);
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box is inset 6 px at the sides and 2 px at top and bottom; the half pixels put antialiased
  // edges on pixel centres.
  const QRectF box = QRectF(rect()).adjusted(6.5, 2.5, -6.5, -2.5);
  if (fill.isValid()) {
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    painter.fillPath(path, fill);
  }
  if (hasFocus() && keyboardFocus_) {
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
    painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
  }
  painter.setPen(ink);
  painter.setFont(toolkit::IconFont::Font(kGlyphSize));
  // In compact mode the glyph is centred in the button's width.
  const int glyphLeft = captionVisible_ ? kGlyphLeft : (width() - kGlyphSize) / 2;
  painter.drawText(QRect(glyphLeft, 0, kGlyphSize, height()), Qt::AlignCenter, toolkit::IconFont::Text(glyph_));
  if (captionVisible_) {
    painter.setFont(font());
    // The caption starts 14 px after the glyph and ends 6 px before the right edge, elided to fit.
    const QRect textRect(kGlyphLeft + kGlyphSize + 14, 0, width() - kGlyphLeft - kGlyphSize - 20, height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                     fontMetrics().elidedText(text().trimmed(), Qt::ElideRight, textRect.width()));
  }
}

}  // namespace orvel::windows
