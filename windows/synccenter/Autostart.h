#pragma once

#include <string>

namespace orvel::windows {

// The entry that starts the program at logon: "Orvel Sync.desktop" in the user's autostart
// folder (the desktop's "Startup" folder).
std::string StartupShortcutPath();
bool StartupShortcutExists();
// Creates the entry for `executable` (started without arguments, in its own folder) when it is
// missing, or removes it; otherwise nothing. Throws std::runtime_error when that fails.
void SetStartAtLogon(bool enabled, const std::string& executable);
// The desktop entry's text for `executable`.
std::string StartupEntryText(const std::string& executable);

}  // namespace orvel::windows
