#include "update/InstallerLaunch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "testsupport/TempDir.h"
#include "update/PrivateInstaller.h"
#include "update/UpdateError.h"
#include "update/tests/UpdateFixture.h"

extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// A shell script, not executable (as a download is).
void WriteScript(const fs::path& file, const std::string& body) {
  WriteFile(file, "#!/bin/sh\n" + body);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

// Writes each argument on a line of `record`.
std::string RecordArguments(const fs::path& record) { return "printf '%s\\n' \"$@\" > '" + record.string() + "'\n"; }

// An installer that records its arguments, the path it runs from and the owner and mode of that
// folder in `folder`.
std::string RecordingInstaller(const fs::path& folder) {
  return RecordArguments(folder / "installer-args") + "printf '%s' \"$0\" > '" + (folder / "installer-path").string() +
         "'\nstat -c '%u %a' \"$(dirname \"$0\")\" > '" + (folder / "installer-folder").string() + "'\n";
}

int WaitFor(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The starter's status when it refused to start anything.
constexpr int Refused = 126;

// The installer ran from a private copy, not from the file it was given, and the copy's folder,
// closed to everyone but the starter's user, is gone again.
void ExpectRanFromPrivateCopy(const fs::path& folder, const fs::path& installer) {
  const fs::path ran = ReadFile(folder / "installer-path");
  EXPECT_NE(ran, installer);
  EXPECT_EQ(ran.filename(), installer.filename());
  EXPECT_EQ(ran.parent_path().parent_path(), fs::path(TPrivateInstaller::BaseFolder()));
  EXPECT_THAT(ran.parent_path().filename().string(), ::testing::StartsWith("orvel-installer-"));
  EXPECT_EQ(ReadFile(folder / "installer-folder"), std::to_string(::geteuid()) + " 700\n");
  EXPECT_FALSE(fs::exists(ran.parent_path()));
}

TEST(InstallerLaunch, StartsACheckedPrivateCopyWithTheSingleArgument) {
  TempDir folder;
  const fs::path installer = folder / "installer_orvelsync_ABCDEF.exe";
  WriteScript(installer, RecordingInstaller(folder.path()) + "exit 7\n");
  const int pid = StartInstaller(installer.string(), testing::Sha256Hex(ReadFile(installer)), "", ORVEL_UPDATE_STARTER);
  EXPECT_EQ(WaitFor(pid), 7) << "the intermediate ends with the installer's status";
  EXPECT_EQ(ReadFile(folder / "installer-args"), "-ad\n");
  ExpectRanFromPrivateCopy(folder.path(), installer);
  EXPECT_EQ(fs::status(installer).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "the download itself is never made executable";
}

TEST(InstallerLaunch, GoesThroughTheElevationToolWithArgumentsAsAList) {
  TempDir folder;
  // A name a shell would split and expand, to show that no shell reads it.
  const fs::path installer = folder / "new $(touch pwned) installer;.exe";
  WriteScript(installer, RecordingInstaller(folder.path()));
  const std::string digest = testing::Sha256Hex(ReadFile(installer));
  const fs::path tool = folder / "pkexec";
  WriteScript(tool, RecordArguments(folder / "tool-args") + "exec \"$@\"\n");
  fs::permissions(tool, fs::perms::owner_all);
  EXPECT_EQ(WaitFor(StartInstaller(installer.string(), digest, tool.string(), ORVEL_UPDATE_STARTER)), 0);
  // The elevated side gets the digest to check, not only a path.
  EXPECT_EQ(ReadFile(folder / "tool-args"),
            std::string(ORVEL_UPDATE_STARTER) + "\n" + installer.string() + "\n" + digest + "\n");
  EXPECT_EQ(ReadFile(folder / "installer-args"), "-ad\n");
  ExpectRanFromPrivateCopy(folder.path(), installer);
  EXPECT_FALSE(fs::exists(folder / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// What may lie at the installer's path by the time the starter looks, after its download was
// checked: the starter starts nothing and says so in its exit status.
struct Tampering {
  const char* Name;
  std::function<void(const fs::path& installer)> Change;
  bool WrongDigestArgument;
};

void PrintTo(const Tampering& c, std::ostream* out) { *out << c.Name; }

class InstallerLaunchTampered : public ::testing::TestWithParam<Tampering> {};

TEST_P(InstallerLaunchTampered, NothingRuns) {
  TempDir folder;
  const fs::path installer = folder / "installer_orvelsync_ABCDEF.exe";
  WriteScript(installer, RecordingInstaller(folder.path()));
  const std::string digest = GetParam().WrongDigestArgument ? "" : testing::Sha256Hex(ReadFile(installer));
  // Another script of the user's, which would run as root if it were started.
  fs::create_directory(folder / "elsewhere");
  WriteScript(folder / "elsewhere/evil", "touch '" + (folder / "evil-ran").string() + "'\n");
  GetParam().Change(installer);
  EXPECT_EQ(WaitFor(StartInstaller(installer.string(), digest, "", ORVEL_UPDATE_STARTER)), Refused);
  EXPECT_FALSE(fs::exists(folder / "installer-args"));
  EXPECT_FALSE(fs::exists(folder / "evil-ran"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerLaunchTampered,
    ::testing::Values(
        Tampering{"ContentChanged",
                  [](const fs::path& installer) {
                    std::ofstream(installer, std::ios::app) << "sh \"$(dirname \"$0\")/elsewhere/evil\"\n";
                  },
                  false},
        Tampering{"SwappedForAnotherFile",
                  [](const fs::path& installer) { fs::rename(installer.parent_path() / "elsewhere/evil", installer); },
                  false},
        Tampering{"SwappedForALink",
                  [](const fs::path& installer) {
                    fs::copy_file(installer, installer.parent_path() / "elsewhere/genuine");
                    fs::remove(installer);
                    fs::create_symlink(installer.parent_path() / "elsewhere/genuine", installer);
                  },
                  false},
        // A pipe would hold a starter that waited for its end.
        Tampering{"SwappedForAPipe",
                  [](const fs::path& installer) {
                    fs::remove(installer);
                    ASSERT_EQ(::mkfifo(installer.c_str(), 0600), 0);
                  },
                  false},
        Tampering{"Removed", [](const fs::path& installer) { fs::remove(installer); }, false},
        Tampering{"NoDigestGiven", [](const fs::path&) {}, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(InstallerLaunch, ProgramThatCannotStartFails) {
  TempDir folder;
  const fs::path installer = folder / "installer.exe";
  WriteScript(installer, "exit 0\n");
  const std::string digest = testing::Sha256Hex(ReadFile(installer));
  EXPECT_THROW(StartInstaller(installer.string(), digest, (folder / "no-such-tool").string(), ORVEL_UPDATE_STARTER),
               TUpdateError);
  EXPECT_THROW(StartInstaller(installer.string(), digest, "", (folder / "no-such-starter").string()), TUpdateError);
  // The right digest of something that is not a program: the starter cannot start it.
  WriteFile(folder / "garbage.exe", std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(WaitFor(StartInstaller((folder / "garbage.exe").string(), testing::Sha256Hex("\x01\x02\x03\x04"), "",
                                   ORVEL_UPDATE_STARTER)),
            Refused);
}

TEST(InstallerLaunch, FindsPkexecOnThePath) {
  TempDir empty, tools;
  WriteScript(tools / "pkexec", "exit 0\n");
  fs::permissions(tools / "pkexec", fs::perms::owner_all);
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (empty.path().string() + "::relative:" + tools.path().string()).c_str(), 1);
  EXPECT_EQ(FindElevationTool(), (tools / "pkexec").string());
  // Not executable: not a tool.
  fs::permissions(tools / "pkexec", fs::perms::owner_read);
  EXPECT_EQ(FindElevationTool(), "");
  setenv("PATH", empty.path().c_str(), 1);
  EXPECT_EQ(FindElevationTool(), "");
  setenv("PATH", saved.c_str(), 1);
}

// The whole hand-over in a separate program (HandOver.cpp): check, download, start through
// pkexec, end. The fake pkexec waits for the test's "go", so the program is gone before the
// installer runs; pkexec must still have a living parent then (the real one refuses to work for
// a dead one).
class HandOver : public testing::UpdateFixture {
protected:
  void SetUp() override {
    UpdateFixture::SetUp();
    installer_ = "#!/bin/sh\n" + RecordingInstaller(folder_.path());
    WriteFile(Server().Folder() / "installer.bin", installer_);
    fs::create_directory(folder_ / "bin");
    WriteScript(folder_ / "bin/pkexec",
                "while [ ! -e '" + Go().string() + "' ]; do sleep 0.05; done\n" +  //
                    "if kill -0 \"$PPID\" 2>/dev/null && [ \"$PPID\" != 1 ]; then echo alive; else echo gone; fi > '" +
                    (folder_ / "parent").string() + "'\n" + RecordArguments(folder_ / "tool-args") +
                    // Another process of the user's changes the download before the starter runs.
                    "if [ -e '" + Swap().string() + "' ]; then cat '" + Swap().string() + "' > \"$2\"; fi\n" +
                    "exec \"$@\"\n");
    fs::permissions(folder_ / "bin/pkexec", fs::perms::owner_all);
  }

  // The service offers 0.11.0.0 with the installer behind a redirect and this digest.
  void Offer(const std::string& digest) {
    Server().SetRoutes(
        {{"/api",
          {{"body", nlohmann::json{{"result", true},
                                   {"version", "0.11.0.0"},
                                   {"updateurl", Server().Url("/download")},
                                   {"sha256", digest}}
                        .dump()}}},
         {"/download", {{"status", 302}, {"location", "/files/installer"}}},
         {"/files/installer", {{"file", (Server().Folder() / "installer.bin").string()}}}});
  }

  // Runs the program with the fake pkexec first on PATH; returns its exit status and output.
  int RunProgram(std::string& output) {
    setenv("ORVEL_UPDATE_ENDPOINT", Server().Url("/api").c_str(), 1);
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((folder_ / "bin").string() + ":" + savedPath).c_str(), 1);
    const fs::path said = folder_ / "output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = ORVEL_UPDATE_HANDOVER;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    setenv("PATH", savedPath.c_str(), 1);
    if (error != 0) throw std::system_error(error, std::generic_category(), program);
    const int status = WaitFor(pid);
    output = ReadFile(said);
    return status;
  }

  fs::path Go() const { return folder_ / "go"; }
  fs::path Swap() const { return folder_ / "swap"; }

  TempDir folder_;
  std::string installer_;
};

TEST_F(HandOver, InstallerRunsAfterTheProgramHasEnded) {
  Offer(testing::Sha256Hex(installer_));
  // Orphans of the program become ours, so the test can wait for the installer's side.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string said;
  EXPECT_EQ(RunProgram(said), 0) << said;
  ASSERT_THAT(said, ::testing::StartsWith("started "));
  WriteFile(Go(), "");
  // The intermediate, now ours, ends when the installer has.
  EXPECT_EQ(WaitFor(std::atoi(said.c_str() + 8)), 0);
  EXPECT_EQ(ReadFile(folder_ / "parent"), "alive\n");
  const std::string args = ReadFile(folder_ / "tool-args");
  EXPECT_THAT(args, ::testing::MatchesRegex(".*/OrvelUpdateStarter\n.*/installer_orvelsync_[A-Z]{6}\\.exe\n" +
                                            testing::Sha256Hex(installer_) + "\n"));
  EXPECT_EQ(ReadFile(folder_ / "installer-args"), "-ad\n");
  const std::string afterStarter = args.substr(args.find('\n') + 1);
  const std::string installerFile = afterStarter.substr(0, afterStarter.find('\n'));
  ExpectRanFromPrivateCopy(folder_.path(), installerFile);
  EXPECT_EQ(ReadFile(installerFile), installer_) << "the downloaded installer stays";
}

// The download was checked while it arrived; what is in the file by the time root would start
// it is another matter.
TEST_F(HandOver, InstallerChangedAfterItsCheckIsNotStarted) {
  Offer(testing::Sha256Hex(installer_));
  WriteFile(Swap(), "#!/bin/sh\ntouch '" + (folder_ / "evil-ran").string() + "'\n");
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  std::string said;
  EXPECT_EQ(RunProgram(said), 0) << said;
  ASSERT_THAT(said, ::testing::StartsWith("started "));
  WriteFile(Go(), "");
  EXPECT_EQ(WaitFor(std::atoi(said.c_str() + 8)), Refused);
  EXPECT_TRUE(fs::exists(folder_ / "tool-args")) << "the elevation tool was asked";
  EXPECT_FALSE(fs::exists(folder_ / "evil-ran"));
  EXPECT_FALSE(fs::exists(folder_ / "installer-args"));
}

TEST_F(HandOver, DigestMismatchRunsNothing) {
  std::string digest = testing::Sha256Hex(installer_);
  digest[0] = digest[0] == 'f' ? 'e' : 'f';
  Offer(digest);
  WriteFile(Go(), "");  // a started pkexec would go straight on
  std::string said;
  EXPECT_EQ(RunProgram(said), 3) << said;
  EXPECT_THAT(said, ::testing::StartsWith("download failed: "));
  EXPECT_FALSE(fs::exists(folder_ / "tool-args"));
  EXPECT_FALSE(fs::exists(folder_ / "installer-args"));
}

}  // namespace
}  // namespace orvel
