#pragma once

#include "cli/tests/CliProcess.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orvel::cli::testing {

// A temporary folder with a data folder "data" inside, which every command is pointed at.
class CliTest : public ::testing::Test {
protected:
  std::filesystem::path Data() const { return temp_ / "data"; }
  std::filesystem::path Path(const std::string& name) const { return temp_ / name; }

  std::vector<std::string> WithData(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"--data-dir", Data().string()});
    return arguments;
  }
  TRunResult Cli(std::vector<std::string> arguments, const TRunOptions& options = {}) const {
    return RunCli(WithData(std::move(arguments)), options);
  }

  // Creates a rule over the given folders and returns its identifier.
  std::string AddRule(const std::string& name, const std::vector<std::string>& locations,
                      std::vector<std::string> options = {}) const {
    std::vector<std::string> arguments{"rule", "add", name};
    for (const auto& location : locations) arguments.push_back(Path(location).string());
    arguments.insert(arguments.end(), options.begin(), options.end());
    const TRunResult result = Cli(arguments);
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    const auto lines = Lines(result.Out);
    EXPECT_EQ(lines.size(), 1u) << result.Out;
    return lines.empty() ? std::string() : lines[0];
  }

  orvel::testing::TempDir temp_;
};

// Whether some line of `text` holds every one of `parts`.
inline bool HasLine(const std::string& text, const std::vector<std::string>& parts) {
  for (const auto& line : Lines(text)) {
    bool all = true;
    for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

}  // namespace orvel::cli::testing
