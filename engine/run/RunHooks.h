#pragma once

#include <functional>
#include <string>

namespace orvel {

// Seams for tests of a rule's run: each is called with the full path just before the run acts
// on a file, so a test can change the file at that moment or throw to stand for a read error.
struct TRunHooks {
  std::function<void(const std::string& path)> BeforeHash;
  std::function<void(const std::string& path)> BeforeReplace;
  std::function<void(const std::string& path)> BeforeDelete;
  // Just before a location's folder is listed, on the thread that scans that location.
  std::function<void(const std::string& path)> BeforeList;
  // A copy's data is flushed, its temporary file is about to be renamed over `path`.
  std::function<void(const std::string& path)> BeforeRename;
};

// The hooks of this process; empty outside tests.
TRunHooks& RunHooks();

}  // namespace orvel
