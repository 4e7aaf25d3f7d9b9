#include "engine/location/HashCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <string_view>

#include "engine/location/HashingCopy.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

// Layout, all numbers little-endian:
//   header: magic (8) | version u32 | reserved u32 | folder count u64 | entry count u64 |
//           body size u64 | MD5 of body (16)
//   body:   the folders, then the entries
//   folder: length u32 | text (a key up to its last "/")
//   entry:  folder number u32 | name length u16 | name | device u64 | inode u64 | size i64 |
//           modified i64 | changed i64 | read at i64 | MD5 (16)
// Files of another version are not read: the cache starts over.
constexpr std::string_view Magic = "ORVLHSH\n";
constexpr std::uint32_t Version = 2;
constexpr std::size_t HeaderSize = 8 + 4 + 4 + 8 + 8 + 8 + 16;
constexpr std::size_t FolderFixedSize = 4;
constexpr std::size_t EntryFixedSize = 4 + 2 + 6 * 8 + 16;
// A cache of millions of files stays far below this; a larger file is not ours.
constexpr std::uint64_t MaxFileSize = std::uint64_t{1} << 32;
constexpr std::int64_t NsPerSecond = 1'000'000'000;

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void PutU16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value);
  out += static_cast<char>(value >> 8);
}

void PutU64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

// Reads numbers from a byte range; any read past its end marks it failed.
class TReader {
public:
  TReader(const char* data, std::size_t size) : data_(reinterpret_cast<const unsigned char*>(data)), left_(size) {}

  std::uint64_t U64() { return Number(8); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number(4)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Number(2)); }
  std::int64_t I64() { return static_cast<std::int64_t>(Number(8)); }
  const unsigned char* Bytes(std::size_t count) {
    if (!Have(count)) return nullptr;
    const unsigned char* start = data_;
    Skip(count);
    return start;
  }
  bool Failed() const { return failed_; }
  std::size_t Left() const { return left_; }

private:
  bool Have(std::size_t count) {
    if (count > left_) failed_ = true;
    return !failed_;
  }
  void Skip(std::size_t count) {
    data_ += count;
    left_ -= count;
  }
  std::uint64_t Number(int bytes) {
    if (!Have(static_cast<std::size_t>(bytes))) return 0;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(data_[i]) << (8 * i);
    Skip(static_cast<std::size_t>(bytes));
    return value;
  }

  const unsigned char* data_;
  std::size_t left_;
  bool failed_ = false;
};

std::int64_t Nanoseconds(const std::timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * NsPerSecond + time.tv_nsec;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseMD5(const std::string& text, std::array<unsigned char, 16>& md5) {
  if (text.size() != 32) return false;
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = HexValue(text[2 * i]), low = HexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    md5[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

// The position in a shard's table, from bits the shard choice did not use.
std::uint32_t TableHash(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 4); }

// Reads a file in pieces; the cache file is not held whole beside the entries made from it.
class TPieceReader {
public:
  explicit TPieceReader(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~TPieceReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  TPieceReader(const TPieceReader&) = delete;
  TPieceReader& operator=(const TPieceReader&) = delete;

  // The file's size when it is a regular file we may read, else nullopt.
  std::optional<std::uint64_t> Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  // The next `count` bytes, valid until the next call; null when the file ends first or fails.
  const char* Next(std::size_t count) {
    if (end_ - start_ < count) {
      buffer_.erase(0, start_);
      end_ -= start_;
      start_ = 0;
      if (buffer_.size() < std::max(count, Piece)) buffer_.resize(std::max(count, Piece));
      while (end_ < count) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return nullptr;  // shrank while being read: not to be trusted
        end_ += static_cast<std::size_t>(got);
      }
    }
    const char* data = buffer_.data() + start_;
    start_ += count;
    return data;
  }

  // Whether the file ends where the caller stopped reading.
  bool AtEnd() {
    if (start_ != end_) return false;
    char probe;
    ssize_t got;
    while ((got = ::read(fd_, &probe, 1)) < 0 && errno == EINTR) {
    }
    return got == 0;
  }

private:
  static constexpr std::size_t Piece = std::size_t{1} << 20;
  int fd_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

std::string THashCache::FileFor(const std::string& folder, const std::string& owner) {
  THashingCopy hash;
  hash.Update(owner.data(), owner.size());
  std::string path = folder;
  if (!path.empty() && !path.ends_with('/')) path += '/';
  return path + "hashes-" + hash.Finish() + ".bin";
}

// The kind leads the key, so a local path can never equal an FTP key.
std::string THashCache::LocalKey(const std::string& path) { return "L" + path; }

std::string THashCache::FtpKey(const std::string& server, const std::string& account, const std::string& path) {
  std::string key = "F";
  key += server;
  key += '\0';
  key += account;
  key += '\0';
  key += path;
  return key;
}

std::optional<THashFacts> THashCache::LocalFacts(const std::string& path) {
  try {
    return FactsOf(platform::GetFileFacts(path));
  } catch (const std::exception&) {
    return std::nullopt;  // the hash, read next, gives the system's reason
  }
}

std::optional<THashFacts> THashCache::FactsOf(const platform::FileFacts& facts) {
  if (!facts.Exists) return std::nullopt;
  return THashFacts{facts.Device, facts.Inode, facts.Size, Nanoseconds(facts.Modified), Nanoseconds(facts.Changed)};
}

std::int64_t THashCache::Second(std::int64_t ns) {
  return ns >= 0 ? ns / NsPerSecond : -((-ns + NsPerSecond - 1) / NsPerSecond);
}

THashFacts THashCache::FtpFacts(std::int64_t size, std::int64_t serverTimeNs) {
  THashFacts facts;
  facts.Size = size;
  facts.ModifiedNs = serverTimeNs;
  return facts;
}

std::int64_t THashCache::NowNs() {
  std::timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * NsPerSecond + now.tv_nsec;
}

THashCache::THashCache(std::string file) : file_(std::move(file)) {}

// The hash of a key from its name and its folder's number, so that loading needs no folder
// lookup per entry.
std::size_t THashCache::HashOf(std::uint32_t folder, std::string_view name) {
  return std::hash<std::string_view>{}(name) ^ (static_cast<std::size_t>(folder) * 0x9E3779B97F4A7C15ULL);
}

THashCache::TKey THashCache::MakeKey(std::uint32_t folder, std::string_view name, TShard*& shard) {
  const std::size_t hash = HashOf(folder, name);
  shard = &shards_[(hash >> 40) % ShardCount];
  return TKey{folder, name, TableHash(hash)};
}

std::optional<THashCache::TKey> THashCache::KeyOf(std::string_view key, bool add, TShard*& shard) {
  const std::size_t slash = key.rfind('/');
  const std::size_t split = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = key.substr(split);
  // A name longer than the entry can say is not remembered; no file system names files so.
  if (name.size() > UINT16_MAX) return std::nullopt;
  const std::optional<std::uint32_t> folder = FolderOf(key.substr(0, split), add);
  if (!folder) return std::nullopt;
  return MakeKey(*folder, name, shard);
}

std::optional<std::uint32_t> THashCache::FolderOf(std::string_view folder, bool add) {
  std::lock_guard guard(folderLock_);
  if (const auto found = folderIds_.find(folder); found != folderIds_.end()) return found->second;
  if (!add || folders_.size() >= UINT32_MAX) return std::nullopt;
  const auto made = folderIds_.emplace(std::string(folder), static_cast<std::uint32_t>(folders_.size())).first;
  folders_.push_back(&made->first);
  return made->second;
}

std::size_t THashCache::TShard::SlotOf(const TKey& key) const {
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t slot = key.Hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = Slots[slot];
    if (held == 0) return slot;
    const TEntry& entry = Entries[held - 1];
    if (entry.Hash == key.Hash && entry.Folder == key.Folder && NameOf(entry) == key.Name) return slot;
  }
}

THashCache::TEntry* THashCache::TShard::Find(const TKey& key) {
  if (Slots.empty()) return nullptr;
  const std::uint32_t held = Slots[SlotOf(key)];
  return held == 0 ? nullptr : &Entries[held - 1];
}

THashCache::TEntry* THashCache::TShard::Add(const TKey& key, bool* added) {
  if (added) *added = false;
  if ((Entries.size() + 1) * 2 > Slots.size()) Grow(std::max<std::size_t>(64, Slots.size() * 2));
  const std::size_t slot = SlotOf(key);
  if (Slots[slot] != 0) return &Entries[Slots[slot] - 1];
  // Offsets are 32 bits; a cache file is far smaller than that, and the cache is only an aid.
  if (Names.size() + key.Name.size() > UINT32_MAX || Entries.size() + 1 >= UINT32_MAX) return nullptr;
  TEntry& entry = Entries.emplace_back();
  entry.Folder = key.Folder;
  entry.NameOffset = static_cast<std::uint32_t>(Names.size());
  entry.NameLength = static_cast<std::uint16_t>(key.Name.size());
  entry.Hash = key.Hash;
  Names.append(key.Name);
  Slots[slot] = static_cast<std::uint32_t>(Entries.size());
  if (added) *added = true;
  return &entry;
}

void THashCache::TShard::Grow(std::size_t slotCount) {
  Slots.assign(slotCount, 0);
  const std::size_t mask = slotCount - 1;
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    std::size_t slot = Entries[i].Hash & mask;
    while (Slots[slot] != 0) slot = (slot + 1) & mask;
    Slots[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

void THashCache::TShard::Reserve(std::size_t entries) {
  Entries.reserve(entries);
  std::size_t slots = 64;
  while (slots < entries * 2) slots *= 2;
  if (slots > Slots.size()) Grow(slots);
}

// Swapped out, not emptied: emptying keeps the capacity, and the memory is what is to go.
void THashCache::TShard::Clear() {
  std::string().swap(Names);
  std::vector<TEntry>().swap(Entries);
  std::vector<std::uint32_t>().swap(Slots);
}

void THashCache::Clear() {
  for (TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    shard.Clear();
  }
  std::lock_guard guard(folderLock_);
  decltype(folderIds_)().swap(folderIds_);
  std::vector<const std::string*>().swap(folders_);
}

bool THashCache::Load() {
  {
    std::lock_guard guard(stateLock_);
    released_ = false;
  }
  Clear();
  const bool loaded = Read();
  if (!loaded) Clear();
  std::lock_guard guard(stateLock_);
  changed_ = !loaded;  // what cannot be trusted is replaced even by a run that stores nothing
  return loaded;
}

bool THashCache::Read() {
  TPieceReader file(file_);
  const std::optional<std::uint64_t> fileSize = file.Size();
  if (!fileSize || *fileSize < HeaderSize || *fileSize > MaxFileSize) return false;
  const char* headerBytes = file.Next(HeaderSize);
  if (!headerBytes) return false;
  TReader header(headerBytes, HeaderSize);
  if (std::string_view(reinterpret_cast<const char*>(header.Bytes(Magic.size())), Magic.size()) != Magic) return false;
  if (header.U32() != Version) return false;
  header.U32();
  const std::uint64_t folderCount = header.U64();
  const std::uint64_t count = header.U64();
  const std::uint64_t bodySize = header.U64();
  const std::string checksum = THashingCopy::HexText(header.Bytes(16), 16);
  if (bodySize != *fileSize - HeaderSize || folderCount > bodySize / FolderFixedSize ||
      count > bodySize / EntryFixedSize || folderCount * FolderFixedSize + count * EntryFixedSize > bodySize)
    return false;

  // Entries are taken in as they are read; the checksum over all of them decides at the end
  // whether they stay.
  THashingCopy digest;
  std::uint64_t left = bodySize;
  const auto next = [&](std::size_t size) -> const char* {
    const char* bytes = size <= left ? file.Next(size) : nullptr;
    if (!bytes) return nullptr;
    digest.Update(bytes, size);
    left -= size;
    return bytes;
  };
  {
    std::lock_guard guard(folderLock_);
    folderIds_.reserve(static_cast<std::size_t>(folderCount));
    folders_.reserve(static_cast<std::size_t>(folderCount));
  }
  for (std::uint64_t i = 0; i < folderCount; ++i) {
    const char* lengthBytes = next(4);
    if (!lengthBytes) return false;
    const std::uint32_t length = TReader(lengthBytes, 4).U32();
    const char* text = next(length);
    if (!text) return false;
    const std::optional<std::uint32_t> folder = FolderOf(std::string_view(text, length), true);
    if (!folder || *folder != i) return false;  // a folder twice: not written by us
  }
  // The shards' shares differ by a little; an eighth more spares a doubling when one is over.
  for (TShard& shard : shards_) shard.Reserve(count / ShardCount + count / (8 * ShardCount) + 8);
  for (std::uint64_t i = 0; i < count; ++i) {
    const char* start = next(6);
    if (!start) return false;
    TReader fixed(start, 6);
    const std::uint32_t folder = fixed.U32();
    const std::uint16_t nameLength = fixed.U16();
    if (folder >= folderCount) return false;
    const char* bytes = next(nameLength + EntryFixedSize - 6);
    if (!bytes) return false;
    TReader body(bytes + nameLength, EntryFixedSize - 6);
    THashFacts facts;
    facts.Device = body.U64();
    facts.Inode = body.U64();
    facts.Size = body.I64();
    facts.ModifiedNs = body.I64();
    facts.ChangedNs = body.I64();
    const std::int64_t readAt = body.I64();
    const unsigned char* md5 = body.Bytes(16);
    TShard* shard = nullptr;
    const TKey key = MakeKey(folder, std::string_view(bytes, nameLength), shard);
    std::lock_guard guard(shard->Lock);
    bool added = false;
    TEntry* entry = shard->Add(key, &added);
    if (!entry || !added) return false;  // a key twice: not written by us
    entry->Facts = facts;
    entry->ReadAtNs = readAt;
    std::memcpy(entry->MD5.data(), md5, 16);
  }
  return left == 0 && file.AtEnd() && digest.Finish() == checksum;
}

bool THashCache::Save(bool keepUntouched) {
  {
    std::lock_guard guard(stateLock_);
    if (released_) return true;
  }
  // A run over unchanged files rewrites nothing (and builds nothing to write).
  bool anyDropped = false;
  for (TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    for (const TEntry& entry : shard.Entries)
      if (!entry.Gone && !entry.Touched && !keepUntouched) {
        anyDropped = true;
        break;
      }
    if (anyDropped) break;
  }
  {
    std::lock_guard guard(stateLock_);
    if (!changed_ && !anyDropped) return true;
  }

  // The body is made twice, piece by piece: once for the header's counts and checksum, once to
  // write it, so the file is never held whole beside the entries. Only folders that still hold
  // a kept entry are written, numbered anew.
  std::vector<const std::string*> folders;
  {
    std::lock_guard guard(folderLock_);
    folders = folders_;  // the texts stay where they are; only new folders are added meanwhile
  }
  const auto kept = [&](const TEntry& entry) {
    return !entry.Gone && (entry.Touched || keepUntouched) && entry.Folder < folders.size();
  };
  constexpr std::uint32_t Unused = UINT32_MAX;
  std::vector<std::uint32_t> renumbered(folders.size(), Unused);
  std::vector<std::uint32_t> written;  // old numbers in the new order
  std::uint64_t count = 0;
  for (const TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    for (const TEntry& entry : shard.Entries) {
      if (!kept(entry)) continue;
      ++count;
      if (renumbered[entry.Folder] == Unused) {
        renumbered[entry.Folder] = static_cast<std::uint32_t>(written.size());
        written.push_back(entry.Folder);
      }
    }
  }
  const auto eachPiece = [&](const std::function<void(std::string_view)>& take) {
    std::string piece;
    const auto flush = [&] {
      if (piece.size() < (std::size_t{1} << 20)) return;
      take(piece);
      piece.clear();
    };
    for (const std::uint32_t folder : written) {
      PutU32(piece, static_cast<std::uint32_t>(folders[folder]->size()));
      piece += *folders[folder];
      flush();
    }
    for (TShard& shard : shards_) {
      std::lock_guard guard(shard.Lock);
      for (const TEntry& entry : shard.Entries) {
        if (!kept(entry) || renumbered[entry.Folder] == Unused) continue;
        PutU32(piece, renumbered[entry.Folder]);
        PutU16(piece, entry.NameLength);
        piece += shard.NameOf(entry);
        PutU64(piece, entry.Facts.Device);
        PutU64(piece, entry.Facts.Inode);
        PutU64(piece, static_cast<std::uint64_t>(entry.Facts.Size));
        PutU64(piece, static_cast<std::uint64_t>(entry.Facts.ModifiedNs));
        PutU64(piece, static_cast<std::uint64_t>(entry.Facts.ChangedNs));
        PutU64(piece, static_cast<std::uint64_t>(entry.ReadAtNs));
        piece.append(reinterpret_cast<const char*>(entry.MD5.data()), entry.MD5.size());
        flush();
      }
    }
    if (!piece.empty()) take(piece);
  };
  std::uint64_t bodySize = 0;
  THashingCopy digest;
  eachPiece([&](std::string_view piece) {
    digest.Update(piece.data(), piece.size());
    bodySize += piece.size();
  });
  std::string header(Magic);
  PutU32(header, Version);
  PutU32(header, 0);
  PutU64(header, written.size());
  PutU64(header, count);
  PutU64(header, bodySize);
  std::array<unsigned char, 16> checksum{};
  ParseMD5(digest.Finish(), checksum);
  header.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  try {
    WriteFileAtomically(file_, [&](const TPieceWriter& write) {
      write(header);
      eachPiece(write);
    });
  } catch (const std::exception&) {
    return false;
  }
  std::lock_guard guard(stateLock_);
  changed_ = false;
  return true;
}

bool THashCache::SaveAndRelease(bool keepUntouched) {
  const bool saved = Save(keepUntouched);
  Clear();
  std::lock_guard guard(stateLock_);
  changed_ = false;
  released_ = true;
  return saved;
}

std::optional<std::string> THashCache::Find(const std::string& key, const THashFacts& facts) {
  TShard* shard = nullptr;
  const std::optional<TKey> found = KeyOf(key, false, shard);
  if (!found) return std::nullopt;
  std::lock_guard guard(shard->Lock);
  TEntry* entry = shard->Find(*found);
  if (!entry || entry->Gone || !(entry->Facts == facts)) return std::nullopt;
  const std::int64_t lastChange = std::max(facts.ModifiedNs, facts.ChangedNs);
  if (Second(lastChange) >= Second(entry->ReadAtNs)) return std::nullopt;
  entry->Touched = true;
  return THashingCopy::HexText(entry->MD5.data(), entry->MD5.size());
}

void THashCache::Store(const std::string& key, const THashFacts& facts, const std::string& md5, std::int64_t readAtNs) {
  std::array<unsigned char, 16> digest{};
  if (key.empty() || !ParseMD5(md5, digest)) return;
  {
    std::lock_guard guard(stateLock_);
    if (released_) return;  // what was saved is the whole of it; a later entry would replace it
  }
  {
    TShard* shard = nullptr;
    const std::optional<TKey> made = KeyOf(key, true, shard);
    if (!made) return;
    std::lock_guard guard(shard->Lock);
    TEntry* entry = shard->Add(*made);
    if (!entry) return;
    entry->Facts = facts;
    entry->ReadAtNs = readAtNs;
    entry->MD5 = digest;
    entry->Touched = true;
    entry->Gone = false;
  }
  std::lock_guard guard(stateLock_);
  changed_ = true;
}

void THashCache::Forget(const std::string& key) {
  {
    TShard* shard = nullptr;
    const std::optional<TKey> found = KeyOf(key, false, shard);
    if (!found) return;
    std::lock_guard guard(shard->Lock);
    TEntry* entry = shard->Find(*found);
    if (!entry || entry->Gone) return;
    entry->Gone = true;
    entry->Touched = false;
  }
  std::lock_guard guard(stateLock_);
  changed_ = true;
}

std::string THashCache::HashLocal(const std::string& path,
                                  const std::function<std::string(const std::string&)>& hash) {
  const std::int64_t readAt = NowNs();
  const std::optional<THashFacts> before = LocalFacts(path);
  if (!before) return hash(path);  // gives the caller the system's reason
  return HashLocal(path, *before, readAt, hash);
}

std::string THashCache::HashLocal(const std::string& path, const THashFacts& before, std::int64_t readAtNs,
                                  const std::function<std::string(const std::string&)>& hash) {
  const std::string key = LocalKey(path);
  if (auto cached = Find(key, before)) return std::move(*cached);
  std::string md5 = hash(path);
  // Written to while it was read: the hash may match neither version, so it is not remembered.
  if (const std::optional<THashFacts> after = LocalFacts(path); after && *after == before)
    Store(key, before, md5, readAtNs);
  return md5;
}

std::size_t THashCache::Size() const {
  std::size_t size = 0;
  for (const TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    for (const TEntry& entry : shard.Entries) size += entry.Gone ? 0 : 1;
  }
  return size;
}

}  // namespace orvel
