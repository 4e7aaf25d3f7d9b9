// orvelsync-cli sync: partial failures, the preview, and the mass-deletion confirmation.
#include "cli/tests/CliFixture.h"

#include <map>
#include <string>

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliSafeRun = CliTest;

// The run's file-size limit is 64 * 1024 = 65,536 bytes, while big.bin is 256 * 1024 = 262,144
// bytes, so big.bin fails and the one-byte small.txt still fits.
TEST_F(CliSafeRun, SkippedFileGivesASummaryAndExitOne) {
  WriteFile(Path("a/small.txt"), "x");
  WriteFile(Path("a/big.bin"), std::string(256 * 1024, 'b'));
  AddRule("Partly", {"a", "b"});
  // The big file cannot be written under this limit; the rest of the run goes on.
  const TRunResult sync = Cli({"sync", "--force"}, WithFileSizeLimit(64 * 1024));
  EXPECT_EQ(sync.ExitCode, 1) << sync.Out << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Warning | File Copy Failed! | ", "big.bin"})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {"Warning | Sync finished with errors | "})) << sync.Out;
  EXPECT_FALSE(HasLine(sync.Out, {"Sync Success!"})) << sync.Out;
  // The totals go to standard error, apart from the log on standard output: one copy for
  // small.txt, one failure for big.bin, and no deletions because b started without files.
  EXPECT_TRUE(HasLine(sync.Err, {"1 files copied, 0 deleted, 1 failed"})) << sync.Err;
  // One failed file does not stop the others: small.txt still arrives with its content.
  EXPECT_EQ(ReadFile(Path("b/small.txt")), "x");
}

TEST_F(CliSafeRun, DryRunPrintsThePlanAndWritesNothing) {
  WriteFile(Path("a/notes.txt"), "notes");
  WriteFile(Path("a/photos/beach.jpg"), "beach");
  fs::create_directories(Path("b"));
  AddRule("Preview", {"a", "b"});
  // A snapshot of the whole data folder taken before the preview, compared afterwards to show the
  // dry run stored nothing.
  const auto data = Tree(Data());
  const TRunResult sync = Cli({"sync", "--dry-run", "Preview"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Out << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Would copy", "a/notes.txt", "b/notes.txt", "(missing there)"})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {"Would create folder", "b/photos/"})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {"Would copy", "b/photos/beach.jpg"})) << sync.Out;
  EXPECT_FALSE(HasLine(sync.Out, {"Sync Success!"})) << sync.Out;
  // b was created empty above, so an empty map means the preview made no file and no folder there.
  EXPECT_EQ(Tree(Path("b")), (std::map<std::string, std::string>{}));
  EXPECT_EQ(Tree(Data()), data);  // rules, file maps, "Last Sync" and settings untouched
  // The rule list still reports the rule as never synced, so the preview does not count as a run.
  EXPECT_TRUE(HasLine(Cli({"rules"}).Out, {"Preview", "never"}));
}

TEST_F(CliSafeRun, MassDeletionWaitsForAllowMassDelete) {
  // 15 docs plus 5 keep files make 20 files in b after the first sync, so removing the 15 docs
  // from a asks the next run to delete 15 of those 20.
  for (int n = 0; n < 15; ++n) WriteFile(Path("a/docs/doc" + std::to_string(n) + ".txt"), "d");
  for (int n = 0; n < 5; ++n) WriteFile(Path("a/keep" + std::to_string(n) + ".txt"), "k");
  AddRule("Docs", {"a", "b"});
  // The first sync must succeed, because the later runs need b to hold all 20 files before
  // anything can be deleted.
  ASSERT_EQ(Cli({"sync", "--force"}).ExitCode, 0);
  for (int n = 0; n < 15; ++n) fs::remove(Path("a/docs/doc" + std::to_string(n) + ".txt"));

  TRunResult sync = Cli({"sync", "--force"});
  EXPECT_EQ(sync.ExitCode, 1) << sync.Out << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Error | Too many deletions | ", "15 of the 20 files", Path("b").string()}))
      << sync.Out;
  // The refused run deleted nothing: a file it would have removed is still in b.
  EXPECT_TRUE(fs::exists(Path("b/docs/doc0.txt")));

  // With the flag the same deletions go through, while the five keep files, still in a, stay in b.
  sync = Cli({"sync", "--force", "--allow-mass-delete"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Out << sync.Err;
  EXPECT_FALSE(fs::exists(Path("b/docs/doc0.txt")));
  EXPECT_TRUE(fs::exists(Path("b/keep0.txt")));
}

}  // namespace
}  // namespace orvel::cli::testing
