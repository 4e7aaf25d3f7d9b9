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
// An installation for all users below $ORVEL_SYSTEM_ROOT (which must be set): the install folder
// with the program and the uninstaller (a copy of `uninstaller`, mode 0755), the menu entry for all
// users and the record for all users. Entries holds the menu entry; DataFolder is empty.
TFakeInstall InstallForAllUsers(const std::string& uninstaller);
// The record only, with the given text.
void WriteRecord(const std::filesystem::path& recordFile, const std::string& installLocation);

std::filesystem::path Home();
bool Exists(const std::filesystem::path& path);  // without following a link
// The folders in $TMPDIR that hold temporary copies of the uninstaller.
std::vector<std::filesystem::path> TempCopyFolders();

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
  bool Waited = false;  // run through RunAndWait
};
// The exception a recording environment's Exit throws.
struct TExitCalled {
  int Code;
};
// An environment for a run inside the test: the running executable is "/tmp/uninstaller_temp",
// starts are appended to `started` (which must outlive the run), Exit throws TExitCalled,
// Sleep returns at once and messages are appended to `messages` when given. A program run and
// waited for is recorded too and ends with `waitedCode`.
TRunEnvironment RecordingEnvironment(std::vector<std::string> options, std::vector<TStartedProgram>& started,
                                     std::vector<std::string>* messages = nullptr, int waitedCode = 0);

}  // namespace orvel::testing
