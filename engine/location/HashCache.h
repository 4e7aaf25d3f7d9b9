#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"
#include "util/TextHash.h"

namespace orvel {

// What proves that a remembered hash still describes a file's bytes. Local and network files:
// device, inode, size, and modification and change time in nanoseconds. FTP files: size and the
// server's modification time (the server, account and path are part of the key).
struct THashFacts {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;

  bool operator==(const THashFacts&) const = default;
};

// The MD5 of files remembered between runs, so that a file whose facts did not change is not read
// again. One cache file per owner (a rule or a location) in the cache folder. The file is
// disposable: a missing, older, damaged or truncated one is not trusted and the cache starts
// empty. Load once at the start of a run, look up and store from any thread, save at the end:
// entries the run did not touch (files that are gone) are left out, so the file never grows
// with deleted files.
//
// A file whose modification or change time lies in the same second as the moment its facts were
// read, or later, is hashed again: within one tick of the clock, a file can be rewritten with
// content that differs while every fact stays the same.
class THashCache {
public:
  // The cache file of `owner` (any identity text: a rule's name, a location's text) in `folder`.
  // The name is derived from a digest of the text, so it is short and safe whatever the text holds.
  static std::string FileFor(const std::string& folder, const std::string& owner);

  // Keys of the two kinds of file. Local and network files are known by their full path; FTP files
  // by server ("host:port"), account and path.
  static std::string LocalKey(const std::string& path);
  static std::string FtpKey(const std::string& server, const std::string& account, const std::string& path);

  // Facts of a local file without following a symbolic link (a link is hashed by its text);
  // nullopt when the path is missing or no file.
  static std::optional<THashFacts> LocalFacts(const std::string& path);
  // The facts of platform::GetFileFacts; nullopt for a file that does not exist.
  static std::optional<THashFacts> FactsOf(const platform::FileFacts& facts);
  // Whole seconds of a time in nanoseconds, rounded down also before 1970: the grain of the
  // cache's rule that a change in the second its facts were read is not trusted.
  static std::int64_t Second(std::int64_t ns);
  static THashFacts FtpFacts(std::int64_t size, std::int64_t serverTimeNs);

  // The realtime clock in nanoseconds: the moment to pass as `readAtNs` is taken just before a
  // file's facts are read.
  static std::int64_t NowNs();

  explicit THashCache(std::string file);

  // Reads the cache file. Returns false, and leaves the cache empty, when it is missing or cannot
  // be trusted; the run then hashes everything and the next save rebuilds it.
  bool Load();
  // Writes the entries touched since Load to the cache file at once (atomically), when anything
  // changed. With `keepUntouched` (a run that stopped early and did not see every file) the others
  // stay as well. Returns false when it could not be written: the cache is only an aid, so the
  // caller carries on.
  bool Save(bool keepUntouched = false);
  // Save, then gives the memory back for the rest of the run: later stores are not kept, later
  // saves write nothing, and nothing is found.
  bool SaveAndRelease(bool keepUntouched = false);

  // The hash remembered for `key` when `facts` match and were not read in the same second as the
  // file's last change; marks the entry as still in use.
  std::optional<std::string> Find(const std::string& key, const THashFacts& facts);
  // Remembers `md5` (lower-case hexadecimal) for the file whose facts were read at `readAtNs`.
  void Store(const std::string& key, const THashFacts& facts, const std::string& md5, std::int64_t readAtNs);

  // Drops what is known of `key`: the file was just written in a way its facts may not show.
  void Forget(const std::string& key);

  // The cached hash of a local file, or `hash(path)` when the facts do not prove one; the result is
  // stored when the facts did not change while it was hashed. Errors of `hash` and of reading the
  // facts propagate.
  std::string HashLocal(const std::string& path, const std::function<std::string(const std::string&)>& hash);
  // The same for facts the caller read just now (after `readAtNs`, from the file at `path`),
  // which spares reading them again when the cache holds the hash.
  std::string HashLocal(const std::string& path, const THashFacts& facts, std::int64_t readAtNs,
                        const std::function<std::string(const std::string&)>& hash);

  std::size_t Size() const;
  const std::string& File() const { return file_; }

private:
  // Entries sit in one array per shard, their keys in one text, found through an open-addressed
  // table of positions: a cache of a few hundred thousand files then costs tens of megabytes and
  // loads without an allocation per file.
  // A key is held as its folder (the text up to its last "/", kept once for all its files) and
  // its name.
  struct TKey {
    std::uint32_t Folder = 0;
    std::string_view Name;
    std::uint32_t Hash = 0;
  };
  struct TEntry {
    THashFacts Facts;
    std::int64_t ReadAtNs = 0;
    std::array<unsigned char, 16> MD5{};
    std::uint32_t Folder = 0;
    std::uint32_t NameOffset = 0;
    std::uint32_t Hash = 0;
    std::uint16_t NameLength = 0;
    bool Touched = false;
    bool Gone = false;  // forgotten; its place stays until the next load
  };
  // Scanning hashes in parallel: separate locks keep the workers apart.
  static constexpr std::size_t ShardCount = 16;
  struct TShard {
    mutable std::mutex Lock;
    std::string Names;
    std::vector<TEntry> Entries;
    std::vector<std::uint32_t> Slots;  // entry position + 1; 0 is free

    std::string_view NameOf(const TEntry& entry) const { return {Names.data() + entry.NameOffset, entry.NameLength}; }
    TEntry* Find(const TKey& key);
    // The entry of `key`, added (empty) when missing, which `added` tells; null when the shard
    // cannot take it.
    TEntry* Add(const TKey& key, bool* added = nullptr);
    void Reserve(std::size_t entries);
    void Clear();

  private:
    std::size_t SlotOf(const TKey& key) const;
    void Grow(std::size_t slotCount);
  };
  // The shard and key of a full key text; with `add` its folder is taken in when new, else a
  // folder never seen gives nothing.
  std::optional<TKey> KeyOf(std::string_view key, bool add, TShard*& shard);
  static std::size_t HashOf(std::uint32_t folder, std::string_view name);
  TKey MakeKey(std::uint32_t folder, std::string_view name, TShard*& shard);
  // The number of a folder's text; with `add` a new one is numbered, else it gives nothing.
  std::optional<std::uint32_t> FolderOf(std::string_view folder, bool add);
  void Clear();
  bool Read();

  std::string file_;
  std::array<TShard, ShardCount> shards_;
  mutable std::mutex folderLock_;  // never held while taking a shard's lock
  std::unordered_map<std::string, std::uint32_t, TTextHash, std::equal_to<>> folderIds_;
  std::vector<const std::string*> folders_;  // by identifier, the texts of folderIds_
  std::mutex stateLock_;
  bool released_ = false;  // guarded by stateLock_
  bool changed_ = true;  // stored since Load, or nothing trustworthy loaded (guarded by stateLock_)
};

}  // namespace orvel
