/*
 * Copies a downloaded installer into a new folder closed to other users, checks the SHA-256 of
 * that copy and runs only the copy. The constructor makes the copy and checks it; on any failure
 * after the folder exists, it removes what it made and rethrows. Run executes the copy with the
 * given arguments and waits for it. Remove, also called by the destructor, unlinks the copy
 * through the folder's descriptor, then tries to remove the folder.
 */
#include "update/PrivateInstaller.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "update/Sha256Digest.h"
#include "update/UpdateError.h"
#include "util/AtomicFile.h"
#include "util/Paths.h"
#include "util/Strings.h"

extern char** environ;

namespace orvel {
namespace {

constexpr std::size_t BufferSize = std::size_t{1} << 20;

[[noreturn]] void Fail(const std::string& what, int error) {
  throw TUpdateError(what + ": " + std::strerror(error));
}

// Owns one descriptor and closes it on scope exit; Close sets it to -1 so the destructor does not
// close it again.
class TFd {
public:
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  // Closes now, for the error a delayed write may report.
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

private:
  int fd_;
};

// Retries a read interrupted by a signal; returns 0 at end of file and a negative value, with
// errno set, on error.
ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
  ssize_t got;
  while ((got = ::read(fd, buffer, size)) < 0 && errno == EINTR) {
  }
  return got;
}

// The name the copy keeps: the source's own, unless it has none fit for a file.
std::string CopyName(const std::string& source) {
  const std::size_t slash = source.find_last_of('/');
  std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
  // For example "/tmp/a/setup.exe" keeps "setup.exe", while "dir/" leaves an empty name and gets
  // "installer".
  if (name.empty() || name == "." || name == "..") name = "installer";
  return name;
}

}  // namespace

std::string TPrivateInstaller::BaseFolder() { return ::geteuid() == 0 ? std::string("/tmp") : ExpandPath("%TMP%"); }

TPrivateInstaller::TPrivateInstaller(const std::string& source, const std::string& sha256) : name_(CopyName(source)) {
  // The digest is checked before any file is touched, so a malformed one ends the hand-over at
  // once.
  if (!TSha256Digest::IsDigest(sha256))
    throw TUpdateError("\"" + sha256 + "\" is no SHA-256 digest: the installer is not started.");
  // O_NONBLOCK: a FIFO put in the file's place must not hold the hand-over.
  TFd input(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (input.Get() < 0) Fail("Cannot open " + source, errno);
  // fstat on the open descriptor checks the very file that will be read, not whatever the name
  // points to later.
  struct stat facts {};
  if (::fstat(input.Get(), &facts) != 0) Fail("Cannot read " + source, errno);
  if (!S_ISREG(facts.st_mode)) throw TUpdateError(source + " is not a file: the installer is not started.");

  std::string pattern = IncludeTrailingPathDelimiter(BaseFolder()) + "orvel-installer-XXXXXX";
  // mkdtemp makes the folder new, owned by this process's user and closed to everyone else.
  if (!::mkdtemp(pattern.data())) Fail("Cannot create a folder in " + BaseFolder(), errno);
  folder_ = pattern;
  fileName_ = folder_ + "/" + name_;
  try {
    // Later steps use openat on this descriptor, so they stay in the created folder even if its
    // path is changed.
    folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd_ < 0) Fail("Cannot open " + folder_, errno);
    {
      TFd output(::openat(folderFd_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
      if (output.Get() < 0) Fail("Cannot create " + fileName_, errno);
      // The creation mode is cut by the umask, so fchmod sets the owner's execute bit explicitly.
      if (::fchmod(output.Get(), 0700) != 0) Fail("Cannot create " + fileName_, errno);
      const std::unique_ptr<char[]> buffer(new char[BufferSize]);
      ssize_t got;
      while ((got = ReadSome(input.Get(), buffer.get(), BufferSize)) > 0)
        if (const int error = WriteAll(output.Get(), std::string_view(buffer.get(), static_cast<std::size_t>(got))))
          Fail("Cannot write " + fileName_, error);
      if (got < 0) Fail("Cannot read " + source, errno);
      if (output.Close() != 0) Fail("Cannot write " + fileName_, errno);
    }
    // The check is made on the copy as it now lies where nobody else can change it.
    TFd copy(::openat(folderFd_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (copy.Get() < 0) Fail("Cannot open " + fileName_, errno);
    TSha256Digest digest;
    const std::unique_ptr<char[]> buffer(new char[BufferSize]);
    ssize_t got;
    while ((got = ReadSome(copy.Get(), buffer.get(), BufferSize)) > 0)
      digest.Add(buffer.get(), static_cast<std::size_t>(got));
    if (got < 0) Fail("Cannot read " + fileName_, errno);
    const std::string actual = digest.Hex();
    // The expected digest is lower-cased before the comparison, so either case of hexadecimal
    // input is accepted.
    if (actual != LowerCase(sha256))
      throw TUpdateError("The SHA-256 digest of " + source + " is " + actual + ", expected " + LowerCase(sha256) +
                         ": the installer is not started.");
  } catch (...) {
    // Rethrows the original exception once the copy and folder are gone.
    Remove();
    throw;
  }
}

TPrivateInstaller::~TPrivateInstaller() { Remove(); }

void TPrivateInstaller::Remove() noexcept {
  // A second call finds folderFd_ at -1 and folder_ empty and does nothing.
  if (folderFd_ >= 0) {
    ::unlinkat(folderFd_, name_.c_str(), 0);
    ::close(folderFd_);
    folderFd_ = -1;
  }
  // Whatever the installer left in the folder stays, and with it the folder.
  if (!folder_.empty()) ::rmdir(folder_.c_str());
  folder_.clear();
}

int TPrivateInstaller::Run(const std::vector<std::string>& arguments) const {
  // The copy's own path is argv[0], followed by the caller's arguments.
  std::vector<std::string> args{fileName_};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // The exec's errno comes back through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) Fail("Cannot start " + fileName_, errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    Fail("Cannot start " + fileName_, error);
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on.
    ::close(report[0]);
    ::execve(argv[0], argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  // Unlike StartInstaller, this waits for the child in every case, so Run returns only after the
  // installer has ended.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (got == static_cast<ssize_t>(sizeof error)) Fail("Cannot start " + fileName_, error);
  // A signal death maps to 128 plus its number, so signal 15 gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace orvel
