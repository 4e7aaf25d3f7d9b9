// orvelsync-cli run as a process on real folders.
#include "cli/tests/CliFixture.h"

#include <signal.h>

#include <algorithm>
#include <map>
#include <regex>

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliSync = CliTest;

TEST_F(CliSync, CreateSyncDeleteAndSyncAgain) {
  WriteFile(Path("a/notes.txt"), "notes");
  WriteFile(Path("a/photos/beach.jpg"), "beach");
  fs::create_directories(Path("b"));

  const std::string id = AddRule("Holiday", {"a", "b"});
  EXPECT_TRUE(std::regex_match(id, std::regex("[A-Z0-9]{10}"))) << id;
  TRunResult rules = Cli({"rules"});
  EXPECT_EQ(rules.ExitCode, 0) << rules.Err;
  EXPECT_EQ(rules.Out, id + "\tHoliday\t2 locations\tdaily\tnever\n");

  // A new daily rule was never synced, so it is due without --force.
  TRunResult sync = Cli({"sync"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_EQ(Tree(Path("b")), Tree(Path("a")));
  EXPECT_EQ(ReadFile(Path("b/photos/beach.jpg")), "beach");
  EXPECT_TRUE(HasLine(sync.Out, {" | Information | Began syncronisation for \"Holiday\" | "})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {" | Information | File Copy | ", "notes.txt"})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {" | Success | Sync Success! | "})) << sync.Out;
  // Oldest first: the run's first entry comes before its last.
  EXPECT_LT(sync.Out.find("Began syncronisation"), sync.Out.find("Sync Success!"));
  rules = Cli({"rules"});
  EXPECT_EQ(rules.Out.find("never"), std::string::npos) << rules.Out;
  // Written back as the engine's shutdown does; the cache lives in the custom data folder.
  EXPECT_TRUE(fs::is_regular_file(Data() / "configuration.ini"));
  EXPECT_TRUE(fs::is_directory(Data() / "Cache"));

  fs::remove(Path("a/notes.txt"));
  // Synced moments ago: the schedule check leaves it alone.
  sync = Cli({"sync"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Rule \"Holiday\" does not need to be synced."})) << sync.Out;
  EXPECT_TRUE(fs::exists(Path("b/notes.txt")));

  sync = Cli({"sync", "--force", "Holiday"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Deleted File", "notes.txt"})) << sync.Out;
  EXPECT_FALSE(fs::exists(Path("b/notes.txt")));
  EXPECT_EQ(Tree(Path("b")), Tree(Path("a")));
  EXPECT_EQ(Tree(Path("a")), (std::map<std::string, std::string>{{"photos/", ""}, {"photos/beach.jpg", "beach"}}));
}

TEST_F(CliSync, RuleOptionsShowInTheListAndRelativePathsResolve) {
  fs::create_directories(Path("x"));
  fs::create_directories(Path("y"));
  const struct {
    std::vector<std::string> options;
    std::string schedule;
  } cases[] = {
      {{}, "daily"},
      {{"--schedule", "manual"}, "manual"},
      {{"--schedule", "weekly"}, "weekly"},
      {{"--schedule=monthly"}, "monthly"},
      {{"--every", "3", "--unit", "hours"}, "every 3 hours"},
      {{"--unit", "months", "--every", "500"}, "every 500 months"},
      {{"--every", "1", "--unit", "minutes"}, "every 1 minutes"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = WithData({"rule", "add", "Rule", "x", "./y/"});
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const TRunResult added = RunCli(arguments, InFolder(temp_.path()));
    ASSERT_EQ(added.ExitCode, 0) << c.schedule << ": " << added.Err;
    const std::string id = Lines(added.Out).at(0);
    const TRunResult rules = Cli({"rules"});
    EXPECT_TRUE(HasLine(rules.Out, {id + "\tRule\t2 locations\t" + c.schedule + "\tnever"})) << rules.Out;
    EXPECT_EQ(Cli({"rule", "remove", id}).ExitCode, 0);
  }
  EXPECT_EQ(Cli({"rules"}).Out, "");

  // The relative locations were stored as absolute paths: a sync from elsewhere finds them.
  WriteFile(Path("x/file"), "content");
  ASSERT_EQ(RunCli(WithData({"rule", "add", "Relative", "x", "y"}), InFolder(temp_.path())).ExitCode, 0);
  const TRunResult sync = Cli({"sync", "--force", "Relative"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_EQ(ReadFile(Path("y/file")), "content");
}

TEST_F(CliSync, ModeMakesALocationReadOnly) {
  WriteFile(Path("a/from-a"), "a");
  WriteFile(Path("b/from-b"), "b");
  // A read-only folder is never written to, not even to clear what looks like a killed copy.
  const std::string leftover = ".~orvel-abcdefgh.tmp";
  WriteFile(Path("a/" + leftover), "someone else's");
  AddRule("Modes", {"a", "b"}, {"--mode", "1:rw", "--mode", "0:ro"});
  const TRunResult sync = Cli({"sync", "--force"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_EQ(Tree(Path("a")), (std::map<std::string, std::string>{{"from-a", "a"}, {leftover, "someone else's"}}));
  EXPECT_EQ(Tree(Path("b")), (std::map<std::string, std::string>{{"from-a", "a"}, {"from-b", "b"}}));
  EXPECT_TRUE(HasLine(sync.Out, {"Warning", "write-protected", "from-b"})) << sync.Out;
}

TEST_F(CliSync, RulesRunInTheNamedOrderByIdentifierOrName) {
  WriteFile(Path("a1/one"), "1");
  WriteFile(Path("a2/two"), "2");
  WriteFile(Path("a3/three"), "3");
  AddRule("First", {"a1", "b1"});
  const std::string second = AddRule("Second", {"a2", "b2"});
  AddRule("Third", {"a3", "b3"});

  TRunResult sync = Cli({"sync", "--force", second, "First", second});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(fs::exists(Path("b1/one")));
  EXPECT_TRUE(fs::exists(Path("b2/two")));
  EXPECT_FALSE(fs::exists(Path("b3")));
  const auto began = [&](const std::string& name) { return sync.Out.find("Began syncronisation for \"" + name + "\""); };
  EXPECT_LT(began("Second"), began("First"));
  EXPECT_EQ(sync.Out.find("Began syncronisation for \"Second\"", began("Second") + 1), std::string::npos)
      << "a rule named twice runs once";

  // No rule named: all of them.
  WriteFile(Path("a1/one more"), "1+");
  sync = Cli({"sync", "--force"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(fs::exists(Path("b1/one more")));
  EXPECT_TRUE(fs::exists(Path("b3/three")));
}

TEST_F(CliSync, FailedRuleGivesExitOneWhileTheQueueGoesOn) {
  WriteFile(Path("a/file"), "x");
  WriteFile(Path("c/file"), "y");
  fs::create_directories(Path("drive/b"));
  AddRule("Unplugged", {"a", "drive/b"});
  AddRule("Fine", {"c", "d"});
  fs::remove_all(Path("drive"));  // the drive the second location lived on is gone
  const TRunResult sync = Cli({"sync", "--force", "Unplugged", "Fine"});
  EXPECT_EQ(sync.ExitCode, 1) << sync.Out << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Warning", "Device location is not connected"})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {"Error", "Could not sync \"Unplugged\""})) << sync.Out;
  EXPECT_EQ(ReadFile(Path("d/file")), "y");
}

TEST_F(CliSync, CriticalErrorGivesExitOne) {
  // The file map of this rule outgrows the file-size limit of the sync process, so writing it
  // fails after the copies were made and the error escapes the rule's run.
  for (int i = 0; i < 200; ++i) WriteFile(Path("a/" + std::string(200, 'f') + std::to_string(i)), "x");
  AddRule("Big map", {"a", "b"});
  const TRunResult sync = Cli({"sync", "--force"}, WithFileSizeLimit(16 * 1024));
  EXPECT_EQ(sync.ExitCode, 1) << sync.Out << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Error | EXCEPTION | "})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {"Error | Criticial error | ", "\"Big map\" (1/1)"})) << sync.Out;
}

TEST_F(CliSync, StopSignalEndsTheRunWritesStateAndExitsOne) {
  // Enough files that the run is still copying when the signal arrives.
  constexpr int Files = 5000;
  for (int i = 0; i < Files; ++i) WriteFile(Path("a/" + std::to_string(i)), std::to_string(i));
  AddRule("Many", {"a", "b"});

  for (const int signal : {SIGINT, SIGTERM}) {
    TCliProcess sync(WithData({"sync", "--force"}));
    ASSERT_TRUE(sync.WaitForLine("| File Copy |"));
    sync.Signal(signal);
    const TRunResult result = sync.Finish();
    EXPECT_EQ(result.ExitCode, 1) << signal << ": " << result.Err;
    EXPECT_TRUE(HasLine(result.Out, {"Sync was stopped"})) << signal;
    EXPECT_FALSE(HasLine(result.Out, {"Sync Success!"})) << signal;
    EXPECT_LT(Tree(Path("b")).size(), static_cast<std::size_t>(Files)) << signal;
  }
  // What the stopped runs left is a sound start for the next one.
  const TRunResult sync = Cli({"sync", "--force"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_EQ(Tree(Path("b")), Tree(Path("a")));
}

}  // namespace
}  // namespace orvel::cli::testing
