#pragma once

#include <functional>

class QWidget;

namespace orvel::windows {

// Runs `work` on a worker thread while the window stays responsive: the window takes no input,
// `indicator` (a busy bar, may be null) is shown, and the window's events go on being handled.
// Returns when the work is done; an exception the work throws is rethrown here.
void RunInBackground(QWidget* window, QWidget* indicator, const std::function<void()>& work);

}  // namespace orvel::windows
