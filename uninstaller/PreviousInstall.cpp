/*
 * Finds an earlier installation through its record. The per-user record is read unless the scope
 * is all users only. The all-users record is read only when nothing was found and the scope allows
 * it. The result carries the record file, the kind, the install path and the version.
 */
#include "uninstaller/PreviousInstall.h"

#include "platform/InstallationRecord.h"

#include <stdexcept>

namespace orvel {

TPreviousInstall GetPreviousInstall(const std::string& appName, TInstallSupport scope) {
  TPreviousInstall result;
  platform::TInstallationRecord record;
  if (scope != TInstallSupport::AllUser) {
    result.RecordFile = GetUninstallRecord(appName, true);
    record = platform::ReadInstallationRecord(result.RecordFile);
    result.Exists = record.Exists;
    result.Kind = TInstallSupport::ThisUser;
  }
  if (!result.Exists && scope != TInstallSupport::ThisUser) {
    result.RecordFile = GetUninstallRecord(appName, false);
    record = platform::ReadInstallationRecord(result.RecordFile);
    result.Exists = record.Exists;
    result.Kind = TInstallSupport::AllUser;
  }
  // The record is the last one read: the one that matched, or the last one tried when none exists.
  if (record.HasInstallLocation) result.InstallPath = record.InstallLocation;
  if (record.HasDisplayVersion) {
    try {
      result.Version.Parse(record.DisplayVersion);
    } catch (const std::invalid_argument&) {
      // (existing) the version is only shown, so a damaged one is cleared rather than stopping the
      // run.
      result.Version = {};  // only shown, never used: a damaged version is no reason to stop
    }
  }
  return result;
}

std::string GetUninstallRecord(const std::string& appName, bool userInstall) {
  return platform::InstallationRecordFile(appName, !userInstall);
}

}  // namespace orvel
