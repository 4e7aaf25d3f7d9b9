// Rules that ask for confirmation before a scheduled run.
#include "cli/tests/CliFixture.h"
#include "engine/service/SyncService.h"
#include "engine/store/RuleStore.h"

namespace orvel::cli::testing {
namespace {

namespace fs = std::filesystem;
using orvel::testing::WriteFile;

class CliConfirm : public CliTest {
protected:
  // The command line has no switch for it; the rule editor of the desktop program sets it.
  void RequireConfirmation(const std::string& identifier) const {
    TSyncService service({Data().string(), (Data() / "Cache").string()});
    service.LoadRules();
    const int index = service.FindRuleIndex(identifier);
    ASSERT_GE(index, 0);
    TSyncItem& rule = service.Rules()[static_cast<std::size_t>(index)];
    rule.RequireConfirmation = true;
    TRuleStore(service).SaveData(rule);
  }

  TDateTime LastSync(const std::string& identifier) const {
    TSyncService service({Data().string(), (Data() / "Cache").string()});
    service.LoadRules();
    const int index = service.FindRuleIndex(identifier);
    return index < 0 ? -1 : service.Rules()[static_cast<std::size_t>(index)].LastSyncDateTime;
  }

  std::string ConfirmedRule(const std::string& name, const std::string& from, const std::string& to) const {
    WriteFile(Path(from + "/file"), name);
    const std::string id = AddRule(name, {from, to});
    RequireConfirmation(id);
    return id;
  }
};

TEST_F(CliConfirm, WithoutATerminalTheRequestIsCanceledUnlessYesIsGiven) {
  ConfirmedRule("Ask", "a1", "b1");
  TRunResult sync = Cli({"sync", "Ask"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"Waiting for user input"})) << sync.Out;
  EXPECT_TRUE(HasLine(sync.Out, {"User responded", "The user responded with 2"})) << sync.Out;
  EXPECT_NE(sync.Err.find("--yes"), std::string::npos) << sync.Err;
  EXPECT_FALSE(fs::exists(Path("b1/file")));
  // A canceled run counts as done until the next due time.
  EXPECT_TRUE(HasLine(Cli({"rules"}).Out, {"\tAsk\t"}));
  EXPECT_FALSE(HasLine(Cli({"rules"}).Out, {"\tAsk\t", "never"}));

  ConfirmedRule("Yes", "a2", "b2");
  sync = Cli({"sync", "--yes", "Yes"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_TRUE(HasLine(sync.Out, {"The user responded with 1"})) << sync.Out;
  EXPECT_TRUE(fs::exists(Path("b2/file")));

  // A forced run does not ask.
  ConfirmedRule("Forced", "a3", "b3");
  sync = Cli({"sync", "--force", "Forced"});
  EXPECT_EQ(sync.ExitCode, 0) << sync.Err;
  EXPECT_FALSE(HasLine(sync.Out, {"Waiting for user input"})) << sync.Out;
  EXPECT_TRUE(fs::exists(Path("b3/file")));
}

TEST_F(CliConfirm, OnATerminalTheUserIsAsked) {
  const struct {
    std::string name;
    std::string answer;
    bool synced;
    int exitCode = 0;
    bool dated = true;  // "Last Sync" written: a run or a "no" both count as done
  } cases[] = {
      {"Yes", "y\n", true},
      {"Full", "yes\n", true},
      {"No", "n\n", false},
      {"Enter", "\n", false},
      // Ctrl+C stops the command; the question was never answered, so the rule stays due.
      {"Stop", "\x03", false, 1, false},
  };
  for (const auto& c : cases) {
    const std::string id = ConfirmedRule(c.name, "from-" + c.name, "to-" + c.name);
    const TRunResult sync = RunCliOnTerminal(WithData({"sync", c.name}), "now? [y/N]", c.answer);
    EXPECT_EQ(sync.ExitCode, c.exitCode) << c.name << "\n" << sync.Out;
    EXPECT_EQ(LastSync(id) != 0, c.dated) << c.name;
    EXPECT_NE(sync.Out.find("Sync rule " + c.name + " now? [y/N]"), std::string::npos) << sync.Out;
    EXPECT_NE(sync.Out.find(c.synced ? "The user responded with 1" : "The user responded with 2"), std::string::npos)
        << c.name << "\n" << sync.Out;
    EXPECT_EQ(fs::exists(Path("to-" + c.name + "/file")), c.synced) << c.name;
  }
}

}  // namespace
}  // namespace orvel::cli::testing
