#include "platform/ProcessRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel::platform {
namespace {

TEST(ProcessRun, ReportsHowTheProgramEnded) {
  struct Case {
    std::string program;
    std::vector<std::string> arguments;
    int code;
  };
  const std::vector<Case> cases = {
      {"/bin/sh", {"-c", "exit 7"}, 7},
      {"sh", {"-c", "exit 0"}, 0},  // found on PATH
      {"sh", {"-c", "kill -TERM $$"}, 128 + 15},
      // Each argument arrives as it is: nothing is read by a shell on the way.
      {"sh", {"-c", "test \"$1\" = 'a b;\"c $(x)' && test $# = 1", "sh", "a b;\"c $(x)"}, 0},
      {"/nonexistent/program", {}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(RunAndWait(c.program, c.arguments), c.code) << c.program << " " << (c.arguments.empty() ? "" : c.arguments.back());
}

}  // namespace
}  // namespace orvel::platform
