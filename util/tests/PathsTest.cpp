/*
 * Tests path expansion: %NAME% environment references, Windows-style names mapped onto XDG
 * folders, "shell:" folder names taken from XDG defaults or the user-dirs file, trailing
 * delimiters, per-application data folders and the current user name. The fixture points HOME and
 * the XDG variables at subfolders of a temporary directory, so each expected value can be built
 * from the fixture's accessors. TearDown undoes every environment change a case makes. ExpandPath
 * is expected to replace shell-folder names before environment references, so names that a
 * variable's value brings in are not expanded again.
 */
#include "util/Paths.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvel {
namespace {

namespace fs = std::filesystem;
using orvel::testing::TempDir;
using orvel::testing::WriteFile;

// Each case gets its own home and XDG folders, and no Windows-named variables unless it sets
// them; whatever it changes in the environment is put back afterwards.
class PathsTest : public ::testing::Test {
protected:
  // SetUp makes every change through Set or Unset, so Save records the prior value first. The
  // Windows-named variables are removed so the mapping tests see only the XDG-based fallbacks,
  // unless a case sets those variables itself.
  void SetUp() override {
    Set("HOME", Home());
    Set("XDG_CONFIG_HOME", Config());
    Set("XDG_DATA_HOME", Data());
    Set("XDG_STATE_HOME", State());
    Set("XDG_CACHE_HOME", Cache());
    Set("TMPDIR", Tmp());
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "TEMP", "TMP", "USERPROFILE", "SYSTEMDRIVE", "SYSTEMROOT"})
      Unset(name);
  }

  // Puts each variable back to its value from before this case's first change, and unsets any that
  // were absent. Each name appears once in the map, so the order of restoring does not matter.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

  void Set(const std::string& name, const std::string& value) {
    Save(name);
    setenv(name.c_str(), value.c_str(), 1);
  }
  void Unset(const std::string& name) {
    Save(name);
    unsetenv(name.c_str());
  }

  // These folders are not created by SetUp. AppDataFolderWithoutCreateMakesNothing relies on that
  // when it checks that they still do not exist.
  std::string Home() const { return (dir_.path() / "home").string(); }
  std::string Config() const { return (dir_.path() / "config").string(); }
  std::string Data() const { return (dir_.path() / "data").string(); }
  std::string State() const { return (dir_.path() / "state").string(); }
  std::string Cache() const { return (dir_.path() / "cache").string(); }
  std::string Tmp() const { return (dir_.path() / "tmp").string(); }

  TempDir dir_;

private:
  // Only the first change to a name is recorded. A later Set in the same case would otherwise save
  // the fixture's own value, and TearDown would restore that instead of the original.
  void Save(const std::string& name) {
    if (saved_.count(name)) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  // Maps each name to its value before the case. nullopt means the variable was not set at all,
  // which is different from being set to an empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

struct Case {
  const char* text;
  std::string expected;
};

// Per these expectations, variable names match in any case. Unpaired percent signs stay as
// written, and a reference to a variable that is undefined or empty is left literal rather than
// removed.
TEST_F(PathsTest, EnvironmentReferencesArePairedAsWritten) {
  Set("APPDATA", "/roaming");
  Set("ORVEL_A", "/a");
  Set("ORVEL_B", "bee");
  Set("ORVEL_EMPTY", "");
  Set("Orvel_Mixed", "mixed");
  Set("ORVEL_NESTED", "x%ORVEL_B%");
  const Case cases[] = {
      {"%APPDATA%/settings.ini", "/roaming/settings.ini"},
      {"%appdata%/settings.ini", "/roaming/settings.ini"},
      {"%ORVEL_MIXED%", "mixed"},  // only a name differing in case exists
      {"100%", "100%"},
      {"50% of 100%", "50% of 100%"},
      {"%ORVEL_UNDEFINED%/x", "%ORVEL_UNDEFINED%/x"},
      {"%ORVEL_EMPTY%/x", "%ORVEL_EMPTY%/x"},
      {"%%", "%%"},
      {"", ""},
      {"%ORVEL_A", "%ORVEL_A"},
      {"%ORVEL_A%/%ORVEL_B%", "/a/bee"},
      {"%ORVEL_A%;%orvel_a%", "/a;/a"},
      // The closing "%" of a failed pair opens the next one.
      {"%ORVEL_UNDEFINED%ORVEL_B%", "%ORVEL_UNDEFINEDbee"},
      // Pairs come from the text as passed in; a replacement goes to the first match of the result,
      // here the reference that the first value brought in.
      {"%ORVEL_NESTED%-%ORVEL_B%", "xbee-%ORVEL_B%"},
  };
  // The input text is streamed on failure, so a mismatching case identifies itself.
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvironmentVars(c.text), c.expected) << c.text;
}

// The trailing slashes added to XDG_CACHE_HOME and TMPDIR are expected to be dropped, so "%TEMP%"
// with TMPDIR set to Tmp() + "//" still yields Tmp().
TEST_F(PathsTest, WindowsNamesMapToXdgFolders) {
  Set("XDG_CACHE_HOME", Cache() + "/");
  Set("TMPDIR", Tmp() + "//");
  const Case cases[] = {
      {"%APPDATA%/a.ini", Config() + "/a.ini"},
      {"%LocalAppData%", Data()},
      {"%TEMP%", Tmp()},
      {"%tmp%/x", Tmp() + "/x"},
      {"%USERPROFILE%", Home()},
      {"%SYSTEMDRIVE%/etc", "/etc"},  // mapped to nothing, unlike an undefined name
      {"%SystemRoot%", "/"},
      {"shell:Cache", Cache()},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPath(c.text), c.expected) << c.text;
}

// A variable that actually exists, matched in any case, takes precedence over the mapping. TEMP
// set to empty falls through to the TMPDIR mapping.
TEST_F(PathsTest, RealVariablesWinOverTheMapping) {
  Set("APPDATA", "/real/roaming");
  Set("localappdata", "/real/local");
  Set("TEMP", "");  // empty counts as unset
  EXPECT_EQ(ExpandEnvironmentVars("%APPDATA%"), "/real/roaming");
  EXPECT_EQ(ExpandEnvironmentVars("%LOCALAPPDATA%"), "/real/local");
  EXPECT_EQ(ExpandEnvironmentVars("%TEMP%"), Tmp());
}

// Without the XDG variables, the expected fallbacks are .config, .local/share and .cache under
// HOME, and /tmp for TEMP. A relative XDG_CONFIG_HOME is treated the same as an unset one.
TEST_F(PathsTest, DefaultsApplyWithoutXdgVariables) {
  Unset("XDG_DATA_HOME");
  Unset("XDG_CACHE_HOME");
  Unset("TMPDIR");
  Set("XDG_CONFIG_HOME", "relative/config");  // not absolute: invalid, ignored
  EXPECT_EQ(ExpandPath("%APPDATA%"), Home() + "/.config");
  EXPECT_EQ(ExpandPath("%LOCALAPPDATA%"), Home() + "/.local/share");
  EXPECT_EQ(ExpandPath("shell:Cache"), Home() + "/.cache");
  EXPECT_EQ(ExpandPath("%TEMP%"), "/tmp");
}

// The case is skipped when the user has no password entry. The expected home is pw_dir without
// trailing slashes, and a root home joins as "" + "/Desktop" so the slash is not doubled.
TEST_F(PathsTest, HomeFallsBackToThePasswordDatabase) {
  const passwd* entry = getpwuid(geteuid());
  if (!entry) GTEST_SKIP() << "no password entry for this user";
  Unset("HOME");
  std::string home = entry->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  EXPECT_EQ(ExpandEnvironmentVars("%USERPROFILE%"), home);
  EXPECT_EQ(ExpandShellFolders("shell:Desktop"), (home == "/" ? "" : home) + "/Desktop");
}

// With no user-dirs file, user folders default to subfolders of HOME. Autostart and program
// entries live under the config and data folders, and the Common names map to fixed
// /usr/local/share paths. "startup" in lower case shows that folder names match in any case.
TEST_F(PathsTest, ShellFoldersUseXdgDefaultsWithoutUserDirsFile) {
  const Case cases[] = {
      {"shell:Desktop", Home() + "/Desktop"},
      {"shell:Personal/notes.txt", Home() + "/Documents/notes.txt"},
      {"shell:My Music", Home() + "/Music"},
      {"shell:My Pictures", Home() + "/Pictures"},
      {"shell:My Video", Home() + "/Videos"},
      {"shell:Templates", Home() + "/Templates"},
      {"shell:{374de290-123f-4565-9164-573ac35c8e6f}", Home() + "/Downloads"},
      {"shell:startup/Orvel Sync.desktop", Config() + "/autostart/Orvel Sync.desktop"},
      {"shell:Programs", Data() + "/applications"},
      {"shell:AppData", Config()},
      {"shell:Local AppData", Data()},
      {"shell:Common Programs", "/usr/local/share/applications"},
      {"shell:Common AppData", "/usr/local/share"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandShellFolders(c.text), c.expected) << c.text;
}

// The file's lines exercise the parser: the comment line and malformed line are skipped, and
// leading blanks are allowed. $HOME is substituted, escaped quotes are unescaped, and a trailing
// slash is dropped. A relative value is ignored, and for a repeated key the last value wins.
TEST_F(PathsTest, ShellFoldersReadUserDirsFile) {
  WriteFile(fs::path(Config()) / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "  XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
            "XDG_MUSIC_DIR=\"Musik\"\n"
            "XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\"\"\n"
            "XDG_TEMPLATES_DIR=\"$HOME/\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/Old\"\n"
            "XDG_DOWNLOAD_DIR=\"$HOME/Downloads 2\"\n"
            "XDG_VIDEOS_DIR=\"$HOME/shell:Common AppData\"\n"
            "broken line\n");
  // The braced identifier is given in upper case here and in lower case in the defaults test, and
  // both resolve to the same folder.
  const Case cases[] = {
      {"shell:Desktop", Home() + "/Schreibtisch"},
      {"shell:Personal", "/data/docs"},
      {"shell:My Music", Home() + "/Music"},  // relative value: unusable, default stays
      {"shell:My Pictures", Home() + "/My \"Pics\""},
      {"shell:Templates", Home()},
      {"shell:{374DE290-123F-4565-9164-573AC35C8E6F}", Home() + "/Downloads 2"},
      // Machine-wide names are expanded before user names, so this value is not expanded again.
      {"shell:My Video", Home() + "/shell:Common AppData"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandShellFolders(c.text), c.expected) << c.text;
}

// Expansion starts only if the exact lower-case "shell:" prefix appears somewhere in the text.
// After that, the names themselves match in any case, while unsupported names such as Common
// Desktop stay as written.
TEST_F(PathsTest, ShellPrefixMustAppearInLowerCase) {
  const std::string desktop = Home() + "/Desktop";
  const Case cases[] = {
      {"Shell:Desktop", "Shell:Desktop"},
      {"SHELL:desktop/a", "SHELL:desktop/a"},
      {"shell:DESKTOP/a", desktop + "/a"},
      // Once "shell:" is present, every occurrence of a name is replaced, whatever its case.
      {"Shell:Desktop|shell:desktop", desktop + "|" + desktop},
      {"shell:Common Desktop", "shell:Common Desktop"},
      {"shell:Unknown", "shell:Unknown"},
      {"no folder here", "no folder here"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandShellFolders(c.text), c.expected) << c.text;
}

// Shell names are replaced before variables are expanded. A shell name that comes from a
// variable's value, or one completed by a variable after "shell:", therefore stays literal.
TEST_F(PathsTest, ExpandPathExpandsShellFoldersFirst) {
  Set("ORVEL_B", "bee");
  Set("ORVEL_SHELL", "shell:Desktop");
  Set("ORVEL_NAME", "Desktop");
  EXPECT_EQ(ExpandPath("shell:AppData/%ORVEL_B%/x"), Config() + "/bee/x");
  EXPECT_EQ(ExpandPath("%ORVEL_SHELL%"), "shell:Desktop");
  EXPECT_EQ(ExpandPath("shell:%ORVEL_NAME%"), "shell:Desktop");
}

// kind selects the base folder: 0 is data, 1 is config and 2 is state. The result is
// base/company/app/ with a trailing slash, and the company level is left out when the company is
// empty. The User variant supplies a fixed company name.
TEST_F(PathsTest, AppDataFolderWithoutCreateMakesNothing) {
  const struct {
    int kind;
    std::string base;
  } cases[] = {{0, Data()}, {1, Config()}, {2, State()}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetAppDataFolder("Sync Service", "Velmor Software", c.kind, false),
              c.base + "/Velmor Software/Sync Service/")
        << c.kind;
    EXPECT_EQ(GetAppDataFolder("Sync Service", "", c.kind, false), c.base + "/Sync Service/") << c.kind;
    EXPECT_EQ(GetUserAppDataFolder("Sync Service", c.kind, false), c.base + "/Velmor Software/Sync Service/")
        << c.kind;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "data"));
  EXPECT_FALSE(fs::exists(dir_.path() / "config"));
  EXPECT_FALSE(fs::exists(dir_.path() / "state"));
}

// With create set, the company and application folders are made, along with a missing base folder.
// Calling again on existing folders returns the same path.
TEST_F(PathsTest, AppDataFolderCreatesCompanyAndApplication) {
  const std::string folder = GetAppDataFolder("Sync Service", "Velmor Software", 1, true);
  EXPECT_EQ(folder, Config() + "/Velmor Software/Sync Service/");
  EXPECT_TRUE(fs::is_directory(folder));
  // Existing folders are fine.
  EXPECT_EQ(GetAppDataFolder("Sync Service", "Velmor Software", 1, true), folder);
  // A fresh account may lack the base folder itself.
  EXPECT_TRUE(fs::is_directory(GetAppDataFolder("Uninstaller", "", 2, true)));
}

// An explicitly set LOCALAPPDATA overrides the data-folder mapping, and its trailing slash is not
// doubled in the result.
TEST_F(PathsTest, AppDataFolderFollowsRealVariables) {
  Set("LOCALAPPDATA", Data() + "-real/");
  EXPECT_EQ(GetAppDataFolder("App", "Co", 0, false), Data() + "-real/Co/App/");
}

// A regular file in place of the company folder makes the call throw only when create is true.
// kind 3 is outside 0 to 2 and throws invalid_argument even without creating anything.
TEST_F(PathsTest, AppDataFolderErrorsPropagate) {
  WriteFile(fs::path(Config()) / "Velmor Software", "a file where the folder should be");
  EXPECT_THROW(GetUserAppDataFolder("Sync Service", 1, true), fs::filesystem_error);
  EXPECT_NO_THROW(GetUserAppDataFolder("Sync Service", 1, false));
  EXPECT_THROW(GetUserAppDataFolder("Sync Service", 3, false), std::invalid_argument);
}

// Include appends "/" only when the text does not already end in one. Exclude removes exactly one
// trailing "/", so "/" becomes "" and "/a//" becomes "/a/".
TEST(Paths, TrailingPathDelimiter) {
  const struct {
    const char* path;
    const char* included;
    const char* excluded;
  } cases[] = {
      {"/a/b", "/a/b/", "/a/b"},
      {"/a/b/", "/a/b/", "/a/b"},
      {"/a//", "/a//", "/a/"},  // one delimiter at a time
      {"/", "/", ""},
      {"", "/", ""},
      {"C:\\x", "C:\\x/", "C:\\x"},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IncludeTrailingPathDelimiter(c.path), c.included) << c.path;
    EXPECT_EQ(ExcludeTrailingPathDelimiter(c.path), c.excluded) << c.path;
  }
}

TEST(Paths, CurrentUserNameComesFromThePasswordDatabase) {
  const passwd* entry = getpwuid(geteuid());
  if (!entry) GTEST_SKIP() << "no password entry for this user";
  // The name is expected to equal the password entry's pw_name for the effective user id.
  EXPECT_EQ(GetCurrentUserName(), entry->pw_name);
}

// For a user id without a password entry the name comes from USER, then LOGNAME. Changing the
// user id needs root and happens in a child process.
TEST(Paths, CurrentUserNameFallsBackToEnvironment) {
  // setuid needs root. The loop then picks the first user id from 54321 upward that has no
  // password entry, so the child's lookup by id fails.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to a user id without a password entry";
  uid_t unknown = 54321;
  while (getpwuid(unknown)) ++unknown;
  int channel[2];
  ASSERT_EQ(pipe(channel), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child switches to the unknown id and reads the user name three times, removing USER and
  // then LOGNAME in turn. Each name ends with a newline so the parent can compare a single string.
  // Exit code 3 marks a failed setuid and 4 a short write.
  if (child == 0) {
    close(channel[0]);
    if (setuid(unknown) != 0) _exit(3);
    std::string report;
    setenv("USER", "from-user", 1);
    setenv("LOGNAME", "from-logname", 1);
    report += GetCurrentUserName() + "\n";
    unsetenv("USER");
    report += GetCurrentUserName() + "\n";
    unsetenv("LOGNAME");
    report += GetCurrentUserName() + "\n";
    const bool written = write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(written ? 0 : 4);
  }
  // The parent closes its write end first; otherwise read would never see end-of-file and the loop
  // would block.
  close(channel[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
    report.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The expected order is USER, then LOGNAME, then an empty name once both are gone.
  EXPECT_EQ(report, "from-user\nfrom-logname\n\n");
}

}  // namespace
}  // namespace orvel
