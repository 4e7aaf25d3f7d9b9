/*
 * Finds, reads, writes and removes a product's installation record, an INI file whose one section
 * holds the install location and the display version. Machine-wide paths start at SystemRoot and
 * per-user ones at the application data folder. Reading turns any missing or unreadable file into
 * a record with Exists false, while writing and removing throw.
 */
#include "platform/InstallationRecord.h"

#include "util/Ini.h"
#include "util/Paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace orvel::platform {
namespace {

constexpr const char* Section = "Uninstall";

}  // namespace

std::string SystemRoot() {
  const char* root = std::getenv("ORVEL_SYSTEM_ROOT");
  // An unset or empty variable means there is no staging root.
  if (!root || !*root) return {};
  std::string result = StripTrailingSlashes(root);
  // A bare root such as "///" becomes "/" and returns empty, so the caller's "/var/lib/..." does
  // not turn into "//var/lib/...".
  return result == "/" ? std::string() : result;
}

std::string InstallationRecordFolder(bool allUsers) {
  if (allUsers) return SystemRoot() + "/var/lib/Velmor Software/Installations/";
  return GetAppDataFolder("Installations", "Velmor Software", 0, false);
}

std::string InstallationRecordFile(const std::string& productName, bool allUsers) {
  return InstallationRecordFolder(allUsers) + productName + ".ini";
}

TInstallationRecord ReadInstallationRecord(const std::string& file) {
  TInstallationRecord record;
  std::error_code error;
  // With the error_code overload a missing path or a folder returns the empty record instead of
  // throwing.
  if (!std::filesystem::is_regular_file(file, error)) return record;
  const TIniFile ini(file);
  if (!ini.LoadError().empty()) return record;
  record.Exists = true;
  // The Has flags tell a value that is present but empty from one that is absent, since ReadString
  // falls back to "" for both.
  record.HasInstallLocation = ini.ValueExists(Section, "InstallLocation");
  record.InstallLocation = ini.ReadString(Section, "InstallLocation", "");
  record.HasDisplayVersion = ini.ValueExists(Section, "DisplayVersion");
  record.DisplayVersion = ini.ReadString(Section, "DisplayVersion", "");
  return record;
}

void WriteInstallationRecord(const std::string& file, const std::string& installLocation,
                             const std::string& displayVersion) {
  // This overload has no error_code argument, so it throws when the folder cannot be made.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  TIniFile ini(file);
  ini.WriteString(Section, "InstallLocation", installLocation);
  ini.WriteString(Section, "DisplayVersion", displayVersion);
  ini.UpdateFile();
}

void DeleteInstallationRecord(const std::string& file) {
  // Removal and an already missing file both count as success; errno is read before any other call
  // can change it.
  if (::unlink(file.c_str()) == 0 || errno == ENOENT) return;
  throw std::system_error(errno, std::generic_category(), "Cannot remove " + file);
}

}  // namespace orvel::platform
