#pragma once

#include <string>

namespace orvel {

// Placeholder expansion. On Linux the Windows names map to the XDG folders (docs/platform.md);
// real environment variables win over the mapping.

std::string ExpandPath(const std::string& text);  // shell folders, then environment references
std::string ExpandEnvironmentVars(const std::string& text);
std::string ExpandShellFolders(const std::string& text);

std::string GetCurrentUserName();  // empty when the system gives none

// The application-data folder of an application, ending with "/".
// Kind 0 = local ($XDG_DATA_HOME), 1 = roaming ($XDG_CONFIG_HOME), 2 = local-low ($XDG_STATE_HOME).
// With `create`, the company and application folders are made when missing (errors propagate as
// std::filesystem::filesystem_error); without it nothing is created.
std::string GetAppDataFolder(const std::string& appName, const std::string& company, int kind, bool create);
std::string GetUserAppDataFolder(const std::string& appName, int kind, bool create);  // company "Velmor Software"

// Folder paths end with "/" (the delimiter of this platform).
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);
// Every trailing "/" removed, except the root's own.
std::string StripTrailingSlashes(std::string path);

}  // namespace orvel
