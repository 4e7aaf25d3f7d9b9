#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace orvel::platform {

// File-system access for local and mounted network folders. Paths are plain POSIX paths.
// Errors throw std::system_error carrying errno and a message that names the path.

enum class EntryKind { File, Folder, Link, Other };

struct FileFacts {
  bool Exists = false;
  bool IsLink = false;  // facts are of the link itself
  std::int64_t Size = 0;
  std::timespec Modified{};
  std::timespec Created{};  // birth time where the file system records it, else zero
  std::timespec Changed{};  // inode change time
  std::uint64_t Device = 0;  // (major << 32) | minor
  std::uint64_t Inode = 0;
};
// lstat-like facts; Exists false (no throw) when the path is missing or not a file or link, or
// cannot name a file at all (a component is no folder or a name too long for the file system).
FileFacts GetFileFacts(const std::string& path);
// The same for an open file; Exists false when its facts cannot be read.
FileFacts GetOpenFileFacts(int fd);

struct FolderEntry {
  std::string Name;
  EntryKind Kind = EntryKind::File;
  // Filled by VisitFolder with facts for files and links whose facts could be read.
  bool HasFacts = false;
  FileFacts Facts;
};

// The entries directly in `folder` ("." and ".." left out; hidden entries included), in the order
// the file system returns them. Uses the directory entry type and falls back to lstat only where
// the file system does not give it. Symbolic links are reported as Link, never followed.
std::vector<FolderEntry> ListFolder(const std::string& folder);
// The same entries handed to `visit` one by one as they are read, so that a folder of many entries
// is never held whole; with `withFacts`, each file and link comes with its facts as GetFileFacts
// would give them, read relative to the open folder (no path is looked up again per file; an
// entry whose facts cannot be read comes without them). The entry may be moved from. An error
// that ends the listing is thrown after the entries read before it were handed on.
void VisitFolder(const std::string& folder, bool withFacts, const std::function<void(FolderEntry&)>& visit);

bool FolderExists(const std::string& path);  // follows links
bool IsEmptyFolder(const std::string& path);  // true when it has no entries at all

// Copies `source` over `target` so that `target` is at every moment either its old self or the
// complete new copy: the bytes go to a temporary file (name from MakeTempFileName) in the target's
// folder, which gets the source's modification time and permission bits (never set-user-ID,
// set-group-ID or sticky), then is renamed over the target. The source is opened without following
// a link. A symbolic link is copied as a link with the same target text. On failure the temporary
// file is removed, the old target is untouched, and std::system_error is thrown.
// `progress`, when set, is called with the bytes copied so far.
void CopyFileAtomically(const std::string& source, const std::string& target,
                        const std::function<void(std::int64_t)>& progress = {});

// The first half of CopyFileAtomically: writes the copy to a new temporary file beside `target`
// (times and permission bits set, nothing flushed) and returns its path; `target` is not touched.
// The caller renames it into place (RenameOver) or removes it. Fails like CopyFileAtomically.
// `copyBytes`, when set, moves the bytes of a regular file from the open source to the open
// temporary file (from their current positions) in place of the kernel copy, and throws
// std::system_error on failure; `progress` is then its business.
std::string CopyFileToTemp(const std::string& source, const std::string& target,
                           const std::function<void(std::int64_t)>& progress = {},
                           const std::function<void(int sourceFd, int targetFd)>& copyBytes = {});

// rename(2) of `from` over `target`; throws naming `target`.
void RenameOver(const std::string& from, const std::string& target);

// Removes a file or link; throws with the system's reason.
void RemoveFile(const std::string& path);
// Removes a folder tree deepest first, making the process's own folders writable first so
// read-only content goes too. Modes are changed only on a folder held open, never through a link.
// Items that cannot be removed stay, without an error.
void RemoveTreeBestEffort(const std::string& path);

// Flushes the file system holding `path` (syncfs) so copies survive a power cut; best effort.
void FlushFileSystem(const std::string& path);

// Hexadecimal (lower-case) MD5 of a file's bytes, read with large sequential reads. The file is
// opened read-only. For a symbolic link, the MD5 of its target text. Throws std::system_error.
std::string FileHashMD5(const std::string& path);

// The same operations on an entry `name` of the folder open as `folderFd` (a descriptor, O_PATH
// will do; `name` is looked up relative to it, its last component never followed), for code that
// holds folders open so that no path is looked up again. `label` (the entry's full path) names it
// in errors. TConfinedFolder is built on these.
void VisitFolderAt(int folderFd, const std::string& label, bool withFacts,
                   const std::function<void(FolderEntry&)>& visit);
FileFacts GetFileFactsAt(int folderFd, const std::string& name, const std::string& label);
std::string FileHashMD5At(int folderFd, const std::string& name, const std::string& label);
// CopyFileToTemp from `sourceName` in `sourceFolderFd` to a new temporary file in `targetFolderFd`
// (beside `targetLabel`); returns the temporary file's name in that folder.
std::string CopyFileToTempAt(int sourceFolderFd, const std::string& sourceName, const std::string& sourceLabel,
                             int targetFolderFd, const std::string& targetLabel,
                             const std::function<void(std::int64_t)>& progress = {},
                             const std::function<void(int sourceFd, int targetFd)>& copyBytes = {});
void RenameOverAt(int folderFd, const std::string& from, const std::string& target, const std::string& targetLabel);
void RemoveFileAt(int folderFd, const std::string& name, const std::string& label);
void RemoveTreeBestEffortAt(int folderFd, const std::string& name);

}  // namespace orvel::platform
