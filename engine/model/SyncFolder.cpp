/*
 * Keeps a location's text and its parsed FTP parts in step, and moves or clears its last-sync
 * index. SetLocation and SetFtpAddress store the parsed address with the text it came from. The
 * Extract… functions and FtpAddress use those stored parts only while Location still equals that
 * text, and parse Location again otherwise, so a text assigned to Location directly still reads
 * right. The file also holds the '/'-delimited name helpers and the builder of FTP location texts.
 */
#include "engine/model/SyncFolder.h"

#include <algorithm>
#include <utility>

#include "util/Paths.h"

namespace orvel {

void TSyncFolder::SetLocation(std::string text) {
  Location = std::move(text);
  // Other types store no parts; ReadAddress gives them its defaults without looking at the stored
  // ones.
  if (FolderType != TFolderType::FTP) return;
  address_ = TFtpAddress::Parse(Location);
  addressText_ = Location;
}

void TSyncFolder::SetFtpAddress(TFtpAddress address) {
  FolderType = TFolderType::FTP;
  Location = address.Text();
  address_ = std::move(address);
  addressText_ = Location;
}

TFtpAddress TSyncFolder::FtpAddress() const {
  return addressText_ == Location ? address_ : TFtpAddress::Parse(Location);
}

template <typename Part> Part TSyncFolder::ReadAddress(Part TFtpAddress::*part, Part other) const {
  if (FolderType != TFolderType::FTP) return other;
  if (addressText_ == Location) return address_.*part;
  return TFtpAddress::Parse(Location).*part;
}

std::string TSyncFolder::ExtractUsername() const { return ReadAddress(&TFtpAddress::UserName, std::string()); }

std::string TSyncFolder::ExtractPassword() const { return ReadAddress(&TFtpAddress::Password, std::string()); }

std::string TSyncFolder::ExtractHost() const { return ReadAddress(&TFtpAddress::Host, std::string()); }

std::uint16_t TSyncFolder::ExtractPort() const { return ReadAddress(&TFtpAddress::Port, TFtpAddress::DefaultPort); }

std::string TSyncFolder::ExtractPath() const { return ReadAddress(&TFtpAddress::Path, std::string()); }

std::string TSyncFolder::DisplayText() const {
  if (FolderType != TFolderType::FTP) return Location;
  const auto colon = Location.find(':');
  const auto at = Location.find('@');
  // A password is masked only when something lies between ':' and '@': "21$u:pw@h/" shows as
  // "21$u:****@h/", while "21$u:@h/" is shown unchanged.
  if (colon == std::string::npos || at == std::string::npos || at <= colon + 1) return Location;
  return Location.substr(0, colon + 1) + "****" + Location.substr(at);
}

std::string TSyncFolder::GetLocation() const {
  return FolderType == TFolderType::FTP ? ExtractPath() : Location;
}

int TSyncFolder::GetDepth(std::string_view name) const {
  // The location is held in a local string, so the view below points into storage that outlives
  // its use.
  const std::string location = name.empty() ? GetLocation() : std::string();
  const std::string_view text = name.empty() ? std::string_view(location) : name;
  return static_cast<int>(std::count(text.begin(), text.end(), '/'));
}

void TSyncFolder::LoadItemsFromTree() {
  // Files directly in the location have its depth and folders, which end in '/', one more: for
  // "/a/", "/a/x" (2) and "/a/d/" (3) are kept, "/a/d/y" (3) is a file that is not.
  const int depth = GetDepth(GetLocation());
  for (const auto& file : LastSyncSubFile)
    if (GetDepth(file) == depth) LastSyncFiles.push_back(file);
  for (const auto& folder : LastSyncSubDirectory)
    if (GetDepth(folder) == depth + 1) LastSyncDirectories.push_back(folder);
}

void TSyncFolder::TakeIndexFrom(TSyncFolder& other) {
  // std::exchange leaves `other` with empty lists and not loaded, so it cannot pass for holding
  // the index.
  LastSyncLoaded = std::exchange(other.LastSyncLoaded, false);
  LastSyncFiles = std::exchange(other.LastSyncFiles, {});
  LastSyncDirectories = std::exchange(other.LastSyncDirectories, {});
  LastSyncSubDirectory = std::exchange(other.LastSyncSubDirectory, {});
  LastSyncSubFile = std::exchange(other.LastSyncSubFile, {});
  LastSyncRecord = std::exchange(other.LastSyncRecord, nullptr);
}

void TSyncFolder::ClearLocationCache() {
  // Clearing also ends a loan, as there is no index left to give back.
  IndexLent = false;
  LastSyncLoaded = false;
  LastSyncFiles.clear();
  LastSyncDirectories.clear();
  LastSyncSubDirectory.clear();
  LastSyncSubFile.clear();
  LastSyncRecord.reset();
}

std::string BuildFtpLocationText(const std::string& userName, const std::string& password, const std::string& host,
                                 std::string_view path, std::uint16_t port) {
  // Aggregate order: user, password, host, port, path.
  return TFtpAddress{userName, password, host, port, std::string(path)}.Text();
}

void TSyncFolder::FreeItems() { FTP.reset(); }

std::string_view FileNameOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view FolderNameOf(std::string_view path) {
  // "/a/b/" and "/a/b" both give "b".
  if (path.ends_with('/')) path.remove_suffix(1);
  return FileNameOf(path);
}

std::string ExtFileName(const std::string& path) { return std::string(FileNameOf(path)); }

std::string ExtDirName(const std::string& path) { return std::string(FolderNameOf(path)); }

std::string ExtFileExtension(const std::string& path) {
  const std::string name = ExtFileName(path);
  const auto dot = name.rfind('.');
  // The dot is kept and only the last one counts: "a.tar.gz" gives ".gz", ".bashrc" gives
  // ".bashrc", and "/a.b/c" gives "" since only the file name is searched.
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace orvel
