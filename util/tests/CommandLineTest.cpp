/*
 * Tests switch handling. An argument is a switch when it starts with "-" or "/" and has more after
 * it, and its name is the rest in lower case. Lookups skip the first argument as the program path,
 * find the first matching switch, and take the argument after it as the value.
 */
#include "util/CommandLine.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

TEST(CommandLine, SwitchNames) {
  struct Case {
    const char* argument;
    bool isSwitch;
    const char* name;
  } cases[] = {
      {"-ui", true, "ui"},
      {"/UI", true, "ui"},
      {"-Keep-App-Data", true, "keep-app-data"},
      {"--silent", true, "-silent"},
      {"//x", true, "/x"},
      {"-x", true, "x"},
      {"-", false, ""},
      {"/", false, ""},
      {"", false, ""},
      {"ui", false, ""},
      {"a-b", false, ""},
  };
  // Only one leading marker is removed, so "--silent" is named "-silent" and "//x" is named "/x".
  for (const auto& c : cases) {
    EXPECT_EQ(IsSwitch(c.argument), c.isSwitch) << '"' << c.argument << '"';
    EXPECT_EQ(SwitchName(c.argument), c.name) << '"' << c.argument << '"';
  }
}

TEST(CommandLine, FindsTheFirstMatchingArgumentAfterTheProgram) {
  const std::vector<std::string> arguments{"-silent", "start", "/Silent", "-SILENT", "--start", "-ad"};
  // Index 0, "-silent", is the program path and is skipped, so the first match is "/Silent" at
  // index 2.
  EXPECT_EQ(FindSwitch(arguments, "silent"), 2u);
  EXPECT_EQ(FindSwitch(arguments, "-start"), 4u);
  EXPECT_EQ(FindSwitch(arguments, "ad"), 5u);
  EXPECT_FALSE(FindSwitch(arguments, "start"));  // "start" alone is no switch, "--start" is "-start"
  EXPECT_TRUE(HasSwitch(arguments, "silent"));
  EXPECT_FALSE(HasSwitch(arguments, "help"));
  EXPECT_FALSE(HasSwitch({"-help"}, "help"));  // the program's own path is not an argument
  EXPECT_FALSE(HasSwitch({}, "help"));
}

TEST(CommandLine, ValueIsTheFollowingArgument) {
  const std::vector<std::string> arguments{"prog", "-language", "de", "/out", "/tmp/x", "-start", "-last"};
  EXPECT_EQ(SwitchValue(arguments, "language"), "de");
  EXPECT_EQ(SwitchValue(arguments, "out"), "-tmp/x");
  EXPECT_EQ(SwitchValue(arguments, "start"), "-last");  // whatever follows, even a switch
  // "-last" is the final argument, so nothing follows it to serve as a value.
  EXPECT_FALSE(SwitchValue(arguments, "last"));
  EXPECT_FALSE(SwitchValue(arguments, "missing"));
  EXPECT_EQ(SwitchValue({"prog", "-a", ""}, "a"), "");
  EXPECT_EQ(SwitchValue({"prog", "-a", "/"}, "a"), "-");
}

}  // namespace
}  // namespace orvel
