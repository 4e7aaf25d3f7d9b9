// The update check as the desktop program runs it: a real HTTPS service on 127.0.0.1, the real
// question dialog answered through its test hook, the toasts and the hand-over recorded.
#include "update/qt/UpdateCenter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <fstream>
#include <sstream>

#include "toolkit/FXMessageBox.h"
#include "update/UpdateService.h"
#include "update/tests/UpdateFixture.h"

namespace orvel::update {
namespace {

using toolkit::FXMessageBox;
using toolkit::FXModalResult::No;
using toolkit::FXModalResult::Yes;

// Reads the whole file as bytes, so the launched copy can be compared with the file the server
// served.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class UpdateCenter : public testing::UpdateFixture {
protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    // CreateUpdateChecker reads this variable, so it must be set before the center is built below.
    setenv("ORVEL_UPDATE_ENDPOINT", Server().Url("/api").c_str(), 1);
    // 300 KiB of filler plus a marker, 307209 bytes in all.
    installer_ = std::string(300 * 1024, 'i') + "installer";
    std::ofstream(Server().Folder() / "installer.bin", std::ios::binary) << installer_;
    center_ = std::make_unique<TUpdateCenter>(
        CreateUpdateChecker(), [this](const QString& title, const QString& text) { toasts_ << title + "|" + text; },
        [this] { ++terminated_; });
    // The recording launcher replaces StartInstaller, so no installer really runs; it keeps the
    // file's contents and the digest it was given.
    center_->SetLauncher([this](const std::string& file, const std::string& sha256) {
      launched_.push_back(ReadAll(file));
      launchedDigests_.push_back(sha256);
    });
  }
  void TearDown() override {
    // The center is destroyed first, so its destructor cancels and joins any job before the server
    // and the scripted answers are torn down.
    center_.reset();
    FXMessageBox::ClearNextAnswer();
    UpdateFixture::TearDown();
  }

  void Offer(const std::string& version, const std::string& sha256, bool withUrl = true) {
    std::string body = R"({"result":true,"version":")" + version + '"';
    if (withUrl) body += R"(,"updateurl":")" + Server().Url("/installer") + '"';
    if (!sha256.empty()) body += R"(,"sha256":")" + sha256 + '"';
    // /api answers with that body, and /installer serves the file written in SetUp.
    Server().SetRoutes({{"/api", {{"body", body + "}"}}},
                        {"/installer", {{"file", (Server().Folder() / "installer.bin").string()}}}});
  }

  // Runs a check to its end (and a download it started); returns what `done` said.
  bool Check() {
    std::optional<bool> result;
    // CheckForUpdate must return before the answer arrives: result stays empty until processEvents
    // runs the posted handler.
    EXPECT_TRUE(center_->CheckForUpdate([&](bool newer) { result = newer; }));
    EXPECT_FALSE(result.has_value()) << "the answer must come later, not while the caller waits";
    QElapsedTimer clock;
    clock.start();
    // Waits for the answer and also for Busy to end, so a download started by a Yes finishes too.
    // After 60 seconds the loop gives up and the expectation below fails.
    while ((!result || center_->Busy()) && clock.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(result.has_value());
    return result.value_or(false);
  }

  std::string installer_;
  std::unique_ptr<TUpdateCenter> center_;
  QStringList toasts_;
  std::vector<std::string> launched_;
  std::vector<std::string> launchedDigests_;
  int terminated_ = 0;
};

TEST_F(UpdateCenter, AcceptedNewerVersionIsDownloadedVerifiedStartedAndEndsTheProgram) {
  Offer("0.11.0.0", testing::Sha256Hex(installer_));
  // The question is answered Yes through the test hook instead of being shown.
  FXMessageBox::SetNextAnswer(Yes);
  QSignalSpy progress(center_.get(), &TUpdateCenter::DownloadProgress);

  EXPECT_TRUE(Check());
  ASSERT_TRUE(FXMessageBox::LastAnswered().has_value());
  EXPECT_EQ(FXMessageBox::LastAnswered()->title, "Velmors Sync Center - New version released");
  EXPECT_EQ(FXMessageBox::LastAnswered()->text, "Version \"0.11.0.0\" has been released. Download the update?");
  // Exactly two toasts: the download's start and its success.
  EXPECT_EQ(toasts_, QStringList({"Update Center|Downloading new version...", "Update Center|Done!"}));
  ASSERT_EQ(launched_.size(), 1u);
  EXPECT_EQ(launched_[0], installer_);
  // The starter checks its private copy against the service's digest once more.
  EXPECT_EQ(launchedDigests_, std::vector<std::string>{testing::Sha256Hex(installer_)});
  EXPECT_EQ(terminated_, 1);
  ASSERT_FALSE(progress.isEmpty());
  // The last progress report is 100, since the whole file arrived.
  EXPECT_EQ(progress.last().at(0).toInt(), 100);
}

struct Refusal {
  const char* Name;
  std::string Version;
  bool Digest;      // the answer carries the installer's digest (else another one)
  bool WithUrl;
  int Answer;       // to the question; 0: no question may be asked
  bool Newer;
  QStringList Toasts;
};

class UpdateCenterRefusals : public UpdateCenter, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpdateCenterRefusals, NothingIsStartedAndTheProgramGoesOn) {
  const Refusal& c = GetParam();
  // The other digest, 64 'a' characters, is well formed, so it reaches the download and fails only
  // at verification.
  Offer(c.Version, c.Digest ? testing::Sha256Hex(installer_) : std::string(64, 'a'), c.WithUrl);
  // Yes is scripted even when no question may be asked, so an unexpected question would consume
  // it.
  FXMessageBox::SetNextAnswer(c.Answer ? c.Answer : Yes);

  EXPECT_EQ(Check(), c.Newer);
  // A question that must not be asked leaves the scripted answer unused.
  EXPECT_EQ(FXMessageBox::HasNextAnswer(), c.Answer == 0);
  QStringList expected = c.Toasts;
  // The placeholder is replaced with the installer's address, which only the running server knows.
  for (QString& toast : expected) toast.replace("{url}", QString::fromStdString(Server().Url("/installer")));
  EXPECT_EQ(toasts_, expected);
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(terminated_, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCenterRefusals,
    ::testing::Values(
        Refusal{"SameVersion", "0.10.0.0", true, true, 0, false, {}},
        Refusal{"OlderVersion", "0.9.9.9", true, true, 0, false, {}},
        Refusal{"UserSaysNo", "1.0.0.0", true, true, No, true, {}},
        Refusal{"NoDownloadAddress", "1.0.0.0", true, false, Yes, true, {"Update Center|Invalid downlaod URL"}},
        Refusal{"DigestDiffers", "1.0.0.0", false, true, Yes, true,
                {"Update Center|Downloading new version...", "Update Center|Download failed!\n{url}"}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(UpdateCenter, FailedCheckIsNoNewerVersionAndAsksNothing) {
  // A 503 makes the check fail, which CheckDone treats as no newer version.
  Server().Answer("/api", "gone", 503);
  FXMessageBox::SetNextAnswer(Yes);
  EXPECT_FALSE(Check());
  // The scripted Yes stays unused, showing that no question was asked.
  EXPECT_TRUE(FXMessageBox::HasNextAnswer());
  EXPECT_TRUE(toasts_.isEmpty());
}

TEST_F(UpdateCenter, SecondCheckWhileOneRunsIsRefused) {
  // The hanging route keeps the first check running, so the second call finds Busy true.
  Server().SetRoutes({{"/api", {{"hang", true}}}});
  ASSERT_TRUE(center_->CheckForUpdate());
  EXPECT_FALSE(center_->CheckForUpdate());
  // Destroying the center ends the hung request instead of waiting for the server.
  center_.reset();
}

}  // namespace
}  // namespace orvel::update
