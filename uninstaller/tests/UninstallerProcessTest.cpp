// The uninstaller as a process, on real files in the test's throwaway home.
#include "platform/InstallationRecord.h"
#include "platform/Processes.h"
#include "testsupport/TempDir.h"
#include "uninstaller/UninstallerOptions.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

// The process environment, passed unchanged to posix_spawn so that the QT_QPA_PLATFORM set just
// before spawning reaches the child.
extern char** environ;

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::Home;
using testing::InstallForUser;
using testing::RunProgram;
using testing::TempDir;
using testing::TFakeInstall;
using testing::WriteFile;
using testing::WaitUntil;
using testing::WriteRecord;

// The path of the built uninstaller, taken from the build definition; tests run it directly or
// copy it into an install folder.
const std::string Uninstaller = ORVEL_UNINSTALLER;
// Every run that finds no record is expected to print this line with a trailing newline and to
// exit 10; it is also the fallback text when a language has no translation.
const std::string NoRecordText = "There is no version of this software installed.";
// Silent runs must not need a display; the language comes from the case, not the machine.
const std::vector<std::string> NoDisplay = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "LANG=C",
                                            "LC_ALL=", "LC_MESSAGES="};

// Takes the base list by value so that NoDisplay stays unchanged; the locale cases expect the
// appended LANG to take effect over the earlier LANG=C.
std::vector<std::string> With(std::vector<std::string> environment, const std::vector<std::string>& more) {
  environment.insert(environment.end(), more.begin(), more.end());
  return environment;
}

// Used after runs that must leave an installation untouched; each missing desktop entry is
// reported by its path.
void ExpectInstalled(const TFakeInstall& install) {
  EXPECT_TRUE(Exists(install.InstallFolder / "OrvelSync"));
  EXPECT_TRUE(Exists(install.DataFolder / "configuration.ini"));
  EXPECT_TRUE(Exists(install.RecordFile));
  for (const fs::path& entry : install.Entries) EXPECT_TRUE(Exists(entry)) << entry;
}

// Each test gets a fresh temporary folder as ORVEL_SYSTEM_ROOT, where the system installation and
// its record are laid out; TearDown unsets the variable so no later test sees a folder that is
// already gone.
class UninstallerProcess : public ::testing::Test {
protected:
  void SetUp() override { setenv("ORVEL_SYSTEM_ROOT", system_.path().c_str(), 1); }
  void TearDown() override { unsetenv("ORVEL_SYSTEM_ROOT"); }
  TempDir system_;
};

// The no-record check comes before option handling, so even -help prints only that line; the loops
// make two terminal settings times three arguments, six runs.
TEST_F(UninstallerProcess, WithoutARecordEndsWithTenEvenForHelp) {
  for (const bool terminal : {false, true}) {
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"-help"}, {"-silent"}, {"-start"}}) {
      const testing::TProcessResult result = RunProgram(Uninstaller, arguments, terminal, NoDisplay);
      EXPECT_EQ(result.ExitCode, 10) << arguments[0] << " terminal " << terminal;
      EXPECT_EQ(result.Output, NoRecordText + "\n");
    }
  }
}

// The -language option beats LANG (a de_AT locale with -language fr gives French), a region suffix
// is accepted (de-AT gives German), "DE" in capitals falls back to English, and Italian falls back
// to English both by locale and by option.
TEST_F(UninstallerProcess, MessagesFollowTheLocaleAndTheLanguageOption) {
  const std::string german = "Es ist keine Version dieser Software installiert.";
  const std::string french = "Aucune version de ce logiciel n’est installée.";
  struct Case {
    std::string lang;
    std::vector<std::string> arguments;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"de_DE.UTF-8", {"-silent"}, german},
      {"de_AT.UTF-8", {"-silent", "-language", "fr"}, french},
      {"C", {"-silent", "-language", "de-AT"}, german},
      {"C", {"-silent", "-language", "DE"}, NoRecordText},
      {"it_IT.UTF-8", {"-silent"}, NoRecordText},
      {"it_IT.UTF-8", {"-silent", "-language", "it"}, NoRecordText},
  };
  for (const Case& c : cases) {
    const testing::TProcessResult result = RunProgram(Uninstaller, c.arguments, false, With(NoDisplay, {"LANG=" + c.lang}));
    EXPECT_EQ(result.ExitCode, 10);
    EXPECT_EQ(result.Output, c.text + "\n") << c.lang << " " << c.arguments.back();
  }
}

TEST_F(UninstallerProcess, HelpPrintsItsLinesAndChangesNothing) {
  const TFakeInstall install = InstallForUser();
  std::string expected = HelpText;
  // The help text separates its lines with CR; turning each CR into LF gives the output expected
  // from the process.
  for (char& c : expected)
    if (c == '\r') c = '\n';
  // The slash form in capitals is accepted, and with -silent also given, help still wins and exits
  // 0 without touching the installation.
  const testing::TProcessResult onTerminal = RunProgram(Uninstaller, {"/HELP", "-silent"}, true, NoDisplay);
  EXPECT_EQ(onTerminal.ExitCode, 0);
  EXPECT_EQ(onTerminal.Output, expected + "\n");  // the part after the last CR is an empty line
  // Without a terminal the same text is expected, but without the extra final newline that the
  // terminal run adds.
  const testing::TProcessResult withoutDisplay = RunProgram(Uninstaller, {"-help"}, false, NoDisplay);
  EXPECT_EQ(withoutDisplay.ExitCode, 0);
  EXPECT_EQ(withoutDisplay.Output, expected);
  ExpectInstalled(install);
}

TEST_F(UninstallerProcess, WindowModeWithoutADisplaySaysSoAndRemovesNothing) {
  const TFakeInstall install = InstallForUser();
  // Window mode with no display exits 1 and points to -silent instead of removing anything.
  const testing::TProcessResult result = RunProgram(Uninstaller, {"-start"}, false, NoDisplay);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Output.find("use -silent"), std::string::npos) << result.Output;
  ExpectInstalled(install);
}

TEST_F(UninstallerProcess, SilentRunRemovesEverything) {
  const TFakeInstall install = InstallForUser();
  // "-Silent" in mixed case is accepted as the silent option.
  const testing::TProcessResult result = RunProgram(Uninstaller, {"-Silent"}, false, NoDisplay);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Output, "");  // not started from a terminal: no lines
  EXPECT_FALSE(Exists(install.InstallFolder));
  EXPECT_FALSE(Exists(install.DataFolder));
  EXPECT_FALSE(Exists(install.RecordFile));
  for (const fs::path& entry : install.Entries) EXPECT_FALSE(Exists(entry)) << entry;
  // The record is gone now: a second run finds nothing.
  EXPECT_EQ(RunProgram(Uninstaller, {"-silent"}, false, NoDisplay).ExitCode, 10);
}

TEST_F(UninstallerProcess, SilentRunOnATerminalWritesItsLinesAndKeepsDataOnRequest) {
  const TFakeInstall install = InstallForUser();
  const testing::TProcessResult result = RunProgram(Uninstaller, {"-silent", "-keep-app-data"}, true, NoDisplay);
  EXPECT_EQ(result.ExitCode, 0);
  // As root the user-install-type line is not printed, so the expected output depends on the
  // effective user id; the leading empty line comes first either way.
  const std::string userLine = ::geteuid() == 0 ? "" : "(!) User Install Type: true\n";
  EXPECT_EQ(result.Output, "\n" + userLine + "(!) Uninstall type: silent\n(!) Successfully uninstalled!\n");
  EXPECT_FALSE(Exists(install.InstallFolder));
  EXPECT_TRUE(Exists(install.DataFolder / "configuration.ini"));
  EXPECT_FALSE(Exists(install.RecordFile));
}

TEST_F(UninstallerProcess, AHostileRecordRemovesNothing) {
  const TFakeInstall install = InstallForUser();
  // The stray program file in the home means the home passes an install-folder check by content;
  // every recorded folder below must still be refused.
  WriteFile(Home() / "OrvelSync", "makes the home folder look like an install folder");
  for (const std::string& folder : {std::string("/"), Home().string(), (Home() / ".config/..").string(),
                                    (Home() / ".config").string()}) {
    // The record is rewritten with each folder in turn: the root, the home, a path that leads back
    // to the home through "..", and the config folder. Each run must exit 1, report that nothing
    // changed, and leave the installation and the stray file in place.
    WriteRecord(install.RecordFile, folder);
    const testing::TProcessResult result = RunProgram(Uninstaller, {"-silent"}, false, NoDisplay);
    EXPECT_EQ(result.ExitCode, 1) << folder;
    EXPECT_NE(result.Output.find("Nothing was changed."), std::string::npos) << result.Output;
    ExpectInstalled(install);
    EXPECT_TRUE(Exists(Home() / "OrvelSync"));
  }
}

TEST_F(UninstallerProcess, ThePerUserRecordWinsOverTheSystemOne) {
  const fs::path systemFolder = system_ / "opt/Orvel Sync";
  fs::create_directories(systemFolder);
  WriteFile(systemFolder / "OrvelSync", "program");
  const fs::path systemEntry = system_ / "usr/local/share/applications/Orvel Sync.desktop";
  fs::create_directories(systemEntry.parent_path());
  WriteFile(systemEntry, "[Desktop Entry]\n");
  // Passing true asks for the system record's path; the system files are laid out before the
  // per-user installation is made.
  const std::string systemRecord = platform::InstallationRecordFile("Orvel Sync", true);
  WriteRecord(systemRecord, systemFolder.string());
  const TFakeInstall install = InstallForUser();

  // The first run takes only the per-user installation; the system folder, its entry and its
  // record all stay.
  EXPECT_EQ(RunProgram(Uninstaller, {"-silent"}, false, NoDisplay).ExitCode, 0);
  EXPECT_FALSE(Exists(install.InstallFolder));
  EXPECT_FALSE(Exists(install.RecordFile));
  EXPECT_TRUE(Exists(systemFolder / "OrvelSync"));
  EXPECT_TRUE(Exists(systemEntry));
  EXPECT_TRUE(Exists(systemRecord));

  if (::geteuid() != 0) GTEST_SKIP() << "the system installation needs the superuser's rights to go";
  // With the per-user record gone, a second run finds the system record and, as root, removes
  // everything of it.
  EXPECT_EQ(RunProgram(Uninstaller, {"-silent"}, false, NoDisplay).ExitCode, 0);
  EXPECT_FALSE(Exists(systemFolder));
  EXPECT_FALSE(Exists(systemEntry));
  EXPECT_FALSE(Exists(systemRecord));
}

// The temporary folder as these tests expect it, read from TMPDIR; the copy's folder and its
// working directory are compared with it.
fs::path TempFolder() { return std::getenv("TMPDIR"); }

// The temporary copy lies alone in a folder of its own in the temporary folder, which only its
// owner may enter.
void ExpectPrivateCopy(const fs::path& copy) {
  const fs::path folder = copy.parent_path();
  EXPECT_EQ(folder.parent_path(), TempFolder()) << copy;
  EXPECT_EQ(copy.filename(), "uninstaller_temp");
  struct stat facts {};
  // lstat rather than stat, so a symlink in the folder's place is reported as a link and fails the
  // directory check.
  ASSERT_EQ(::lstat(folder.c_str(), &facts), 0) << folder;
  EXPECT_TRUE(S_ISDIR(facts.st_mode));
  // Masking with 07777 keeps the permission, setuid, setgid and sticky bits, so 0700 means
  // owner-only access with none of the special bits.
  EXPECT_EQ(facts.st_mode & 07777, 0700u);
  EXPECT_EQ(facts.st_uid, ::geteuid());
}

TEST_F(UninstallerProcess, FromTheInstallFolderItRunsAsATemporaryCopyThatDeletesItself) {
  const TFakeInstall install = InstallForUser();
  const fs::path installed = install.InstallFolder / "OrvelUninstaller";
  // An uninstaller started from inside the install folder it removes is expected to hand over to a
  // temporary copy.
  fs::copy_file(Uninstaller, installed);
  // Reads until the copy, which shares the output, has ended too.
  const testing::TProcessResult result = RunProgram(installed, {"-silent"}, false, NoDisplay);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(Exists(install.InstallFolder));
  EXPECT_FALSE(Exists(install.RecordFile));
  // Right after the run exactly one copy folder exists, and it still holds the copy, which is
  // checked and then waited on to remove itself.
  const std::vector<fs::path> folders = testing::TempCopyFolders();
  ASSERT_EQ(folders.size(), 1u);
  ExpectPrivateCopy(folders[0] / "uninstaller_temp");
  EXPECT_TRUE(Exists(folders[0] / "uninstaller_temp"));
  // The copy and its folder go.
  EXPECT_TRUE(WaitUntil([] { return testing::TempCopyFolders().empty(); }, 20)) << "the temporary copy stays";
}

TEST_F(UninstallerProcess, ATemporaryNameAnotherUserTookDoesNotStopTheUninstall) {
  // The plain temporary name directly in TMPDIR is taken beforehand, first by a folder with a file
  // inside, then by a file.
  const fs::path taken = TempFolder() / "uninstaller_temp";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a folder", [&] {
         fs::create_directory(taken);
         WriteFile(taken / "theirs", "theirs");
       }},
      {"a file", [&] { WriteFile(taken, "theirs"); }},
  };
  for (const Case& c : cases) {
    c.make();
    // As root the taken name is given to user and group 65534, so it belongs to another account;
    // an unprivileged test keeps it as its own.
    if (::geteuid() == 0) ::chown(taken.c_str(), 65534, 65534);
    const TFakeInstall install = InstallForUser();
    const fs::path installed = install.InstallFolder / "OrvelUninstaller";
    fs::copy_file(Uninstaller, installed);
    const testing::TProcessResult result = RunProgram(installed, {"-silent"}, false, NoDisplay);
    EXPECT_EQ(result.ExitCode, 0) << c.what << ": " << result.Output;
    EXPECT_FALSE(Exists(install.InstallFolder)) << c.what;
    EXPECT_FALSE(Exists(install.RecordFile)) << c.what;
    // Theirs is left as it was.
    EXPECT_EQ(testing::ReadFile(fs::is_directory(taken) ? taken / "theirs" : taken), "theirs") << c.what;
    EXPECT_TRUE(WaitUntil([] { return testing::TempCopyFolders().empty(); }, 20)) << c.what;
    // Removed between cases so that each case starts with the name free.
    fs::remove_all(taken);
  }
}

// An elevated run with the environment of another user than the one whose files it names.
TEST_F(UninstallerProcess, TheElevatedRunRemovesOnlyRootsPartWhateverTheCallersEnvironmentNames) {
  if (::geteuid() != 0) GTEST_SKIP() << "the elevated run is root's";
  const TFakeInstall all = testing::InstallForAllUsers(Uninstaller);
  // A victim's home with everything of a per-user installation, named to the elevated run
  // through HOME and the XDG folders.
  TempDir victim;
  const fs::path config = victim / ".config";
  const fs::path dataHome = victim / ".local/share";
  const fs::path victimInstall = victim / ".local/opt/Orvel Sync";
  // The victim's install folder gets the program file; every other victim file is written only if
  // the loop has not already made it.
  fs::create_directories(victimInstall);
  WriteFile(victimInstall / "OrvelSync", "program");
  const std::vector<fs::path> victimFiles = {
      victimInstall / "OrvelSync",
      config / "Velmor Software/Sync Service/configuration.ini",
      config / "autostart/Orvel Sync.desktop",
      dataHome / "applications/Orvel Sync.desktop",
      victim / "Desktop/Orvel Sync.desktop",
  };
  for (const fs::path& file : victimFiles) {
    fs::create_directories(file.parent_path());
    if (!Exists(file)) WriteFile(file, "theirs");
  }
  const fs::path victimRecord = dataHome / "Velmor Software/Installations/Orvel Sync.ini";
  WriteRecord(victimRecord, victimInstall.string());

  // Asked for the window, on a display: the elevated run stays silent all the same.
  const testing::TProcessResult result = RunProgram(
      "/usr/bin/timeout", {"60", (all.InstallFolder / "OrvelUninstaller").string(), "-alluser", "-force"}, false,
      {"HOME=" + victim.path().string(), "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + dataHome.string(),
       "QT_QPA_PLATFORM=offscreen", "LANG=C"});
  EXPECT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_FALSE(Exists(all.InstallFolder));
  EXPECT_FALSE(Exists(all.Entries[0]));
  EXPECT_FALSE(Exists(all.RecordFile));
  // Each victim file keeps its content: the program file keeps "program" and the others keep
  // "theirs".
  for (const fs::path& file : victimFiles) EXPECT_EQ(testing::ReadFile(file), file.filename() == "OrvelSync" ? "program" : "theirs") << file;
  EXPECT_TRUE(Exists(victimRecord));
  EXPECT_TRUE(testing::TempCopyFolders().empty());  // root made no copy of itself
}

TEST_F(UninstallerProcess, TheTemporaryCopyGetsAutoDeleteAndTheSameOptions) {
  const TFakeInstall install = InstallForUser();
  const fs::path installed = install.InstallFolder / "OrvelUninstaller";
  fs::copy_file(Uninstaller, installed);
  // Window mode on the offscreen platform: the copy waits in its window while we look at it.
  std::vector<std::string> argvText = {installed.string(), "/keep-app-data", "-language", "de", "two words"};
  std::vector<char*> argv;
  for (std::string& text : argvText) argv.push_back(text.data());
  argv.push_back(nullptr);
  // Set in the test's own environment only for the spawn, because environ is passed through, and
  // unset right after.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output and standard error are discarded, so no output of the spawned
  // program or its copy reaches the test's streams.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, installed.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("QT_QPA_PLATFORM");
  int status = 0;
  // The started uninstaller exits 0 once it has launched the copy, while the copy stays open in
  // its window.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  platform::TProcess copy;
  ASSERT_TRUE(WaitUntil([&] { return platform::FindProcess("uninstaller_temp", copy); }, 20));
  ExpectPrivateCopy(copy.FileName);
  const std::string commandLine = testing::ReadFile("/proc/" + std::to_string(copy.PID) + "/cmdline");
  // /proc cmdline ends each argument with a NUL. The copy is expected to get -auto-delete first,
  // the slash option in dash form, and the rest in order, with "two words" kept whole.
  EXPECT_EQ(commandLine, copy.FileName + '\0' + "-auto-delete" + '\0' + "-keep-app-data" + '\0' + "-language" +
                             '\0' + "de" + '\0' + "two words" + '\0');
  // The copy runs with the temporary folder as its working directory.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(copy.PID) + "/cwd"), fs::path(std::getenv("TMPDIR")));
  platform::KillProcess(copy);
  // Signal 0 only checks that the process exists, so a nonzero result means the copy has ended.
  EXPECT_TRUE(WaitUntil([&] { return ::kill(copy.PID, 0) != 0; }, 20));
  ExpectInstalled(install);  // the window did nothing yet
}

}  // namespace
}  // namespace orvel
