#include "engine/location/LocalFolders.h"

#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "platform/RaceHook.h"

namespace orvel {
namespace {

using TFolder = TLocalFolders::TFolder;

// A run keeps a few levels of a few locations busy at once (hashing workers included).
constexpr std::size_t KeptFolders = 64;

// Held folders keep their file system busy: a drive could not be unmounted. A run lets go of its
// location's folders when it ends; whatever a run cut short left is let go of on the next use
// after it has lain idle this long.
constexpr auto IdleLimit = std::chrono::seconds(2);
using TClock = std::chrono::steady_clock;

struct TKeptFolder {
  TFolder Folder;
  TClock::time_point Used;
};

struct TKept {
  std::mutex Lock;
  std::unordered_map<std::string, TKeptFolder> Folders;  // by root + "\n" + relative path
  TClock::time_point Swept;
};

TKept& Kept() {
  static TKept kept;
  return kept;
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// Whether the kept folder is still the one its path names. The path is looked up as a whole,
// links and all: an answer "same folder" is safe whatever the path went through, since the held
// folder is what is used.
bool StillThere(const TFolder& folder, const std::string& path, bool isRoot) {
  if (isRoot) return folder->IsAt(path);  // the user's own path, links and all
  struct stat info {};
  return ::lstat(WithoutTrailingSlashes(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_dev == folder->Device() && info.st_ino == folder->Inode();
}

}  // namespace

const std::string& TLocalFolders::RootOf(const TSyncFolder& location) {
  if (!location.TopLocation.empty() && location.Location.starts_with(location.TopLocation))
    return location.TopLocation;
  return location.Location;
}

TFolder TLocalFolders::Open(const TSyncFolder& location, std::string_view sub) {
  const std::string& root = RootOf(location);
  std::string relative = location.Location.substr(root.size());
  relative += sub;
  while (relative.ends_with('/')) relative.pop_back();
  std::string path = root;
  if (!path.ends_with('/')) path += '/';
  if (!relative.empty()) path += relative + "/";
  platform::TRaceHook::At("open folder", path);

  const std::string key = root + "\n" + relative;
  TKept& kept = Kept();
  TFolder folder;
  {
    std::lock_guard guard(kept.Lock);
    const auto now = TClock::now();
    if (now - kept.Swept > IdleLimit) {
      std::erase_if(kept.Folders, [&](const auto& entry) { return now - entry.second.Used > IdleLimit; });
      kept.Swept = now;
    }
    if (const auto found = kept.Folders.find(key); found != kept.Folders.end()) {
      found->second.Used = now;
      folder = found->second.Folder;
    }
  }
  if (!folder || !StillThere(folder, path, relative.empty())) {
    folder = platform::TConfinedFolder::Open(root, relative);
    std::lock_guard guard(kept.Lock);
    if (kept.Folders.size() >= KeptFolders) kept.Folders.clear();
    kept.Folders[key] = {folder, TClock::now()};
  }
  platform::TRaceHook::At("folder held", path);
  return folder;
}

std::pair<TFolder, std::string> TLocalFolders::Parent(const TSyncFolder& location, std::string_view name) {
  while (name.ends_with('/')) name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return {Open(location), std::string(name)};
  return {Open(location, name.substr(0, slash + 1)), std::string(name.substr(slash + 1))};
}

void TLocalFolders::Forget(const std::string& path) {
  const std::string prefix = WithoutTrailingSlashes(path);
  TKept& kept = Kept();
  std::lock_guard guard(kept.Lock);
  std::erase_if(kept.Folders, [&](const auto& entry) {
    const std::string& held = entry.second.Folder->Path();
    return held.starts_with(prefix) && (held.size() == prefix.size() || held[prefix.size()] == '/');
  });
}

}  // namespace orvel
