#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <deque>

#include "platform/FileSystem.h"

namespace orvel {

// A listed file's facts as the listing read them, and the moment just before it did; what
// GetFileInformation would give is made from them only when the file's turn comes.
struct TListedFile {
  platform::FileFacts Facts;
  std::int64_t ReadAtNs = 0;
};

// The facts of the files of one listing by file name, each taken once. A folder of a few hundred
// thousand files is listed at every location at once, so the entries are kept compact, in blocks
// (growing never holds them twice), and found by binary search once the listing is complete.
class TListedFacts {
public:
  // A listed file; `facts` null when they could not be read with the listing.
  void Add(std::string name, const platform::FileFacts* facts, std::int64_t readAtNs);
  // What the listing read of `name`: nothing when it was not listed (or was taken already); a
  // listed file whose facts were not read gives an empty inner value.
  std::optional<std::optional<TListedFile>> Take(std::string_view name);

  std::size_t Size() const { return entries_.size(); }

private:
  struct TEntry {
    std::string Name;
    std::int64_t Size = 0;
    std::int64_t ReadAtNs = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Seconds[3] = {};  // modified, created, changed
    std::uint32_t Nanoseconds[3] = {};
    bool HasFacts = false;
    bool Exists = false;
    bool IsLink = false;
    bool Taken = false;
  };

  std::deque<TEntry> entries_;
  bool sorted_ = true;
};

}  // namespace orvel
