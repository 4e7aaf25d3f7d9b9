/*
 * Carries out the three removal steps, each limited by TRemovalPart: desktop entries first, then
 * the install and data folders, then the installation record. DoUninstallStep dispatches on the
 * step number. Steps 2 and 3 turn any std::exception into ErrorFlag, and step 3 sets Success only
 * when no error was recorded before it, so the steps run in order 1, 2, 3 and share one flags
 * object.
 */
#include "uninstaller/RemovalSteps.h"

#include "platform/FileSystem.h"
#include "platform/InstallationRecord.h"
#include "util/Paths.h"

#include <stdexcept>

namespace orvel {
namespace {

// Removes "<folder>/<name>.desktop" when it is there; a link is removed, not its target.
void DeleteDesktopEntry(const std::string& folder, const std::string& appName) {
  // An empty folder stands for a kind without that folder; DesktopFolder gives one for an
  // installation for all users.
  if (folder.empty()) return;
  const std::string path = IncludeTrailingPathDelimiter(folder) + appName + ".desktop";
  if (platform::GetFileFacts(path).Exists) platform::RemoveFile(path);
}

void RemoveFiles(const TAppInfo& info, TRemovalPart part) {
  // The install folder is root's and the data folder is the user's: User skips the first, Root
  // skips the second, and Whole does both.
  if (part != TRemovalPart::User && !info.InstallPath.empty() && platform::FolderExists(info.InstallPath)) {
    // Checked again: the folder may have changed since the record was read.
    const std::string reason = UnsafeInstallFolderReason(info.InstallPath);
    if (!reason.empty()) throw std::runtime_error("The install folder " + info.InstallPath + " is not removed: " + reason);
    platform::RemoveTreeBestEffort(info.InstallPath);
  }
  if (part != TRemovalPart::Root && info.RemoveProgramData && platform::FolderExists(info.AppDataPath))
    platform::RemoveTreeBestEffort(info.AppDataPath);
}

}  // namespace

std::string ProgramsFolder(bool userInstall) {
  if (userInstall) return ExpandPath("shell:programs");
  return platform::SystemRoot() + ExpandPath("shell:common programs");
}

std::string DesktopFolder(bool userInstall) { return userInstall ? ExpandPath("shell:desktop") : std::string(); }

std::string AutostartFolder() { return ExpandPath("shell:startup"); }

void DoUninstallStep(int step, const TAppInfo& info, TRemovalFlags& flags, TRemovalPart part) {
  switch (step) {
    case 1:
      if (part != TRemovalPart::User) {
        DeleteDesktopEntry(ProgramsFolder(info.UserInstall), info.AppName);
        DeleteDesktopEntry(DesktopFolder(info.UserInstall), info.AppName);
      }
      if (part != TRemovalPart::Root) DeleteDesktopEntry(AutostartFolder(), info.AppName);
      break;
    case 2:
      try {
        RemoveFiles(info, part);
      } catch (const std::exception&) {
        flags.ErrorFlag = true;
      }
      break;
    case 3:
      if (part == TRemovalPart::User) break;
      try {
        platform::DeleteInstallationRecord(info.RecordFile);
      } catch (const std::exception&) {
        flags.ErrorFlag = true;
      }
      if (!flags.ErrorFlag) flags.Success = true;
      break;
    default:
      break;
  }
}

}  // namespace orvel
