// `time` against a small SNTP server on 127.0.0.1; the clock is never set.
#include "cli/tests/CliProcess.h"
#include "engine/tests/time/FakeSntpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

namespace orvel::cli::testing {
namespace {

using namespace std::chrono;
using orvel::testing::Correct;
using orvel::testing::TFakeNtpServer;
using orvel::testing::TLoopbackSocket;

// Each pass starts the fake server with its clock shifted by the given seconds, once 250.5 ahead
// and once 3600.25 behind, so both signs of offset are parsed.
TEST(CliTime, PrintsOffsetAndDelayOfTheServer) {
  for (const double shift : {250.5, -3600.25}) {
    TFakeNtpServer server{duration<double>(shift), {Correct}};
    const TRunResult result = RunCli({"time", "--server", server.Host()});
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    std::smatch offset, delay;
    ASSERT_TRUE(std::regex_search(result.Out, offset, std::regex("offset ([-+0-9.]+) s"))) << result.Out;
    ASSERT_TRUE(std::regex_search(result.Out, delay, std::regex("delay ([0-9.]+) s"))) << result.Out;
    // The offset pattern takes a sign, and the delay pattern does not. With a delay of 0.004 s,
    // the tolerance is 0.002 + 0.001, so a shift of 250.5 must read between 250.497 and 250.503.
    EXPECT_GE(std::stod(delay[1]), 0.0);
    // The offset is off by at most half the round trip.
    EXPECT_NEAR(std::stod(offset[1]), shift, std::stod(delay[1]) / 2 + 1e-3) << result.Out;
    EXPECT_NE(result.Out.find(server.Host()), std::string::npos) << result.Out;
    // The command only reports: its output never says the clock was set.
    EXPECT_EQ(result.Out.find("clock set"), std::string::npos);
  }
}

TEST(CliTime, NoAnswerGivesExitOne) {
  TLoopbackSocket silent;  // bound, never answers
  const TRunResult result = RunCli({"time", "--server", silent.Host()});
  // No answer gives exit code 1 and no standard output, while the error message names the host
  // that was asked.
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find("no answer from the time server " + silent.Host()), std::string::npos) << result.Err;
}

}  // namespace
}  // namespace orvel::cli::testing
