#pragma once

#include <QColor>

class QApplication;

namespace orvel {

// The look of the uninstaller's window until the shared theme manager takes over: the Fusion
// style with a light or dark palette and the accent colour as highlight.
bool SystemPrefersDark();
void ApplyUninstallerStyle(QApplication& application, bool dark);
QColor AccentColor();

}  // namespace orvel
