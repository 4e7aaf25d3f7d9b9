/*
 * Checks how ParseRunOptions turns command-line switches into a run mode and flags, how RunOptions
 * and RunOptionsText pass a run's options on, and the layout of HelpText.
 */
#include "uninstaller/UninstallerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {
namespace {

TEST(UninstallerOptions, ModesAndFlagsFollowTheSwitchRules) {
  struct Case {
    std::vector<std::string> arguments;
    TRunMode mode;
    bool autoDelete, closeAfterFinish, keepAppData;
  };
  // Switches start with "/" or a single "-", and case does not matter; "--silent" is not
  // recognized and leaves Window mode. Silent beats Start when both are given, "-ad" and
  // "-closeafterfinish" are accepted as aliases, and the first argument is the program and is
  // skipped.
  const std::vector<Case> cases = {
      {{"u"}, TRunMode::Window, false, false, false},
      {{"u", "/silent"}, TRunMode::Silent, false, false, false},
      {{"u", "-Silent"}, TRunMode::Silent, false, false, false},
      {{"u", "-SILENT"}, TRunMode::Silent, false, false, false},
      {{"u", "--silent"}, TRunMode::Window, false, false, false},
      {{"u", "-start"}, TRunMode::Start, false, false, false},
      {{"u", "-silent", "-start"}, TRunMode::Silent, false, false, false},
      {{"u", "-ad", "-closeafterfinish"}, TRunMode::Window, true, true, false},
      {{"u", "/auto-delete", "-auto-close", "-keep-app-data"}, TRunMode::Window, true, true, true},
  };
  for (const Case& c : cases) {
    const TRunOptions options = ParseRunOptions(c.arguments);
    // Each case is labelled by its last argument, so a failure names the switch under test.
    SCOPED_TRACE(c.arguments.back());
    EXPECT_EQ(options.Mode, c.mode);
    EXPECT_EQ(options.AutoDelete, c.autoDelete);
    EXPECT_EQ(options.CloseAfterFinish, c.closeAfterFinish);
    EXPECT_EQ(options.KeepAppData, c.keepAppData);
  }
}

TEST(UninstallerOptions, RunOptionsTurnSlashesAndQuoteArgumentsWithBlanks) {
  const std::vector<std::string> arguments = {"/opt/Orvel Sync/OrvelUninstaller", "/silent", "-language", "de",
                                              "my folder"};
  // The program argument is dropped and a leading "/" becomes "-"; the text form joins the options
  // with blanks, puts quotes around any that contains a blank, and is empty when there are no
  // options.
  EXPECT_EQ(RunOptions(arguments), (std::vector<std::string>{"-silent", "-language", "de", "my folder"}));
  EXPECT_EQ(RunOptionsText(arguments), "-silent -language de \"my folder\"");
  EXPECT_EQ(RunOptionsText({"u"}), "");
}

TEST(UninstallerOptions, HelpTextHasItsLinesSeparatedByCarriageReturns) {
  // The help text separates its lines with carriage returns only and ends with one.
  EXPECT_EQ(HelpText.find('\n'), std::string::npos);
  ASSERT_EQ(HelpText.back(), '\r');
  EXPECT_TRUE(HelpText.starts_with("Avalabile Parameters:\r\r------------------------\r-help -> Shows this information\r"));
  EXPECT_NE(HelpText.find("\r-silent -> "), std::string::npos);
  EXPECT_NE(HelpText.find("\r-keep-app-data -> "), std::string::npos);
  EXPECT_TRUE(HelpText.ends_with("-auto-delete -> Auto-delete installer when closed\r"));
}

}  // namespace
}  // namespace orvel
