#include "testsupport/Isolation.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace orvel::testing {

namespace {

std::filesystem::path MakeRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/orvel-home-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  return buffer.data();
}

void Point(const char* variable, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  setenv(variable, folder.c_str(), 1);
}

}  // namespace

std::filesystem::path IsolateEnvironment() {
  const std::filesystem::path root = MakeRoot();
  Point("HOME", root / "home");
  Point("XDG_CONFIG_HOME", root / "home/.config");
  Point("XDG_DATA_HOME", root / "home/.local/share");
  Point("XDG_STATE_HOME", root / "home/.local/state");
  Point("XDG_CACHE_HOME", root / "home/.cache");
  Point("XDG_RUNTIME_DIR", root / "run");
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  Point("TMPDIR", root / "tmp");
  // A stray session bus of the developer's desktop must not be reached either.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  setenv("GIO_USE_VFS", "local", 1);
  // The desktop program checks for updates at start: in tests it asks a closed loopback port,
  // never the maker's service (a test that runs its own service sets its address itself).
  setenv("ORVEL_UPDATE_ENDPOINT", "https://127.0.0.1:9/", 1);
  return root;
}

void RemoveIsolation(const std::filesystem::path& root) {
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace orvel::testing
