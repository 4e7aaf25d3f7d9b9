#pragma once

#include <QAbstractButton>
#include <optional>

#include "toolkit/IconFont.h"

namespace orvel::toolkit {

enum class FXButtonStyle { Normal, Accent, Flat, Link };

// The toolkit's push button: a rounded button in the theme's colours with an optional glyph of
// the icon font before its text (a glyph alone makes an icon button). Accent buttons take the
// accent colour and its hover and press shades.
class FXButton : public QAbstractButton {
  Q_OBJECT
public:
  explicit FXButton(const QString& text = {}, std::optional<Glyph> glyph = std::nullopt,
                    FXButtonStyle style = FXButtonStyle::Normal, QWidget* parent = nullptr);

  std::optional<Glyph> ButtonGlyph() const { return glyph_; }
  void SetGlyph(std::optional<Glyph> glyph);
  FXButtonStyle Style() const { return style_; }
  void SetStyle(FXButtonStyle style);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  int GlyphSize() const;

  std::optional<Glyph> glyph_;
  FXButtonStyle style_;
  bool hovered_ = false;
};

}  // namespace orvel::toolkit
