#pragma once

#include <string>

namespace orvel {

// The terminal the uninstaller was started from. Lines go to standard output only when the
// uninstaller was started from one: standard output is a terminal, or the parent is a shell.
class sysconsole {
public:
  static std::string GetParentProcessName();
  static bool ConsoleCalled();
  // False when already connected, or when `force` is false and ConsoleCalled is false.
  static bool Connect(bool force);
  // Writes `text` and a line end when connected or when Connect(false) succeeds.
  static void QuickOutput(const std::string& text);
  static void Disconnect();

private:
  static bool connected_;
};

}  // namespace orvel
