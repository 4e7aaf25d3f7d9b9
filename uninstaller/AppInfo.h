#pragma once

#include <string>

#include "uninstaller/PreviousInstall.h"

namespace orvel {

// The product the uninstaller removes and where it lies.
struct TAppInfo {
  std::string AppName;       // "Orvel Sync": the record's and the desktop entries' name
  std::string InstallPath;   // from the record
  std::string AppDataPath;   // the product's data folder
  std::string ExeLocation;   // InstallPath + "/OrvelSync"
  bool CanBeRun = true;      // the product may be running, so the window checks for it
  std::string ExeOfPath;     // "OrvelSync", matched against running processes
  bool UserInstall = false;  // installed for the current user only
  std::string RecordFile;    // the installation record to delete
  bool RemoveProgramData = true;
};

inline constexpr const char* ProductName = "Orvel Sync";
inline constexpr const char* ProductExecutable = "OrvelSync";

TAppInfo MakeAppInfo(const TPreviousInstall& record);

// Why the install folder must not be removed, or empty when it may. Refused: a relative path,
// the root folder, a home folder or a folder above one, and an existing folder that does not
// hold the product's executable as a plain file. A folder that no longer exists is fine (there is
// nothing to remove), as is an empty path.
std::string UnsafeInstallFolderReason(const std::string& installPath);

}  // namespace orvel
