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
//   header: magic (8) | version u32 | reserved u32 | entry count u64 | body size u64 | MD5 of body (16)
//   entry:  key length u32 | key | device u64 | inode u64 | size i64 | modified i64 | changed i64 |
//           read at i64 | MD5 (16)
constexpr std::string_view Magic = "ORVLHSH\n";
constexpr std::uint32_t Version = 1;
constexpr std::size_t HeaderSize = 8 + 4 + 4 + 8 + 8 + 16;
constexpr std::size_t EntryFixedSize = 4 + 6 * 8 + 16;
// A cache of millions of files stays far below this; a larger file is not ours.
constexpr std::uint64_t MaxFileSize = std::uint64_t{1} << 32;
constexpr std::int64_t NsPerSecond = 1'000'000'000;

void PutU32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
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

std::string BodyDigest(const char* data, std::size_t size) {
  THashingCopy hash;
  hash.Update(data, size);
  return hash.Finish();
}

bool ReadWholeFile(const std::string& path, std::string& content) {
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) ::close(fd);
    }
  } const file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  const int fd = file.fd;
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > MaxFileSize)
    return false;
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t length = ::read(fd, content.data() + filled, content.size() - filled);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return false;  // shrank while being read: not to be trusted
    filled += static_cast<std::size_t>(length);
  }
  return true;
}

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

THashCache::TShard& THashCache::ShardOf(const std::string& key) {
  return shards_[std::hash<std::string>{}(key) % ShardCount];
}

void THashCache::Clear() {
  for (TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    shard.Entries.clear();
  }
}

bool THashCache::Load() {
  Clear();
  const bool loaded = Read();
  if (!loaded) Clear();
  std::lock_guard guard(stateLock_);
  changed_ = !loaded;  // what cannot be trusted is replaced even by a run that stores nothing
  return loaded;
}

bool THashCache::Read() {
  std::string content;
  if (!ReadWholeFile(file_, content) || content.size() < HeaderSize) return false;

  TReader header(content.data(), HeaderSize);
  if (std::string_view(reinterpret_cast<const char*>(header.Bytes(Magic.size())), Magic.size()) != Magic) return false;
  if (header.U32() != Version) return false;
  header.U32();
  const std::uint64_t count = header.U64();
  const std::uint64_t bodySize = header.U64();
  const unsigned char* checksum = header.Bytes(16);
  if (bodySize != content.size() - HeaderSize || count > bodySize / EntryFixedSize) return false;
  if (BodyDigest(content.data() + HeaderSize, bodySize) != THashingCopy::HexText(checksum, 16)) return false;

  for (TShard& shard : shards_) shard.Entries.reserve(count / ShardCount + 1);
  TReader body(content.data() + HeaderSize, bodySize);
  bool sound = true;
  for (std::uint64_t i = 0; i < count && sound; ++i) {
    const std::uint32_t keyLength = body.U32();
    const unsigned char* key = body.Bytes(keyLength);
    TEntry entry;
    entry.Facts.Device = body.U64();
    entry.Facts.Inode = body.U64();
    entry.Facts.Size = body.I64();
    entry.Facts.ModifiedNs = body.I64();
    entry.Facts.ChangedNs = body.I64();
    entry.ReadAtNs = body.I64();
    const unsigned char* md5 = body.Bytes(16);
    if (body.Failed() || keyLength == 0) {
      sound = false;
      break;
    }
    std::memcpy(entry.MD5.data(), md5, 16);
    std::string text(reinterpret_cast<const char*>(key), keyLength);
    TShard& shard = ShardOf(text);
    sound = shard.Entries.emplace(std::move(text), entry).second;  // a key twice: not written by us
  }
  return sound && body.Left() == 0;
}

bool THashCache::Save(bool keepUntouched) {
  // A run over unchanged files rewrites nothing (and builds nothing to write).
  bool anyDropped = false;
  for (TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    for (const auto& [key, entry] : shard.Entries)
      if (!entry.Touched && !keepUntouched) {
        anyDropped = true;
        break;
      }
    if (anyDropped) break;
  }
  {
    std::lock_guard guard(stateLock_);
    if (!changed_ && !anyDropped) return true;
  }

  // The header is filled in once the body is known; one buffer keeps the peak memory down.
  std::string content(HeaderSize, '\0');
  std::uint64_t count = 0;
  for (TShard& shard : shards_) {
    std::lock_guard guard(shard.Lock);
    for (auto& [key, entry] : shard.Entries) {
      if (!entry.Touched && !keepUntouched) continue;
      PutU32(content, static_cast<std::uint32_t>(key.size()));
      content += key;
      PutU64(content, entry.Facts.Device);
      PutU64(content, entry.Facts.Inode);
      PutU64(content, static_cast<std::uint64_t>(entry.Facts.Size));
      PutU64(content, static_cast<std::uint64_t>(entry.Facts.ModifiedNs));
      PutU64(content, static_cast<std::uint64_t>(entry.Facts.ChangedNs));
      PutU64(content, static_cast<std::uint64_t>(entry.ReadAtNs));
      content.append(reinterpret_cast<const char*>(entry.MD5.data()), entry.MD5.size());
      ++count;
    }
  }
  std::string header(Magic);
  PutU32(header, Version);
  PutU32(header, 0);
  PutU64(header, count);
  PutU64(header, content.size() - HeaderSize);
  std::array<unsigned char, 16> checksum{};
  ParseMD5(BodyDigest(content.data() + HeaderSize, content.size() - HeaderSize), checksum);
  header.append(reinterpret_cast<const char*>(checksum.data()), checksum.size());
  content.replace(0, HeaderSize, header);
  try {
    WriteFileAtomically(file_, content);
  } catch (const std::exception&) {
    return false;
  }
  std::lock_guard guard(stateLock_);
  changed_ = false;
  return true;
}

std::optional<std::string> THashCache::Find(const std::string& key, const THashFacts& facts) {
  TShard& shard = ShardOf(key);
  std::lock_guard guard(shard.Lock);
  const auto found = shard.Entries.find(key);
  if (found == shard.Entries.end()) return std::nullopt;
  TEntry& entry = found->second;
  if (!(entry.Facts == facts)) return std::nullopt;
  const std::int64_t lastChange = std::max(facts.ModifiedNs, facts.ChangedNs);
  if (Second(lastChange) >= Second(entry.ReadAtNs)) return std::nullopt;
  entry.Touched = true;
  return THashingCopy::HexText(entry.MD5.data(), entry.MD5.size());
}

void THashCache::Store(const std::string& key, const THashFacts& facts, const std::string& md5, std::int64_t readAtNs) {
  TEntry entry;
  if (key.empty() || !ParseMD5(md5, entry.MD5)) return;
  entry.Facts = facts;
  entry.ReadAtNs = readAtNs;
  entry.Touched = true;
  {
    TShard& shard = ShardOf(key);
    std::lock_guard guard(shard.Lock);
    shard.Entries.insert_or_assign(key, entry);
  }
  std::lock_guard guard(stateLock_);
  changed_ = true;
}

void THashCache::Forget(const std::string& key) {
  {
    TShard& shard = ShardOf(key);
    std::lock_guard guard(shard.Lock);
    if (shard.Entries.erase(key) == 0) return;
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
    size += shard.Entries.size();
  }
  return size;
}

}  // namespace orvel
