// The location operations common to every location type: filters, tree walks, the index and the
// write protection of read-only locations. Storage access goes through the type's backend.
#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "engine/ftp/FtpConnection.h"
#include "engine/location/LocationBackend.h"
#include "engine/location/LocationHost.h"
#include "util/Format.h"
#include "util/Paths.h"

namespace orvel {
namespace {

bool Contains(const TNameList& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Removes the entries whose name (by `nameOf`) is excluded; one hash set instead of a scan per entry.
template <typename NameOf> void RemoveExcluded(TNameList& entries, const TNameList& exclusions, NameOf nameOf) {
  if (exclusions.empty()) return;
  const std::unordered_set<std::string> excluded(exclusions.begin(), exclusions.end());
  std::erase_if(entries, [&](const std::string& entry) { return excluded.contains(nameOf(entry)); });
}

TNameList Missing(const TNameList& index, const TNameList& current) {
  const std::unordered_set<std::string_view> present(current.begin(), current.end());
  TNameList result;
  for (const auto& entry : index)
    if (!present.contains(entry)) result.push_back(entry);
  return result;
}

// Appends `entries` to `result`, skipping texts already there.
void AddUnique(TNameList& result, std::unordered_set<std::string>& seen, const TNameList& entries) {
  for (const auto& entry : entries)
    if (seen.insert(entry).second) result.push_back(entry);
}

// The parts of a file's facts that do not come from its storage.
void Describe(TFileResult& result, const std::string& location, const std::string& fileName) {
  result.FilePath = location + fileName;
  result.FileName = fileName;
  result.CanCompareBy = {TFileCompares::DateModified, TFileCompares::DateCreated, TFileCompares::Size};
}

}  // namespace


std::string ExtFileName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtDirName(const std::string& path) { return ExtFileName(ExcludeTrailingPathDelimiter(path)); }

std::string ExtFileExtension(const std::string& path) {
  const std::string name = ExtFileName(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A listing error belongs to one run; an FTP location whose connection stays open is not
// prepared again by its backend, so the flag is cleared here for every kind.
void TSyncFolder::CreateItems() {
  if (FolderType == TFolderType::FTP && !FTP) FTP = std::make_shared<TFtpConnection>();
}

void TSyncFolder::FreeItems() { FTP.reset(); }

void TSyncFolder::PrepareLocation(TLocationHost& host) {
  ListingError = false;
  BackendFor(FolderType).Prepare(*this, host);
}

bool TSyncFolder::Accessibile() const { return !HeldOffline && BackendFor(FolderType).Accessible(*this); }

bool TSyncFolder::LocationExists() const { return BackendFor(FolderType).Exists(*this); }

void TSyncFolder::CreateLocation() { BackendFor(FolderType).Create(*this); }

void TSyncFolder::FinaliseUpdate() { BackendFor(FolderType).Finalise(*this); }

namespace {

bool ExcludesAllFiles(const TNameList& filter) { return Contains(filter, "*") || Contains(filter, "*.*"); }
bool ExcludesAllFolders(const TNameList& filter) { return Contains(filter, "*"); }

void FilterFiles(TNameList& files, const TNameList& filter) {
  RemoveExcluded(files, filter, [](const std::string& path) { return ExtFileName(path); });
}

void FilterFolders(TNameList& folders, const TNameList& filter) {
  RemoveExcluded(folders, filter, [](const std::string& path) { return ExtDirName(path); });
  for (auto& folder : folders) folder = IncludeTrailingPathDelimiter(folder);
}

// The whole tree in one listing per folder, in the order of a level-by-level walk: the direct
// entries of a folder, then the tree below its first sub-folder, then below the second, and so
// on; the filters hold at the first level only. `top` receives the first level.
void WalkTree(TSyncFolder& folder, TLocationHost& host, const TNameList& fileFilter, const TNameList& folderFilter,
              TNameList& files, TNameList& folders, TNameList* topFiles, TNameList* topFolders) {
  TNameList levelFiles, levelFolders;
  folder.GetContent(host, fileFilter, folderFilter, levelFiles, levelFolders);
  if (topFiles) *topFiles = levelFiles;
  if (topFolders) *topFolders = levelFolders;
  const std::size_t firstFolder = folders.size();
  files.insert(files.end(), std::make_move_iterator(levelFiles.begin()), std::make_move_iterator(levelFiles.end()));
  folders.insert(folders.end(), std::make_move_iterator(levelFolders.begin()),
                 std::make_move_iterator(levelFolders.end()));
  TSyncFolder sub;
  sub.FTP = folder.FTP;
  sub.LocationMode = folder.LocationMode;
  // By position: the walks below add to `folders`, which may move its texts.
  const std::size_t lastFolder = folders.size();
  for (std::size_t i = firstFolder; i < lastFolder; ++i) {
    folder.ApplySubItem(sub, folders[i]);
    WalkTree(sub, host, {}, {}, files, folders, nullptr, nullptr);
    if (sub.ListingError) folder.ListingError = true;
  }
}

}  // namespace

void TSyncFolder::GetContent(TLocationHost& host, const TNameList& fileFilter, const TNameList& folderFilter,
                             TNameList& files, TNameList& folders) {
  BackendFor(FolderType).ListBoth(*this, host, files, folders);
  if (ExcludesAllFiles(fileFilter)) files.clear();
  if (ExcludesAllFolders(folderFilter)) folders.clear();
  FilterFiles(files, fileFilter);
  FilterFolders(folders, folderFilter);
}

bool TSyncFolder::ScanContent(TLocationHost& host, TNameList& files, TNameList& folders, TListedFacts& facts) {
  if (!BackendFor(FolderType).ListWithFacts(*this, host, files, folders, facts)) return false;
  const std::string location = GetLocation();
  for (auto& [name, result] : facts)
    if (result) Describe(*result, location, name);
  return true;
}

TNameList TSyncFolder::GetFiles(TLocationHost& host, const TNameList& filterException) {
  if (ExcludesAllFiles(filterException)) return {};
  TNameList files = BackendFor(FolderType).ListFiles(*this, host);
  FilterFiles(files, filterException);
  return files;
}

TNameList TSyncFolder::GetDirectories(TLocationHost& host, const TNameList& filterException) {
  if (ExcludesAllFolders(filterException)) return {};
  TNameList folders = BackendFor(FolderType).ListFolders(*this, host);
  FilterFolders(folders, filterException);
  return folders;
}

TNameList TSyncFolder::GetDirectoryNetwork(TLocationHost& host, TNameList overlap, const TNameList& filterException) {
  std::unordered_set<std::string> seen(overlap.begin(), overlap.end());
  const TNameList direct = GetDirectories(host, filterException);
  AddUnique(overlap, seen, direct);
  TSyncFolder sub;
  sub.FTP = FTP;
  sub.LocationMode = LocationMode;
  for (const auto& folder : direct) {
    ApplySubItem(sub, folder);
    // The sub-folder's own walk adds only what is new; `seen` keeps that check linear.
    TNameList below = sub.GetDirectoryNetwork(host, {}, {});
    AddUnique(overlap, seen, below);
    if (sub.ListingError) ListingError = true;
  }
  return overlap;
}

TNameList TSyncFolder::GetFileNetwork(TLocationHost& host, TNameList overlap, const TNameList& filterException,
                                      const TNameList& filterExceptionFolder) {
  std::unordered_set<std::string> seen(overlap.begin(), overlap.end());
  const TNameList direct = GetDirectories(host, filterExceptionFolder);
  AddUnique(overlap, seen, GetFiles(host, filterException));
  TSyncFolder sub;
  sub.FTP = FTP;
  sub.LocationMode = LocationMode;
  for (const auto& folder : direct) {
    ApplySubItem(sub, folder);
    TNameList below = sub.GetFileNetwork(host, {}, {}, {});
    AddUnique(overlap, seen, below);
    if (sub.ListingError) ListingError = true;
  }
  return overlap;
}

void TSyncFolder::ApplySubItem(TSyncFolder& item, const std::string& location) const {
  if (FolderType == TFolderType::FTP && !item.FTP) item.CreateItems();
  item.FolderType = FolderType;
  item.Location = BackendFor(FolderType).SubLocation(*this, location);
}

void TSyncFolder::InitiateSync(TLocationHost& host, const TNameList& filterExceptionFile,
                               const TNameList& filterExceptionDir) {
  LastSyncLoaded = false;
  if (!Accessibile()) PrepareLocation(host);
  if (Accessibile() && LocationExists() && FolderType != TFolderType::FTP) {
    // Local folders are walked once; the four lists are what the separate listings would give.
    LastSyncLoaded = true;
    TNameList files, folders;
    WalkTree(*this, host, filterExceptionFile, filterExceptionDir, files, folders, &LastSyncFiles,
             &LastSyncDirectories);
    LastSyncSubFile = std::move(files);
    LastSyncSubDirectory = std::move(folders);
  } else if (Accessibile() && LocationExists()) {
    LastSyncLoaded = true;
    LastSyncFiles = GetFiles(host, filterExceptionFile);
    LastSyncDirectories = GetDirectories(host, filterExceptionDir);
    LastSyncSubDirectory = GetDirectoryNetwork(host, {}, filterExceptionDir);
    LastSyncSubFile = GetFileNetwork(host, {}, filterExceptionFile, filterExceptionDir);
  }
  FinaliseUpdate();
}

TNameList TSyncFolder::GetDeletedFiles(const TNameList& currentFileList) const {
  if (!LastSyncLoaded || !Accessibile() || ListingError) return {};
  return Missing(LastSyncFiles, currentFileList);
}

TNameList TSyncFolder::GetDeletedDirectories(const TNameList& currentDirList) const {
  if (!LastSyncLoaded || !Accessibile() || ListingError) return {};
  return Missing(LastSyncDirectories, currentDirList);
}

bool TSyncFolder::NameResolves(const std::string& fileName) {
  return BackendFor(FolderType).NameResolves(*this, fileName);
}

TFileResult TSyncFolder::GetFileInformation(const std::string& fileName) const {
  TFileResult result;
  result.FilePath = GetLocation() + fileName;
  if (!Accessibile()) return result;
  Describe(result, GetLocation(), fileName);
  BackendFor(FolderType).Inspect(*this, result);
  return result;
}

TFileResult TSyncFolder::TakeFileInformation(TListedFacts& facts, const std::string& fileName) const {
  const auto found = facts.find(fileName);
  if (found == facts.end()) {
    TFileResult missing;
    Describe(missing, GetLocation(), fileName);
    return missing;
  }
  std::optional<TFileResult> listed = std::move(found->second);
  facts.erase(found);
  return listed ? std::move(*listed) : GetFileInformation(fileName);
}

void TSyncFolder::LoadFileHash(TLocationHost& host, TFileResult& fileResult, bool keepCache) {
  const TLocationBackend& backend = BackendFor(FolderType);
  if (fileResult.Size > backend.HashLimit(host)) return;
  if (auto hash = backend.Hash(*this, host, fileResult, keepCache)) {
    fileResult.MD5Hash = std::move(*hash);
    fileResult.CanCompareBy.Include(TFileCompares::Hash);
  } else {
    fileResult.CanCompareBy.Exclude(TFileCompares::Hash);
  }
}

TItemResult TSyncFolder::CopyFileTo(TLocationHost& host, const std::string& fileName, TSyncFolder& newLocation,
                             TCopyFlags flags) {
  if (newLocation.LocationMode == TLocationMode::OnlyReadFrom) {
    host.AddLog(Format("Can't copy file \"%S\". Location is write-protected!", {fileName}),
                   Format("The location \"%S\" is a read-only location!", {newLocation.GetLocation()}),
                   TLogMode::Warning);
    return TItemResult::Skipped;
  }
  const TLocationBackend& backend = BackendFor(FolderType);
  bool isCacheCopy = false;
  const std::string source = backend.Fetch(*this, host, fileName, flags, isCacheCopy);
  if (source.empty()) return TItemResult::Failed;
  BackendFor(newLocation.FolderType).Store(newLocation, host, source, fileName);
  if (flags.Contains(TCopyFlag::Move) || (isCacheCopy && !flags.Contains(TCopyFlag::ReuseCache)))
    backend.RemoveSource(*this, host, fileName);
  host.AddLog("File Copy",
                 Format("File was copied from \"%S\", to \"%S\".",
                        {GetLocation() + fileName, newLocation.GetLocation() + fileName}),
                 TLogMode::Information);
  return TItemResult::Done;
}

TItemResult TSyncFolder::DeleteFile(TLocationHost& host, const std::string& name) {
  if (LocationMode == TLocationMode::OnlyReadFrom) {
    host.AddLog(Format("Can't delete file \"%S\". Location is write-protected!", {name}),
                   Format("Location \"%S\" is a read-only location!", {GetLocation()}), TLogMode::Warning);
    return TItemResult::Skipped;
  }
  return BackendFor(FolderType).DeleteFile(*this, host, name);
}

TItemResult TSyncFolder::DeleteDirectory(TLocationHost& host, const std::string& name) {
  if (LocationMode == TLocationMode::OnlyReadFrom) {
    host.AddLog(Format("Can't delete folder \"%S\". Location is write-protected!", {name}),
                   Format("Location \"%S\" is a read-only location!", {GetLocation()}), TLogMode::Warning);
    return TItemResult::Skipped;
  }
  return BackendFor(FolderType).DeleteDirectory(*this, host, name);
}

}  // namespace orvel
