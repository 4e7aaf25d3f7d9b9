#pragma once

#include <string>

#include "util/Version.h"

namespace orvel {

// As a search scope: where to look. As the kind of a found installation: AllUser is one for all
// users, ThisUser one for the current user.
enum class TInstallSupport { Both, AllUser, ThisUser };

// One installation found by its installation record.
struct TPreviousInstall {
  bool Exists = false;
  std::string InstallPath;  // empty when the record names none
  TInstallSupport Kind = TInstallSupport::AllUser;
  TVersion Version;
  std::string RecordFile;  // the record looked at last

  bool UserInstall() const { return Kind == TInstallSupport::ThisUser; }
};

// Looks `appName` up; the per-user record wins when both exist. A record whose version does not
// parse still counts (the version stays zero).
TPreviousInstall GetPreviousInstall(const std::string& appName, TInstallSupport scope);
// The record file of `appName` for the given kind of installation.
std::string GetUninstallRecord(const std::string& appName, bool userInstall);

}  // namespace orvel
