// Showing and changing a rule's settings, and the machine-readable list.
#include "cli/DataFolder.h"
#include "cli/tests/CliFixture.h"
#include "platform/SingleInstance.h"

#include <nlohmann/json.hpp>

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliRule = CliTest;

// A rule added with every setting the add command takes must show the exact expected text and
// JSON, and its exclusions must hold in a real run.
TEST_F(CliRule, AddTakesEverySettingAndShowAndJsonReportThem) {
  WriteFile(Path("a/keep.txt"), "keep");
  WriteFile(Path("a/skip.tmp"), "tmp");
  WriteFile(Path("a/Thumbs.db"), "thumbs");
  WriteFile(Path("a/cache/c.txt"), "cache");
  // --mode 1:wo makes location 1 write-only; the exclusions cover one file name, one folder name
  // and two extensions.
  const std::string id =
      AddRule("Docs", {"a", "b"},
              {"--description", "work files", "--exclude-file", "Thumbs.db", "--exclude-folder", "cache",
               "--exclude-ext", ".tmp", "--exclude-ext", ".bak", "--continue-unavailable", "on",
               "--clear-index-unavailable", "on", "--confirm", "on", "--delete-protection", "on", "--retries", "3",
               "--every", "15", "--unit", "minutes", "--mode", "1:wo"});

  const TRunResult show = Cli({"rule", "show", "Docs"});
  EXPECT_EQ(show.ExitCode, 0) << show.Err;
  // Locations are shown as the folder path with a trailing slash.
  const std::string a = Path("a").string() + "/", b = Path("b").string() + "/";
  // The whole text is compared, so any added, removed or reordered line of show fails the test.
  EXPECT_EQ(show.Out, "Identifier: " + id +
                          "\nName: Docs\nDescription: work files\nSchedule: every 15 minutes\nLast sync: never\n"
                          "Location 0: " + a + " (folder, rw)\nLocation 1: " + b + " (folder, wo)\n"
                          "Excluded files: Thumbs.db\nExcluded folders: cache\nExcluded extensions: .tmp | .bak\n"
                          "Continue when a location is unavailable: on\n"
                          "Clear the index of an unavailable location: on\nRequire confirmation: on\n"
                          "Delete protection: on\nMaximum retries: 3\nFailed attempts: 0\n");

  const TRunResult listed = Cli({"rules", "--json"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  // The output of rules --json must parse as one JSON array with one element per rule.
  const nlohmann::json rules = nlohmann::json::parse(listed.Out);
  ASSERT_EQ(rules.size(), 1u);
  const nlohmann::json& rule = rules[0];
  EXPECT_EQ(rule["identifier"], id);
  EXPECT_EQ(rule["schedule"], "every");
  EXPECT_EQ(rule["repeat_every"], 15);
  EXPECT_EQ(rule["repeat_unit"], "minutes");
  // A rule never synced has a null last_sync; after a run it becomes a string.
  EXPECT_TRUE(rule["last_sync"].is_null());
  EXPECT_EQ(rule["locations"][1], (nlohmann::json{{"location", b}, {"type", "folder"}, {"access", "wo"}}));
  EXPECT_EQ(rule["excluded_extensions"], (nlohmann::json{".tmp", ".bak"}));
  EXPECT_EQ(rule["delete_protection"], true);
  EXPECT_EQ(rule["max_retries"], 3);

  // The exclusions hold for the run: only the rest is copied.
  ASSERT_EQ(Cli({"sync", "--force", id}).ExitCode, 0);
  // Only keep.txt reaches b: Thumbs.db is excluded by name, the cache folder by folder, skip.tmp
  // by extension, and no folder entry appears in the tree.
  EXPECT_EQ(Tree(Path("b")), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
  const nlohmann::json synced = nlohmann::json::parse(Cli({"rules", "--json"}).Out);
  EXPECT_TRUE(synced[0]["last_sync"].is_string()) << synced.dump();
}

// Each case changes one setting in its own process, and show, run in a new process, must read the
// change back from the rule files.
TEST_F(CliRule, SetChangesOnlyWhatItNamesAndKeepsItOnDisk) {
  fs::create_directories(Path("a"));
  // Two excluded files at the start, so the later cases show that --exclude-file replaces the list
  // and an empty value clears it.
  const std::string id = AddRule("Photos", {"a", "b"}, {"--exclude-file", "x", "--exclude-file", "y"});
  const struct {
    std::vector<std::string> options;
    std::string line;  // of `rule show` afterwards
  } cases[] = {
      {{"--name", "Pictures"}, "Name: Pictures"},
      {{"--description", "holiday"}, "Description: holiday"},
      {{"--schedule", "weekly"}, "Schedule: weekly"},
      {{"--every", "2", "--unit", "hours"}, "Schedule: every 2 hours"},
      {{"--exclude-file", "z"}, "Excluded files: z"},
      {{"--exclude-file", ""}, "Excluded files: (none)"},
      {{"--exclude-folder", "node_modules"}, "Excluded folders: node_modules"},
      {{"--exclude-ext", ".o"}, "Excluded extensions: .o"},
      {{"--confirm", "on"}, "Require confirmation: on"},
      {{"--confirm", "off"}, "Require confirmation: off"},
      {{"--delete-protection", "on"}, "Delete protection: on"},
      {{"--continue-unavailable", "on"}, "Continue when a location is unavailable: on"},
      {{"--clear-index-unavailable", "on"}, "Clear the index of an unavailable location: on"},
      {{"--retries", "0"}, "Maximum retries: 0"},
      {{"--mode", "0:ro"}, "(folder, ro)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"rule", "set", id};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const TRunResult set = Cli(arguments);
    EXPECT_EQ(set.ExitCode, 0) << c.line << ": " << set.Err;
    // A successful set prints nothing on stdout.
    EXPECT_EQ(set.Out, "") << c.line;
    // Read back by a new process, so from the rule's files.
    EXPECT_TRUE(HasLine(Cli({"rule", "show", id}).Out, {c.line})) << c.line;
  }
  // Earlier changes stayed.
  const TRunResult show = Cli({"rule", "show", "Pictures"});
  // Settings no later case touched keep their values, and the rule is found by its new name
  // Pictures.
  for (const char* line : {"Description: holiday", "Schedule: every 2 hours", "Delete protection: on",
                           "Excluded folders: node_modules", "Maximum retries: 0"})
    EXPECT_TRUE(HasLine(show.Out, {line})) << line << "\n" << show.Out;
}

// Every refused command must exit 2 with exactly one line on stderr holding the expected message,
// and no rule file may change.
TEST_F(CliRule, RefusedChangesExitTwoAndChangeNothing) {
  fs::create_directories(Path("a"));
  const std::string id = AddRule("R", {"a", "b"}, {"--mode", "1:wo"});
  // Every rule file with its content, compared after all the refused commands.
  const auto before = Tree(Data() / "Rules");
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"rule", "set", id}, "at least one setting"},
      {{"rule", "set"}, "needs the rule"},
      {{"rule", "set", "NoSuchRule", "--confirm", "on"}, "no rule has the identifier or name"},
      {{"rule", "set", id, "--confirm", "yes"}, "--confirm must be one of on|off"},
      {{"rule", "set", id, "--retries", "51"}, "between 0 and 50"},
      {{"rule", "set", id, "--retries", "-1"}, "between 0 and 50"},
      {{"rule", "set", id, "--name", ""}, "must not be empty"},
      {{"rule", "set", id, "--exclude-ext", "tmp"}, "leading dot"},
      {{"rule", "set", id, "--exclude-file", "a|b"}, "cannot hold \"|\""},
      {{"rule", "set", id, "--exclude-file", "", "--exclude-file", "a"}, "cannot be combined"},
      {{"rule", "set", id, "--every", "3"}, "together"},
      {{"rule", "set", id, "--mode", "2:ro"}, "has no location 2"},
      // Location 1 is write-only: made so both, nothing could be read; both read-only, nothing written.
      {{"rule", "set", id, "--mode", "0:wo"}, "1 read location"},
      {{"rule", "set", id, "--mode", "0:ro", "--mode", "1:ro"}, "1 write location"},
      {{"rule", "set", id, "--force"}, "not an option of \"rule set\""},
      {{"rule", "add", "N", Path("a").string(), Path("c").string(), "--name", "x"}, "not an option of \"rule add\""},
      {{"rule", "add", "N", Path("a").string(), Path("c").string(), "--delete-protection", "1"}, "on|off"},
      {{"rule", "show"}, "needs the rule"},
      {{"rule", "show", id, "--json"}, "not an option of \"rule show\""},
      {{"rules", "--json", "x"}, "unexpected argument"},
      {{"serve", "now"}, "unexpected argument"},
      {{"serve", "--force"}, "not an option of \"serve\""},
      {{"sync", "--version"}, "--version takes no command"},
  };
  for (const auto& c : cases) {
    const TRunResult result = Cli(c.arguments);
    EXPECT_EQ(result.ExitCode, 2) << c.message << "\n" << result.Err;
    // Exactly one line, so a refusal prints a single message and nothing more.
    EXPECT_EQ(Lines(result.Err).size(), 1u) << result.Err;
    EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.message << "\n" << result.Err;
  }
  // No refused command wrote any rule file.
  EXPECT_EQ(Tree(Data() / "Rules"), before);
}

// A location file written directly, not through the add command, holds a clear-text password; show
// and the JSON list must both mask it.
TEST_F(CliRule, PasswordsAreMaskedInShowAndJson) {
  const fs::path folder = Data() / "Rules" / "OLDFTP0001";
  WriteFile(folder / "rule.ini", "[Detalies]\nName=old\n");
  WriteFile(folder / "location0.ini",
            "[Detalies]\nLocation=21$bob:hunter2@127.0.0.1/share/\nFoler Type=1\nLocation Mode=0\n");
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"rule", "show", "OLDFTP0001"}, {"rules", "--json"}}) {
    const TRunResult result = Cli(arguments);
    EXPECT_EQ(result.ExitCode, 0) << arguments[0] << ": " << result.Err;
    // The password appears nowhere in the output, and the location shows **** in its place with
    // the rest unchanged.
    EXPECT_EQ(result.Out.find("hunter2"), std::string::npos) << result.Out;
    EXPECT_NE(result.Out.find("21$bob:****@127.0.0.1/share/"), std::string::npos) << result.Out;
  }
}

// Changing a rule needs the data folder's lock, while showing it does not.
TEST_F(CliRule, SetIsRefusedWhileAnotherProcessHoldsTheDataFolderButShowWorks) {
  fs::create_directories(Path("a"));
  const std::string id = AddRule("Held", {"a", "b"});
  const auto before = Tree(Data() / "Rules");
  // The test process takes the lock itself, so the child process it runs next finds the data
  // folder held by another process.
  platform::TSingleInstanceLock held(DataFolderLockName, Data().string(), platform::TLockPlace::GivenFolder);
  ASSERT_TRUE(held.TryAcquire());
  const TRunResult set = Cli({"rule", "set", id, "--confirm", "on"});
  // Exit code 3 marks a data folder in use, apart from the usage errors' 2.
  EXPECT_EQ(set.ExitCode, 3) << set.Err;
  EXPECT_NE(set.Err.find("in use by another Orvel Sync process"), std::string::npos) << set.Err;
  EXPECT_EQ(Tree(Data() / "Rules"), before);
  const TRunResult show = Cli({"rule", "show", id});
  EXPECT_EQ(show.ExitCode, 0) << show.Err;
  // The refused set left confirmation off.
  EXPECT_TRUE(HasLine(show.Out, {"Require confirmation: off"})) << show.Out;
}

// RunCli is called without WithData, and the second case adds --data-dir after --version; neither
// changes the output or the exit code.
TEST_F(CliRule, VersionIsTheProjectVersion) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{{"--version"}, {"--version", "--data-dir", "x"}}) {
    const TRunResult version = RunCli(arguments);
    EXPECT_EQ(version.ExitCode, 0) << version.Err;
    // ORVEL_VERSION comes from the build; the expected output is the program name, a space, that
    // version and a newline.
    EXPECT_EQ(version.Out, std::string("orvelsync-cli ") + ORVEL_VERSION + "\n");
  }
}

}  // namespace
}  // namespace orvel::cli::testing
