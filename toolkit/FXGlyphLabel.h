#pragma once

#include <QColor>
#include <QLabel>

#include "toolkit/IconFont.h"

namespace orvel::toolkit {

// One glyph of the icon font, at a pixel size, in the window's text colour or a colour of its own.
class FXGlyphLabel : public QLabel {
  Q_OBJECT
public:
  FXGlyphLabel(Glyph glyph, int pixelSize, QWidget* parent = nullptr);

  void SetGlyph(Glyph glyph);
  // An invalid colour means the window's text colour.
  void SetColor(const QColor& color);

private:
  void Refresh();
  Glyph glyph_;
  QColor color_;
};

}  // namespace orvel::toolkit
