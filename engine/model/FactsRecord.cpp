/*
 * Turns a file's facts into the form a record keeps, writes that form as text and reads it back,
 * and builds the read-only index a run searches by path. The constructor sorts entries by path
 * hash and keeps only the last entry of each hash. It then lays an open-addressing table of entry
 * positions over them. Find hashes the path with Key, starts probing at SlotOf's slot and stops at
 * the first free slot, so Key must hash a path the same way as when the entries were made.
 */
#include "engine/model/FactsRecord.h"

#include <algorithm>
#include <charconv>

#include "engine/model/Types.h"

namespace orvel {
namespace {

// The slot of a key: its bits mixed, as FNV-1a leaves the low ones weak.
std::size_t SlotOf(std::uint64_t key, std::size_t mask) {
  key ^= key >> 31;
  key *= 0xbf58476d1ce4e5b9ull;
  key ^= key >> 29;
  return static_cast<std::size_t>(key) & mask;
}

}  // namespace

TRecordedFacts TRecordedFacts::Of(const TFileResult& file) {
  TRecordedFacts facts;
  facts.Size = file.Size;
  // A file known only to the millisecond is widened: ModifiedMs 1500 gives 1'500'000'000 ns, and a
  // file with neither time records 0.
  facts.ModifiedNs = file.ModifiedNs != 0 ? file.ModifiedNs : (file.ModifiedMs ? *file.ModifiedMs * 1'000'000 : 0);
  facts.ChangedNs = file.ChangedNs;
  facts.Inode = file.Inode;
  facts.Device = file.Device;
  return facts;
}

std::string TRecordedFacts::Text() const {
  return std::to_string(Size) + ' ' + std::to_string(ModifiedNs) + ' ' + std::to_string(ChangedNs) + ' ' +
         std::to_string(Inode) + ' ' + std::to_string(Device);
}

bool TRecordedFacts::FromText(std::string_view text, TRecordedFacts& facts) {
  const char* at = text.data();
  const char* end = text.data() + text.size();
  const auto next = [&](auto& value) {
    while (at < end && *at == ' ') ++at;
    const auto [stop, error] = std::from_chars(at, end, value);
    if (error != std::errc() || stop == at) return false;
    at = stop;
    return true;
  };
  TRecordedFacts read;
  // A field that is missing, not a number or out of its type's range rejects the whole text, and
  // `facts` keeps its old value because `read` is copied only once all five fields have parsed.
  if (!next(read.Size) || !next(read.ModifiedNs) || !next(read.ChangedNs) || !next(read.Inode) || !next(read.Device))
    return false;
  facts = read;
  return true;
}

TFactsRecord::TFactsRecord(TEntries entries) : entries_(std::move(entries)) {
  // A stable sort keeps entries of equal key in their given order: keys 5, 3, 5 sort to 3, 5
  // (first), 5 (second), and the loop below keeps only the second 5, since an entry is kept only
  // when the next one differs.
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keep the last of each key, in place: it is the newest fact a run gave.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (i + 1 == entries_.size() || entries_[i + 1].first != entries_[i].first) entries_[kept++] = entries_[i];
  entries_.resize(kept);
  entries_.shrink_to_fit();
  std::size_t size = 16;
  while (size < entries_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = SlotOf(entries_[i].first, size - 1);
    while (slots_[slot] != 0) slot = (slot + 1) & (size - 1);
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::uint64_t TFactsRecord::Key(std::string_view relativePath) {
  // FNV-1a: stable across builds and platforms, as the key is not stored but the path is.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : relativePath) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

const TRecordedFacts* TFactsRecord::Find(std::string_view relativePath) const {
  // Only a default-constructed record has no slots.
  if (slots_.empty()) return nullptr;
  const std::uint64_t key = Key(relativePath);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = SlotOf(key, mask); slots_[slot] != 0; slot = (slot + 1) & mask) {
    const auto& entry = entries_[slots_[slot] - 1];
    // Only the 64-bit hashes are compared, as the record holds no paths.
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

}  // namespace orvel
