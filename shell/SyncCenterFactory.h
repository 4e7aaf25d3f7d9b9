#pragma once

class QWidget;

namespace orvel::shell {

class TEngineController;
class TEngineMonitor;

// Makes the Sync Center window (a top-level window without parent, shown by the caller). The one
// place that knows which window that is.
QWidget* CreateSyncCenter(TEngineMonitor& monitor, TEngineController& controller);

}  // namespace orvel::shell
