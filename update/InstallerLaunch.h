#pragma once

#include <string>

namespace orvel {

// The elevation tool: "pkexec" found on PATH (PATH unset: /usr/local/bin:/usr/bin:/bin), else
// empty.
std::string FindElevationTool();

// Hands over to a verified installer: makes it executable (owner only) and starts it with the
// single argument "-ad", through `elevationTool` when that is not empty (`elevationTool`
// installer -ad), else directly. Arguments go as a list; no shell is involved. The program is
// meant to end right after, through its normal shutdown, without waiting: the installer is
// started by a small intermediate process that stays until the installer (or the elevation
// tool) ends, because pkexec refuses to work for a parent that has gone.
// Returns the intermediate's process id (its exit status is the installer's; a caller that goes
// on running may wait for it). Throws TUpdateError when the file cannot be made executable or
// the program cannot be started.
int StartInstaller(const std::string& fileName, const std::string& elevationTool);
// The same through FindElevationTool.
int StartInstaller(const std::string& fileName);

}  // namespace orvel
