#include "util/AtomicFile.h"

#include "util/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace orvel {
namespace {

constexpr int TempRandomLength = 12;
constexpr int TempNameAttempts = 16;

bool IsTempChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string ErrorText(int error) { return std::generic_category().message(error); }

[[noreturn]] void Fail(const std::string& path, int error) {
  throw std::runtime_error("Cannot write " + path + ": " + ErrorText(error));
}

// Closes the descriptor and removes the temporary file unless the rename went through.
class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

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

bool IsTempFileName(std::string_view fileName) {
  if (fileName.size() <= TempFilePrefix.size() + TempFileSuffix.size()) return false;
  if (!fileName.starts_with(TempFilePrefix) || !fileName.ends_with(TempFileSuffix)) return false;
  const std::string_view middle =
      fileName.substr(TempFilePrefix.size(), fileName.size() - TempFilePrefix.size() - TempFileSuffix.size());
  for (const char c : middle)
    if (!IsTempChar(c)) return false;
  return true;
}

void WriteFileAtomically(const std::string& path, std::string_view content) {
  if (path.empty()) Fail(path, ENOENT);
  const std::string target = ResolveTarget(path);
  const std::size_t slash = target.rfind('/');
  if (slash + 1 == target.size()) Fail(path, EISDIR);
  const std::string folder = slash == std::string::npos ? std::string("./") : target.substr(0, slash + 1);

  struct stat existing {};
  const bool keepMode = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

  TempFile temp;
  if (const int error = temp.Create(folder, keepMode ? S_IRUSR | S_IWUSR : 0666)) Fail(path, error);
  // fchmod, not the open mode: the umask must not strip bits the old file had.
  if (keepMode && ::fchmod(temp.fd(), existing.st_mode & 07777) != 0) Fail(path, errno);
  if (const int error = WriteAll(temp.fd(), content)) Fail(path, error);
  if (::fsync(temp.fd()) != 0) Fail(path, errno);
  if (const int error = temp.Close()) Fail(path, error);
  if (::rename(temp.path().c_str(), target.c_str()) != 0) Fail(path, errno);
  temp.Release();
  if (const int error = SyncFolder(folder)) Fail(path, error);
}

}  // namespace orvel
