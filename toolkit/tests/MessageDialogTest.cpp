/*
 * Checks that the error glyph of a message dialog keeps its own red through theme switches, before
 * and after the dialog is shown. In the dark theme it changes to the lighter red.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "testsupport/QtPrint.h"
#include "toolkit/FXGlyphLabel.h"
#include "toolkit/FXMessageDialog.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {
namespace {

// The dialog's icon keeps its own colour through every theme change, shown or not.
TEST(MessageDialog, ErrorIconIsRedInBothThemes) {
  FXThemeManager theme;
  FXMessageDialog dialog(nullptr, FXMessageIcon::Error, "Title", "Text", {{"OK", std::nullopt, true}});
  auto* icon = dialog.findChild<FXGlyphLabel*>();
  ASSERT_NE(icon, nullptr);
  theme.SetDarkThemeMode(FXDarkSetting::ForceLight);
  EXPECT_EQ(icon->palette().color(icon->foregroundRole()), QColor("#C42B1C"));
  dialog.show();
  // Lets the show and polish events run, since they are a point where the palette could be set
  // again.
  QApplication::processEvents();
  EXPECT_EQ(icon->palette().color(icon->foregroundRole()), QColor("#C42B1C"));
  theme.SetDarkThemeMode(FXDarkSetting::ForceDark);
  EXPECT_EQ(icon->palette().color(icon->foregroundRole()), QColor("#FF99A4"));
}

}  // namespace
}  // namespace orvel::toolkit
