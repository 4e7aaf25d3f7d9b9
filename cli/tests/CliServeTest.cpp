// `serve` run as a process: the sync thread runs the rules by their schedules until a stop signal.
#include "cli/tests/CliFixture.h"

#include <signal.h>

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::ReadFile;
using orvel::testing::WriteFile;

using CliServe = CliTest;

TEST_F(CliServe, SyncsADueRuleUntilStoppedAndWritesItsState) {
  WriteFile(Path("a/notes.txt"), "notes");
  for (const int signal : {SIGTERM, SIGINT}) {
    // A new rule was never synced, so the first schedule check runs it (the earlier one is not due).
    const std::string target = "b" + std::to_string(signal);
    const std::string name = "Minutely " + std::to_string(signal);
    const std::string id = AddRule(name, {"a", target}, {"--every", "1", "--unit", "minutes"});
    {
      TCliProcess serve(WithData({"serve"}));
      ASSERT_TRUE(serve.WaitForLine("| Success | Sync Success! |")) << signal;
      EXPECT_EQ(ReadFile(Path(target + "/notes.txt")), "notes");
      // The data folder is serve's while it runs.
      const TRunResult sync = Cli({"sync", "--force"});
      EXPECT_EQ(sync.ExitCode, 3) << sync.Err;
      serve.Signal(signal);
      const TRunResult result = serve.Finish();
      EXPECT_EQ(result.ExitCode, 0) << signal << ": " << result.Err;
      EXPECT_TRUE(HasLine(result.Out, {" | Information | Began syncronisation for \"" + name + "\" | "})) << result.Out;
      EXPECT_TRUE(HasLine(result.Err, {"orvelsync-cli: stopped"})) << result.Err;
    }
    // The shutdown wrote the rule's last sync and the settings.
    EXPECT_TRUE(HasLine(Cli({"rule", "show", id}).Out, {"Last sync: "}));
    EXPECT_FALSE(HasLine(Cli({"rule", "show", id}).Out, {"Last sync: never"}));
    EXPECT_TRUE(fs::is_regular_file(Data() / "configuration.ini"));
  }
}

TEST_F(CliServe, ConfirmationIsDeclinedWithoutATerminalUnlessYesIsGiven) {
  WriteFile(Path("a/notes.txt"), "notes");
  AddRule("Asks", {"a", "b"}, {"--every", "1", "--unit", "minutes", "--confirm", "on"});
  const struct {
    std::vector<std::string> arguments;
    const char* line;  // printed once the request was answered
    bool synced;
  } cases[] = {
      {{"serve"}, "| User responded | The user responded with 2", false},
      {{"serve", "--yes"}, "| Sync Success! |", true},
  };
  for (const auto& c : cases) {
    TCliProcess serve(WithData(c.arguments));
    ASSERT_TRUE(serve.WaitForLine(c.line)) << c.line;
    serve.Signal(SIGTERM);
    const TRunResult result = serve.Finish();
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(fs::exists(Path("b/notes.txt")), c.synced) << c.line;
    EXPECT_EQ(HasLine(result.Err, {"rule Asks asks for confirmation"}), !c.synced) << result.Err;
  }
}

}  // namespace
}  // namespace orvel::cli::testing
