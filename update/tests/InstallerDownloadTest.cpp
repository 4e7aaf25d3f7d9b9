/*
 * Tests DownloadInstaller and the limits of THttpsClient against the fixture's local HTTPS server,
 * whose routes serve a generated installer or scripted redirects, errors, stalls and endless
 * bodies. Success cases check where the file lands, its name and mode, the progress reports, and
 * that each download gets its own file. Every failure case checks the result and that Installers()
 * finds no file left behind. The last test drives a download through TUpdateWorker to show
 * cancellation and reuse of the worker.
 */
#include "update/InstallerDownload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>

#include "update/UpdateError.h"

#include "testsupport/TempDir.h"
#include "update/UpdateWorker.h"
#include "update/tests/UpdateFixture.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using Result = TInstallerDownload::TResult;

// Installers() and the file name check both read this folder, so TMPDIR must name the folder
// DownloadInstaller writes into.
fs::path TempFolder() { return std::getenv("TMPDIR"); }

// Files of the installer's name pattern in the temporary folder.
std::vector<fs::path> Installers() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(TempFolder()))
    if (entry.path().filename().string().rfind("installer_orvelsync_", 0) == 0) found.push_back(entry.path());
  return found;
}

std::string Payload(std::size_t size) {
  std::string bytes(size, '\0');
  // Deterministic bytes that change with position, so a dropped, repeated or reordered block
  // changes the digest.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xff);
  return bytes;
}

class InstallerDownload : public testing::UpdateFixture {
protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    // 3 MiB plus 17 bytes is 3145745 bytes, 48 whole 64 KiB pieces and a 17-byte tail.
    installer_ = Payload(3 * 1024 * 1024 + 17);
    testing::WriteFile(Server().Folder() / "installer.bin", installer_);
    digest_ = testing::Sha256Hex(installer_);
  }

  // Answers with the contents of installer.bin; other tests add keys to this object to change how
  // it is sent.
  nlohmann::json FileRoute() { return {{"file", (Server().Folder() / "installer.bin").string()}}; }

  std::string installer_;
  std::string digest_;
};

TEST_F(InstallerDownload, MatchingDigestGivesTheInstallerInTheTemporaryFolder) {
  Server().SetRoutes({{"/installer", FileRoute()}});
  THttpsClient http;
  std::vector<std::pair<std::int64_t, std::int64_t>> progress;
  const TInstallerDownload download =
      DownloadInstaller(http, Server().Url("/installer"), digest_,
                        [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });
  ASSERT_EQ(download.Result, Result::Verified) << download.Failure;
  EXPECT_THAT(download.FileName,
              ::testing::MatchesRegex(TempFolder().string() + "/installer_orvelsync_[A-Z]{6}\\.exe"));
  EXPECT_EQ(testing::ReadFile(download.FileName), installer_);
  struct stat facts {};
  ASSERT_EQ(::stat(download.FileName.c_str(), &facts), 0);
  // The mask keeps the setuid, setgid and sticky bits along with the permissions, so 0600 also
  // proves none of those is set.
  EXPECT_EQ(facts.st_mode & 07777, 0600u) << "nobody else may change it before it is started";

  // The share done grows to the whole file and is not reported for every block.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), std::make_pair(std::int64_t(installer_.size()), std::int64_t(installer_.size())));
  EXPECT_LE(progress.size(), 102u);
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
  // A report whose total is known while done is still short of it shows that the size was known
  // before the end.
  EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [&](const auto& step) {
    return step.second == std::int64_t(installer_.size()) && step.first < step.second;
  }));
}

TEST_F(InstallerDownload, RedirectsAreFollowed) {
  // The first hop gives an absolute https address and the second only a path, which has to be
  // resolved against the server; that makes three requests: two redirects and the file.
  Server().SetRoutes({{"/latest", {{"status", 302}, {"location", "https://127.0.0.1:{port}/moved"}}},
                      {"/moved", {{"status", 301}, {"location", "/files/installer"}}},
                      {"/files/installer", FileRoute()}});
  THttpsClient http;
  const TInstallerDownload download = DownloadInstaller(http, Server().Url("/latest"), digest_);
  ASSERT_EQ(download.Result, Result::Verified) << download.Failure;
  EXPECT_EQ(testing::ReadFile(download.FileName), installer_);
  EXPECT_EQ(Server().Requests().size(), 3u);
}

// Every way the file cannot be trusted or fetched: the result is Failed and no installer file
// is left that could be started.
struct FailureCase {
  const char* Name;
  nlohmann::json Routes;
  std::string Path;
  bool WrongDigest;
  bool NoDigest;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.Name; }


class InstallerDownloadFailure : public InstallerDownload, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallerDownloadFailure, LeavesNothingToStart) {
  const FailureCase& c = GetParam();
  // /installer is always served, so each case fails only for its own reason: a wrong path, a bad
  // status, a fall to plain http, or a bad or missing digest.
  nlohmann::json routes = c.Routes;
  routes["/installer"] = FileRoute();
  Server().SetRoutes(routes);
  std::string digest = c.NoDigest ? std::string() : digest_;
  // Flips one hex digit between 0 and 1, keeping 64 digits that no longer match.
  if (c.WrongDigest) digest[10] = digest[10] == '0' ? '1' : '0';
  THttpsClient http;
  const TInstallerDownload download = DownloadInstaller(http, Server().Url(c.Path), digest);
  EXPECT_EQ(download.Result, Result::Failed);
  EXPECT_NE(download.Failure, "");
  // An empty FileName together with an empty Installers() list means no partial file was kept
  // either.
  EXPECT_EQ(download.FileName, "");
  EXPECT_TRUE(Installers().empty());
}

// The last argument names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerDownloadFailure,
    ::testing::Values(FailureCase{"DigestMismatch", nlohmann::json::object(), "/installer", true, false},
                      FailureCase{"NoDigest", nlohmann::json::object(), "/installer", false, true},
                      FailureCase{"NotFound", nlohmann::json::object(), "/missing", false, false},
                      FailureCase{"ServerError", {{"/broken", {{"status", 500}, {"body", "oops"}}}}, "/broken", false,
                                  false},
                      FailureCase{"RedirectToPlainHttp",
                                  {{"/latest", {{"status", 302}, {"location", "http://127.0.0.1:{port}/installer"}}}},
                                  "/latest", false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// An answer that is too long or too slow: the client gives up at the limit it was given, hands
// no more than that on, and the download leaves nothing behind.
struct LimitCase {
  const char* Name;
  nlohmann::json Route;       // added to the file's own
  std::int64_t MaxBytes;
  std::chrono::milliseconds Deadline;
  const char* Reason;         // part of the failure's text
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.Name; }

class InstallerDownloadLimit : public InstallerDownload, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(InstallerDownloadLimit, StopsAtTheLimitAndLeavesNothing) {
  const LimitCase& c = GetParam();
  nlohmann::json route = FileRoute();
  // update() merges the case's keys into the file route, replacing any key both have.
  route.update(c.Route);
  Server().SetRoutes({{"/installer", route}});
  THttpsClient http;
  http.Options().MaxDownloadBytes = c.MaxBytes;
  http.Options().DownloadTimeout = c.Deadline;

  std::int64_t handed = 0;
  const auto start = std::chrono::steady_clock::now();
  try {
    // The client is called directly first, to count the bytes it hands on before giving up; the
    // same client and options are then reused by DownloadInstaller to check that the reason
    // reaches its failure text.
    http.Get(Server().Url("/installer"), [&](const char*, std::size_t size) { handed += std::int64_t(size); });
    ADD_FAILURE() << "the whole answer was taken: " << handed << " bytes";
  } catch (const TUpdateError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr(c.Reason));
  }
  // No more than the limit may reach the sink, even while the server keeps sending.
  EXPECT_LE(handed, c.MaxBytes);
  // Well before the slow answer would have ended by itself (8 s) or the stall limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));

  const TInstallerDownload download = DownloadInstaller(http, Server().Url("/installer"), digest_);
  EXPECT_EQ(download.Result, Result::Failed);
  EXPECT_THAT(download.Failure, ::testing::HasSubstr(c.Reason));
  EXPECT_TRUE(Installers().empty());
}

constexpr std::int64_t Mebibyte = 1 << 20;
// 2^40 bytes, far above any answer here, is used both as an announced length and as a limit that
// never trips.
constexpr std::int64_t Unlimited = std::int64_t{1} << 40;

// Every case but the slow one has a limit of one mebibyte, 1 << 20 = 1048576 bytes, the number the
// first case expects in its message; the slow one has Unlimited, so only its one-second deadline
// can stop it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerDownloadLimit,
    ::testing::Values(
        // A huge length is refused at once, before the body (which then stalls) is waited for.
        LimitCase{"AnnouncedLengthOverTheLimit",
                  {{"length", Unlimited}, {"stall_after", 1000}},
                  Mebibyte, std::chrono::seconds(30), "larger than the limit of 1048576 bytes"},
        LimitCase{"HonestLengthOverTheLimit", nlohmann::json::object(), Mebibyte, std::chrono::seconds(30),
                  "larger than the limit"},
        LimitCase{"EndlessChunkedBody", {{"chunked", true}, {"repeat", true}, {"piece", 65536}}, Mebibyte,
                  std::chrono::seconds(30), "larger than the limit"},
        LimitCase{"EndlessBodyWithoutLength", {{"length", nullptr}, {"repeat", true}, {"piece", 65536}}, Mebibyte,
                  std::chrono::seconds(30), "larger than the limit"},
        // 160 pieces of 64 bytes, one every 50 ms: never stalls, would end after 8 s.
        LimitCase{"SlowBodyPastTheDeadline",
                  {{"body", std::string(10240, 's')}, {"piece", 64}, {"interval", 0.05}, {"chunked", true}},
                  Unlimited, std::chrono::seconds(1), "timed out"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Exactly the limit is still a whole download, with or without an announced length.
TEST_F(InstallerDownload, BodyOfExactlyTheLimitIsTaken) {
  // The body is exactly MaxDownloadBytes, both with an announced length and chunked, so a limit
  // check that is off by one rejects it.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with length");
    nlohmann::json route = FileRoute();
    route["chunked"] = chunked;
    route["piece"] = 65536;
    Server().SetRoutes({{"/installer", route}});
    THttpsClient http;
    http.Options().MaxDownloadBytes = std::int64_t(installer_.size());
    const TInstallerDownload download = DownloadInstaller(http, Server().Url("/installer"), digest_);
    ASSERT_EQ(download.Result, Result::Verified) << download.Failure;
    EXPECT_EQ(testing::ReadFile(download.FileName), installer_);
    // Removed so that the next round's file does not add to the temporary folder.
    fs::remove(download.FileName);
  }
}

TEST_F(InstallerDownload, MissingDigestFetchesNothing) {
  Server().SetRoutes({{"/installer", FileRoute()}});
  THttpsClient http;
  // An empty digest is refused before any request, so the server's log stays empty.
  EXPECT_EQ(DownloadInstaller(http, Server().Url("/installer"), "").Result, Result::Failed);
  EXPECT_TRUE(Server().Requests().empty());
}

TEST_F(InstallerDownload, EmptyAddressIsInvalid) {
  THttpsClient http;
  const TInstallerDownload download = DownloadInstaller(http, "", digest_);
  // An empty address gives InvalidUrl, a result apart from Failed.
  EXPECT_EQ(download.Result, Result::InvalidUrl);
  EXPECT_TRUE(Installers().empty());
}

TEST_F(InstallerDownload, UntrustedServerFails) {
  // Its request log stays empty because the TLS handshake fails before any HTTP request is sent.
  HttpsServer impostor(Certificates().Untrusted());
  testing::WriteFile(impostor.Folder() / "installer.bin", installer_);
  impostor.SetRoutes({{"/installer", {{"file", (impostor.Folder() / "installer.bin").string()}}}});
  THttpsClient http;
  EXPECT_EQ(DownloadInstaller(http, impostor.Url("/installer"), digest_).Result, Result::Failed);
  EXPECT_TRUE(impostor.Requests().empty());
  EXPECT_TRUE(Installers().empty());
}

TEST_F(InstallerDownload, TwoDownloadsUseTwoFiles) {
  Server().SetRoutes({{"/installer", FileRoute()}});
  THttpsClient http;
  const TInstallerDownload first = DownloadInstaller(http, Server().Url("/installer"), digest_);
  const TInstallerDownload second = DownloadInstaller(http, Server().Url("/installer"), digest_);
  ASSERT_EQ(first.Result, Result::Verified);
  ASSERT_EQ(second.Result, Result::Verified);
  // Two downloads from the same source get different names, and both verified files remain.
  EXPECT_NE(first.FileName, second.FileName);
  EXPECT_EQ(Installers().size(), 2u);
}

// A download on the worker can be canceled while the server stalls; the part is removed.
TEST_F(InstallerDownload, WorkerDownloadCanBeCanceled) {
  // The server sends 64 KiB and then holds the connection open, so the download is mid-transfer
  // when it is canceled.
  Server().SetRoutes({{"/installer", {{"file", (Server().Folder() / "installer.bin").string()}, {"stall_after", 65536}}}});
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  std::optional<TInstallerDownload> outcome;
  TUpdateWorker worker;
  worker.StartDownload(
      Server().Url("/installer"), digest_,
      [&](std::int64_t done, std::int64_t) {
        const std::lock_guard<std::mutex> guard(lock);
        // Only a report with bytes done counts as started; one with done at 0 does not.
        if (done > 0) started = true;
        changed.notify_all();
      },
      [&](const TInstallerDownload& download) {
        const std::lock_guard<std::mutex> guard(lock);
        outcome = download;
        changed.notify_all();
      });
  {
    std::unique_lock<std::mutex> guard(lock);
    // Waking on outcome as well keeps a download that ended early from holding the test for a
    // minute; the next assertion shows its failure.
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return started || outcome; }));
    ASSERT_FALSE(outcome) << outcome->Failure;
  }
  EXPECT_TRUE(worker.Busy());
  // Wait returns after the completion callback has run, so outcome is set by the time it is
  // checked.
  worker.Cancel();
  worker.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Result, Result::Canceled);
  EXPECT_TRUE(Installers().empty());

  // The next download on the same worker is not canceled.
  Server().SetRoutes({{"/installer", FileRoute()}});
  outcome.reset();
  // No notify is needed here, since the test waits with worker.Wait().
  worker.StartDownload(Server().Url("/installer"), digest_, {}, [&](const TInstallerDownload& download) {
    const std::lock_guard<std::mutex> guard(lock);
    outcome = download;
  });
  worker.Wait();
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->Result, Result::Verified) << outcome->Failure;
}

}  // namespace
}  // namespace orvel
