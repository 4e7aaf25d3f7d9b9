// Command lines orvelsync-cli refuses, and the data-folder lock.
#include "cli/DataFolder.h"
#include "cli/tests/CliFixture.h"
#include "platform/SingleInstance.h"

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliUsage = CliTest;

TEST_F(CliUsage, BadCommandLinesExitTwoWithOneLineAndChangeNothing) {
  fs::create_directories(Path("a"));
  fs::create_directories(Path("b"));
  // A regular file, offered where a folder is needed: as a location, as the data folder, and as
  // the parent of a data folder.
  WriteFile(Path("plain-file"), "not a folder");
  // Absolute paths of two existing folders, so each case fails only on the part it is about.
  const std::string a = Path("a").string(), b = Path("b").string();
  const struct {
    std::vector<std::string> arguments;
    std::string message;  // part of the error line
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command"},
      {{"rules", "extra"}, "unexpected argument"},
      {{"rules", "--force"}, "--force"},
      {{"rule"}, "\"add\" or \"remove\""},
      {{"rule", "rename", "x"}, "unknown command"},
      {{"rule", "add"}, "NAME"},
      {{"rule", "add", "N", a}, "at least 2 locations"},
      {{"rule", "add", "", a, b}, "name must not be empty"},
      {{"rule", "add", "N", a, b, "--schedule", "hourly"}, "--schedule"},
      {{"rule", "add", "N", a, b, "--schedule"}, "needs a value"},
      {{"rule", "add", "N", a, b, "--every", "5"}, "together"},
      {{"rule", "add", "N", a, b, "--unit", "days"}, "together"},
      {{"rule", "add", "N", a, b, "--every", "0", "--unit", "days"}, "between 1 and 500"},
      {{"rule", "add", "N", a, b, "--every", "501", "--unit", "days"}, "between 1 and 500"},
      {{"rule", "add", "N", a, b, "--every", "2x", "--unit", "days"}, "whole number"},
      {{"rule", "add", "N", a, b, "--every", "2", "--unit", "fortnights"}, "--unit"},
      {{"rule", "add", "N", a, b, "--schedule", "daily", "--every", "2", "--unit", "days"}, "cannot be combined"},
      {{"rule", "add", "N", a, b, "--schedule", "daily", "--schedule", "weekly"}, "only once"},
      {{"rule", "add", "N", a, b, "--mode", "2:rw"}, "no location 2"},
      {{"rule", "add", "N", a, b, "--mode", "-1:rw"}, "no location -1"},
      {{"rule", "add", "N", a, b, "--mode", "0:rx"}, "--mode"},
      {{"rule", "add", "N", a, b, "--mode", "0"}, "N:rw"},
      {{"rule", "add", "N", a, b, "--mode", "0:ro", "--mode", "1:ro"}, "1 write location"},
      {{"rule", "add", "N", a, b, "--mode", "0:wo", "--mode", "1:wo"}, "1 read location"},
      {{"rule", "add", "N", a, b, "--force"}, "not an option of \"rule add\""},
      // The password never comes from the arguments; without it in the environment or a terminal
      // the command stops before connecting.
      {{"rule", "add", "N", "ftp://ann@example.org:21/photos", b}, "ORVELSYNC_FTP_PASSWORD"},
      {{"rule", "add", "N", a, "FTP://example.org/photos"}, "needs a user name"},
      {{"rule", "add", "N", a, "ftp://ann@example.org:99999/photos"}, "bad port"},
      {{"rule", "add", "N", a, "ftp://a:b@example.org/photos"}, "cannot hold"},
      {{"rule", "add", "N", a, "smb://server/share"}, "only local folders"},
      {{"rule", "add", "N", a, Path("no-such-parent/b").string()}, "unable to add the location"},
      {{"rule", "add", "N", a, Path("plain-file").string()}, "is not a folder"},
      {{"rule", "remove"}, "needs the rule"},
      {{"rule", "remove", "x", "y"}, "unexpected argument"},
      {{"rule", "remove", "NoSuchRule"}, "no rule has the identifier or name \"NoSuchRule\""},
      {{"sync", "NoSuchRule"}, "no rule has the identifier or name \"NoSuchRule\""},
      {{"sync", "--frobnicate"}, "unknown option --frobnicate"},
      {{"sync", "-f"}, "unknown option -f"},
      {{"sync", "--force=yes"}, "takes no value"},
      {{"sync", "--server", "x"}, "not an option of \"sync\""},
      {{"time", "--server"}, "needs a value"},
      {{"time", "--server", ""}, "needs a host"},
      {{"time", "now"}, "unexpected argument"},
      {{"--data-dir"}, "needs a value"},
      {{"--data-dir", Path("plain-file").string(), "rules"}, "plain-file"},
      {{"--data-dir", Path("plain-file/below").string(), "sync"}, "plain-file"},
  };
  // Every case must exit with code 2, print nothing on standard output, and write exactly one
  // error line. That line starts with the program name and contains the case's message.
  for (const auto& c : cases) {
    std::string line;
    // Each argument is shown in brackets, so an empty argument is still visible when a case fails.
    for (const auto& argument : c.arguments) line += " [" + argument + "]";
    // Cases that name their own data folder run as given; the rest against the test's one.
    const bool ownDataDir = !c.arguments.empty() && c.arguments[0] == "--data-dir";
    const TRunResult result = ownDataDir ? RunCli(c.arguments) : Cli(c.arguments);
    EXPECT_EQ(result.ExitCode, 2) << line << "\n" << result.Out << result.Err;
    EXPECT_EQ(result.Out, "") << line;
    // A single line means the refusal is reported once, with no further output after it.
    EXPECT_EQ(Lines(result.Err).size(), 1u) << line << "\n" << result.Err;
    EXPECT_TRUE(result.Err.starts_with("orvelsync-cli: ")) << line << "\n" << result.Err;
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << line << "\n" << result.Err;
  }
  // The location text separates host and path at the first "@" and "/" after the password.
  for (const char* password : {"pa@ss", "pa/ss"}) {
    // The password comes only from the environment. It is set for this one call and removed right
    // after it, so later commands run without it.
    setenv("ORVELSYNC_FTP_PASSWORD", password, 1);
    // Each password holds a character that the location text uses as a separator, so both are
    // refused with code 2.
    const TRunResult result = Cli({"rule", "add", "N", "ftp://ann@127.0.0.1:9/photos", b});
    unsetenv("ORVELSYNC_FTP_PASSWORD");
    EXPECT_EQ(result.ExitCode, 2) << password << "\n" << result.Err;
    EXPECT_NE(result.Err.find("password cannot hold"), std::string::npos) << password << "\n" << result.Err;
  }
  // No refused case, the password cases included, left a rule behind, and the file offered as a
  // folder still holds its text.
  EXPECT_EQ(Cli({"rules"}).Out, "") << "a refused command stored a rule";
  EXPECT_EQ(ReadFile(Path("plain-file")), "not a folder");
}

TEST_F(CliUsage, UnreadableSettingsOrRulesAreNeverOverwritten) {
  fs::create_directories(Path("a"));
  const std::string id = AddRule("Kept", {"a", "b"});
  ASSERT_EQ(Cli({"sync", "--force"}).ExitCode, 0);
  // A folder where a file is expected cannot be read, even by root.
  for (const fs::path& file : {Data() / "configuration.ini", Data() / "Rules" / id / "rule.ini"}) {
    // The real file is moved aside and an empty folder takes its name. The file is moved back at
    // the end of each pass, so the next pass and the final sync see a readable data folder.
    const fs::path aside = file.string() + ".aside";
    fs::rename(file, aside);
    fs::create_directory(file);
    // Taken after the swap: after all three commands the data folder must match this snapshot
    // exactly, so nothing was rewritten or added.
    const auto before = Tree(Data());
    // A reading, a syncing and a changing command must all stop with code 2 and one
    // could-not-be-read line.
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"rules"}, {"sync", "--force"}, {"rule", "add", "New", Path("a").string(), Path("c").string()}}) {
      const TRunResult result = Cli(arguments);
      EXPECT_EQ(result.ExitCode, 2) << file << " " << arguments[0] << ": " << result.Err;
      EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
      EXPECT_NE(result.Err.find("could not be read"), std::string::npos) << result.Err;
    }
    EXPECT_EQ(Tree(Data()), before) << file;
    // fs::remove deletes the folder only while it is empty, which holds because no command wrote
    // into it.
    fs::remove(file);
    fs::rename(aside, file);
  }
  // With both files back, the rule syncs again, so the refusals left the state usable.
  EXPECT_EQ(Cli({"sync", "--force"}).ExitCode, 0);
}

TEST_F(CliUsage, NameMatchingSeveralRulesIsRefused) {
  fs::create_directories(Path("a"));
  const std::string first = AddRule("Twin", {"a", "b"});
  AddRule("Twin", {"a", "c"});
  // Both rules carry the same name, so the name alone is refused with code 2, before any sync
  // creates b.
  const TRunResult sync = Cli({"sync", "--force", "Twin"});
  EXPECT_EQ(sync.ExitCode, 2);
  EXPECT_NE(sync.Err.find("several rules are named \"Twin\""), std::string::npos) << sync.Err;
  EXPECT_FALSE(fs::exists(Path("b")));
  // The identifier still picks one.
  EXPECT_EQ(Cli({"sync", "--force", first}).ExitCode, 0);
  EXPECT_TRUE(fs::exists(Path("b")));
  // Only the rule picked by its identifier ran; the twin's target c was never made.
  EXPECT_FALSE(fs::exists(Path("c")));
}

TEST_F(CliUsage, RuleRemoveDeletesTheRuleAndItsFolder) {
  fs::create_directories(Path("a"));
  const std::string keep = AddRule("Keep", {"a", "b"});
  const std::string drop = AddRule("Drop", {"a", "c"});
  // Each rule has its own folder under Rules, named by its identifier.
  ASSERT_TRUE(fs::is_directory(Data() / "Rules" / drop));
  const TRunResult removed = Cli({"rule", "remove", "Drop"});
  EXPECT_EQ(removed.ExitCode, 0) << removed.Err;
  EXPECT_FALSE(fs::exists(Data() / "Rules" / drop));
  // Only the named rule's folder is gone, and the other rule is the single one still listed.
  EXPECT_TRUE(fs::is_directory(Data() / "Rules" / keep));
  EXPECT_EQ(Lines(Cli({"rules"}).Out).size(), 1u);
}

TEST_F(CliUsage, HeldDataFolderLockRefusesChangesWithExitThree) {
  WriteFile(Path("a/file"), "x");
  const std::string id = AddRule("Locked", {"a", "b"});
  const auto rulesBefore = Tree(Data() / "Rules");
  // The test takes the lock under DataFolderLockName for this data folder, placed in that folder.
  // While it is held, every changing command must exit with code 3.
  platform::TSingleInstanceLock held(DataFolderLockName, Data().string(), platform::TLockPlace::GivenFolder);
  ASSERT_TRUE(held.TryAcquire());
  ASSERT_TRUE(held.Held()) << held.Error();

  // A symbolic link, and a path ending in "/./", give two other spellings of the same data folder.
  fs::create_directory_symlink(Data(), Path("data-link"));
  fs::create_directories(Path("other-runtime"));
  const struct {
    std::vector<std::string> arguments;
    const char* runtimeFolder;  // XDG_RUNTIME_DIR of the command; nullptr: as the test's
  } refused[] = {
      {WithData({"sync", "--force"}), nullptr},
      {WithData({"rule", "add", "Other", Path("a").string(), Path("c").string()}), nullptr},
      {WithData({"rule", "remove", id}), nullptr},
      // Other spellings of the same folder share the lock.
      {{"--data-dir", Data().string() + "/./", "sync", "--force"}, nullptr},
      {{"--data-dir", Path("data-link").string(), "sync", "--force"}, nullptr},
      // So do processes of another session or none (a cron job has no runtime folder).
      {WithData({"sync", "--force"}), ""},
      {WithData({"sync", "--force"}), "other-runtime"},
  };
  // The test's own XDG_RUNTIME_DIR is saved, so that each case can change or remove it and have it
  // restored after its command.
  const char* ownRuntime = getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = ownRuntime ? ownRuntime : "";
  for (const auto& c : refused) {
    // A non-empty runtimeFolder becomes a path under the test folder, an empty one unsets the
    // variable, and nullptr leaves the variable as it is.
    if (c.runtimeFolder && *c.runtimeFolder)
      setenv("XDG_RUNTIME_DIR", Path(c.runtimeFolder).c_str(), 1);
    else if (c.runtimeFolder)
      unsetenv("XDG_RUNTIME_DIR");
    const TRunResult result = RunCli(c.arguments);
    // Restored right after the command, so the next case and the rest of the test start from the
    // test's own value.
    if (ownRuntime) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(result.ExitCode, 3) << c.arguments[2] << ": " << result.Err;
    // Each refusal is a single error line saying another process holds the folder.
    EXPECT_NE(result.Err.find("in use by another Orvel Sync process"), std::string::npos) << result.Err;
    EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
  }
  // No refused command got as far as copying, adding or removing: b has no file, c does not exist,
  // and Rules matches its earlier snapshot.
  EXPECT_FALSE(fs::exists(Path("b/file")));
  EXPECT_FALSE(fs::exists(Path("c")));
  EXPECT_EQ(Tree(Data() / "Rules"), rulesBefore);

  // Reading needs no lock.
  EXPECT_EQ(Cli({"rules"}).ExitCode, 0);

  // After the release the same sync succeeds, so the refusals came from the lock alone.
  held.Release();
  const TRunResult sync = Cli({"sync", "--force"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(fs::exists(Path("b/file")));
}

// Loading an older rule file moves its clear-text password to the secret store, which rewrites
// files: `rules` does that only while it holds the data folder, and still lists while another
// process holds it.
TEST_F(CliUsage, RulesRewritesNothingWhileAnotherProcessHoldsTheDataFolder) {
  const fs::path folder = Data() / "Rules" / "OLDFTP0001";
  // The rule folder is written by hand in the older layout, with the password in clear text inside
  // location0.ini.
  WriteFile(folder / "rule.ini", "[Detalies]\nName=old\n");
  WriteFile(folder / "location0.ini",
            "[Detalies]\nLocation=21$bob:hunter2@127.0.0.1/share/\nFoler Type=1\nLocation Mode=0\n");
  {
    platform::TSingleInstanceLock held(DataFolderLockName, Data().string(), platform::TLockPlace::GivenFolder);
    ASSERT_TRUE(held.TryAcquire());
    // While the lock is held, listing must leave the Rules folder exactly as in this snapshot and
    // must not create secrets.ini.
    const auto before = Tree(Data() / "Rules");
    const TRunResult listed = Cli({"rules"});
    EXPECT_EQ(listed.ExitCode, 0) << listed.Err;
    // The rule is still listed, under its folder's name.
    EXPECT_NE(listed.Out.find("OLDFTP0001"), std::string::npos) << listed.Out;
    EXPECT_EQ(Tree(Data() / "Rules"), before);
    EXPECT_FALSE(fs::exists(Data() / "secrets.ini"));
  }
  EXPECT_EQ(Cli({"rules"}).ExitCode, 0);
  // Without the lock held, the same listing moves the password out, so location0.ini no longer
  // contains it.
  EXPECT_EQ(ReadFile(folder / "location0.ini").find("hunter2"), std::string::npos);
}

TEST_F(CliUsage, HelpListsTheCommands) {
  // Four ways of asking for help, including --help after a command, all exit with 0 and name every
  // command and the --data-dir option.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"--help"}, {"help"}, {"sync", "--help"}, {"-h"}}) {
    const TRunResult help = RunCli(arguments);
    EXPECT_EQ(help.ExitCode, 0) << arguments[0];
    for (const char* command : {"rules", "rule add", "rule remove", "sync", "time", "--data-dir"})
      EXPECT_NE(help.Out.find(command), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace orvel::cli::testing
