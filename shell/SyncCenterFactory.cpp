#include "shell/SyncCenterFactory.h"

#include "shell/SyncCenterFrame.h"

namespace orvel::shell {

QWidget* CreateSyncCenter(TEngineMonitor&, TEngineController&) { return new TSyncCenterFrame(); }

}  // namespace orvel::shell
