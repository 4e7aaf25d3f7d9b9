/*
 * Tells whether any user but root could change a file, and how. The path is first resolved with
 * realpath. The file is then checked with lstat, and each folder above it in turn, up to "/". The
 * first reason found is returned, or an empty string when there is none.
 */
#include "platform/RootOwnedFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

namespace orvel::platform {

namespace {

// Group write counts only for a group other than gid 0. For example, mode 0664 with gid 0 passes,
// while the same mode with gid 100 is refused.
bool OthersMayWrite(const struct stat& facts) {
  return (facts.st_mode & S_IWOTH) != 0 || ((facts.st_mode & S_IWGRP) != 0 && facts.st_gid != 0);
}

}  // namespace

std::string NotRootOwnedReason(const std::string& path, std::string& resolved) {
  resolved.clear();
  // realpath allocates its result with malloc, and the unique_ptr frees it on every return.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return path + " cannot be resolved: " + std::strerror(errno);
  resolved = real.get();

  struct stat facts {};
  if (::lstat(resolved.c_str(), &facts) != 0) return resolved + ": " + std::strerror(errno);
  if (!S_ISREG(facts.st_mode)) return resolved + " is not a regular file";
  if (facts.st_uid != 0) return resolved + " does not belong to root";
  if (OthersMayWrite(facts)) return resolved + " may be changed by other users";

  // Each folder from the file up to "/": a user who may rename an entry on the way could swap
  // the file for another.
  std::filesystem::path folder = std::filesystem::path(resolved).parent_path();
  for (;;) {
    if (::lstat(folder.c_str(), &facts) != 0) return folder.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(facts.st_mode)) return folder.string() + " is not a folder";
    if (facts.st_uid != 0) return "the folder " + folder.string() + " does not belong to root";
    // A writable folder is excused when it is sticky, as /tmp is.
    if (OthersMayWrite(facts) && (facts.st_mode & S_ISVTX) == 0)
      return "the folder " + folder.string() + " may be changed by other users";
    // For "/usr/bin/x" the loop checks "/usr/bin", then "/usr", then "/", and stops once the root
    // is reached.
    if (folder == folder.root_path()) break;
    folder = folder.parent_path();
  }
  return {};
}

}  // namespace orvel::platform
