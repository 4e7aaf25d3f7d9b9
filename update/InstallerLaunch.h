#pragma once

#include <string>

namespace orvel {

// The elevation tool: "pkexec" found on PATH (PATH unset: /usr/local/bin:/usr/bin:/bin), else
// empty.
std::string FindElevationTool();

// The hand-over program "OrvelUpdateStarter" in the folder of the running program (where it is
// installed beside it).
std::string FindInstallerStarter();

// Hands over to a verified installer. Runs `starter` with the arguments `fileName` and `sha256`
// (the digest the update service gave), through `elevationTool` when that is not empty
// (`elevationTool` starter fileName sha256), else directly. The starter (TPrivateInstaller)
// copies the file into a private folder of the user it runs as, checks the copy's digest again
// and starts only that copy, with the single argument "-ad"; a file changed since its download
// was checked is never started. Arguments go as a list; no shell is involved. The program is
// meant to end right after, through its normal shutdown, without waiting: the starter is
// started by a small intermediate process that stays until it (or the elevation tool) ends,
// because pkexec refuses to work for a parent that has gone.
// Returns the intermediate's process id (its exit status is the starter's: the installer's, or
// 126 when the starter refused; a caller that goes on running may wait for it). Throws
// TUpdateError when the starter or the elevation tool cannot be started.
int StartInstaller(const std::string& fileName, const std::string& sha256, const std::string& elevationTool,
                   const std::string& starter);
// The same through FindElevationTool and FindInstallerStarter.
int StartInstaller(const std::string& fileName, const std::string& sha256);

}  // namespace orvel
