/*
 * Describes the installed product for the uninstaller and decides whether the recorded install
 * folder may be deleted. The folder is resolved, then refused if it is the root, any home folder
 * the run may act for, or a folder above one. It is also refused if it lacks the product's
 * executable as a regular file. Home folders come from HOME, from the password entries of the
 * effective and real user, and from the user ids that pkexec or sudo leave in the environment.
 */
#include "uninstaller/AppInfo.h"

#include "util/Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace orvel {
namespace {

namespace fs = std::filesystem;

std::string PasswdHome(uid_t uid) {
  // sysconf gives −1 when there is no fixed limit, and then 16384 bytes is used instead.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A failed lookup, a missing entry or a missing home all give an empty string, which the caller
  // skips.
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
  return found->pw_dir;
}

// The home folders the run may stand for: ours, and that of the user who asked for the
// elevated run.
std::vector<std::string> HomeFolders() {
  std::vector<std::string> homes;
  if (const char* home = std::getenv("HOME"); home && *home) homes.emplace_back(home);
  homes.push_back(PasswdHome(::geteuid()));
  homes.push_back(PasswdHome(::getuid()));
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"})
    if (const char* uid = std::getenv(variable); uid && *uid) homes.push_back(PasswdHome(static_cast<uid_t>(std::atol(uid))));
  return homes;
}

// True when every non-empty part of folder matches the start of other. That means folder is other
// itself or one of its ancestors: /home is above /home/ann, while /home/a is not above /home/ann.
bool IsSameOrAbove(const fs::path& folder, const fs::path& other) {
  auto a = folder.begin();
  auto b = other.begin();
  for (; a != folder.end(); ++a, ++b) {
    if (a->empty()) continue;  // the trailing "" of "/x/"
    if (b == other.end() || *a != *b) return false;
  }
  return true;
}

}  // namespace

TAppInfo MakeAppInfo(const TPreviousInstall& record) {
  TAppInfo info;
  info.AppName = ProductName;
  info.InstallPath = record.InstallPath;
  info.AppDataPath = ExpandPath("%APPDATA%/Velmor Software/Sync Service");
  info.ExeLocation = IncludeTrailingPathDelimiter(info.InstallPath) + ProductExecutable;
  info.CanBeRun = true;
  info.ExeOfPath = ProductExecutable;
  info.UserInstall = record.UserInstall();
  info.RecordFile = GetUninstallRecord(info.AppName, info.UserInstall);
  info.RemoveProgramData = true;
  return info;
}

std::string UnsafeInstallFolderReason(const std::string& installPath) {
  if (installPath.empty()) return {};
  if (installPath.front() != '/') return "it is not an absolute path";
  std::error_code error;
  struct stat info {};
  if (::stat(installPath.c_str(), &info) != 0) return {};  // gone: nothing to remove
  if (!S_ISDIR(info.st_mode)) return {};                    // not a folder: step 2 skips it
  // canonical resolves links and "..", so a link to / or to a home folder is judged by its target.
  const fs::path folder = fs::canonical(installPath, error);
  if (error) return "it cannot be resolved";
  if (folder == "/") return "it is the root folder";
  for (const std::string& home : HomeFolders()) {
    if (home.empty()) continue;
    // weakly_canonical also accepts a home that does not exist, resolving as much of it as exists.
    const fs::path resolved = fs::weakly_canonical(home, error);
    if (!error && IsSameOrAbove(folder, resolved)) return "it is or holds a home folder";
  }
  struct stat program {};
  const std::string executable = (folder / ProductExecutable).string();
  // lstat, so a symbolic link under the executable's name does not pass as the product.
  if (::lstat(executable.c_str(), &program) != 0 || !S_ISREG(program.st_mode))
    return std::string("it does not hold ") + ProductExecutable;
  return {};
}

}  // namespace orvel
