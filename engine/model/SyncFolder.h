#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/FactsRecord.h"
#include "engine/model/FtpAddress.h"
#include "engine/model/ListedFacts.h"
#include "engine/model/Types.h"
#include "platform/FileSystem.h"

namespace orvel {

class TFtpConnection;  // the FTP connection of a location; shared by all copies of it

using TNameList = std::vector<std::string>;

// One location of a rule: its text, type, access mode and the index of what it held after the
// last completed sync.
struct TSyncFolder {
  std::string Location;
  TFolderType FolderType = TFolderType::Directory;
  TLocationMode LocationMode = TLocationMode::AllAccess;
  bool LastSyncLoaded = false;
  std::vector<std::string> LastSyncFiles;
  std::vector<std::string> LastSyncDirectories;
  std::vector<std::string> LastSyncSubDirectory;
  std::vector<std::string> LastSyncSubFile;
  // What the last completed sync saw of each indexed file; null where none was stored (an index
  // written before such records were kept).
  std::shared_ptr<const TFactsRecord> LastSyncRecord;
  std::shared_ptr<TFtpConnection> FTP;
  // For a sub-folder of a location (a run's level, a tree walk): the location's own folder, which
  // a local backend confines every operation to. Empty for the location itself.
  std::string TopLocation;

  // Sets the location text (FolderType first): an FTP text is taken apart here, once, and the
  // Extract…() functions read those parts for as long as the text stays as set.
  void SetLocation(std::string text);
  // Makes the text the one of `address`, whose parts the Extract…() functions then give.
  void SetFtpAddress(TFtpAddress address);
  // The parts of the FTP location text; a text assigned to Location directly is taken apart now.
  TFtpAddress FtpAddress() const;

  // FTP location text "port$user:password@host/path", taken apart at the first occurrence of
  // each separator. Other location types give empty texts and port 21.
  std::string ExtractUsername() const;
  std::string ExtractPassword() const;
  std::string ExtractHost() const;
  std::uint16_t ExtractPort() const;
  std::string ExtractPath() const;

  // The location text as shown to the user: an FTP password is replaced by "****".
  std::string DisplayText() const;
  // The path part: the FTP path for FTP locations, otherwise the location text.
  std::string GetLocation() const;
  // Number of "/" in `name` (in GetLocation() when `name` is empty).
  int GetDepth(std::string_view name = {}) const;

  // Derives the direct lists from the two stored tree lists.
  void LoadItemsFromTree();
  // Moves the index (the four lists and whether it was loaded) from `other`, which keeps none.
  void TakeIndexFrom(TSyncFolder& other);
  void ClearLocationCache();
  // Drops the FTP connection; the next use makes a new one (TLocationAccess::CreateItems).
  void FreeItems();

  // The index is with a running sync, which gives it back when it ends: this record (or a copy
  // made meanwhile) holds none of it. Never stored.
  bool IndexLent = false;

  // Set for the rest of a run when a location must not be used although its parent exists
  // (its folder vanished or was emptied while its index lists content). Never stored.
  bool HeldOffline = false;
  // Set for the rest of a run when the location could not be reached as the run began. Never stored.
  bool Unreachable = false;

private:
  // Reads one part of the FTP address, from the kept parts while the text is the one they stand for.
  template <typename Part> Part ReadAddress(Part TFtpAddress::*part, Part other) const;

  TFtpAddress address_;
  std::string addressText_;  // the location text `address_` stands for
};

// Name functions of local and network paths ("/" is the delimiter).
std::string ExtFileName(const std::string& path);
std::string ExtDirName(const std::string& path);
// The same names as views into `path`, for lists of many names that need no copies.
std::string_view FileNameOf(std::string_view path);
std::string_view FolderNameOf(std::string_view path);  // one trailing "/" is left out first
std::string ExtFileExtension(const std::string& path);  // from the last "." of the name, or empty

// "%D$%S:%S@%S/%S" of port, user, password, host and path; one leading "/" of the path is dropped.
std::string BuildFtpLocationText(const std::string& userName, const std::string& password, const std::string& host,
                                 std::string_view path, std::uint16_t port);

}  // namespace orvel
