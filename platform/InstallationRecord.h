#pragma once

#include <string>

namespace orvel::platform {

// The record of an installed product, the file "<product>.ini" with the section [Uninstall] and
// the values InstallLocation and DisplayVersion. A per-user installation keeps it in
// $XDG_DATA_HOME/Velmor Software/Installations/, an installation for all users in
// /var/lib/Velmor Software/Installations/.

// Machine-wide paths (the record folder for all users, the common applications folder) lie below
// $ORVEL_SYSTEM_ROOT when it is set: a staging root for packaging and tests. Empty otherwise.
std::string SystemRoot();
// The folder of the records, ending with "/".
std::string InstallationRecordFolder(bool allUsers);
std::string InstallationRecordFile(const std::string& productName, bool allUsers);

struct TInstallationRecord {
  bool Exists = false;  // the file exists and could be read
  bool HasInstallLocation = false;
  std::string InstallLocation;
  bool HasDisplayVersion = false;
  std::string DisplayVersion;
};

// Any error reads as no record.
TInstallationRecord ReadInstallationRecord(const std::string& file);
// Creates the folder when missing; throws std::runtime_error when the file cannot be written.
void WriteInstallationRecord(const std::string& file, const std::string& installLocation,
                             const std::string& displayVersion);
// Removes the record; a missing one is no error. Throws std::system_error when it stays.
void DeleteInstallationRecord(const std::string& file);

}  // namespace orvel::platform
