#pragma once

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace orvel::testing
