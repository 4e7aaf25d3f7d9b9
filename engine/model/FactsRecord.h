#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel {

struct TFileResult;

// What the last completed sync saw of one copy. Local and network files: size, modification and
// change time in nanoseconds, inode and device; remote files: size and the server's time.
struct TRecordedFacts {
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  std::int64_t ChangedNs = 0;
  std::uint64_t Inode = 0;
  std::uint64_t Device = 0;

  bool operator==(const TRecordedFacts&) const = default;

  static TRecordedFacts Of(const TFileResult& file);
  // "size modified changed inode device", as stored.
  std::string Text() const;
  static bool FromText(std::string_view text, TRecordedFacts& facts);
};

// A location's record of what the last completed sync saw, by path below the location. A copy is
// unchanged since that sync only when all its facts equal the recorded ones: a save that puts the
// old date back, a file replaced by another of the same size, or a clock set back between two
// runs still shows as a change. Entries are found by a 64-bit hash of the path, so the record
// does not hold the names a second time beside the index. Never changed once made: runs and
// copies of a rule share it.
class TFactsRecord {
public:
  using TEntries = std::vector<std::pair<std::uint64_t, TRecordedFacts>>;

  TFactsRecord() = default;
  // Later entries of the same path win over earlier ones.
  explicit TFactsRecord(TEntries entries);

  static std::uint64_t Key(std::string_view relativePath);
  const TRecordedFacts* Find(std::string_view relativePath) const;
  const TEntries& Entries() const { return entries_; }

private:
  TEntries entries_;  // sorted by key, one entry per key
  // Open addressing over entries_ (position + 1, 0 free), at most half full: a run asks for every
  // file at every location, and a binary search over a big record misses the cache at each step.
  std::vector<std::uint32_t> slots_;
};

}  // namespace orvel
