#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace orvel::testing {

// Answers the next modal window the code under test opens, the way a user would: once it is
// the active modal widget, `inspect` (if any) looks at it, then the button captioned `caption`
// is clicked (an empty caption: the window is rejected, as with Esc). Call before the code that
// opens the window. A window that never opens fails the running test after 20 s instead of
// leaving it hanging.
void PressInNextModal(const QString& caption, std::function<void(QWidget*)> inspect = {});

// Same, but `act` does what the user does in the window (type, click).
void ActInNextModal(std::function<void(QWidget*)> act);

}  // namespace orvel::testing
