#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/model/SyncFolder.h"
#include "engine/model/SyncItem.h"

namespace orvel {

class TLocationHost;

// The operations of a location, common to every location type: filters, tree walks, the index
// and the write protection of read-only locations. Storage access goes through the type's
// backend; `host` gives the settings and takes the log entries.
class TLocationAccess {
public:
  // Makes the FTP connection of an FTP location that has none.
  static void CreateItems(TSyncFolder& folder);
  // TSyncItem::AddLocation that also builds the new location's index with InitiateSync.
  static int AddLocation(TSyncItem& rule, const std::string& location, TFolderType type,
                         TLocationMakeOptions options, TLocationHost& host);
  static int AddLocation(TSyncItem& rule, const std::string& userName, const std::string& password,
                         const std::string& host, const std::string& path, std::uint16_t port,
                         TLocationMakeOptions options, TLocationHost& locationHost);

  static void PrepareLocation(TSyncFolder& folder, TLocationHost& host);
  static bool Accessibile(const TSyncFolder& folder);
  static bool LocationExists(const TSyncFolder& folder);
  static void CreateLocation(TSyncFolder& folder);
  static void FinaliseUpdate(TSyncFolder& folder);
  // Direct content as full paths (folders end with "/"), minus the excluded names. A folder that
  // cannot be listed gives nothing, logs why and sets `*failed`; what that failure stops is the
  // caller's to decide. The location's record is not marked.
  static TNameList GetFiles(TSyncFolder& folder, TLocationHost& host, const TNameList& filterException,
                            bool* failed = nullptr);
  static TNameList GetDirectories(TSyncFolder& folder, TLocationHost& host, const TNameList& filterException,
                                  bool* failed = nullptr);
  // GetFiles and GetDirectories from a single listing of the folder.
  static void GetContent(TSyncFolder& folder, TLocationHost& host, const TNameList& fileFilter,
                         const TNameList& folderFilter, TNameList& files, TNameList& folders, bool& failed);
  // GetContent without exclusions that also gives the facts of the listed files, where the storage
  // reads them with the listing. True when it did: then every listed file is in `facts`, and a
  // name that is not is no file there.
  static bool ScanContent(TSyncFolder& folder, TLocationHost& host, TNameList& files, TNameList& folders,
                          TListedFacts& facts, bool& failed);
  // The whole tree; the exclusions apply to the first level only. A folder anywhere in it that
  // cannot be listed sets `*failed`; the rest of the tree is still walked.
  static TNameList GetDirectoryNetwork(TSyncFolder& folder, TLocationHost& host, TNameList overlap,
                                       const TNameList& filterException, bool* failed = nullptr);
  static TNameList GetFileNetwork(TSyncFolder& folder, TLocationHost& host, TNameList overlap,
                                  const TNameList& filterException, const TNameList& filterExceptionFolder,
                                  bool* failed = nullptr);
  // Makes `item` the sub-folder `location` of `folder`.
  static void ApplySubItem(const TSyncFolder& folder, TSyncFolder& item, const std::string& location);
  // Builds the location's index from its tree. False when a folder of it could not be listed:
  // the index then lacks what that folder holds.
  static bool InitiateSync(TSyncFolder& folder, TLocationHost& host, const TNameList& filterExceptionFile,
                           const TNameList& filterExceptionDir);
  // The indexed entries missing from `current...`, a listing that succeeded.
  static TNameList GetDeletedFiles(const TSyncFolder& folder, const TNameList& currentFileList);
  static TNameList GetDeletedDirectories(const TSyncFolder& folder, const TNameList& currentDirList);
  static TFileResult GetFileInformation(const TSyncFolder& folder, const std::string& fileName);
  static bool NameResolves(TSyncFolder& folder, const std::string& fileName);
  // GetFileInformation from the facts of a ScanContent that gave them, taken out of `facts`: a name
  // the scan did not list is no file here; one listed without facts is read now.
  static TFileResult TakeFileInformation(const TSyncFolder& folder, TListedFacts& facts, const std::string& fileName);
  static void LoadFileHash(TSyncFolder& folder, TLocationHost& host, TFileResult& fileResult, bool keepCache);
  // Skipped: the target is read-only (logged); Failed: the source could not be fetched (logged).
  static TItemResult CopyFileTo(TSyncFolder& folder, TLocationHost& host, const std::string& fileName,
                                TSyncFolder& newLocation, TCopyFlags flags);
  // Skipped: read-only (logged) or already gone; Failed: the server refused (logged).
  static TItemResult DeleteFile(TSyncFolder& folder, TLocationHost& host, const std::string& name);
  static TItemResult DeleteDirectory(TSyncFolder& folder, TLocationHost& host, const std::string& name);

  // Local and network locations, reached without following a link below the location's folder
  // (see TLocalFolders); these throw std::system_error where a folder on the way cannot be
  // reached (ELOOP: it has become a link).
  // The entries of `subFolder` ("" or "a/b/") of the location; nothing when it is missing.
  static std::optional<std::vector<platform::FolderEntry>> ListEntries(const TSyncFolder& folder,
                                                                       const std::string& subFolder);
  // Whether `name` (below the location) is a symbolic link.
  static bool IsLink(const TSyncFolder& folder, const std::string& name);
  // Moves the file or link `name` to the trash (run it where TLocationHost::RunRecycle says).
  static void MoveFileToTrash(const TSyncFolder& folder, const std::string& name);
};

}  // namespace orvel
