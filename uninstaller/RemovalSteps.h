#pragma once

#include <string>

#include "uninstaller/AppInfo.h"

namespace orvel {

// How the removal went so far. Never reset during a run.
struct TRemovalFlags {
  bool ErrorFlag = false;  // step 2 or 3 failed
  bool Success = false;    // step 3 ended with no step failed before
};

// Folders of the product's desktop entries; empty where the installation kind has none (there
// is no desktop shared by all users).
std::string ProgramsFolder(bool userInstall);
std::string DesktopFolder(bool userInstall);
std::string AutostartFolder();

// Step 1: the desktop entries in the applications folder, on the desktop and in autostart; an
// error leaves the step (std::exception) and does not touch the flags. Step 2: the install folder
// and, when `RemoveProgramData`, the data folder; removal never leaves those folders and never
// follows a link; an error sets ErrorFlag. Step 3: the installation record; an error sets
// ErrorFlag; then Success unless ErrorFlag. Other step numbers do nothing.
void DoUninstallStep(int step, const TAppInfo& info, TRemovalFlags& flags);

}  // namespace orvel
