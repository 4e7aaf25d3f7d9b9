/*
 * Downloads an installer into a new owner-only file while hashing the same bytes, and keeps it
 * only if the digest matches. DownloadInstaller drives the steps: CreateInstallerFile opens the
 * file, Fetch streams the body through THttpsClient::Get into it and into a TSha256Digest, and
 * TProgressSteps thins the progress calls. Any failure becomes a Failed or Canceled outcome, after
 * which the descriptor is closed and the file unlinked.
 */
#include "update/InstallerDownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "update/Sha256Digest.h"
#include "update/UpdateError.h"
#include "util/AtomicFile.h"
#include "util/Paths.h"
#include "util/Strings.h"
#include "util/Text.h"

namespace orvel {
namespace {

constexpr int NameAttempts = 16;
// With no total known, progress is passed on each time the count crosses another multiple of
// 1048576 bytes.
constexpr std::int64_t UnknownTotalStep = std::int64_t{1} << 20;

// A fresh installer file, opened for writing; never follows or reuses an existing name.
int CreateInstallerFile(std::string& fileName) {
  // O_EXCL makes a drawn name that already exists fail with EEXIST, so another random name is
  // tried, up to NameAttempts times; any other error ends at once.
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    fileName = InstallerFileName();
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST)
      throw TUpdateError("Cannot create " + fileName + ": " + std::strerror(errno));
  }
  throw TUpdateError("Cannot create an installer file in " + ExpandPath("%TMP%"));
}

// Passes progress on only when it is worth a redraw.
class TProgressSteps {
public:
  explicit TProgressSteps(const THttpsClient::ProgressHandler& handler) : handler_(handler) {}

  void Report(std::int64_t done, std::int64_t total) {
    if (!handler_ || done == lastDone_) return;
    // The first call reports because lastTotal_ starts at -1; after that, with a total of 1000 and
    // 10 last reported, 15 still gives 1 percent and is skipped, while 20 gives 2 and is reported.
    const bool step = total > 0 ? done * 100 / total != lastDone_ * 100 / total || total != lastTotal_
                                : done / UnknownTotalStep != lastDone_ / UnknownTotalStep;
    if (!step) return;
    lastDone_ = done;
    lastTotal_ = total;
    handler_(done, total);
  }
  void Finish(std::int64_t done) {
    // Reports done as its own total at the end, unless the last report already said exactly that.
    if (handler_ && (done != lastDone_ || lastTotal_ != done)) handler_(done, done);
  }

private:
  const THttpsClient::ProgressHandler& handler_;
  std::int64_t lastDone_ = 0;
  std::int64_t lastTotal_ = -1;
};

// Writes the body to `fd` and returns its SHA-256 (hexadecimal).
std::string Fetch(THttpsClient& http, const std::string& url, int fd, const std::string& fileName,
                  TProgressSteps& progress) {
  TSha256Digest digest;
  std::int64_t received = 0;
  // Each chunk goes to the file before the digest, so the digest covers only bytes that were
  // written.
  const THttpsClient::DataHandler write = [&](const char* data, std::size_t size) {
    if (const int error = WriteAll(fd, std::string_view(data, size)))
      throw TUpdateError("Cannot write " + fileName + ": " + std::strerror(error));
    digest.Add(data, size);
    received += static_cast<std::int64_t>(size);
  };
  http.Get(url, write, [&](std::int64_t done, std::int64_t total) { progress.Report(done, total); });
  progress.Finish(received);
  return digest.Hex();
}

}  // namespace

std::string InstallerFileName() {
  return IncludeTrailingPathDelimiter(ExpandPath("%TMP%")) + "installer_orvelsync_" + RandomText(6, CharSetUpper) +
         ".exe";
}

TInstallerDownload DownloadInstaller(THttpsClient& http, const std::string& url, const std::string& sha256,
                                     const THttpsClient::ProgressHandler& progress) {
  TInstallerDownload outcome;
  // An empty address is its own outcome: no file is created and Failure stays empty.
  if (url.empty()) {
    outcome.Result = TInstallerDownload::TResult::InvalidUrl;
    return outcome;
  }
  std::string fileName;
  int fd = -1;
  try {
    // Nothing is fetched that could not be checked.
    if (sha256.empty()) throw TUpdateError("The update service gave no SHA-256 digest for " + url);
    fd = CreateInstallerFile(fileName);
    TProgressSteps steps(progress);
    const std::string digest = Fetch(http, url, fd, fileName, steps);
    const int closed = ::close(fd);
    // Cleared before any throw below so the cleanup does not close it a second time; the close is
    // checked because a delayed write error may surface only there.
    fd = -1;
    if (closed != 0) throw TUpdateError("Cannot write " + fileName + ": " + std::strerror(errno));
    // The expected digest is lowered so upper-case hexadecimal from the service still matches.
    if (LowerCase(sha256) != digest)
      throw TUpdateError("The SHA-256 digest of " + url + " is " + digest + ", expected " + LowerCase(sha256));
    outcome.Result = TInstallerDownload::TResult::Verified;
    outcome.FileName = fileName;
    outcome.Sha256 = digest;
    return outcome;
  } catch (const std::exception& error) {
    // Any failure while the client's cancel flag is set counts as Canceled, whatever the thrown
    // message.
    outcome.Result = http.Canceled() ? TInstallerDownload::TResult::Canceled : TInstallerDownload::TResult::Failed;
    outcome.Failure = error.what();
  } catch (...) {
    outcome.Result = TInstallerDownload::TResult::Failed;
    outcome.Failure = "The download failed.";
  }
  if (fd >= 0) ::close(fd);
  if (!fileName.empty()) ::unlink(fileName.c_str());
  return outcome;
}

}  // namespace orvel
