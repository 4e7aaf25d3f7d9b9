#pragma once

#include <stdexcept>

namespace orvel::cli {

// Exit codes of orvelsync-cli.
enum ExitCode : int {
  ExitOk = 0,
  ExitFailed = 1,  // a rule failed, a critical error, a stop on request, no time answer
  ExitUsage = 2,   // bad command line, unknown rule, unusable data folder or location
  ExitLocked = 3,  // another process holds the data folder's lock
};

// A mistake of the caller: reported as one line on stderr with ExitUsage.
struct TUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole program: parses the arguments, runs the command and returns the exit code.
int RunCli(int argc, char** argv);

}  // namespace orvel::cli
