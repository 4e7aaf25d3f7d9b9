#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvel::cli::testing {

struct TRunResult {
  int ExitCode = -1;  // 128 + signal number when the program was killed
  std::string Out;
  std::string Err;
};

struct TRunOptions {
  std::filesystem::path WorkingFolder;  // empty: this process's
  std::optional<long> FileSizeLimit;    // bytes; writes past it fail with EFBIG
};

inline TRunOptions InFolder(const std::filesystem::path& folder) {
  TRunOptions options;
  options.WorkingFolder = folder;
  return options;
}

inline TRunOptions WithFileSizeLimit(long bytes) {
  TRunOptions options;
  options.FileSizeLimit = bytes;
  return options;
}

// orvelsync-cli as a child process: stdin from /dev/null, stdout and stderr through pipes.
class TCliProcess {
public:
  explicit TCliProcess(const std::vector<std::string>& arguments, const TRunOptions& options = {});
  ~TCliProcess();
  TCliProcess(const TCliProcess&) = delete;
  TCliProcess& operator=(const TCliProcess&) = delete;

  // Reads until a whole line of stdout contains `text`; false when the output ended first.
  bool WaitForLine(const std::string& text);
  // The same for stderr.
  bool WaitForErrorLine(const std::string& text);
  void Signal(int signal);
  // Reads both outputs to their end and collects the exit code.
  TRunResult Finish();

private:
  bool ReadSome();  // false once both outputs are closed

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outText_;
  std::string errText_;
};

TRunResult RunCli(const std::vector<std::string>& arguments, const TRunOptions& options = {});

// Runs orvelsync-cli with stdin, stdout and stderr on a pseudo-terminal; once `prompt` appears
// it types `answer`. Out holds everything the terminal showed.
TRunResult RunCliOnTerminal(const std::vector<std::string>& arguments, const std::string& prompt,
                            const std::string& answer);

// Every file and folder below `root`: relative path -> content ("/" at the end and no content for folders).
std::map<std::string, std::string> Tree(const std::filesystem::path& root);

std::vector<std::string> Lines(const std::string& text);

}  // namespace orvel::cli::testing
