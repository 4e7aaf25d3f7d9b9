#include "engine/model/FactsRecord.h"

#include <algorithm>
#include <charconv>

#include "engine/model/Types.h"

namespace orvel {

TRecordedFacts TRecordedFacts::Of(const TFileResult& file) {
  TRecordedFacts facts;
  facts.Size = file.Size;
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
  if (!next(read.Size) || !next(read.ModifiedNs) || !next(read.ChangedNs) || !next(read.Inode) || !next(read.Device))
    return false;
  facts = read;
  return true;
}

TFactsRecord::TFactsRecord(TEntries entries) : entries_(std::move(entries)) {
  std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Keep the last of each key, in place: it is the newest fact a run gave.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (i + 1 == entries_.size() || entries_[i + 1].first != entries_[i].first) entries_[kept++] = entries_[i];
  entries_.resize(kept);
  entries_.shrink_to_fit();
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
  const std::uint64_t key = Key(relativePath);
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                      [](const auto& entry, std::uint64_t k) { return entry.first < k; });
  return found != entries_.end() && found->first == key ? &found->second : nullptr;
}

}  // namespace orvel
