// The log's history through real processes, pausing `serve` by signal, and the held rule's choices.
#include "cli/tests/CliFixture.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliLog = CliTest;

// Three separate processes write the log, so the log command in a fourth process can only see
// their entries through the history kept in the data folder.
TEST_F(CliLog, HistoryOutlivesTheProcessAndIsFiltered) {
  WriteFile(Path("a/notes.txt"), "notes");
  WriteFile(Path("c/other.txt"), "other");
  AddRule("Docs mirror", {"a", "b"});
  AddRule("Other", {"c", "d"});
  ASSERT_EQ(Cli({"sync", "--force", "Docs mirror"}).ExitCode, 0);
  ASSERT_EQ(Cli({"sync", "--force", "Other"}).ExitCode, 0);
  // Something that makes a warning, in a third process.
  fs::remove(Path("c/other.txt"));
  // With c/other.txt removed, the next run tries to delete d/other.txt; owner read and execute
  // alone leave d without write permission, so the delete fails and the run logs a problem rather
  // than a clean success.
  fs::permissions(Path("d"), fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  // Its exit code is not checked: only the entry it adds to the history matters here.
  Cli({"sync", "--force", "Other"});
  // Gives the owner full access again, so later runs and the removal of the temporary folder can
  // change d.
  fs::permissions(Path("d"), fs::perms::owner_all, fs::perm_options::replace);

  const TRunResult all = Cli({"log"});
  ASSERT_EQ(all.ExitCode, 0) << all.Err;
  const auto lines = Lines(all.Out);
  ASSERT_GT(lines.size(), 4u);
  EXPECT_TRUE(HasLine(all.Out, {" | information | Docs mirror | Began syncronisation for \"Docs mirror\""})) << all.Out;
  EXPECT_TRUE(HasLine(all.Out, {" | success | Other | Sync Success!"})) << all.Out;
  // Oldest first: the first rule's run comes before the second's.
  const auto first = all.Out.find("Began syncronisation for \"Docs mirror\"");
  const auto second = all.Out.find("Began syncronisation for \"Other\"");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);

  // In each case `each` must appear in every printed line and `someone` in at least one; an empty
  // `someone` skips that check, and an empty `each` demands empty output.
  const struct {
    std::vector<std::string> filter;
    std::string each;     // every line holds it
    std::string someone;  // some line holds it
  } cases[] = {
      {{"--rule", "Docs mirror"}, " | Docs mirror | ", "Sync Success!"},
      {{"--kind", "information"}, " | ", "| success |"},  // success counts as information
      {{"--kind", "error"}, " | error | ", ""},
      {{"--since", "2000-01-01"}, " | ", "Began syncronisation for \"Other\""},
      {{"--since", "2999-01-01 00:00"}, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"log"};
    arguments.insert(arguments.end(), c.filter.begin(), c.filter.end());
    const TRunResult result = Cli(arguments);
    // The last filter argument names the case in failure messages, for example the rule name or
    // the date.
    SCOPED_TRACE(c.filter.back());
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // With an empty `each`, find returns 0 for every line, so this check always passes and the
    // emptiness check below carries that case.
    for (const auto& line : Lines(result.Out)) EXPECT_NE(line.find(c.each), std::string::npos) << line;
    if (!c.someone.empty()) {
      EXPECT_TRUE(HasLine(result.Out, {c.someone})) << result.Out;
    }
    if (c.each.empty()) {
      EXPECT_EQ(result.Out, "");
    }
  }
  // An unknown kind, a date that is not a date, a date with trailing characters and a stray
  // argument are all usage errors, exit code 2.
  for (const auto& bad : std::vector<std::vector<std::string>>{{"log", "--kind", "news"},
                                                               {"log", "--since", "yesterday"},
                                                               {"log", "--since", "2026-02-30x"},
                                                               {"log", "extra"}})
    EXPECT_EQ(Cli(bad).ExitCode, 2) << bad.back();
}

// The log command reads the history while serve is still running, and an unterminated line at the
// end of the history must not be printed.
TEST_F(CliLog, ReadsWhileServeRunsAndSkipsATornLine) {
  WriteFile(Path("a/notes.txt"), "notes");
  // A one-minute rule that was never synced is due at serve's first schedule check, so no --force
  // is needed.
  AddRule("Minutely", {"a", "b"}, {"--every", "1", "--unit", "minutes"});
  TCliProcess serve(WithData({"serve"}));
  // Waiting for the success line makes sure the run's entries are already in the history before
  // the partial line is appended after them.
  ASSERT_TRUE(serve.WaitForLine("| Sync Success! |"));
  // A crash of some writer left half a line at the end.
  std::ofstream(Data() / "History" / "history.log", std::ios::app) << "2026-01-01 00:00:00.000\tinfo";
  const TRunResult log = Cli({"log", "--rule", "Minutely"});  // no lock needed
  EXPECT_EQ(log.ExitCode, 0) << log.Err;
  EXPECT_TRUE(HasLine(log.Out, {" | success | Minutely | Sync Success!"})) << log.Out;
  EXPECT_FALSE(HasLine(log.Out, {"2026-01-01 00:00:00.000"})) << log.Out;
  // SIGTERM asks serve to stop; a normal stop ends with exit code 0.
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.Finish().ExitCode, 0);
}

TEST_F(CliLog, ServePausesOnUsr1AndResumesOnUsr2) {
  WriteFile(Path("a/notes.txt"), "notes");
  // Never synced: due at the first schedule check, five seconds after the start.
  AddRule("Every minute", {"a", "b"}, {"--every", "1", "--unit", "minutes"});
  TCliProcess serve(WithData({"serve"}));
  ASSERT_TRUE(serve.WaitForErrorLine("orvelsync-cli: serving"));  // its signals are taken from here on
  // Sent only after the serving line, so the signal reaches serve once it handles SIGUSR1 and
  // SIGUSR2.
  serve.Signal(SIGUSR1);
  ASSERT_TRUE(serve.WaitForLine("| Syncing paused |"));
  // The first check falls in the pause; it waits.
  std::this_thread::sleep_for(std::chrono::seconds(7));
  EXPECT_FALSE(fs::exists(Path("b/notes.txt")));
  serve.Signal(SIGUSR2);
  ASSERT_TRUE(serve.WaitForLine("| Syncing resumed |"));
  // After the resume, the postponed check runs and the rule syncs.
  ASSERT_TRUE(serve.WaitForLine("| Sync Success! |"));
  EXPECT_EQ(ReadFile(Path("b/notes.txt")), "notes");
  // Paused again, a stop still ends it.
  serve.Signal(SIGUSR1);
  ASSERT_TRUE(serve.WaitForLine("| Syncing paused |"));
  serve.Signal(SIGTERM);
  const TRunResult result = serve.Finish();
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_FALSE(HasLine(result.Out, {"Sync began automatically.", "Syncing paused"}));
}

// Fifteen files removed from a by mistake would make the next run delete them at b too, which
// holds the rule; restore-missing copies them back to a from b instead.
TEST_F(CliLog, HeldRuleOffersThreeChoicesAndRestoreMissingBringsTheFilesBack) {
  // Fifteen files in docs plus five kept files; removing docs alone leaves exactly fifteen
  // deletions pending at b.
  for (int n = 0; n < 15; ++n) WriteFile(Path("a/docs/doc" + std::to_string(n) + ".txt"), "d" + std::to_string(n));
  for (int n = 0; n < 5; ++n) WriteFile(Path("a/keep" + std::to_string(n) + ".txt"), "k");
  AddRule("Docs", {"a", "b"});
  // The first forced run copies all twenty files to b, so both locations agree before the removal.
  ASSERT_EQ(Cli({"sync", "--force"}).ExitCode, 0);
  fs::remove_all(Path("a/docs"));  // removed by mistake

  TRunResult sync = Cli({"sync", "--force"});
  // A held rule makes the run exit 1, and stderr names all three ways: delete everywhere, restore
  // from the other locations, or decide later.
  EXPECT_EQ(sync.ExitCode, 1);
  EXPECT_TRUE(HasLine(sync.Err, {"rule Docs is held: it would delete 15 files at", "Nothing was deleted"})) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Err, {"delete them everywhere:", "--allow-mass-delete"})) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Err, {"restore them from the other locations:", "--restore-missing"})) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Err, {"decide later:"})) << sync.Err;
  // The copies at b survive the held run.
  EXPECT_TRUE(fs::exists(Path("b/docs/doc0.txt")));

  // Restoring and allowing the deletions contradict each other, so the pair is refused as a usage
  // error, exit code 2.
  EXPECT_EQ(Cli({"sync", "--restore-missing", "--allow-mass-delete"}).ExitCode, 2);
  sync = Cli({"sync", "--force", "--restore-missing", "Docs"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Out << sync.Err;
  EXPECT_FALSE(HasLine(sync.Err, {"is held"})) << sync.Err;
  // No deletion is logged: the fifteen files are copied back from b to a, and b keeps its copies.
  EXPECT_FALSE(HasLine(sync.Out, {"Deleted File"})) << sync.Out;
  for (int n = 0; n < 15; ++n) {
    EXPECT_EQ(ReadFile(Path("a/docs/doc" + std::to_string(n) + ".txt")), "d" + std::to_string(n));
    EXPECT_TRUE(fs::exists(Path("b/docs/doc" + std::to_string(n) + ".txt")));
  }
  // The next plain run finds nothing to hold.
  EXPECT_EQ(Cli({"sync", "--force"}).ExitCode, 0);
}

}  // namespace
}  // namespace orvel::cli::testing
