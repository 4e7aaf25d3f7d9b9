/*
 * Writes and removes a desktop entry that starts the program at logon. StartupShortcutPath gives
 * the entry's place through ExpandPath, StartupEntryText builds its text with the two escaping
 * helpers, and SetStartAtLogon creates or removes the file only when that differs from what
 * exists.
 */
#include "windows/synccenter/Autostart.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "util/AtomicFile.h"
#include "util/Paths.h"

namespace orvel::windows {

namespace {

// A desktop entry's string value: backslash and line breaks escaped.
std::string EntryValue(const std::string& text) {
  // Each backslash becomes two, and each newline becomes a backslash followed by n; other bytes
  // pass unchanged.
  std::string result;
  for (const char c : text) {
    if (c == '\\')
      result += "\\\\";
    else if (c == '\n')
      result += "\\n";
    else
      result += c;
  }
  return result;
}

// One argument of Exec, quoted as the desktop entry rules ask; "%" doubled as it introduces field codes.
std::string ExecArgument(const std::string& argument) {
  // Example: /opt/a$b becomes "/opt/a\$b" here, and EntryValue then doubles that backslash, so the
  // Exec line reads "/opt/a\\$b", the two levels of escaping a desktop entry's Exec key needs.
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string StartupShortcutPath() { return ExpandPath("shell:startup/Orvel Sync.desktop"); }

bool StartupShortcutExists() {
  std::error_code error;
  return std::filesystem::exists(StartupShortcutPath(), error);
}

std::string StartupEntryText(const std::string& executable) {
  const std::string folder = std::filesystem::path(executable).parent_path().string();
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Orvel Sync\n"
         "Comment=Velmor Sync Center Service\n"
         "Exec=" + EntryValue(ExecArgument(executable)) + "\n"
         "Path=" + EntryValue(folder) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void SetStartAtLogon(bool enabled, const std::string& executable) {
  const std::string path = StartupShortcutPath();
  const bool exists = StartupShortcutExists();
  // Only a missing entry is written and only an existing one removed, so repeated calls with the
  // same value do nothing.
  if (enabled && !exists) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) throw std::runtime_error("Cannot create the autostart folder: " + error.message());
    WriteFileAtomically(path, StartupEntryText(executable));
  } else if (!enabled && exists) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) throw std::runtime_error("Cannot remove \"" + path + "\": " + error.message());
  }
}

}  // namespace orvel::windows
