#include "util/Paths.h"

#include "util/Strings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

extern char** environ;

namespace orvel {
namespace {

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string JoinPath(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

std::optional<std::string> PasswdField(bool wantHome) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    const int error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || !found) return std::nullopt;
    const char* field = wantHome ? found->pw_dir : found->pw_name;
    if (!field || !*field) return std::nullopt;
    return std::string(field);
  }
}

std::string HomeFolder() {
  std::string home = GetEnv("HOME");
  if (home.empty()) home = PasswdField(true).value_or("/");  // GLib also settles on "/"
  return StripTrailingSlashes(home);
}

// An XDG base folder: the variable when it holds an absolute path (relative values are
// invalid by the XDG rules and ignored), otherwise the default below the home folder.
std::string XdgFolder(const char* variable, const char* homeRelativeDefault) {
  const std::string value = GetEnv(variable);
  if (!value.empty() && value.front() == '/') return StripTrailingSlashes(value);
  return JoinPath(HomeFolder(), homeRelativeDefault);
}

std::string ConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string DataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string StateHome() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }
std::string CacheHome() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

std::string TempFolder() {
  const std::string value = GetEnv("TMPDIR");
  return value.empty() ? "/tmp" : StripTrailingSlashes(value);
}

// A real variable: the exact name first, then any name equal to it ignoring case, because the
// Windows names the programs use ("%localappdata%") ignore case.
std::optional<std::string> RealVariable(const std::string& name) {
  if (name.empty() || name.find('=') != std::string::npos) return std::nullopt;
  const std::string exact = GetEnv(name.c_str());
  if (!exact.empty()) return exact;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    if (SameText(text.substr(0, equals), name) && equals + 1 < text.size())
      return std::string(text.substr(equals + 1));
  }
  return std::nullopt;
}

// The Windows variables the programs name, where the real environment has none. An empty
// value is a value: "%SYSTEMDRIVE%" disappears, as a drive-less path should.
std::optional<std::string> MappedVariable(const std::string& name) {
  if (SameText(name, "APPDATA")) return ConfigHome();
  if (SameText(name, "LOCALAPPDATA")) return DataHome();
  if (SameText(name, "TEMP") || SameText(name, "TMP")) return TempFolder();
  if (SameText(name, "USERPROFILE")) return HomeFolder();
  if (SameText(name, "SYSTEMDRIVE")) return std::string();
  if (SameText(name, "SYSTEMROOT")) return std::string("/");
  return std::nullopt;
}

std::optional<std::string> LookupVariable(const std::string& name) {
  if (auto value = RealVariable(name)) return value;
  return MappedVariable(name);
}

void ReplaceFirstText(std::string& text, const std::string& what, const std::string& with) {
  const std::size_t at = FindText(text, what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
}

void ReplaceAllText(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  std::size_t at = FindText(text, what);
  while (at != std::string::npos) {
    text.replace(at, what.size(), with);
    at = FindText(text, what, at + with.size());
  }
}

using FolderList = std::vector<std::pair<std::string, std::string>>;

// One value of user-dirs.dirs, as xdg-user-dirs writes it: "$HOME/..." or an absolute path in
// double quotes, with backslash escapes. Anything else is not a folder we can use.
std::optional<std::string> ParseUserDir(const std::string& quoted, const std::string& home) {
  const std::size_t open = quoted.find('"');
  const std::size_t close = quoted.rfind('"');
  if (open == std::string::npos || close == open) return std::nullopt;
  std::string value;
  for (std::size_t i = open + 1; i < close; ++i) {
    if (quoted[i] == '\\' && i + 1 < close) ++i;
    value += quoted[i];
  }
  if (value == "$HOME" || value.starts_with("$HOME/")) return StripTrailingSlashes(home + value.substr(5));
  if (value.starts_with("/")) return StripTrailingSlashes(value);
  return std::nullopt;
}

FolderList UserDirs() {
  const std::string home = HomeFolder();
  FolderList dirs = {
      {"XDG_DESKTOP_DIR", JoinPath(home, "Desktop")},     {"XDG_DOCUMENTS_DIR", JoinPath(home, "Documents")},
      {"XDG_MUSIC_DIR", JoinPath(home, "Music")},         {"XDG_PICTURES_DIR", JoinPath(home, "Pictures")},
      {"XDG_VIDEOS_DIR", JoinPath(home, "Videos")},       {"XDG_TEMPLATES_DIR", JoinPath(home, "Templates")},
      {"XDG_DOWNLOAD_DIR", JoinPath(home, "Downloads")},
  };
  std::ifstream file(JoinPath(ConfigHome(), "user-dirs.dirs"));
  std::string line;
  while (std::getline(file, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = Trim(trimmed.substr(0, equals));
    for (auto& [name, folder] : dirs) {
      if (name != key) continue;
      // Later lines win, as when the file is sourced by a shell.
      if (auto value = ParseUserDir(trimmed.substr(equals + 1), home)) folder = *value;
    }
  }
  return dirs;
}

const std::string& Lookup(const FolderList& list, const std::string& key) {
  for (const auto& [name, value] : list)
    if (name == key) return value;
  throw std::logic_error("unknown folder key " + key);
}

// The machine-wide names come first, so a name in both lists takes the machine's folder.
FolderList MachineShellFolders() {
  return {
      {"Common Programs", "/usr/local/share/applications"},
      {"Common AppData", "/usr/local/share"},
  };
}

FolderList UserShellFolders() {
  const FolderList dirs = UserDirs();
  const std::string config = ConfigHome();
  const std::string data = DataHome();
  return {
      {"Desktop", Lookup(dirs, "XDG_DESKTOP_DIR")},
      {"Personal", Lookup(dirs, "XDG_DOCUMENTS_DIR")},
      {"My Music", Lookup(dirs, "XDG_MUSIC_DIR")},
      {"My Pictures", Lookup(dirs, "XDG_PICTURES_DIR")},
      {"My Video", Lookup(dirs, "XDG_VIDEOS_DIR")},
      {"Templates", Lookup(dirs, "XDG_TEMPLATES_DIR")},
      {"Startup", JoinPath(config, "autostart")},
      {"Programs", JoinPath(data, "applications")},
      {"AppData", config},
      {"Local AppData", data},
      {"Cache", CacheHome()},
      {"{374DE290-123F-4565-9164-573AC35C8E6F}", Lookup(dirs, "XDG_DOWNLOAD_DIR")},
  };
}

void ExpandFolderList(std::string& result, const FolderList& folders) {
  for (const auto& [name, value] : folders) {
    const std::string reference = "shell:" + LowerCase(name);
    ReplaceAllText(result, reference, value);
  }
}

}  // namespace

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ExpandPath(const std::string& text) { return ExpandEnvironmentVars(ExpandShellFolders(text)); }

std::string ExpandEnvironmentVars(const std::string& text) {
  // Every pair of consecutive "%" in the original text is tried as a reference, and each
  // replacement goes to the first matching spot of the result: callers rely on this exact form.
  std::string result = text;
  std::size_t start = 0;
  for (;;) {
    const std::size_t a = text.find('%', start);
    if (a == std::string::npos) break;
    const std::size_t b = text.find('%', a + 1);
    if (b == std::string::npos) break;
    const std::string reference = text.substr(a, b - a + 1);
    if (auto value = LookupVariable(text.substr(a + 1, b - a - 1))) ReplaceFirstText(result, reference, *value);
    start = b;
  }
  return result;
}

std::string ExpandShellFolders(const std::string& text) {
  if (text.find("shell:") == std::string::npos) return text;
  std::string result = text;
  ExpandFolderList(result, MachineShellFolders());
  ExpandFolderList(result, UserShellFolders());
  return result;
}

std::string GetCurrentUserName() {
  if (auto name = PasswdField(false)) return *name;
  std::string name = GetEnv("USER");
  if (name.empty()) name = GetEnv("LOGNAME");
  return name;
}

std::string GetAppDataFolder(const std::string& appName, const std::string& company, int kind, bool create) {
  std::string result;
  switch (kind) {
    case 0: result = ExpandPath("%LOCALAPPDATA%"); break;
    case 1: result = ExpandPath("%APPDATA%"); break;
    case 2: result = StateHome(); break;
    default: throw std::invalid_argument("unknown application-data kind " + std::to_string(kind));
  }
  result = IncludeTrailingPathDelimiter(result);
  if (!company.empty()) {
    result += company + "/";
    if (create && !std::filesystem::is_directory(result)) std::filesystem::create_directories(result);
  }
  result += appName + "/";
  // With parents too: the XDG base folders need not exist on a fresh account.
  if (create && !std::filesystem::is_directory(result)) std::filesystem::create_directories(result);
  return result;
}

std::string GetUserAppDataFolder(const std::string& appName, int kind, bool create) {
  return GetAppDataFolder(appName, "Velmor Software", kind, create);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path : path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  return !path.empty() && path.back() == '/' ? path.substr(0, path.size() - 1) : path;
}

}  // namespace orvel
