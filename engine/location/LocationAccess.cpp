/*
 * Routes each operation on a sync location to the backend for its folder type, or to the
 * unreachable backend once the location is flagged. Listings are trimmed by exclusion lists, and
 * InitiateSync stores a snapshot of a location's files and folders that GetDeletedFiles and
 * GetDeletedDirectories later compare with a fresh listing. Copy and delete refuse read-only
 * targets before any backend is asked. ListEntries, IsLink and MoveFileToTrash go straight to
 * TLocalFolders whatever the folder type.
 */
#include "engine/location/LocationAccess.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <unordered_set>

#include "engine/ftp/FtpConnection.h"
#include "engine/location/LocalFolders.h"
#include "engine/location/LocationBackend.h"
#include "engine/location/LocationHost.h"
#include "platform/Trash.h"
#include "util/Format.h"
#include "util/Paths.h"

namespace orvel {
namespace {

// A linear scan, used only on short filter lists.
bool Contains(const TNameList& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes the entries whose name (by `nameOf`) is excluded; one hash set instead of a scan per entry.
template <typename NameOf> void RemoveExcluded(TNameList& entries, const TNameList& exclusions, NameOf nameOf) {
  // No exclusions: returns before building a set.
  if (exclusions.empty()) return;
  const std::unordered_set<std::string> excluded(exclusions.begin(), exclusions.end());
  // Matching is by exact text: "*.tmp" removes only an entry whose name is literally "*.tmp"; "*"
  // and "*.*" are handled by the callers before this.
  std::erase_if(entries, [&](const std::string& entry) { return excluded.contains(nameOf(entry)); });
}

// Keeps the order and any duplicates of `index`: index {a, b, c} and current {b} give {a, c}. The
// views point into `current`, which outlives the set.
TNameList Missing(const TNameList& index, const TNameList& current) {
  const std::unordered_set<std::string_view> present(current.begin(), current.end());
  TNameList result;
  for (const auto& entry : index)
    if (!present.contains(entry)) result.push_back(entry);
  return result;
}

// Appends `entries` to `result`, skipping texts already there.
void AddUnique(TNameList& result, std::unordered_set<std::string>& seen, const TNameList& entries) {
  // `seen` must already hold what `result` holds; the first occurrence wins and the order is kept.
  for (const auto& entry : entries)
    if (seen.insert(entry).second) result.push_back(entry);
}

// The parts of a file's facts that do not come from its storage.
void Describe(TFileResult& result, const std::string& location, const std::string& fileName) {
  result.FilePath = location + fileName;
  result.FileName = fileName;
  // Hash is not among these; LoadFileHash adds it only when it gets a hash.
  result.CanCompareBy = {TFileCompares::DateModified, TFileCompares::DateCreated, TFileCompares::Size};
}

// A location its run found unreachable, or holds offline, stays so for the rest of that run.
const TLocationBackend& BackendOf(const TSyncFolder& folder) {
  // Prepare, Finalise and SubLocation take BackendFor directly, so they still reach the real
  // backend of an unreachable location.
  return folder.Unreachable || folder.HeldOffline ? UnreachableBackend() : BackendFor(folder.FolderType);
}

}  // namespace

// A location's connection is made on its first use and then shared by its copies and
// sub-locations.
void TLocationAccess::CreateItems(TSyncFolder& folder) {
  // An existing connection is kept, so calling this again replaces nothing.
  if (folder.FolderType == TFolderType::FTP && !folder.FTP) folder.FTP = std::make_shared<TFtpConnection>();
}

int TLocationAccess::AddLocation(TSyncItem& rule, const std::string& location, TFolderType type,
                                 TLocationMakeOptions options, TLocationHost& host) {
  const bool initiate = options.Contains(TLocationMakeOption::InitiateSync);
  // The flag is taken out before the rule stores its options, and the snapshot is then taken of
  // the location just added, read as the last of rule.Locations. Its result is not passed on.
  options.Exclude(TLocationMakeOption::InitiateSync);
  const int index = rule.AddLocation(location, type, options);
  if (initiate) InitiateSync(rule.Locations.back(), host, {}, {});
  return index;
}

int TLocationAccess::AddLocation(TSyncItem& rule, const std::string& userName, const std::string& password,
                                 const std::string& host, const std::string& path, std::uint16_t port,
                                 TLocationMakeOptions options, TLocationHost& locationHost) {
  return AddLocation(rule, BuildFtpLocationText(userName, password, host, path, port), TFolderType::FTP, options,
                     locationHost);
}

void TLocationAccess::PrepareLocation(TSyncFolder& folder, TLocationHost& host) {
  BackendFor(folder.FolderType).Prepare(folder, host);
}

bool TLocationAccess::Accessibile(const TSyncFolder& folder) {
  return BackendOf(folder).Accessible(folder);
}

bool TLocationAccess::LocationExists(const TSyncFolder& folder) { return BackendOf(folder).Exists(folder); }

void TLocationAccess::CreateLocation(TSyncFolder& folder) { BackendOf(folder).Create(folder); }

// Through the type's own backend, so a local location's held folders are let go even when it was
// flagged unreachable.
void TLocationAccess::FinaliseUpdate(TSyncFolder& folder) { BackendFor(folder.FolderType).Finalise(folder); }

namespace {

// Files are all excluded by "*" or "*.*"; folders only by "*".
bool ExcludesAllFiles(const TNameList& filter) { return Contains(filter, "*") || Contains(filter, "*.*"); }
bool ExcludesAllFolders(const TNameList& filter) { return Contains(filter, "*"); }

void FilterFiles(TNameList& files, const TNameList& filter) {
  RemoveExcluded(files, filter, [](const std::string& path) { return ExtFileName(path); });
}

void FilterFolders(TNameList& folders, const TNameList& filter) {
  RemoveExcluded(folders, filter, [](const std::string& path) { return ExtDirName(path); });
  // Folder paths leave with a trailing delimiter whatever the backend gave.
  for (auto& folder : folders) folder = IncludeTrailingPathDelimiter(folder);
}

// The whole tree in one listing per folder, in the order of a level-by-level walk: the direct
// entries of a folder, then the tree below its first sub-folder, then below the second, and so
// on; the filters hold at the first level only. `top` receives the first level.
void WalkTree(TSyncFolder& folder, TLocationHost& host, const TNameList& fileFilter, const TNameList& folderFilter,
              TNameList& files, TNameList& folders, TNameList* topFiles, TNameList* topFolders, bool& failed) {
  TNameList levelFiles, levelFolders;
  // One listing per folder; a folder that fails sets `failed` and the walk goes on with the
  // others.
  TLocationAccess::GetContent(folder, host, fileFilter, folderFilter, levelFiles, levelFolders, failed);
  if (topFiles) *topFiles = levelFiles;
  if (topFolders) *topFolders = levelFolders;
  const std::size_t firstFolder = folders.size();
  files.insert(files.end(), std::make_move_iterator(levelFiles.begin()), std::make_move_iterator(levelFiles.end()));
  folders.insert(folders.end(), std::make_move_iterator(levelFolders.begin()),
                 std::make_move_iterator(levelFolders.end()));
  // Reused for every sub-folder: ApplySubItem overwrites its type, TopLocation and Location, while
  // the connection and mode are set once.
  TSyncFolder sub;
  sub.FTP = folder.FTP;
  sub.LocationMode = folder.LocationMode;
  // By position: the walks below add to `folders`, which may move its texts.
  const std::size_t lastFolder = folders.size();
  for (std::size_t i = firstFolder; i < lastFolder; ++i) {
    TLocationAccess::ApplySubItem(folder, sub, folders[i]);
    // Filters are passed only at the first level. For a root with folders A/ and B/, where A holds
    // x/: folders end as [A/, B/, A/x/], and files as root's, A's, A/x's, then B's.
    WalkTree(sub, host, {}, {}, files, folders, nullptr, nullptr, failed);
  }
}

}  // namespace

void TLocationAccess::GetContent(TSyncFolder& folder, TLocationHost& host, const TNameList& fileFilter,
                                 const TNameList& folderFilter, TNameList& files, TNameList& folders, bool& failed) {
  BackendOf(folder).ListBoth(folder, host, files, folders, failed);
  // Cleared before filtering, so no set is built for a list that is dropped anyway.
  if (ExcludesAllFiles(fileFilter)) files.clear();
  if (ExcludesAllFolders(folderFilter)) folders.clear();
  FilterFiles(files, fileFilter);
  FilterFolders(folders, folderFilter);
}

bool TLocationAccess::ScanContent(TSyncFolder& folder, TLocationHost& host, TNameList& files, TNameList& folders,
                                  TListedFacts& facts, bool& failed) {
  // No filters apply here; the result is the backend's own answer.
  return BackendOf(folder).ListWithFacts(folder, host, files, folders, facts, failed);
}

TNameList TLocationAccess::GetFiles(TSyncFolder& folder, TLocationHost& host, const TNameList& filterException,
                                    bool* failed) {
  // Returns without listing, so a fully excluded location is not read and `failed` is not touched.
  if (ExcludesAllFiles(filterException)) return {};
  // Gives the backend somewhere to report a failure when the caller passed no flag.
  bool unasked = false;
  TNameList files = BackendOf(folder).ListFiles(folder, host, failed ? *failed : unasked);
  FilterFiles(files, filterException);
  return files;
}

TNameList TLocationAccess::GetDirectories(TSyncFolder& folder, TLocationHost& host, const TNameList& filterException,
                                          bool* failed) {
  if (ExcludesAllFolders(filterException)) return {};
  bool unasked = false;
  TNameList folders = BackendOf(folder).ListFolders(folder, host, failed ? *failed : unasked);
  FilterFolders(folders, filterException);
  return folders;
}

TNameList TLocationAccess::GetDirectoryNetwork(TSyncFolder& folder, TLocationHost& host, TNameList overlap,
                                               const TNameList& filterException, bool* failed) {
  // Seeded with what `overlap` already holds, so those entries are not added twice.
  std::unordered_set<std::string> seen(overlap.begin(), overlap.end());
  const TNameList direct = GetDirectories(folder, host, filterException, failed);
  AddUnique(overlap, seen, direct);
  TSyncFolder sub;
  sub.FTP = folder.FTP;
  sub.LocationMode = folder.LocationMode;
  for (const auto& path : direct) {
    ApplySubItem(folder, sub, path);
    // The sub-folder's own walk adds only what is new; `seen` keeps that check linear.
    TNameList below = GetDirectoryNetwork(sub, host, {}, {}, failed);
    AddUnique(overlap, seen, below);
  }
  return overlap;
}

TNameList TLocationAccess::GetFileNetwork(TSyncFolder& folder, TLocationHost& host, TNameList overlap,
                                          const TNameList& filterException, const TNameList& filterExceptionFolder,
                                          bool* failed) {
  std::unordered_set<std::string> seen(overlap.begin(), overlap.end());
  // The folder filter only chooses which sub-folders are descended into; the files below them are
  // taken unfiltered.
  const TNameList direct = GetDirectories(folder, host, filterExceptionFolder, failed);
  AddUnique(overlap, seen, GetFiles(folder, host, filterException, failed));
  TSyncFolder sub;
  sub.FTP = folder.FTP;
  sub.LocationMode = folder.LocationMode;
  for (const auto& path : direct) {
    ApplySubItem(folder, sub, path);
    TNameList below = GetFileNetwork(sub, host, {}, {}, {}, failed);
    AddUnique(overlap, seen, below);
  }
  return overlap;
}

void TLocationAccess::ApplySubItem(const TSyncFolder& folder, TSyncFolder& item, const std::string& location) {
  // A sub whose connection was already copied from its parent shares it; a new one is made only
  // when there is none.
  if (folder.FolderType == TFolderType::FTP && !item.FTP) CreateItems(item);
  item.FolderType = folder.FolderType;
  // The location's own folder, which a local sub-folder is reached from.
  item.TopLocation = folder.TopLocation.empty() ? folder.Location : folder.TopLocation;
  BackendFor(folder.FolderType).SubLocation(folder, item, location);
}

bool TLocationAccess::InitiateSync(TSyncFolder& folder, TLocationHost& host, const TNameList& filterExceptionFile,
                                   const TNameList& filterExceptionDir) {
  // Cleared first, so a location that cannot be reached or does not exist leaves no snapshot and
  // GetDeleted* find nothing.
  folder.LastSyncLoaded = false;
  bool failed = false;
  // Preparing is tried only when the location is not accessible, and accessibility is then checked
  // again.
  if (!Accessibile(folder)) PrepareLocation(folder, host);
  if (Accessibile(folder) && LocationExists(folder) && folder.FolderType != TFolderType::FTP) {
    // Local folders are walked once; the four lists are what the separate listings would give.
    folder.LastSyncLoaded = true;
    TNameList files, folders;
    WalkTree(folder, host, filterExceptionFile, filterExceptionDir, files, folders, &folder.LastSyncFiles,
             &folder.LastSyncDirectories, failed);
    folder.LastSyncSubFile = std::move(files);
    folder.LastSyncSubDirectory = std::move(folders);
  } else if (Accessibile(folder) && LocationExists(folder)) {
    folder.LastSyncLoaded = true;
    folder.LastSyncFiles = GetFiles(folder, host, filterExceptionFile, &failed);
    folder.LastSyncDirectories = GetDirectories(folder, host, filterExceptionDir, &failed);
    folder.LastSyncSubDirectory = GetDirectoryNetwork(folder, host, {}, filterExceptionDir, &failed);
    folder.LastSyncSubFile = GetFileNetwork(folder, host, {}, filterExceptionFile, filterExceptionDir, &failed);
  }
  // Always called, even when nothing was listed.
  FinaliseUpdate(folder);
  // True also when the location was inaccessible, since `failed` stays false then.
  return !failed;
}

TNameList TLocationAccess::GetDeletedFiles(const TSyncFolder& folder, const TNameList& currentFileList) {
  // Without a snapshot, or with the location now out of reach, nothing is counted deleted, so a
  // drive that is absent does not make every file look deleted.
  if (!folder.LastSyncLoaded || !Accessibile(folder)) return {};
  return Missing(folder.LastSyncFiles, currentFileList);
}

TNameList TLocationAccess::GetDeletedDirectories(const TSyncFolder& folder, const TNameList& currentDirList) {
  if (!folder.LastSyncLoaded || !Accessibile(folder)) return {};
  return Missing(folder.LastSyncDirectories, currentDirList);
}

bool TLocationAccess::NameResolves(TSyncFolder& folder, const std::string& fileName) {
  return BackendOf(folder).NameResolves(folder, fileName);
}

TFileResult TLocationAccess::GetFileInformation(const TSyncFolder& folder, const std::string& fileName) {
  TFileResult result;
  result.FilePath = folder.GetLocation() + fileName;
  // Out of reach: only FilePath is set, and the rest keeps its defaults.
  if (!Accessibile(folder)) return result;
  Describe(result, folder.GetLocation(), fileName);
  BackendOf(folder).Inspect(folder, result);
  return result;
}

TFileResult TLocationAccess::TakeFileInformation(const TSyncFolder& folder, TListedFacts& facts,
                                                 const std::string& fileName) {
  // Three cases: no entry gives a result with no facts; an entry listed without facts is read from
  // storage; listed facts are used with the time they were read.
  const auto found = facts.Take(fileName);
  if (!found) {
    TFileResult missing;
    Describe(missing, folder.GetLocation(), fileName);
    return missing;
  }
  const std::optional<TListedFile>& listed = *found;
  if (!listed) return GetFileInformation(folder, fileName);
  TFileResult result;
  Describe(result, folder.GetLocation(), fileName);
  FillLocalFacts(result, listed->Facts, listed->ReadAtNs);
  return result;
}

void TLocationAccess::LoadFileHash(TSyncFolder& folder, TLocationHost& host, TFileResult& fileResult, bool keepCache) {
  const TLocationBackend& backend = BackendOf(folder);
  // Over the backend's limit: no hash, and CanCompareBy is left as it was.
  if (fileResult.Size > backend.HashLimit(host.Settings())) return;
  if (auto hash = backend.Hash(folder, host, fileResult, keepCache)) {
    fileResult.MD5Hash = std::move(*hash);
    fileResult.CanCompareBy.Include(TFileCompares::Hash);
  } else {
    // No hash from the backend: comparison by hash is ruled out for this file.
    fileResult.CanCompareBy.Exclude(TFileCompares::Hash);
  }
}

TItemResult TLocationAccess::CopyFileTo(TSyncFolder& folder, TLocationHost& host, const std::string& fileName,
                                        TSyncFolder& newLocation, TCopyFlags flags) {
  // A read-only target is refused before the source is fetched.
  if (newLocation.LocationMode == TLocationMode::OnlyReadFrom) {
    host.AddLog(Format("Can't copy file \"%S\". Location is write-protected!", {fileName}),
                   Format("The location \"%S\" is a read-only location!", {newLocation.GetLocation()}),
                   TLogMode::Warning);
    return TItemResult::Skipped;
  }
  const TLocationBackend& backend = BackendOf(folder);
  const TCopySource source = backend.Fetch(folder, host, fileName, flags);
  if (source.Empty()) return TItemResult::Failed;
  // An FTP server cannot hold a link, and what it points to may be any file the user can read.
  if (newLocation.FolderType == TFolderType::FTP && source.Facts().IsLink) {
    host.AddLog(Format("Can't copy link \"%S\" to an FTP server", {fileName}),
                Format("\"%S\" is a symbolic link. An FTP server cannot hold links, and the file it points to is "
                       "never sent in its place; it is skipped.",
                       {source.Path}),
                TLogMode::Warning);
    return TItemResult::Skipped;
  }
  BackendOf(newLocation).Store(newLocation, host, source, fileName);
  // The source goes only after Store returned: on a move, or for a cache copy not to be reused. A
  // throwing Store leaves it in place.
  if (flags.Contains(TCopyFlag::Move) || (source.IsCacheCopy && !flags.Contains(TCopyFlag::ReuseCache)))
    backend.RemoveSource(folder, host, fileName);
  host.AddLog("File Copy",
                 Format("File was copied from \"%S\", to \"%S\".",
                        {folder.GetLocation() + fileName, newLocation.GetLocation() + fileName}),
                 TLogMode::Information);
  return TItemResult::Done;
}

TItemResult TLocationAccess::DeleteFile(TSyncFolder& folder, TLocationHost& host, const std::string& name) {
  // Refused here, so no backend is asked to delete in a read-only location.
  if (folder.LocationMode == TLocationMode::OnlyReadFrom) {
    host.AddLog(Format("Can't delete file \"%S\". Location is write-protected!", {name}),
                   Format("Location \"%S\" is a read-only location!", {folder.GetLocation()}), TLogMode::Warning);
    return TItemResult::Skipped;
  }
  return BackendOf(folder).DeleteFile(folder, host, name);
}

TItemResult TLocationAccess::DeleteDirectory(TSyncFolder& folder, TLocationHost& host, const std::string& name) {
  if (folder.LocationMode == TLocationMode::OnlyReadFrom) {
    host.AddLog(Format("Can't delete folder \"%S\". Location is write-protected!", {name}),
                   Format("Location \"%S\" is a read-only location!", {folder.GetLocation()}), TLogMode::Warning);
    return TItemResult::Skipped;
  }
  return BackendOf(folder).DeleteDirectory(folder, host, name);
}

std::optional<std::vector<platform::FolderEntry>> TLocationAccess::ListEntries(const TSyncFolder& folder,
                                                                               const std::string& subFolder) {
  std::shared_ptr<const platform::TConfinedFolder> held;
  try {
    held = TLocalFolders::Open(folder, subFolder);
  } catch (const std::system_error& error) {
    const int code = error.code().value();
    // A missing folder, or a file on its way, gives nullopt; any other error propagates.
    if (code == ENOENT || code == ENOTDIR) return std::nullopt;
    throw;
  }
  std::vector<platform::FolderEntry> entries;
  // Asked without facts, so the entries carry names and kinds.
  held->Visit(false, [&](platform::FolderEntry& entry) { entries.push_back(std::move(entry)); });
  return entries;
}

bool TLocationAccess::IsLink(const TSyncFolder& folder, const std::string& name) {
  const auto [held, entry] = TLocalFolders::Parent(folder, name);
  // The entry's own facts are read, so a link is reported as one and not followed.
  return held->Facts(entry).IsLink;
}

void TLocationAccess::MoveFileToTrash(const TSyncFolder& folder, const std::string& name) {
  const auto [held, entry] = TLocalFolders::Parent(folder, name);
  // Reached through the confined parent folder, like the deletes of the local backend.
  platform::MoveToTrashAt(*held, entry, false);
}

}  // namespace orvel
