/*
 * Shades a colour by a fixed step and, from each pair of light and dark values, loads the one for
 * the theme in force; the accent is copied unchanged in both themes.
 */
#include "toolkit/ColorSets.h"

#include <algorithm>

namespace orvel::toolkit {

QColor ChangeColorLight(const QColor& color, int amount) {
  // For example, amount 25 turns a channel of 240 into 255, and amount -25 turns 10 into 0; the
  // result is always opaque.
  const auto shift = [amount](int channel) { return std::clamp(channel + amount, 0, 255); };
  return QColor(shift(color.red()), shift(color.green()), shift(color.blue()));
}

void FXCompleteColorSet::LoadFrom(const FXCompleteColorSets& sets, bool dark) {
  Accent = sets.Accent;
  BackGround = dark ? sets.DarkBackGround : sets.LightBackGround;
  ForeGround = dark ? sets.DarkForeGround : sets.LightForeGround;
  BackGroundInterior = dark ? sets.DarkBackGroundInterior : sets.LightBackGroundInterior;
}

void FXSingleColorStateSet::LoadFrom(const FXSingleColorStateSets& sets, bool dark) {
  Accent = sets.Accent;
  None = dark ? sets.DarkNone : sets.LightNone;
  Hover = dark ? sets.DarkHover : sets.LightHover;
  Press = dark ? sets.DarkPress : sets.LightPress;
}

}  // namespace orvel::toolkit
