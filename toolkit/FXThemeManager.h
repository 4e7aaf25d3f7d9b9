#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include "toolkit/ColorSets.h"
#include "toolkit/DesktopAppearance.h"

class QMenu;
class QWidget;

namespace orvel::toolkit {

enum class FXDarkSetting { Auto = 0, ForceLight = 1, ForceDark = 2 };
enum class FXAnimateSelection { None = 0, Opacity = 1, Linear = 2, Square = 3 };

// The process-wide theme manager: colours, fonts and icon font of every window, following the
// desktop's light/dark setting while DarkThemeMode is Auto, and the handler of errors that escape
// an event handler (FXApplication routes them to ShowException).
//
// One instance, made by the program after the QApplication and before the first window;
// Instance() finds it. Windows are themed without setting the application palette (that one
// stays the desktop's, so its changes can be seen): every top-level window gets the theme's
// palette and font when it is shown and again on every NotifyUpdate, and windows that implement
// FXThemeClient have their UpdateTheme(true) called.
class FXThemeManager : public QObject {
  Q_OBJECT
public:
  explicit FXThemeManager(QObject* parent = nullptr);
  ~FXThemeManager() override;
  FXThemeManager(const FXThemeManager&) = delete;
  FXThemeManager& operator=(const FXThemeManager&) = delete;

  // The live instance, or null before it is made and after it is gone.
  static FXThemeManager* Instance();

  bool DarkTheme() const { return darkTheme_; }
  void SetDarkTheme(bool dark);
  FXDarkSetting DarkThemeMode() const { return darkThemeMode_; }
  void SetDarkThemeMode(FXDarkSetting mode);
  QColor AccentColor() const { return accentColor_; }
  void SetAccentColor(const QColor& color);
  bool AutoAccentColor() const { return autoAccentColor_; }
  void SetAutoAccentColor(bool value);
  // #FFFFFF with the light theme, #000000 with the dark one.
  QColor GetThemePrimaryColor() const;

  QString FormFont() const { return formFont_; }
  QString IconFontFamily() const { return iconFont_; }
  int FormFontHeight() const { return formFontHeight_; }
  int LargeFontHeight() const { return largeFontHeight_; }
  // The window font (system UI font sized after FormFontHeight), optionally bigger by `extra` px.
  QFont WindowFont(int extra = 0) const;
  // The large-title font (character height -LargeFontHeight px).
  QFont LargeFont() const;
  // The icon font at a pixel size.
  QFont GlyphFont(int pixelSize) const;

  FXAnimateSelection SystemMenuAnimation() const { return FXAnimateSelection::Linear; }
  bool SystemMenuFlat() const { return false; }
  bool SystemMenuEnableRadius() const { return true; }
  bool SystemMenuEnableBorder() const { return true; }
  // Gives a pop-up menu the theme's look (its colours and font; Qt animates menus itself).
  void ProcessSystemMenu(QMenu* menu) const;

  bool HandleApplicationExceptions() const { return handleApplicationExceptions_; }
  void SetHandleApplicationExceptions(bool value) { handleApplicationExceptions_ = value; }
  bool ExceptionDisplayHalt() const { return exceptionDisplayHalt_; }
  void SetExceptionDisplayHalt(bool value) { exceptionDisplayHalt_ = value; }
  QDateTime LastUpdate() const { return lastUpdate_; }

  const FXCompleteColorSets& SystemColorSet() const { return systemColorSet_; }
  const FXCompleteColorSet& SystemColor() const { return systemColor_; }
  const FXSingleColorStateSets& SystemGrayControl() const { return systemGrayControl_; }
  const FXSingleColorStateSet& SystemAccentInteractStates() const { return systemAccentInteractStates_; }
  const FXCompleteColorSets& SystemToolTip() const { return systemToolTip_; }
  void LoadColorSet(FXCompleteColorSet& set) const { set = systemColor_; }
  void LoadColorSet(FXCompleteColorSets& sets) const { sets = systemColorSet_; }

  // The palette every window gets: the colours in force, accent as highlight.
  QPalette Palette() const;
  // Gives a window (and its children, which inherit) the theme's palette and font.
  void ApplyTheme(QWidget* window) const;

  // Reads the desktop's setting and writes it to DarkTheme when it differs.
  void UpdateThemeInformation();
  void UpdateSettings();
  // UpdateSettings, only when a whole second has passed since the last one.
  void MeasuredUpdateSettings();
  void UpdateColors();
  void LoadFontSettings();
  // Themes every top-level window, in the application's order, and runs the theme-change
  // handler of those that implement FXThemeClient; then emits ThemeChanged.
  void NotifyUpdate();

  // The application error dialog for an error that escaped an event handler.
  void ShowException(const QString& text);

  const DesktopAppearance& Desktop() const { return desktop_; }

signals:
  void ThemeChanged();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void DesktopChanged();
  // The accent an automatic accent colour takes: the desktop's highlight, lightened.
  QColor DesktopAccent() const;

  DesktopAppearance desktop_;
  bool darkTheme_ = false;
  FXDarkSetting darkThemeMode_ = FXDarkSetting::Auto;
  QString formFont_;
  QString iconFont_;
  int formFontHeight_ = 22;
  int largeFontHeight_ = -20;
  QColor accentColor_;
  bool autoAccentColor_ = true;
  bool handleApplicationExceptions_ = true;
  bool exceptionDisplayHalt_ = true;
  QDateTime lastUpdate_;
  FXCompleteColorSets systemColorSet_;
  FXCompleteColorSet systemColor_;
  FXSingleColorStateSets systemGrayControl_;
  FXSingleColorStateSet systemAccentInteractStates_;
  FXCompleteColorSets systemToolTip_;
};

// The theme manager; the program makes it before any window exists.
FXThemeManager& ThemeManager();

}  // namespace orvel::toolkit
