#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/model/Types.h"

namespace orvel {

class TFtpConnection;  // the FTP connection of a location; shared by all copies of it
class TLocationHost;  // settings, cache folder and log of the program around a location

using TNameList = std::vector<std::string>;
// The facts of the files of one listing by file name, as GetFileInformation reads them; none for
// a listed file whose facts could not be read with the listing.
using TListedFacts = std::unordered_map<std::string, std::optional<TFileResult>>;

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
  std::shared_ptr<TFtpConnection> FTP;
  bool ListingError = false;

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
  void CreateItems();
  void FreeItems();

  // ---- location access (location/LocationAccess.cpp); `host` gives the settings and takes the
  // log entries ----
  void PrepareLocation(TLocationHost& host);
  bool Accessibile() const;
  bool LocationExists() const;
  void CreateLocation();
  void FinaliseUpdate();
  // Direct content as full paths (folders end with "/"), minus the excluded names.
  TNameList GetFiles(TLocationHost& host, const TNameList& filterException);
  TNameList GetDirectories(TLocationHost& host, const TNameList& filterException);
  // GetFiles and GetDirectories from a single listing of the folder.
  void GetContent(TLocationHost& host, const TNameList& fileFilter, const TNameList& folderFilter, TNameList& files,
                  TNameList& folders);
  // GetContent without exclusions that also gives the facts of the listed files, where the storage
  // reads them with the listing. True when it did: then every listed file is in `facts`, and a
  // name that is not is no file there.
  bool ScanContent(TLocationHost& host, TNameList& files, TNameList& folders, TListedFacts& facts);
  // The whole tree; the exclusions apply to the first level only.
  TNameList GetDirectoryNetwork(TLocationHost& host, TNameList overlap, const TNameList& filterException);
  TNameList GetFileNetwork(TLocationHost& host, TNameList overlap, const TNameList& filterException,
                           const TNameList& filterExceptionFolder);
  void ApplySubItem(TSyncFolder& item, const std::string& location) const;
  void InitiateSync(TLocationHost& host, const TNameList& filterExceptionFile, const TNameList& filterExceptionDir);
  TNameList GetDeletedFiles(const TNameList& currentFileList) const;
  TNameList GetDeletedDirectories(const TNameList& currentDirList) const;
  TFileResult GetFileInformation(const std::string& fileName) const;
  bool NameResolves(const std::string& fileName);
  // GetFileInformation from the facts of a ScanContent that gave them, taken out of `facts`: a name
  // the scan did not list is no file here; one listed without facts is read now.
  TFileResult TakeFileInformation(TListedFacts& facts, const std::string& fileName) const;
  void LoadFileHash(TLocationHost& host, TFileResult& fileResult, bool keepCache);
  // Skipped: the target is read-only (logged); Failed: the source could not be fetched (logged).
  TItemResult CopyFileTo(TLocationHost& host, const std::string& fileName, TSyncFolder& newLocation, TCopyFlags flags);
  // Skipped: read-only (logged) or already gone; Failed: the server refused (logged).
  TItemResult DeleteFile(TLocationHost& host, const std::string& name);
  TItemResult DeleteDirectory(TLocationHost& host, const std::string& name);

  // The index is with a running sync, which gives it back when it ends: this record (or a copy
  // made meanwhile) holds none of it. Never stored.
  bool IndexLent = false;

  // Set for the rest of a run when a location must not be used although its parent exists
  // (its folder vanished or was emptied while its index lists content). Never stored.
  bool HeldOffline = false;
};

// Name functions of local and network paths ("/" is the delimiter).
std::string ExtFileName(const std::string& path);
std::string ExtDirName(const std::string& path);
std::string ExtFileExtension(const std::string& path);  // from the last "." of the name, or empty

// "%D$%S:%S@%S/%S" of port, user, password, host and path; one leading "/" of the path is dropped.
std::string BuildFtpLocationText(const std::string& userName, const std::string& password, const std::string& host,
                                 std::string_view path, std::uint16_t port);

}  // namespace orvel
