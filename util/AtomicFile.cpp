/*
 * Replaces files so that each target holds either its old content or the whole new one. Each
 * file's bytes go into a uniquely named temporary file in the target's own folder, which is then
 * fsynced and closed. Only after every file of a set has been prepared is each one renamed over
 * its target, and each distinct folder is then fsynced. TempFile unlinks any temporary that was
 * not renamed, including when an exception is thrown. Temporary names are a fixed prefix, random
 * letters and digits and a fixed suffix, which IsTempFileName recognises. FileHolds compares a
 * file against expected content, and a test hook can inject a write error.
 */
#include "util/AtomicFile.h"

#include "util/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace orvel {
namespace {

constexpr int TempRandomLength = 12;
constexpr int TempNameAttempts = 16;

// Accepts upper case too, a wider set than MakeTempFileName produces.
bool IsTempChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The message names the path as the caller gave it, not the resolved target.
[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error("Cannot write " + path + ": " + ErrorText(error));
}

// Closes the descriptor and removes the temporary file unless the rename went through.
class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // After Release the path is empty, so a renamed file is left alone; any other exit removes the
  // temporary.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // O_EXCL makes open fail with EEXIST when the name is taken, which CreateUniqueTemp answers with
  // a new name. path_ is set only on success.
  int Create(const std::string& folder, mode_t mode) {
    return CreateUniqueTemp(
        folder,
        [&](const std::string& candidate) {
          fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
          return fd_ >= 0;
        },
        path_);
  }

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // fd_ is cleared before closing so the destructor never closes the descriptor a second time,
  // even if close fails.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  void Release() { path_.clear(); }

private:
  int fd_ = -1;
  std::string path_;
};

// Flushes the folder so that the renamed entry itself is durable, not only the file's bytes.
int SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  // Some file systems cannot flush a folder; the rename is then as durable as they allow.
  if (error == EINVAL) error = 0;
  ::close(fd);
  return error;
}

// A target that is a symbolic link is written where the link points, so the link stays.
std::string ResolveTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return path;
  return resolved;
}

}  // namespace

std::string MakeTempFileName() {
  return std::string(TempFilePrefix) + RandomText(TempRandomLength, CharSetLower | CharSetDigits) +
         std::string(TempFileSuffix);
}

// Tries up to 16 random names. It stops at the first error other than EEXIST and returns it, and
// returns EEXIST if all 16 names were taken. folder must end in '/', since names are appended to
// it directly.
int CreateUniqueTemp(const std::string& folder, const std::function<bool(const std::string&)>& create,
                     std::string& path) {
  for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
    std::string candidate = folder + MakeTempFileName();
    if (create(candidate)) {
      path = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Loops over partial writes and retries on EINTR. A write of zero bytes is reported as ENOSPC so
// the loop cannot spin forever.
int WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The name must be strictly longer than prefix plus suffix, so the middle part has at least one
// character, and every character of it must be a letter or digit.
bool IsTempFileName(std::string_view fileName) {
  if (fileName.size() <= TempFilePrefix.size() + TempFileSuffix.size()) return false;
  if (!fileName.starts_with(TempFilePrefix) || !fileName.ends_with(TempFileSuffix)) return false;
  const std::string_view middle =
      fileName.substr(TempFilePrefix.size(), fileName.size() - TempFilePrefix.size() - TempFileSuffix.size());
  for (const char c : middle)
    if (!IsTempChar(c)) return false;
  return true;
}

namespace {

std::function<int(const std::string&)>& WriteFault() {
  static std::function<int(const std::string&)> fault;
  return fault;
}

// One file of a set, written and flushed under a temporary name, not yet renamed.
struct PreparedFile {
  std::string path;    // as the caller named it, for messages
  std::string target;  // where the bytes go (a link's target)
  std::string folder;
  TempFile temp;
};

// The folder is taken from the resolved target. "a/b.txt" gives "a/", "b.txt" gives "./", "a/"
// fails as EISDIR and an empty path fails as ENOENT. An existing regular file's mode is kept;
// otherwise the file is created 0666 less the umask.
void Prepare(PreparedFile& file, const std::function<int(int fd)>& write) {
  const std::string& path = file.path;
  if (path.empty()) Fail(path, ENOENT);
  file.target = ResolveTarget(path);
  const std::size_t slash = file.target.rfind('/');
  if (slash + 1 == file.target.size()) Fail(path, EISDIR);
  file.folder = slash == std::string::npos ? std::string("./") : file.target.substr(0, slash + 1);

  struct stat existing {};
  const bool keepMode = ::stat(file.target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  TempFile& temp = file.temp;
  if (const int error = temp.Create(file.folder, keepMode ? S_IRUSR | S_IWUSR : 0666)) Fail(path, error);
  // fchmod, not the open mode: the umask must not strip bits the old file had.
  if (keepMode && ::fchmod(temp.fd(), existing.st_mode & 07777) != 0) Fail(path, errno);
  // The hook runs after the temporary exists, so an injected error also exercises its removal.
  if (WriteFault())
    if (const int error = WriteFault()(path)) Fail(path, error);
  if (const int error = write(temp.fd())) Fail(path, error);
  if (::fsync(temp.fd()) != 0) Fail(path, errno);
  if (const int error = temp.Close()) Fail(path, error);
}

// Renames run in order, and each is released at once so the destructor will not unlink that name
// later. Folders are then flushed once each: two files in "a/" cost one fsync.
void Commit(std::span<PreparedFile> files) {
  for (PreparedFile& file : files) {
    if (::rename(file.temp.path().c_str(), file.target.c_str()) != 0) Fail(file.path, errno);
    file.temp.Release();
  }
  std::vector<std::string> flushed;
  for (const PreparedFile& file : files) {
    if (std::find(flushed.begin(), flushed.end(), file.folder) != flushed.end()) continue;
    if (const int error = SyncFolder(file.folder)) Fail(file.path, error);
    flushed.push_back(file.folder);
  }
}

void Prepare(PreparedFile& file, std::string_view content) {
  Prepare(file, [&](int fd) { return WriteAll(fd, content); });
}

}  // namespace

void WriteFileAtomically(const std::string& path, std::string_view content) {
  std::vector<PreparedFile> files(1);
  files[0].path = path;
  Prepare(files[0], content);
  Commit(files);
}

// After the first failed piece, later pieces are ignored and that first error is returned.
void WriteFileAtomically(const std::string& path, const std::function<void(const TPieceWriter&)>& produce) {
  std::vector<PreparedFile> files(1);
  files[0].path = path;
  Prepare(files[0], [&](int fd) {
    int error = 0;
    produce([&](std::string_view piece) {
      if (error == 0) error = WriteAll(fd, piece);
    });
    return error;
  });
  Commit(files);
}

void WriteFilesAtomically(const std::vector<std::pair<std::string, std::string>>& files) {
  // Sized once: a prepared file's temporary name must not move while others are written.
  std::vector<PreparedFile> prepared(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    prepared[i].path = files[i].first;
    Prepare(prepared[i], files[i].second);
  }
  Commit(prepared);
}

// produce may return nothing to skip an index. Only the first used entries are committed; for
// example, a count of 3 with index 1 skipped commits two files.
void WriteFilesAtomically(std::size_t count, const TFileProducer& produce) {
  std::vector<PreparedFile> prepared(count);  // sized once: a temporary name must not move
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::pair<std::string, std::string>> file = produce(i);
    if (!file) continue;
    PreparedFile& next = prepared[used++];
    next.path = std::move(file->first);
    Prepare(next, file->second);
  }
  Commit(std::span(prepared.data(), used));
}

// O_NONBLOCK keeps the open from waiting on a FIFO. Anything that is not a regular file, or whose
// size differs, is not the same.
bool FileHolds(const std::string& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) == content.size();
  // One byte more than expected is read where possible, so that a file that grew after fstat shows
  // up. For 10 expected bytes the buffer is 11; it is capped at 1 MiB.
  std::string buffer(same ? std::min<std::size_t>(content.size() + 1, std::size_t{1} << 20) : 0, '\0');
  while (same) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) same = false;
    if (got <= 0) break;
    const auto length = static_cast<std::size_t>(got);
    same = length <= content.size() && std::memcmp(buffer.data(), content.data(), length) == 0;
    content.remove_prefix(same ? length : 0);
  }
  ::close(fd);
  return same && content.empty();
}

// Pass an empty function to turn the fault off; a nonzero return fails the write of that path with
// that error.
void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault) { WriteFault() = std::move(fault); }

}  // namespace orvel
