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

// Who removes which part. An installation for all users is removed in two parts: the user's own
// part (the autostart entry and the data folder, both found through the user's environment) by
// the user's process, and root's part (the menu entry for all users, the install folder and the
// record for all users, none of them found through the caller's environment) by the elevated one.
// Every other run removes the whole.
enum class TRemovalPart { Whole, User, Root };

// Step 1: the desktop entries in the applications folder, on the desktop and in autostart; an
// error leaves the step (std::exception) and does not touch the flags. Step 2: the install folder
// and, when `RemoveProgramData`, the data folder; removal never leaves those folders and never
// follows a link; an error sets ErrorFlag. Step 3: the installation record; an error sets
// ErrorFlag; then Success unless ErrorFlag (the user's part has no step 3 and never sets
// Success). Each step does only what belongs to `part`. Other step numbers do nothing.
void DoUninstallStep(int step, const TAppInfo& info, TRemovalFlags& flags,
                     TRemovalPart part = TRemovalPart::Whole);

}  // namespace orvel
