#pragma once

#include <QWidget>

#include "toolkit/IconFont.h"

class QLabel;

namespace orvel::toolkit {
class FXGlyphLabel;
}

namespace orvel::windows {

// The top of the rule and location windows: a picture (a large glyph in the accent colour), an
// underlined title and a line of explanation.
class TFormHeader : public QWidget {
  Q_OBJECT
public:
  TFormHeader(toolkit::Glyph picture, const QString& title, const QString& text, QWidget* parent = nullptr,
              bool underlined = true);

  QLabel* Title() const { return title_; }
  QLabel* Text() const { return text_; }
  // Fonts and the picture's colour from the theme in force.
  void UpdateTheme();
  // Section headings of a form (labels marked with the property "orvelHeading") in the
  // heading font of the theme in force.
  static void StyleHeadings(QWidget* form);

private:
  toolkit::FXGlyphLabel* picture_;
  QLabel* title_;
  QLabel* text_;
  bool underlined_;
};

}  // namespace orvel::windows
