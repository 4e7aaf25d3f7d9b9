/*
 * Tests the theme manager, with Qt's application palette standing for the desktop. It covers the
 * colours of both themes and how a switch reaches every window, hidden ones and later ones
 * included. It also covers Auto against the forced modes, the accent rule, the channel shading
 * helper, the single live instance and the throttled settings update. The fixture sets a light
 * palette before the manager is made and again after it is destroyed, so no test's desktop change
 * leaks into the next.
 */
#include <gtest/gtest.h>

#include "testsupport/QtPrint.h"

#include <QApplication>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QWidget>
#include <memory>

#include "toolkit/FXThemeClient.h"
#include "toolkit/FXThemeManager.h"

namespace orvel::toolkit {
namespace {

// A window with a theme-change handler, as every window of the programs has.
class ClientWindow : public QWidget, public FXThemeClient {
public:
  // Records the flag and the background seen during the call, so tests can tell whether the
  // palette was already set when the handler ran.
  void UpdateTheme(bool force) override {
    ++calls;
    forced = force;
    backgroundSeen = palette().color(QPalette::Window);
  }
  int calls = 0;
  bool forced = false;
  QColor backgroundSeen;
};

// The desktop, as Qt sees it without a portal: the application palette.
QPalette DesktopPalette(bool dark, QColor highlight = {}) {
  // Starts from the style's own palette. Dark changes only Window and WindowText, and the
  // highlight stays the style's unless one is passed.
  QPalette palette = QApplication::style()->standardPalette();
  if (dark) {
    palette.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  }
  if (highlight.isValid()) palette.setColor(QPalette::Highlight, highlight);
  return palette;
}

class ThemeManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    QApplication::setPalette(DesktopPalette(false));
    theme = std::make_unique<FXThemeManager>();
  }
  void TearDown() override {
    // The manager is destroyed first, so restoring the light palette afterwards reaches no
    // manager.
    theme.reset();
    QApplication::setPalette(DesktopPalette(false));
  }
  std::unique_ptr<FXThemeManager> theme;
};

TEST_F(ThemeManagerTest, ColourSetsOfBothThemes) {
  struct Case {
    FXDarkSetting mode;
    QColor background, interior, foreground, primary;
  } cases[] = {
      {FXDarkSetting::ForceLight, QColor("#F3F3F3"), QColor("#FBFBFB"), QColor("#1A1B1B"), QColor("#FFFFFF")},
      {FXDarkSetting::ForceDark, QColor("#202020"), QColor("#2B2B2B"), QColor("#FFFFFF"), QColor("#000000")},
  };
  for (const Case& c : cases) {
    theme->SetDarkThemeMode(c.mode);
    EXPECT_EQ(theme->SystemColor().BackGround, c.background);
    EXPECT_EQ(theme->SystemColor().BackGroundInterior, c.interior);
    EXPECT_EQ(theme->SystemColor().ForeGround, c.foreground);
    EXPECT_EQ(theme->GetThemePrimaryColor(), c.primary);
  }
  EXPECT_EQ(theme->SystemGrayControl().DarkPress, QColor("#87898D"));
}

TEST_F(ThemeManagerTest, ThemeSwitchReachesEveryOpenWindow) {
  ClientWindow client;
  client.show();
  QWidget plain;
  auto* edit = new QLineEdit(&plain);
  plain.show();
  QWidget hidden;  // made, not shown: themed too, so it is right when it shows
  // Showing may already have called the handler, so the count restarts and only the switch itself
  // is counted.
  client.calls = 0;

  theme->SetDarkThemeMode(FXDarkSetting::ForceDark);
  EXPECT_EQ(client.calls, 1);
  EXPECT_TRUE(client.forced);
  // The background seen inside UpdateTheme is already dark, which shows the palette is applied
  // before the handler is called.
  EXPECT_EQ(client.backgroundSeen, QColor("#202020"));
  for (QWidget* window : {static_cast<QWidget*>(&client), &plain, &hidden}) {
    EXPECT_EQ(window->palette().color(QPalette::Window), QColor("#202020"));
    EXPECT_EQ(window->palette().color(QPalette::WindowText), QColor("#FFFFFF"));
  }
  // Child widgets get the interior colour as their Base.
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor("#2B2B2B"));

  theme->SetDarkThemeMode(FXDarkSetting::ForceLight);
  EXPECT_EQ(client.calls, 2);
  EXPECT_EQ(plain.palette().color(QPalette::Window), QColor("#F3F3F3"));

  // Made after the change: takes the theme when it shows.
  QWidget later;
  later.show();
  EXPECT_EQ(later.palette().color(QPalette::Window), QColor("#F3F3F3"));
}

TEST_F(ThemeManagerTest, AutoFollowsTheDesktopAndForcedModesDoNot) {
  ClientWindow window;
  window.show();
  ASSERT_FALSE(theme->DarkTheme());

  QApplication::setPalette(DesktopPalette(true));
  QApplication::processEvents();
  EXPECT_TRUE(theme->DarkTheme());
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#202020"));
  // At least once: the palette change may reach the window more than one time.
  EXPECT_GE(window.calls, 1);

  // A forced mode ignores the desktop: after two palette changes the theme is still light.
  theme->SetDarkThemeMode(FXDarkSetting::ForceLight);
  EXPECT_FALSE(theme->DarkTheme());
  QApplication::setPalette(DesktopPalette(false));
  QApplication::processEvents();
  QApplication::setPalette(DesktopPalette(true));
  QApplication::processEvents();
  EXPECT_FALSE(theme->DarkTheme());
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#F3F3F3"));

  // Back to Auto: the desktop's dark setting applies at once.
  theme->SetDarkThemeMode(FXDarkSetting::Auto);
  EXPECT_TRUE(theme->DarkTheme());
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor("#202020"));
}

TEST_F(ThemeManagerTest, AccentColourRule) {
  // No desktop highlight (the style's own palette): the default #0078D7 made lighter by 50.
  EXPECT_TRUE(theme->AutoAccentColor());
  EXPECT_EQ(theme->AccentColor(), QColor("#32AAFF"));
  EXPECT_EQ(theme->SystemColor().Accent, QColor("#32AAFF"));
  // Hover and press are the accent moved by +25 and −25. #32AAFF gives 0x4B, 0xC3, 0xFF (clamped)
  // for hover, and 0x19, 0x91, 0xE6 for press.
  EXPECT_EQ(theme->SystemAccentInteractStates().Hover, QColor("#4BC3FF"));
  EXPECT_EQ(theme->SystemAccentInteractStates().Press, QColor("#1991E6"));

  // The desktop's highlight, made lighter by 50, reaches the open windows.
  QWidget window;
  window.show();
  QApplication::setPalette(DesktopPalette(false, QColor("#3D5A80")));
  QApplication::processEvents();
  // #3D5A80 plus 50 per channel: 0x3D becomes 0x6F, 0x5A becomes 0x8C, 0x80 becomes 0xB2.
  EXPECT_EQ(theme->AccentColor(), QColor("#6F8CB2"));
  EXPECT_EQ(window.palette().color(QPalette::Highlight), QColor("#6F8CB2"));

  // A chosen accent stays, whatever the desktop does, until Auto is set again.
  theme->SetAccentColor(QColor("#E81123"));
  EXPECT_FALSE(theme->AutoAccentColor());
  EXPECT_EQ(theme->SystemColorSet().Accent, QColor("#E81123"));
  // #E81123 plus 25: 0xE8 clamps to 0xFF, 0x11 becomes 0x2A, 0x23 becomes 0x3C.
  EXPECT_EQ(theme->SystemAccentInteractStates().Hover, QColor("#FF2A3C"));
  QApplication::setPalette(DesktopPalette(false, QColor("#102030")));
  QApplication::processEvents();
  EXPECT_EQ(theme->AccentColor(), QColor("#E81123"));
  theme->SetAutoAccentColor(true);
  // Back on Auto, the desktop's current #102030 lightened by 50 applies at once, giving #425262.
  EXPECT_EQ(theme->AccentColor(), QColor("#425262"));
}

TEST(ColorShade, ChannelsMoveAndClamp) {
  struct Case {
    QColor in;
    int amount;
    QColor out;
  } cases[] = {
      {QColor("#0078D7"), 50, QColor("#32AAFF")},
      {QColor("#2B2B2B"), 25, QColor("#444444")},
      {QColor("#FBFBFB"), -25, QColor("#E2E2E2")},
      {QColor("#F0F0F0"), 25, QColor("#FFFFFF")},
      {QColor("#101010"), -25, QColor("#000000")},
  };
  // Each channel moves by the amount and is clamped to 0..255. #F0F0F0 + 25 reaches 265 and stays
  // at FF. #101010 − 25 reaches −9 and stays at 00.
  for (const Case& c : cases) EXPECT_EQ(ChangeColorLight(c.in, c.amount), c.out) << c.in.name().toStdString();
}

TEST_F(ThemeManagerTest, InstanceIsTheLiveManager) {
  EXPECT_EQ(FXThemeManager::Instance(), theme.get());
  theme.reset();
  EXPECT_EQ(FXThemeManager::Instance(), nullptr);
  // With no manager alive, ThemeManager() throws std::logic_error.
  EXPECT_THROW(ThemeManager(), std::logic_error);
}

TEST_F(ThemeManagerTest, MeasuredUpdateWaitsForAWholeSecond) {
  const QDateTime before = theme->LastUpdate();
  theme->MeasuredUpdateSettings();
  // Less than a second has passed since construction, so the measured update does nothing.
  EXPECT_EQ(theme->LastUpdate(), before);  // made just now: too soon
}

}  // namespace
}  // namespace orvel::toolkit
