/*
 * A bare Sync Center window that sets its title, icon and size limits, and takes the current theme
 * when it is made and whenever UpdateTheme is called.
 */
#include "shell/SyncCenterFrame.h"

#include "toolkit/FXThemeManager.h"
#include "windows/common/FormStore.h"
#include "windows/common/UIUtilities.h"

namespace orvel::shell {

// With Qt::Window the widget is its own top-level window even when a parent is given.
TSyncCenterFrame::TSyncCenterFrame(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle("Sync Center");
  setWindowIcon(windows::TFormStore::ApplicationIcon());
  resize(960, 620);
  setMinimumSize(640, 420);
  UpdateTheme(true);
}

// The force flag is ignored. When the theme manager does not exist, only the form theme is
// applied.
void TSyncCenterFrame::UpdateTheme(bool) {
  if (auto* theme = toolkit::FXThemeManager::Instance()) theme->ApplyTheme(this);
  windows::ApplyFormTheme(this);
}

}  // namespace orvel::shell
