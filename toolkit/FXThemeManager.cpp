/*
 * Keeps the process-wide theme (dark or light, accent, fonts and derived colour sets) and pushes
 * it to windows. A change goes through UpdateSettings, which reloads fonts, recomputes colours
 * with UpdateColors and calls NotifyUpdate to re-theme every top-level window. Windows shown later
 * are themed by the event filter instead. Desktop changes arrive through DesktopChanged and change
 * light/dark only while the mode is Auto. The one instance sits in a file-wide pointer that
 * Instance() and ThemeManager() read.
 */
#include "toolkit/FXThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QMenu>
#include <QMessageBox>
#include <QToolTip>
#include <QWidget>
#include <stdexcept>

#include "toolkit/FXMessageBox.h"
#include "toolkit/IconFont.h"

namespace orvel::toolkit {

namespace {

// Set by the constructor and cleared only by the destructor of that same instance.
FXThemeManager* instance = nullptr;

const QColor kDefaultAccent(0x00, 0x78, 0xD7);

QColor DisabledText(bool dark) { return dark ? QColor(0x78, 0x78, 0x78) : QColor(0xA0, 0xA0, 0xA0); }

}  // namespace

FXThemeManager* FXThemeManager::Instance() { return instance; }

FXThemeManager& ThemeManager() {
  // Unlike Instance(), which returns null, this throws when no manager exists.
  if (!instance) throw std::logic_error("The theme manager has not been created");
  return *instance;
}

FXThemeManager::FXThemeManager(QObject* parent) : QObject(parent) {
  // darkTheme_ is read before UpdateColors, so the first colour sets already match the desktop.
  darkTheme_ = desktop_.PrefersDark();
  lastUpdate_ = QDateTime::currentDateTime();
  LoadFontSettings();
  UpdateColors();
  // The desktop tells of its changes (portal signal, palette event): no polling timer.
  connect(&desktop_, &DesktopAppearance::Changed, this, &FXThemeManager::DesktopChanged);
  // Filters Show events application-wide; without a QApplication, no window is themed on show.
  if (qApp) qApp->installEventFilter(this);
  instance = this;
}

FXThemeManager::~FXThemeManager() {
  // A newer manager that replaced the pointer is left in place.
  if (instance == this) instance = nullptr;
}

void FXThemeManager::SetDarkTheme(bool dark) {
  // With no change there is no UpdateSettings, so windows are not re-themed needlessly.
  if (dark == darkTheme_) return;
  darkTheme_ = dark;
  UpdateSettings();
}

void FXThemeManager::SetDarkThemeMode(FXDarkSetting mode) {
  darkThemeMode_ = mode;
  // Back to Auto: the desktop's setting applies at once, there is no timer tick to wait for.
  const bool wanted = mode == FXDarkSetting::Auto ? desktop_.PrefersDark() : mode == FXDarkSetting::ForceDark;
  if (wanted != darkTheme_) {
    darkTheme_ = wanted;
    UpdateSettings();
  }
}

void FXThemeManager::SetAccentColor(const QColor& color) {
  // Setting a colour ends the automatic accent, so later desktop changes leave it alone.
  autoAccentColor_ = false;
  accentColor_ = color;
  UpdateSettings();
}

void FXThemeManager::SetAutoAccentColor(bool value) {
  autoAccentColor_ = value;
  // Turning it off keeps the accent in force and notifies nobody; turning it on takes the desktop
  // accent at once.
  if (value) UpdateSettings();
}

QColor FXThemeManager::GetThemePrimaryColor() const { return darkTheme_ ? QColor(0, 0, 0) : QColor(255, 255, 255); }

QFont FXThemeManager::WindowFont(int extra) const {
  QFont font(formFont_);
  // FormFontHeight is the cell height of the original face; the system font's characters are
  // about two thirds of it.
  font.setPixelSize(formFontHeight_ * 2 / 3 + extra);
  return font;
}

QFont FXThemeManager::LargeFont() const {
  QFont font(formFont_);
  // A negative height is used as the pixel size directly, so -20 gives 20 px. A positive height is
  // scaled like WindowFont, so 30 also gives 20 px.
  font.setPixelSize(largeFontHeight_ < 0 ? -largeFontHeight_ : largeFontHeight_ * 2 / 3);
  font.setWeight(QFont::DemiBold);
  return font;
}

QFont FXThemeManager::GlyphFont(int pixelSize) const { return IconFont::Font(pixelSize); }

void FXThemeManager::LoadFontSettings() {
  iconFont_ = IconFont::Family();
  formFont_ = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  // Called by every UpdateSettings, so the heights return to these values each time.
  formFontHeight_ = 22;
  largeFontHeight_ = -20;
}

void FXThemeManager::UpdateColors() {
  // LoadFrom picks the dark or light colours; the accent is then written over every set, so all of
  // them use the same one.
  systemColor_.LoadFrom(systemColorSet_, darkTheme_);
  if (autoAccentColor_) accentColor_ = DesktopAccent();
  systemColor_.Accent = accentColor_;
  systemColorSet_.Accent = accentColor_;
  systemGrayControl_.Accent = accentColor_;
  systemAccentInteractStates_.Accent = accentColor_;
  systemAccentInteractStates_.None = accentColor_;
  // Hover and press states shift the accent by +25 and -25 through ChangeColorLight.
  systemAccentInteractStates_.Hover = ChangeColorLight(accentColor_, 25);
  systemAccentInteractStates_.Press = ChangeColorLight(accentColor_, -25);
  // Tooltips are not windows we theme one by one.
  QPalette tip = QToolTip::palette();
  tip.setColor(QPalette::ToolTipBase, darkTheme_ ? systemToolTip_.DarkBackGroundInterior : systemToolTip_.LightBackGroundInterior);
  tip.setColor(QPalette::ToolTipText, darkTheme_ ? systemToolTip_.DarkForeGround : systemToolTip_.LightForeGround);
  QToolTip::setPalette(tip);
}

void FXThemeManager::UpdateSettings() {
  lastUpdate_ = QDateTime::currentDateTime();
  LoadFontSettings();
  UpdateColors();
  NotifyUpdate();
}

void FXThemeManager::MeasuredUpdateSettings() {
  // Skips the update when the last one was less than 1000 ms ago.
  if (lastUpdate_.msecsTo(QDateTime::currentDateTime()) >= 1000) UpdateSettings();
}

void FXThemeManager::UpdateThemeInformation() {
  const bool dark = desktop_.PrefersDark();
  // Goes through SetDarkTheme, so a change runs UpdateSettings and notifies the windows.
  if (dark != darkTheme_) SetDarkTheme(dark);
}

QColor FXThemeManager::DesktopAccent() const {
  return ChangeColorLight(desktop_.Highlight().value_or(kDefaultAccent), 50);
}

void FXThemeManager::DesktopChanged() {
  const QColor accentBefore = accentColor_;
  const bool darkBefore = darkTheme_;
  if (darkThemeMode_ == FXDarkSetting::Auto) UpdateThemeInformation();
  // A new desktop highlight reaches the windows even when light/dark stayed.
  if (darkTheme_ == darkBefore && autoAccentColor_ && DesktopAccent() != accentBefore) UpdateSettings();
}

QPalette FXThemeManager::Palette() const {
  const FXCompleteColorSet& c = systemColor_;
  const QColor disabledText = DisabledText(darkTheme_);
  const QColor button = darkTheme_ ? ChangeColorLight(c.BackGroundInterior, 10) : c.BackGroundInterior;
  QPalette palette;
  palette.setColor(QPalette::Window, c.BackGround);
  palette.setColor(QPalette::WindowText, c.ForeGround);
  palette.setColor(QPalette::Base, c.BackGroundInterior);
  palette.setColor(QPalette::AlternateBase, ChangeColorLight(c.BackGroundInterior, darkTheme_ ? 8 : -8));
  palette.setColor(QPalette::Text, c.ForeGround);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, c.ForeGround);
  palette.setColor(QPalette::BrightText, darkTheme_ ? QColor(0xFF, 0x99, 0xA4) : QColor(0xC4, 0x2B, 0x1C));
  palette.setColor(QPalette::Highlight, c.Accent);
  palette.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
  palette.setColor(QPalette::Link, darkTheme_ ? c.Accent : ChangeColorLight(c.Accent, -90));
  palette.setColor(QPalette::ToolTipBase, c.BackGroundInterior);
  palette.setColor(QPalette::ToolTipText, c.ForeGround);
  palette.setColor(QPalette::PlaceholderText, disabledText);
  palette.setColor(QPalette::Light, ChangeColorLight(button, 40));
  palette.setColor(QPalette::Midlight, ChangeColorLight(button, 20));
  palette.setColor(QPalette::Mid, ChangeColorLight(button, darkTheme_ ? 30 : -40));
  palette.setColor(QPalette::Dark, ChangeColorLight(button, darkTheme_ ? -20 : -80));
  palette.setColor(QPalette::Shadow, QColor(0, 0, 0));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabledText);
  return palette;
}

void FXThemeManager::ApplyTheme(QWidget* window) const {
  const QPalette palette = Palette();
  // setPalette sets WA_SetPalette. While that attribute is unset, the window still inherits the
  // application palette, so the palette is set even when it compares equal.
  if (window->palette() != palette || !window->testAttribute(Qt::WA_SetPalette)) window->setPalette(palette);
  const QFont font = WindowFont();
  if (window->font() != font) window->setFont(font);
}

void FXThemeManager::ProcessSystemMenu(QMenu* menu) const {
  ApplyTheme(menu);
  // Menu colours derive from the interior background; border and hover are offsets from the
  // surface, lighter in the dark theme and darker in the light one.
  const QColor surface = ChangeColorLight(systemColor_.BackGroundInterior, darkTheme_ ? 6 : 4);
  const QColor border = ChangeColorLight(surface, darkTheme_ ? 24 : -30);
  const QColor hover = ChangeColorLight(surface, darkTheme_ ? 16 : -14);
  const QColor disabled = DisabledText(darkTheme_);
  menu->setStyleSheet(QString("QMenu { background: %1; border: 1px solid %2; padding: 4px; }"
                              "QMenu::item { color: %3; padding: 7px 36px 7px 10px; margin: 1px 0; border-radius: 4px; }"
                              "QMenu::item:selected { background: %4; }"
                              "QMenu::item:disabled { color: %5; }"
                              "QMenu::icon { padding-left: 12px; }"
                              "QMenu::separator { height: 1px; background: %2; margin: 4px 6px; }")
                          .arg(surface.name(), border.name(), systemColor_.ForeGround.name(), hover.name(), disabled.name()));
}

void FXThemeManager::NotifyUpdate() {
  // Only top-level windows are visited; their children get the palette and font by inheritance.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    ApplyTheme(window);
    if (auto* client = dynamic_cast<FXThemeClient*>(window)) client->UpdateTheme(true);
  }
  emit ThemeChanged();
}

bool FXThemeManager::eventFilter(QObject* watched, QEvent* event) {
  // A window made after the last theme change takes the theme when it first shows.
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // Only windows are themed here. Returning false lets the Show event continue to the widget.
    if (widget->isWindow()) ApplyTheme(widget);
  }
  return false;
}

void FXThemeManager::ShowException(const QString& text) {
  try {
    // Positions are 0 Close, 1 Copy and 2 Halt; Custom's default cancel position of 0 makes Esc
    // the same as Close.
    QList<FXDialogButton> buttons = {{"Close", std::nullopt, false}, {"Copy", Glyph::Copy, false}};
    if (exceptionDisplayHalt_) buttons.append({"Halt", Glyph::Blocked, false});
    QApplication::beep();
    const int pressed = FXMessageBox::Custom(nullptr, FXMessageIcon::Error, "Application error", text, buttons);
    if (pressed == 1) {
      QGuiApplication::clipboard()->setText(text);
    } else if (pressed == 2 && exceptionDisplayHalt_) {
      const int answer = FXMessageBox::Show(nullptr, FXMessageIcon::None, "Are you sure?",
                                            "Are you sure you want to halt the application? Data may be lost or corrupted.",
                                            {FXStandardButton::Yes, FXStandardButton::No});
      // The normal end: every event loop returns and main runs the shutdown sequence.
      if (answer == FXModalResult::Yes) QCoreApplication::exit(0);
    }
  } catch (const std::exception& failure) {
    // Any exception while showing the toolkit dialogs falls back to Qt's own message box.
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                          QString("Could not display error.\r") + QString::fromUtf8(failure.what()));
  }
}

}  // namespace orvel::toolkit
