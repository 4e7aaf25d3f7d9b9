/*
 * Paints a QAbstractButton by hand in colours from the widget's palette, with the theme manager
 * deciding dark or light and, for Accent, supplying the interaction shades. Hover is tracked in
 * hovered_ through enter and leave events; pressed means down or checked, and each change
 * repaints. sizeHint and paintEvent lay out the same row of glyph, gap and text, so the button
 * measures what it draws.
 */
#include "toolkit/FXButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "toolkit/ColorSets.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {

namespace {

// Base height, padding on each side, gap between glyph and text, and corner radius, all in pixels.
constexpr int kHeight = 34;
constexpr int kPadding = 16;
constexpr int kGap = 8;
constexpr qreal kRadius = 4.0;

}  // namespace

FXButton::FXButton(const QString& text, std::optional<Glyph> glyph, FXButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), style_(style) {
  setText(text);
  setCursor(style == FXButtonStyle::Link ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void FXButton::SetGlyph(std::optional<Glyph> glyph) {
  glyph_ = glyph;
  // The glyph changes the width sizeHint returns, so the layout is told as well; a style change
  // only repaints.
  updateGeometry();
  update();
}

void FXButton::SetStyle(FXButtonStyle style) {
  style_ = style;
  update();
}

// Two pixels more than the font's pixel size, which fontInfo resolves even for a font set in
// points.
int FXButton::GlyphSize() const { return fontInfo().pixelSize() + 2; }

QSize FXButton::sizeHint() const {
  const QFontMetrics metrics(font());
  int width = 2 * kPadding;
  if (!text().isEmpty()) width += metrics.horizontalAdvance(text());
  if (glyph_) width += GlyphSize() + (text().isEmpty() ? 0 : kGap);
  // A glyph alone gives width 34; with a font 14 px high the height is also 34, so the button is
  // square.
  if (text().isEmpty() && glyph_) width = kHeight;
  return {width, std::max(kHeight, metrics.height() + 12)};
}

void FXButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void FXButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void FXButton::paintEvent(QPaintEvent*) {
  const FXThemeManager* theme = FXThemeManager::Instance();
  const bool dark = theme && theme->DarkTheme();
  const QPalette& colours = palette();
  const QColor foreground = colours.color(QPalette::ButtonText);
  const QColor interior = colours.color(QPalette::Base);
  const bool pressed = isDown() || isChecked();

  QColor fill;
  QColor border;
  QColor ink = isEnabled() ? foreground : colours.color(QPalette::Disabled, QPalette::ButtonText);
  switch (style_) {
    case FXButtonStyle::Accent: {
      // Without a theme manager the shades come from the palette highlight: 25 lighter on hover,
      // 25 darker when pressed.
      const FXSingleColorStateSet states =
          theme ? theme->SystemAccentInteractStates()
                : FXSingleColorStateSet{colours.color(QPalette::Highlight), colours.color(QPalette::Highlight),
                                        ChangeColorLight(colours.color(QPalette::Highlight), 25),
                                        ChangeColorLight(colours.color(QPalette::Highlight), -25)};
      fill = pressed ? states.Press : hovered_ ? states.Hover : states.None;
      // A disabled accent button drops the accent for a shade of the interior.
      if (!isEnabled()) fill = ChangeColorLight(interior, dark ? 25 : -25);
      // The accent is a light tone in both themes: dark ink reads on it.
      ink = isEnabled() ? QColor(0, 0, 0) : colours.color(QPalette::Disabled, QPalette::ButtonText);
      break;
    }
    case FXButtonStyle::Normal:
      // Offsets from the interior. A dark theme lightens it by 12 at rest, 18 on hover and 4 when
      // pressed. A light theme lightens it by 2 at rest and darkens it by 7 on hover and 14 when
      // pressed, so a light interior of 0xFB becomes 0xFD at rest.
      fill = ChangeColorLight(interior, dark ? (pressed ? 4 : hovered_ ? 18 : 12) : (pressed ? -14 : hovered_ ? -7 : 2));
      border = ChangeColorLight(interior, dark ? 30 : -30);
      break;
    case FXButtonStyle::Flat:
      // A flat button at rest keeps an invalid fill, so nothing is painted behind its content.
      if (pressed || hovered_) fill = ChangeColorLight(colours.color(QPalette::Window), dark ? (pressed ? 10 : 20) : (pressed ? -20 : -12));
      break;
    case FXButtonStyle::Link:
      ink = isEnabled() ? colours.color(QPalette::Link) : ink;
      if (pressed) ink = ChangeColorLight(ink, dark ? -40 : 40);
      break;
  }

  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset puts the 1 px border on pixel centres, so it is crisp and not clipped.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (fill.isValid() || border.isValid()) {
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    if (fill.isValid()) painter.fillPath(path, fill);
    if (border.isValid()) {
      painter.setPen(QPen(border, 1));
      painter.drawPath(path);
    }
  }
  if (hasFocus() && style_ != FXButtonStyle::Link) {
    // On the accent fill a thin inner line in the window's primary colour, elsewhere the accent.
    QColor ring = style_ == FXButtonStyle::Accent ? (dark ? QColor(0, 0, 0, 170) : QColor(255, 255, 255, 220))
                                                  : colours.color(QPalette::Highlight);
    painter.setPen(QPen(ring, style_ == FXButtonStyle::Accent ? 1.0 : 1.5));
    const qreal inset = style_ == FXButtonStyle::Accent ? 2.5 : 1.5;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kRadius - 1, kRadius - 1);
  }

  const QFontMetrics metrics(font());
  const int glyphSize = GlyphSize();
  const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  const int content = (glyph_ ? glyphSize : 0) + (glyph_ && textWidth ? kGap : 0) + textWidth;
  // Centred: for example, a width of 120 with 80 of content starts at x 20.
  int x = (width() - content) / 2;
  painter.setPen(ink);
  if (glyph_) {
    painter.setFont(IconFont::Font(glyphSize));
    painter.drawText(QRect(x, 0, glyphSize, height()), Qt::AlignCenter, IconFont::Text(*glyph_));
    x += glyphSize + kGap;
  }
  if (textWidth) {
    QFont textFont = font();
    textFont.setUnderline(style_ == FXButtonStyle::Link && hovered_);
    painter.setFont(textFont);
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
}

}  // namespace orvel::toolkit
