/*
 * Builds the Sync Center window together with the link that joins it to the engine monitor and
 * controller, and gives the window ownership of that link.
 */
#include "shell/SyncCenterFactory.h"

#include "shell/EngineController.h"
#include "shell/EngineMonitor.h"
#include "windows/synccenter/FormHome.h"
#include "windows/synccenter/SyncCenterLinkOver.h"

namespace orvel::shell {

QWidget* CreateSyncCenter(TEngineMonitor& monitor, TEngineController& controller) {
  auto* link = new windows::TSyncCenterLinkOver<TEngineMonitor, TEngineController>(monitor, controller);
  auto* form = new windows::TFormHome(*link);
  // The link is made first because the form's constructor takes it. With the form as its Qt
  // parent, the link is deleted when the window is.
  link->setParent(form);  // goes with the window
  return form;
}

}  // namespace orvel::shell
