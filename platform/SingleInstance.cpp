#include "platform/SingleInstance.h"

#include "util/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace orvel::platform {

std::string ExecutablePath() {
  // Empty when /proc cannot tell (not mounted); the lock then still works under a shorter name.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t result = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (result < 0) return {};
    const auto length = static_cast<std::size_t>(result);
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::string InstanceIdentifier(const std::string& executablePath) {
  std::string identifier;
  for (const char c : executablePath) {
    if (c == ':') continue;
    identifier += (c == '.' || c == '/') ? '_' : c;
  }
  // The last 100 characters; UTF-8 continuation bytes belong to the character before them, so
  // a character is never cut in half.
  constexpr std::size_t kMaxCharacters = 100;
  std::size_t characters = 0;
  std::size_t start = identifier.size();
  while (start > 0 && characters < kMaxCharacters) {
    --start;
    if ((static_cast<unsigned char>(identifier[start]) & 0xC0) != 0x80) ++characters;
  }
  return identifier.substr(start);
}

namespace {

// Others can neither read nor swap what lies in it: it is private to its owner (root or us), or
// sticky, so that only an entry's owner may rename or remove it.
bool SafeParent(const std::string& folder) {
  struct stat facts {};
  if (stat(folder.c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode)) return false;
  if (facts.st_uid != 0 && facts.st_uid != geteuid()) return false;
  return (facts.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (facts.st_mode & S_ISVTX) != 0;
}

// A real folder (not a link), ours, and closed to everyone else.
bool OwnPrivateFolder(const std::string& folder) {
  struct stat facts {};
  if (lstat(folder.c_str(), &facts) != 0) return false;
  return S_ISDIR(facts.st_mode) && facts.st_uid == geteuid() && (facts.st_mode & 07777) == 0700;
}

}  // namespace

std::string UserRuntimeFolder(const std::string& fallback) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return IncludeTrailingPathDelimiter(runtime);
  const char* temporary = std::getenv("TMPDIR");
  const std::string parent = temporary && *temporary ? temporary : "/tmp";
  const std::string folder = IncludeTrailingPathDelimiter(parent) + "orvel-sync-" + std::to_string(geteuid());
  // A name taken by anything else is left alone: it may be another user's, and a folder whose
  // mode we changed could already hold what they put there.
  if (!SafeParent(parent)) return IncludeTrailingPathDelimiter(fallback);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return IncludeTrailingPathDelimiter(fallback);
  if (!OwnPrivateFolder(folder)) return IncludeTrailingPathDelimiter(fallback);
  return folder + "/";
}

TSingleInstanceLock::TSingleInstanceLock(std::string identifier, std::string folder, TLockPlace place) {
  if (place == TLockPlace::GivenFolder) {
    path_ = IncludeTrailingPathDelimiter(folder) + identifier + ".lock";
    return;
  }
  const std::string chosen = UserRuntimeFolder(folder);
  // The fallback is the user's own data folder, which the first start may not have made yet.
  std::error_code ignored;
  if (chosen == IncludeTrailingPathDelimiter(folder)) std::filesystem::create_directories(folder, ignored);
  // The identifier holds no "." (it became "_"), so the user id after one is unambiguous.
  path_ = chosen + identifier + "." + std::to_string(geteuid()) + ".lock";
}

TSingleInstanceLock::~TSingleInstanceLock() { Release(); }

bool TSingleInstanceLock::TryAcquire() {
  if (fd_ >= 0) return true;
  // Close-on-exec: a program we start (the installer after an update) must not keep the lock.
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error_ = "cannot open the lock file " + path_ + ": " + std::strerror(errno);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error == EWOULDBLOCK) return false;
    error_ = "cannot lock " + path_ + ": " + std::strerror(error);
    return true;
  }
  fd_ = fd;
  error_.clear();
  return true;
}

void TSingleInstanceLock::Release() {
  // The file stays: were it removed, a process that had already opened it could lock the old
  // file while a newcomer locks a fresh one under the same name.
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

}  // namespace orvel::platform
