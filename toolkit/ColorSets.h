#pragma once

#include <QColor>

namespace orvel::toolkit {

// Each of red, green and blue plus `amount` (negative: darker), clamped to 0..255.
QColor ChangeColorLight(const QColor& color, int amount);

// The window colours of both themes.
struct FXCompleteColorSets {
  QColor Accent{0x00, 0x78, 0xD4};
  QColor LightBackGround{0xF3, 0xF3, 0xF3};
  QColor LightForeGround{0x1A, 0x1B, 0x1B};
  QColor DarkBackGround{0x20, 0x20, 0x20};
  QColor DarkForeGround{0xFF, 0xFF, 0xFF};
  QColor LightBackGroundInterior{0xFB, 0xFB, 0xFB};
  QColor DarkBackGroundInterior{0x2B, 0x2B, 0x2B};
};

// The window colours of the theme in force.
struct FXCompleteColorSet {
  QColor Accent;
  QColor BackGround;
  QColor ForeGround;
  QColor BackGroundInterior;

  void LoadFrom(const FXCompleteColorSets& sets, bool dark);
};

// A control colour for the states none, hover and press, in both themes (defaults: gray controls).
struct FXSingleColorStateSets {
  QColor Accent{0x00, 0x78, 0xD4};
  QColor LightNone{0x8B, 0x8B, 0x8B};
  QColor LightHover{0x9F, 0x9F, 0x9F};
  QColor LightPress{0x75, 0x75, 0x75};
  QColor DarkNone{0x9D, 0xA0, 0xA2};
  QColor DarkHover{0xB3, 0xB5, 0xB7};
  QColor DarkPress{0x87, 0x89, 0x8D};
};

// The same for the theme in force.
struct FXSingleColorStateSet {
  QColor Accent;
  QColor None;
  QColor Hover;
  QColor Press;

  void LoadFrom(const FXSingleColorStateSets& sets, bool dark);
};

}  // namespace orvel::toolkit
