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

// The tray menu as the tray shows it: the same three items, texts and glyphs.
const bool trayMenu = Register("tray-menu", [] {
  QMenu menu;
  const auto& theme = toolkit::ThemeManager();
  shell::TAppTrayIcon::AddMenuItems(menu, theme.SystemColor().ForeGround);
  theme.ProcessSystemMenu(&menu);
  return Grab(menu);
});

}  // namespace
}  // namespace orvel::screenshots
