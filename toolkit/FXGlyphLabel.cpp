#include "toolkit/FXGlyphLabel.h"

namespace orvel::toolkit {

FXGlyphLabel::FXGlyphLabel(Glyph glyph, int pixelSize, QWidget* parent) : QLabel(parent), glyph_(glyph) {
  setFont(IconFont::Font(pixelSize));
  setAlignment(Qt::AlignCenter);
  Refresh();
}

void FXGlyphLabel::SetGlyph(Glyph glyph) {
  glyph_ = glyph;
  Refresh();
}

void FXGlyphLabel::SetColor(const QColor& color) {
  color_ = color;
  Refresh();
}

void FXGlyphLabel::Refresh() {
  setText(IconFont::Text(glyph_));
  QPalette colours = palette();
  if (color_.isValid()) {
    // A label on an interior surface paints with Text, elsewhere with WindowText.
    colours.setColor(QPalette::WindowText, color_);
    colours.setColor(QPalette::Text, color_);
    setPalette(colours);
  } else {
    setPalette(QPalette());  // follow the window again
    setAttribute(Qt::WA_SetPalette, false);
  }
}

}  // namespace orvel::toolkit
