// Pictures of the shell's windows: the notice shown when the desktop has no notification area,
// and the tray menu.
#include <QMenu>

#include "shell/AppTrayIcon.h"
#include "shell/OrvelSyncApp.h"
#include "toolkit/FXMessageDialog.h"
#include "toolkit/FXThemeManager.h"
#include "windows/common/screenshots/Screenshots.h"

namespace orvel::screenshots {
namespace {

const bool noTrayNotice = Register("no-tray-notice", [] {
  toolkit::FXMessageDialog dialog(nullptr, toolkit::FXMessageIcon::Information, "No notification area",
                                  shell::TOrvelSyncApp::NoTrayNotice(), {{"OK", std::nullopt, true}});
  return Grab(dialog);
});

// The tray menu as the tray shows it: the same items, texts and glyphs.
QImage TrayMenu(const shell::TAppTrayIcon::TMenuState& state) {
  QMenu menu;
  const auto& theme = toolkit::ThemeManager();
  shell::TAppTrayIcon::AddMenuItems(menu, theme.SystemColor().ForeGround, state);
  theme.ProcessSystemMenu(&menu);
  return Grab(menu);
}

const bool trayMenu = Register("tray-menu", [] { return TrayMenu({}); });
// Paused, with a rule the deletion guard holds until the user decides.
const bool trayMenuPausedHeld = Register("tray-menu-paused-held", [] {
  return TrayMenu({true, {{"1", "Documents backup", "/mnt/nas/Documents/", 214}}});
});

}  // namespace
}  // namespace orvel::screenshots
