#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/location/LocationSettings.h"
#include "engine/model/SyncFolder.h"

namespace orvel {

class TLocationHost;

namespace platform {
class TConfinedFolder;
}

// A file to copy, as the source's backend hands it to the target's.
struct TCopySource {
  // The file's own path (local), or its cache copy (FTP): names it in keys and messages.
  std::string Path;
  bool IsCacheCopy = false;
  // A local file: its folder, held, and its name there; reached through these only. Empty for a
  // cache copy, which is opened by Path.
  std::shared_ptr<const platform::TConfinedFolder> Folder;
  std::string Name;

  bool Empty() const { return Path.empty(); }
  // The facts of the entry itself (a link's own).
  platform::FileFacts Facts() const;
  // A path that reaches the file without looking up the location's folders by name again, for
  // code that opens by path (with O_NOFOLLOW); valid while this object lives.
  std::string OpenPath() const;
};

// What differs between location types. TLocationAccess keeps the order of operations, filters and
// log entries; a backend only touches its storage. Backends are stateless: a location's
// connection lives in the TSyncFolder.
class TLocationBackend {
public:
  virtual ~TLocationBackend() = default;

  virtual void Prepare(TSyncFolder& folder, TLocationHost& host) const = 0;
  virtual bool Accessible(const TSyncFolder& folder) const = 0;
  virtual bool Exists(const TSyncFolder& folder) const = 0;
  virtual void Create(TSyncFolder& folder) const = 0;
  virtual void Finalise(TSyncFolder& folder) const = 0;
  // Direct content of the location, unfiltered, in the storage's order: files (and links) as full
  // paths, and folders as full paths ending with the delimiter. A folder that cannot be listed
  // gives nothing and sets `failed` (the log entry saying why is written); `failed` is never reset.
  virtual TNameList ListFiles(TSyncFolder& folder, TLocationHost& host, bool& failed) const = 0;
  virtual TNameList ListFolders(TSyncFolder& folder, TLocationHost& host, bool& failed) const = 0;
  // Both at once, where the storage can do that in one listing.
  virtual void ListBoth(TSyncFolder& folder, TLocationHost& host, TNameList& files, TNameList& folders,
                        bool& failed) const {
    files = ListFiles(folder, host, failed);
    folders = ListFolders(folder, host, failed);
  }
  // ListBoth that also fills `facts` (by file name; existence, dates, size and identity as Inspect
  // fills them) where the storage reads them with the listing. False when it gives none.
  virtual bool ListWithFacts(TSyncFolder& folder, TLocationHost& host, TNameList& files, TNameList& folders,
                             TListedFacts&, bool& failed) const {
    ListBoth(folder, host, files, folders, failed);
    return false;
  }
  // Makes `sub` (of the same type) the folder at `path` below `folder`, on the same storage.
  virtual void SubLocation(const TSyncFolder& folder, TSyncFolder& sub, const std::string& path) const = 0;
  // Fills FileDoesExist, the dates, the size and CanCompareBy of `result` (FileName and FilePath set).
  virtual void Inspect(const TSyncFolder& folder, TFileResult& result) const = 0;
  // Whether the storage finds a file by `fileName` (below the location) at all, whatever its
  // listing says: on storage that ignores case, a name reaches an entry spelt otherwise.
  virtual bool NameResolves(TSyncFolder& folder, const std::string& fileName) const = 0;
  virtual std::int64_t HashLimit(const TLocationSettings& settings) const = 0;
  // The MD5 text; nullopt when it could not be had (the backend logged why).
  virtual std::optional<std::string> Hash(TSyncFolder& folder, TLocationHost& host, const TFileResult& file,
                                          bool keepCache) const = 0;
  // The file's bytes for a copy, locally; empty when the copy ends here (the backend logged why).
  virtual TCopySource Fetch(TSyncFolder& folder, TLocationHost& host, const std::string& fileName,
                            TCopyFlags flags) const = 0;
  virtual void Store(TSyncFolder& target, TLocationHost& host, const TCopySource& source,
                     const std::string& fileName) const = 0;
  virtual void RemoveSource(TSyncFolder& folder, TLocationHost& host, const std::string& fileName) const = 0;
  virtual TItemResult DeleteFile(TSyncFolder& folder, TLocationHost& host, const std::string& name) const = 0;
  virtual TItemResult DeleteDirectory(TSyncFolder& folder, TLocationHost& host, const std::string& name) const = 0;
};

const TLocationBackend& BackendFor(TFolderType type);
// The storage of a location a run found unreachable: every read or write of its content fails
// with TLocationUnreachable.
const TLocationBackend& UnreachableBackend();

// Inspect of a local or network file at `result.FilePath`, with the facts the hash cache needs.
// By path: for files outside any location's confinement (the run's own checks go through
// TPendingCopies and TLocationAccess).
void InspectLocalFile(TFileResult& result);
// The facts of a local or network file read at `readAtNs`, as Inspect gives them.
void FillLocalFacts(TFileResult& result, const platform::FileFacts& facts, std::int64_t readAtNs);

}  // namespace orvel
