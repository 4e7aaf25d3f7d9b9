#include "engine/model/SyncFolder.h"

#include <utility>

#include <algorithm>
#include <charconv>

#include "util/Format.h"

namespace orvel {
namespace {

// Text between the first `open` and the first `close`; empty unless both exist.
std::string Between(const std::string& text, char open, char close) {
  const auto a = text.find(open);
  const auto b = text.find(close);
  if (a == std::string::npos || b == std::string::npos || b <= a) return {};
  return text.substr(a + 1, b - a - 1);
}

}  // namespace

std::string TSyncFolder::ExtractUsername() const {
  return FolderType == TFolderType::FTP ? Between(Location, '$', ':') : std::string();
}

std::string TSyncFolder::ExtractPassword() const {
  return FolderType == TFolderType::FTP ? Between(Location, ':', '@') : std::string();
}

std::string TSyncFolder::ExtractHost() const {
  if (FolderType != TFolderType::FTP) return {};
  const auto at = Location.find('@');
  if (at == std::string::npos) return {};
  const auto slash = Location.find('/');
  if (slash == std::string::npos) return Location.substr(at + 1);
  return slash > at ? Location.substr(at + 1, slash - at - 1) : std::string();
}

std::uint16_t TSyncFolder::ExtractPort() const {
  constexpr std::uint16_t defaultPort = 21;
  if (FolderType != TFolderType::FTP) return defaultPort;
  const auto dollar = Location.find('$');
  if (dollar == std::string::npos) return defaultPort;
  unsigned value = 0;
  const char* begin = Location.data();
  const auto [end, error] = std::from_chars(begin, begin + dollar, value);
  // An out-of-range number would otherwise wrap to some other port.
  if (error != std::errc() || end != begin + dollar || dollar == 0 || value > 65535) return defaultPort;
  return static_cast<std::uint16_t>(value);
}

std::string TSyncFolder::ExtractPath() const {
  if (FolderType != TFolderType::FTP) return {};
  const auto slash = Location.find('/');
  return slash == std::string::npos ? std::string() : Location.substr(slash);
}

std::string TSyncFolder::DisplayText() const {
  if (FolderType != TFolderType::FTP) return Location;
  const auto colon = Location.find(':');
  const auto at = Location.find('@');
  if (colon == std::string::npos || at == std::string::npos || at <= colon + 1) return Location;
  return Location.substr(0, colon + 1) + "****" + Location.substr(at);
}

std::string TSyncFolder::GetLocation() const {
  return FolderType == TFolderType::FTP ? ExtractPath() : Location;
}

int TSyncFolder::GetDepth(std::string_view name) const {
  const std::string location = name.empty() ? GetLocation() : std::string();
  const std::string_view text = name.empty() ? std::string_view(location) : name;
  return static_cast<int>(std::count(text.begin(), text.end(), '/'));
}

void TSyncFolder::LoadItemsFromTree() {
  const int depth = GetDepth(GetLocation());
  for (const auto& file : LastSyncSubFile)
    if (GetDepth(file) == depth) LastSyncFiles.push_back(file);
  for (const auto& folder : LastSyncSubDirectory)
    if (GetDepth(folder) == depth + 1) LastSyncDirectories.push_back(folder);
}

void TSyncFolder::TakeIndexFrom(TSyncFolder& other) {
  LastSyncLoaded = std::exchange(other.LastSyncLoaded, false);
  LastSyncFiles = std::exchange(other.LastSyncFiles, {});
  LastSyncDirectories = std::exchange(other.LastSyncDirectories, {});
  LastSyncSubDirectory = std::exchange(other.LastSyncSubDirectory, {});
  LastSyncSubFile = std::exchange(other.LastSyncSubFile, {});
}

void TSyncFolder::ClearLocationCache() {
  IndexLent = false;
  LastSyncLoaded = false;
  LastSyncFiles.clear();
  LastSyncDirectories.clear();
  LastSyncSubDirectory.clear();
  LastSyncSubFile.clear();
}

std::string BuildFtpLocationText(const std::string& userName, const std::string& password, const std::string& host,
                                 std::string_view path, std::uint16_t port) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return Format("%D$%S:%S@%S/%S", {port, userName, password, host, path});
}

}  // namespace orvel
