#pragma once

namespace orvel::toolkit {

// The toolkit's theme interface: a window that implements it is told by
// FXThemeManager::NotifyUpdate when the theme changes, and runs its theme-change handler.
class FXThemeClient {
public:
  virtual ~FXThemeClient() = default;
  virtual void UpdateTheme(bool force) = 0;
};

}  // namespace orvel::toolkit
