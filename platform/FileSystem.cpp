#include "platform/FileSystem.h"

#include "platform/RaceHook.h"
#include "util/AtomicFile.h"
#include "util/Paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace orvel::platform {
namespace {

// copy_file_range moves this much per call; progress is reported between calls.
constexpr std::size_t CopyChunk = 8 << 20;
// Buffer of the read/write path (copy fallback and hashing).
constexpr std::size_t BufferSize = 1 << 20;

[[noreturn]] void Fail(int error, const char* what, const std::string& path) {
  throw std::system_error(error, std::generic_category(), std::string(what) + " " + path);
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

class Descriptor {
public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error: a network file system may only report a failed write here.
  int Close() {
    const int fd = std::exchange(fd_, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

private:
  int fd_;
};

EntryKind KindFromMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

EntryKind KindFromType(unsigned char type) {
  switch (type) {
    case DT_REG: return EntryKind::File;
    case DT_DIR: return EntryKind::Folder;
    case DT_LNK: return EntryKind::Link;
    default: return EntryKind::Other;
  }
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The folder part of a path including its final "/", or "" for a bare name (the current folder).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ReadLinkText(int folderFd, const std::string& name, const std::string& label, std::size_t sizeHint) {
  std::string text(sizeHint + 1, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(folderFd, name.c_str(), text.data(), text.size());
    if (length < 0) Fail(errno, "Cannot read link", label);
    // A full buffer may mean the link changed and grew since lstat.
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// A temporary entry in the target's folder (`prefix` is the folder's path relative to `folderFd`,
// "" when `folderFd` is the folder) that is removed again unless it was renamed into place, so an
// error or an exception from the progress callback leaves nothing behind.
class TempEntry {
public:
  TempEntry(int folderFd, std::string prefix) : folderFd_(folderFd), prefix_(std::move(prefix)) {}
  TempEntry(const TempEntry&) = delete;
  TempEntry& operator=(const TempEntry&) = delete;
  ~TempEntry() {
    if (!path_.empty()) ::unlinkat(folderFd_, path_.c_str(), 0);
  }

  // Tries fresh names until `create` succeeds or fails for another reason than a name clash.
  int CreateWith(const std::function<bool(const std::string&)>& create) {
    return CreateUniqueTemp(prefix_, create, path_);
  }

  int folder() const { return folderFd_; }
  const std::string& path() const { return path_; }
  // The entry is kept; the caller now owns it.
  std::string Release() { return std::exchange(path_, std::string()); }
  void RenameOver(const std::string& target) {
    if (::renameat(folderFd_, path_.c_str(), folderFd_, target.c_str()) != 0) Fail(errno, "Cannot replace", target);
    path_.clear();
  }

private:
  int folderFd_;
  std::string prefix_;
  std::string path_;
};

// An entry to read: its folder, its name there and its full path for messages.
struct TSource {
  int Folder;
  const std::string& Name;
  const std::string& Label;
};

bool IsCopyRangeUnsupported(int error) {
  return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP;
}

void CopyBytes(int in, int out, const std::string& source, const std::string& target,
               const std::function<void(std::int64_t)>& progress) {
  std::int64_t copied = 0;
  bool kernelCopy = true;
  std::unique_ptr<char[]> buffer;
  for (;;) {
    ssize_t moved = 0;
    if (kernelCopy) {
      moved = ::copy_file_range(in, nullptr, out, nullptr, CopyChunk, 0);
      if (moved < 0) {
        if (errno == EINTR) continue;
        // Both file offsets stand where the last call left them, so plain reads continue there.
        if (!IsCopyRangeUnsupported(errno)) Fail(errno, "Cannot write", target);
        kernelCopy = false;
        continue;
      }
    } else {
      if (!buffer) buffer.reset(new char[BufferSize]);
      moved = ::read(in, buffer.get(), BufferSize);
      if (moved < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "Cannot read", source);
      }
      if (const int error = WriteAll(out, std::string_view(buffer.get(), static_cast<std::size_t>(moved))))
        Fail(error, "Cannot write", target);
    }
    if (moved == 0) return;
    copied += moved;
    if (progress) progress(copied);
  }
}

using TCopyBytes = std::function<void(int sourceFd, int targetFd)>;

// Permission bits a copy keeps: a set-user-ID, set-group-ID or sticky bit would make another
// user's file run with the rights of whoever owns the copy.
constexpr mode_t CopiedModeBits = 0777;

// `in` is the source, open and known to be a regular file with `info`.
void CopyRegularFile(int in, const struct stat& info, const std::string& source, const std::string& target,
                     const std::function<void(std::int64_t)>& progress, const TCopyBytes& copyBytes,
                     TempEntry& temp) {
  int outFd = -1;
  const int createError = temp.CreateWith([&outFd, &temp](const std::string& candidate) {
    outFd = ::openat(temp.folder(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     S_IRUSR | S_IWUSR);
    return outFd >= 0;
  });
  if (createError != 0) Fail(createError, "Cannot write", target);
  Descriptor out(outFd);

  if (copyBytes)
    copyBytes(in, out.get());
  else
    CopyBytes(in, out.get(), source, target, progress);
  // fchmod, not the open mode: the umask must not strip the source's bits.
  if (::fchmod(out.get(), info.st_mode & CopiedModeBits) != 0) Fail(errno, "Cannot write", target);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::futimens(out.get(), times) != 0) Fail(errno, "Cannot write", target);
  if (const int error = out.Close()) Fail(error, "Cannot write", target);
}

void CopyLink(const TSource& source, const std::string& target, TempEntry& temp) {
  struct stat info {};
  if (::fstatat(source.Folder, source.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    Fail(errno, "Cannot read", source.Label);
  if (!S_ISLNK(info.st_mode)) Fail(EAGAIN, "Cannot copy (changed while read)", source.Label);
  const std::string text = ReadLinkText(source.Folder, source.Name, source.Label, static_cast<std::size_t>(info.st_size));
  const int createError = temp.CreateWith([&text, &temp](const std::string& candidate) {
    return ::symlinkat(text.c_str(), temp.folder(), candidate.c_str()) == 0;
  });
  if (createError != 0) Fail(createError, "Cannot write", target);
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  if (::utimensat(temp.folder(), temp.path().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    Fail(errno, "Cannot write", target);
}

// Opens an entry for reading without following a link (ELOOP for a link) and without waiting on
// a FIFO that was put in a file's place.
int OpenForReading(int folderFd, const std::string& name) {
  return ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

// Writes the copy into `temp` (created beside `target`).
void CopyToTemp(const TSource& source, const std::string& target, const std::function<void(std::int64_t)>& progress,
                const TCopyBytes& copyBytes, TempEntry& temp) {
  Descriptor in(OpenForReading(source.Folder, source.Name));
  if (in.get() < 0) {
    if (errno == ELOOP) return CopyLink(source, target, temp);
    Fail(errno, "Cannot read", source.Label);
  }
  // Times taken before the bytes: a source changed during the copy then looks newer than its copy.
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) Fail(errno, "Cannot read", source.Label);
  if (!S_ISREG(info.st_mode)) Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "Cannot copy", source.Label);
  ::fcntl(in.get(), F_SETFL, O_RDONLY);  // blocking reads from here on
  CopyRegularFile(in.get(), info, source.Label, target, progress, copyBytes, temp);
}

// Opens up a folder of the process's own for removal, through the handle `held` (O_PATH), never
// by name: a link swapped in after the check would lead the change to its target.
void OpenUp(int held, const struct stat& info) {
  if ((info.st_mode & S_IRWXU) == S_IRWXU || info.st_uid != ::geteuid()) return;
  // fchmod does not take an O_PATH handle; its /proc entry leads to exactly the held folder.
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  ::chmod(self.c_str(), (info.st_mode & 07777) | S_IRWXU);
}

// Empties and removes the folder `name` in `parentFd`, or unlinks it when it is no folder.
void RemoveEntry(int parentFd, const char* name) {
  struct stat info {};
  if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(parentFd, name, 0);
    return;
  }
  TRaceHook::At("remove folder", name);
  // O_NOFOLLOW: were the folder swapped for a link meanwhile, nothing outside the tree is entered
  // or changed; the link itself goes.
  Descriptor held(::openat(parentFd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (held.get() < 0) {
    if (errno == ENOTDIR || errno == ELOOP) ::unlinkat(parentFd, name, 0);
    return;
  }
  if (::fstat(held.get(), &info) != 0) return;
  // Removing an entry needs write and search rights on its folder, listing it needs read.
  OpenUp(held.get(), info);
  TRaceHook::At("empty folder", name);
  const int fd = ::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    const int listFd = ::dup(fd);
    DirHandle dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr);
    if (!dir && listFd >= 0) ::close(listFd);
    if (dir) {
      // Names first, stream closed before descending, so a deep tree holds one descriptor per level.
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(dir.get()))
        if (!IsDotOrDotDot(entry->d_name)) names.emplace_back(entry->d_name);
      dir.reset();
      for (const std::string& child : names) RemoveEntry(fd, child.c_str());
    }
    ::close(fd);
  }
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

void UpdateMD5(EVP_MD_CTX* context, const void* data, std::size_t size, const std::string& path) {
  if (EVP_DigestUpdate(context, data, size) != 1) Fail(EIO, "Cannot hash", path);
}

}  // namespace

namespace {

FileFacts FactsFrom(const struct statx& info) {
  const bool isLink = S_ISLNK(info.stx_mode);
  if (!isLink && !S_ISREG(info.stx_mode)) return {};
  FileFacts facts;
  facts.Exists = true;
  facts.IsLink = isLink;
  facts.Size = static_cast<std::int64_t>(info.stx_size);
  facts.Modified = {static_cast<std::time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
  if (info.stx_mask & STATX_BTIME)
    facts.Created = {static_cast<std::time_t>(info.stx_btime.tv_sec), static_cast<long>(info.stx_btime.tv_nsec)};
  facts.Changed = {static_cast<std::time_t>(info.stx_ctime.tv_sec), static_cast<long>(info.stx_ctime.tv_nsec)};
  facts.Device = (static_cast<std::uint64_t>(info.stx_dev_major) << 32) | info.stx_dev_minor;
  facts.Inode = info.stx_ino;
  return facts;
}

constexpr unsigned FactsMask = STATX_BASIC_STATS | STATX_BTIME;

}  // namespace

namespace {

void VisitOpenFolder(int listFd, const std::string& folder, bool withFacts,
                     const std::function<void(FolderEntry&)>& visit) {
  DirHandle dir(listFd >= 0 ? ::fdopendir(listFd) : nullptr);
  if (!dir) {
    const int error = errno;
    if (listFd >= 0) ::close(listFd);
    Fail(error, "Cannot list", folder);
  }
  const int fd = ::dirfd(dir.get());
  FolderEntry added;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) Fail(errno, "Cannot list", folder);
      return;
    }
    if (IsDotOrDotDot(entry->d_name)) continue;
    EntryKind kind = KindFromType(entry->d_type);
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // removed since the folder was read
        Fail(errno, "Cannot list", (folder.ends_with('/') ? folder : folder + '/') + entry->d_name);
      }
      kind = KindFromMode(info.st_mode);
    }
    added.Name = entry->d_name;
    added.Kind = kind;
    added.HasFacts = false;
    added.Facts = {};
    if (withFacts && (kind == EntryKind::File || kind == EntryKind::Link)) {
      struct statx info {};
      if (::statx(fd, entry->d_name, AT_SYMLINK_NOFOLLOW, FactsMask, &info) == 0) {
        added.HasFacts = true;
        added.Facts = FactsFrom(info);
      } else if (errno == ENOENT) {
        added.HasFacts = true;  // removed since the folder was read: missing, as a later look would say
      }
    }
    visit(added);
  }
}

}  // namespace

void VisitFolder(const std::string& folder, bool withFacts, const std::function<void(FolderEntry&)>& visit) {
  VisitOpenFolder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder, withFacts, visit);
}

void VisitFolderAt(int folderFd, const std::string& label, bool withFacts,
                   const std::function<void(FolderEntry&)>& visit) {
  // A stream of its own: the held handle may be O_PATH, and its position is not shared.
  VisitOpenFolder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), label, withFacts, visit);
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  VisitFolder(folder, false, [&](FolderEntry& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

FileFacts GetFileFactsAt(int folderFd, const std::string& name, const std::string& label) {
  struct statx info {};
  if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW, FactsMask, &info) != 0) {
    // A name longer than the file system takes names no file here; that file fails, not the caller.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return {};
    Fail(errno, "Cannot read", label);
  }
  return FactsFrom(info);
}

FileFacts GetFileFacts(const std::string& path) { return GetFileFactsAt(AT_FDCWD, path, path); }

FileFacts GetOpenFileFacts(int fd) {
  struct statx info {};
  if (::statx(fd, "", AT_EMPTY_PATH, FactsMask, &info) != 0) return {};
  return FactsFrom(info);
}

bool FolderExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that cannot be read counts as not empty: callers remove empty folders.
bool IsEmptyFolder(const std::string& path) {
  DirHandle dir(::opendir(path.c_str()));
  if (!dir) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) return errno == 0;
    if (!IsDotOrDotDot(entry->d_name)) return false;
  }
}

void CopyFileAtomically(const std::string& source, const std::string& target,
                        const std::function<void(std::int64_t)>& progress) {
  TempEntry temp(AT_FDCWD, FolderOf(target));
  CopyToTemp({AT_FDCWD, source, source}, target, progress, {}, temp);
  temp.RenameOver(target);
}

std::string CopyFileToTemp(const std::string& source, const std::string& target,
                           const std::function<void(std::int64_t)>& progress, const TCopyBytes& copyBytes) {
  TempEntry temp(AT_FDCWD, FolderOf(target));
  CopyToTemp({AT_FDCWD, source, source}, target, progress, copyBytes, temp);
  return temp.Release();
}

std::string CopyFileToTempAt(int sourceFolderFd, const std::string& sourceName, const std::string& sourceLabel,
                             int targetFolderFd, const std::string& targetLabel,
                             const std::function<void(std::int64_t)>& progress, const TCopyBytes& copyBytes) {
  TempEntry temp(targetFolderFd, std::string());
  CopyToTemp({sourceFolderFd, sourceName, sourceLabel}, targetLabel, progress, copyBytes, temp);
  return temp.Release();
}

void RenameOver(const std::string& from, const std::string& target) {
  // Within one folder, both names are taken relative to one lookup of it: two lookups could meet
  // two folders when a link is swapped in between, and move the file into the link's folder.
  const std::string folder = FolderOf(target);
  if (!folder.empty() && FolderOf(from) == folder) {
    Descriptor held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (held.get() < 0) Fail(errno, "Cannot replace", target);
    return RenameOverAt(held.get(), from.substr(folder.size()), target.substr(folder.size()), target);
  }
  if (::rename(from.c_str(), target.c_str()) != 0) Fail(errno, "Cannot replace", target);
}

void RenameOverAt(int folderFd, const std::string& from, const std::string& target, const std::string& targetLabel) {
  if (::renameat(folderFd, from.c_str(), folderFd, target.c_str()) != 0) Fail(errno, "Cannot replace", targetLabel);
}

void RemoveFile(const std::string& path) { RemoveFileAt(AT_FDCWD, path, path); }

void RemoveFileAt(int folderFd, const std::string& name, const std::string& label) {
  if (::unlinkat(folderFd, name.c_str(), 0) != 0) Fail(errno, "Cannot remove", label);
}

void RemoveTreeBestEffort(const std::string& path) {
  // "link/" would resolve to the link's target; the entry named is the link itself.
  const std::string entry = StripTrailingSlashes(path);
  if (entry.empty()) return;
  RemoveEntry(AT_FDCWD, entry.c_str());
}

void RemoveTreeBestEffortAt(int folderFd, const std::string& name) {
  const std::string entry = StripTrailingSlashes(name);
  if (entry.empty() || entry.find('/') != std::string::npos) return;  // one entry of the folder only
  RemoveEntry(folderFd, entry.c_str());
}

void FlushFileSystem(const std::string& path) {
  // The nearest existing folder on the way up lies on the same file system.
  std::filesystem::path candidate = path.empty() ? std::filesystem::path(".") : std::filesystem::path(path);
  for (;;) {
    // O_NONBLOCK: a FIFO must not make the flush wait for a writer.
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::syncfs(fd);
      ::close(fd);
      return;
    }
    std::filesystem::path parent = candidate.parent_path();
    if (parent.empty()) parent = ".";
    if (parent == candidate) return;
    candidate = std::move(parent);
  }
}

std::string FileHashMD5(const std::string& path) { return FileHashMD5At(AT_FDCWD, path, path); }

std::string FileHashMD5At(int folderFd, const std::string& name, const std::string& path) {
  // Called for every file of every run: the digest and its context are made once per thread.
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md5 || !context || EVP_DigestInit_ex(context.get(), md5, nullptr) != 1) Fail(EIO, "Cannot hash", path);

  // Opening without following links tells a link apart without a separate lstat per file.
  Descriptor fd(OpenForReading(folderFd, name));
  if (fd.get() < 0 && errno == ELOOP) {
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) Fail(errno, "Cannot read", path);
    const std::string text = ReadLinkText(folderFd, name, path, static_cast<std::size_t>(info.st_size));
    UpdateMD5(context.get(), text.data(), text.size(), path);
  } else {
    if (fd.get() < 0) Fail(errno, "Cannot read", path);
    ::fcntl(fd.get(), F_SETFL, O_RDONLY);
    // One buffer per thread: hashing many small files should not map and unmap 1 MiB each time.
    thread_local std::unique_ptr<char[]> buffer(new char[BufferSize]);
    for (;;) {
      const ssize_t length = ::read(fd.get(), buffer.get(), BufferSize);
      if (length < 0) {
        if (errno == EINTR) continue;
        Fail(errno, "Cannot read", path);
      }
      if (length == 0) break;
      UpdateMD5(context.get(), buffer.get(), static_cast<std::size_t>(length), path);
    }
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) Fail(EIO, "Cannot hash", path);
  static constexpr char Hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digestLength * 2);
  for (unsigned int i = 0; i < digestLength; ++i) {
    text += Hex[digest[i] >> 4];
    text += Hex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace orvel::platform
