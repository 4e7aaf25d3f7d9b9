#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "uninstaller/UninstallerRun.h"

namespace orvel::testing {

// An installed product in the test's throwaway home: install folder with the program, desktop
// entries in the applications folder, on the desktop and in autostart, the data folder and the
// installation record.
struct TFakeInstall {
  std::filesystem::path InstallFolder;
  std::filesystem::path DataFolder;
  std::filesystem::path RecordFile;
  std::vector<std::filesystem::path> Entries;  // desktop entries
};

// A per-user installation into `installFolder` (default: ~/.local/opt/Orvel Sync).
TFakeInstall InstallForUser(const std::filesystem::path& installFolder = {});
// The record only, with the given text.
void WriteRecord(const std::filesystem::path& recordFile, const std::string& installLocation);

std::filesystem::path Home();
bool Exists(const std::filesystem::path& path);  // without following a link

struct TProcessResult {
  int ExitCode = -1;
  std::string Output;  // standard output and standard error
};
// Runs `program` and waits for it. With `terminal`, on a pseudo-terminal (then the output is
// what the terminal shows). `environment` entries "NAME=value" are added, "NAME=" removes one.
TProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          bool terminal = false, const std::vector<std::string>& environment = {});

// Polls `done` every 50 ms; false when it is still not true after `seconds`.
bool WaitUntil(const std::function<bool()>& done, int seconds);

// What a run started, as a test's recording environment saw it.
struct TStartedProgram {
  std::string Program;
  std::vector<std::string> Arguments;
  std::string Folder;
  bool Hidden = false;
};
// The exception a recording environment's Exit throws.
struct TExitCalled {
  int Code;
};
// An environment for a run inside the test: the running executable is "/tmp/uninstaller_temp",
// starts are appended to `started` (which must outlive the run), Exit throws TExitCalled,
// Sleep returns at once and messages are appended to `messages` when given.
TRunEnvironment RecordingEnvironment(std::vector<std::string> options, std::vector<TStartedProgram>& started,
                                     std::vector<std::string>* messages = nullptr);

}  // namespace orvel::testing
