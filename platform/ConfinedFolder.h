#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

namespace orvel::platform {

// A folder of a tree (a location) held open, reached from the tree's root without following any
// link, so that whatever is swapped in along its path later changes nothing: every operation is
// made relative to the held folder, on one of its entries, whose name is never followed either.
// The root itself is the user's chosen path and is opened as named, through whatever links lead
// to it. Errors throw std::system_error naming the full path, like the path functions of
// FileSystem.h; a folder of the path that is a link (or no folder) gives ELOOP or ENOTDIR.
class TConfinedFolder {
public:
  // `root` opened as named, then `relative` ("a/b/", "a/b" or empty for the root) below it. A
  // component "." or ".." is refused (EACCES).
  static std::shared_ptr<const TConfinedFolder> Open(const std::string& root, std::string_view relative);
  // A folder below this one, reached the same way.
  std::shared_ptr<const TConfinedFolder> OpenBelow(std::string_view relative) const;

  ~TConfinedFolder();
  TConfinedFolder(const TConfinedFolder&) = delete;
  TConfinedFolder& operator=(const TConfinedFolder&) = delete;

  // The folder's full path, ending with "/", for messages and keys.
  const std::string& Path() const { return path_; }
  // The held handle (O_PATH), for the FileSystem.h …At functions.
  int Handle() const { return fd_; }
  std::uint64_t Device() const { return device_; }
  std::uint64_t Inode() const { return inode_; }
  // Whether `path` (any form: through links or not) leads to this very folder right now.
  bool IsAt(const std::string& path) const;
  // A path that reaches entry `name` through the held handle (/proc/self/fd/N/name), for a library
  // that takes only paths; valid while this object lives. The entry itself is not followed by an
  // open with O_NOFOLLOW.
  std::string HandlePath(const std::string& name) const;

  void Visit(bool withFacts, const std::function<void(FolderEntry&)>& visit) const;
  FileFacts Facts(const std::string& name) const;
  // Whether `name` is a folder here (a link to one is not).
  bool HoldsFolder(const std::string& name) const;
  std::string HashMD5(const std::string& name) const;
  // Copies entry `sourceName` of `source` to a new temporary file here, as CopyFileToTemp does;
  // returns its name here. `targetName` names the copy in errors.
  std::string CopyToTemp(const TConfinedFolder& source, const std::string& sourceName, const std::string& targetName,
                         const std::function<void(std::int64_t)>& progress = {},
                         const std::function<void(int sourceFd, int targetFd)>& copyBytes = {}) const;
  // The same from a file outside any location (a download in the program's cache).
  std::string CopyToTemp(const std::string& sourcePath, const std::string& targetName,
                         const std::function<void(std::int64_t)>& progress = {},
                         const std::function<void(int sourceFd, int targetFd)>& copyBytes = {}) const;
  void Rename(const std::string& from, const std::string& to) const;
  void RemoveFile(const std::string& name) const;
  // RemoveTreeBestEffort of the entry `name`.
  void RemoveTree(const std::string& name) const;
  // mkdirat; an existing folder (not a link) is fine.
  void MakeFolder(const std::string& name) const;
  // syncfs of the file system holding the folder; best effort.
  void Flush() const;

private:
  TConfinedFolder(int fd, std::string path);
  std::string Label(const std::string& name) const { return path_ + name; }

  int fd_;
  std::string path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

}  // namespace orvel::platform
