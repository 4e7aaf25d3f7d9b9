/*
 * Holds an O_PATH handle to a folder reached below a root without following any link, plus its
 * full path for messages and its device and inode for IsAt. Open opens the root as named and
 * passes the rest to OpenBelow, which tries openat2 and otherwise walks one component at a time
 * with O_NOFOLLOW. Every other method forwards to a FileSystem.h …At function with the held handle
 * and a label of path_ plus the entry name. Each object owns its descriptor and closes it on
 * destruction.
 */
#include "platform/ConfinedFolder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace orvel::platform {
namespace {

[[noreturn]] void Fail(int error, const char* what, const std::string& path) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + path);
}

// O_PATH makes the handle a base for …At calls only; O_CLOEXEC keeps it out of processes spawned
// later.
constexpr int HeldFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// One syscall where the kernel has openat2: no component may be a link, none may lead out.
// -1 with errno ENOSYS where it has not.
int OpenBeneathAtOnce(int rootFd, const std::string& relative) {
#ifdef SYS_openat2
  struct open_how how {};
  how.flags = HeldFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, rootFd, relative.c_str(), &how, sizeof how));
#else
  errno = ENOSYS;
  return -1;
#endif
}

// Component by component, each opened without following a link.
int OpenBeneathStepwise(int rootFd, std::string_view relative) {
  // A duplicate, so closing each step's folder never closes the caller's root handle.
  int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    // Leading, doubled or trailing slashes give empty names, which are skipped: "a//b" walks "a"
    // then "b".
    if (name.empty()) continue;
    const int next = ::openat(fd, name.c_str(), HeldFlags | O_NOFOLLOW);
    // Kept before fstatat and close can change errno. With O_PATH, O_NOFOLLOW alone would open a
    // link itself, but O_DIRECTORY makes it fail with ENOTDIR, which the check below tells apart
    // from a plain file.
    int error = errno;
    struct stat info {};
    // Said the way openat2 says it: a link on the way is a loop refused.
    if (next < 0 && error == ENOTDIR && ::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode))
      error = ELOOP;
    ::close(fd);
    if (next < 0) {
      errno = error;
      return -1;
    }
    fd = next;
  }
  return fd;
}

// Only whole names count: "a/../b" is refused, while "a..b" and "..a" are not.
bool HasDotComponent(std::string_view relative) {
  while (!relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    if (name == "." || name == "..") return true;
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
  }
  return false;
}

std::string Trimmed(std::string_view relative) {
  while (relative.starts_with('/')) relative.remove_prefix(1);
  while (relative.ends_with('/')) relative.remove_suffix(1);
  return std::string(relative);
}

std::string WithSlash(std::string path) {
  if (!path.ends_with('/')) path += '/';
  return path;
}

}  // namespace

TConfinedFolder::TConfinedFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
  struct stat info {};
  if (::fstat(fd_, &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
}

TConfinedFolder::~TConfinedFolder() { ::close(fd_); }

std::shared_ptr<const TConfinedFolder> TConfinedFolder::Open(const std::string& root, std::string_view relative) {
  // The root as the user named it: links they made on the way to it are theirs to make.
  const int rootFd = ::open(root.c_str(), HeldFlags);
  if (rootFd < 0) Fail(errno, "Cannot open folder", root);
  // Owned before OpenBelow can throw, so the root handle is closed either way; the result holds
  // its own handle, so dropping top is fine.
  const std::shared_ptr<const TConfinedFolder> top(new TConfinedFolder(rootFd, WithSlash(root)));
  return Trimmed(relative).empty() ? top : top->OpenBelow(relative);
}

std::shared_ptr<const TConfinedFolder> TConfinedFolder::OpenBelow(std::string_view relative) const {
  const std::string path = Trimmed(relative);
  // "/srv/tree/" and "a/b" give "/srv/tree/a/b/" for messages and the new path_.
  const std::string label = path_ + path + "/";
  // Checked before any open, since the stepwise walk would follow ".." out of the tree.
  if (HasDotComponent(path)) Fail(EACCES, "Cannot open folder", label);
  if (path.empty()) {
    // The same folder again, under a descriptor this new object can close on its own.
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Fail(errno, "Cannot open folder", label);
    return std::shared_ptr<const TConfinedFolder>(new TConfinedFolder(fd, path_));
  }
  int fd = OpenBeneathAtOnce(fd_, path);
  // Older kernels, sandboxes that refuse the call, and paths longer than the system's limit (each
  // name is short enough) get the same walk in steps.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == ENAMETOOLONG)) fd = OpenBeneathStepwise(fd_, path);
  if (fd < 0) Fail(errno, "Cannot open folder", label);
  return std::shared_ptr<const TConfinedFolder>(new TConfinedFolder(fd, label));
}

// stat follows links; a different folder swapped in at the path fails the device and inode match.
bool TConfinedFolder::IsAt(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_dev == device_ &&
         info.st_ino == inode_;
}

std::string TConfinedFolder::HandlePath(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(fd_) + "/" + name;
}

void TConfinedFolder::Visit(bool withFacts, const std::function<void(FolderEntry&)>& visit) const {
  VisitFolderAt(fd_, path_, withFacts, visit);
}

FileFacts TConfinedFolder::Facts(const std::string& name) const { return GetFileFactsAt(fd_, name, Label(name)); }

bool TConfinedFolder::HoldsFolder(const std::string& name) const {
  struct stat info {};
  return ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

std::string TConfinedFolder::HashMD5(const std::string& name) const { return FileHashMD5At(fd_, name, Label(name)); }

std::string TConfinedFolder::CopyToTemp(const TConfinedFolder& source, const std::string& sourceName,
                                        const std::string& targetName,
                                        const std::function<void(std::int64_t)>& progress,
                                        const std::function<void(int, int)>& copyBytes) const {
  // Read errors name the source's label and write errors this folder's targetName; the caller owns
  // the returned name of the temporary entry in this folder.
  return CopyFileToTempAt(source.fd_, sourceName, source.Label(sourceName), fd_, Label(targetName), progress,
                          copyBytes);
}

std::string TConfinedFolder::CopyToTemp(const std::string& sourcePath, const std::string& targetName,
                                        const std::function<void(std::int64_t)>& progress,
                                        const std::function<void(int, int)>& copyBytes) const {
  // AT_FDCWD resolves sourcePath as an ordinary path, links on the way included.
  return CopyFileToTempAt(AT_FDCWD, sourcePath, sourcePath, fd_, Label(targetName), progress, copyBytes);
}

void TConfinedFolder::Rename(const std::string& from, const std::string& to) const {
  RenameOverAt(fd_, from, to, Label(to));
}

void TConfinedFolder::RemoveFile(const std::string& name) const { RemoveFileAt(fd_, name, Label(name)); }

// Errors are swallowed, and a name holding a '/' removes nothing.
void TConfinedFolder::RemoveTree(const std::string& name) const { RemoveTreeBestEffortAt(fd_, name); }

void TConfinedFolder::MakeFolder(const std::string& name) const {
  if (::mkdirat(fd_, name.c_str(), 0777) == 0) return;
  const int error = errno;
  // An existing folder counts as made; an existing file or link fails with the original EEXIST.
  if (error == EEXIST && HoldsFolder(name)) return;
  Fail(error, "Cannot create folder", Label(name));
}

void TConfinedFolder::Flush() const {
  // syncfs does not take an O_PATH handle, so "." is opened for reading through it.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

}  // namespace orvel::platform
