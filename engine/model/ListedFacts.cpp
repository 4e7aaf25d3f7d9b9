/*
 * Holds the facts a listing read, in compact entries, and hands each out once by name. Add appends
 * in listing order and marks the entries unsorted. The first Take after any Add sorts them by
 * name, and that Take and later ones binary-search. A taken entry stays in place, marked, so
 * asking again for the same name reports it as not listed.
 */
#include "engine/model/ListedFacts.h"

#include <algorithm>

namespace orvel {

void TListedFacts::Add(std::string name, const platform::FileFacts* facts, std::int64_t readAtNs) {
  TEntry& entry = entries_.emplace_back();
  entry.Name = std::move(name);
  entry.ReadAtNs = readAtNs;
  sorted_ = false;
  // Without facts the entry keeps only its name and read time; Take then gives a listed file with
  // an empty inner value.
  if (!facts) return;
  entry.HasFacts = true;
  entry.Exists = facts->Exists;
  entry.IsLink = facts->IsLink;
  entry.Size = facts->Size;
  entry.Device = facts->Device;
  entry.Inode = facts->Inode;
  const std::timespec* times[3] = {&facts->Modified, &facts->Created, &facts->Changed};
  for (int i = 0; i < 3; ++i) {
    entry.Seconds[i] = times[i]->tv_sec;
    // tv_nsec lies below one billion, so 32 bits hold it.
    entry.Nanoseconds[i] = static_cast<std::uint32_t>(times[i]->tv_nsec);
  }
}

std::optional<std::optional<TListedFile>> TListedFacts::Take(std::string_view name) {
  if (!sorted_) {
    // Entries move with their Taken flags, so sorting again after further Adds keeps earlier
    // takes.
    std::sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) { return a.Name < b.Name; });
    sorted_ = true;
  }
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), name,
                                      [](const TEntry& entry, std::string_view key) { return entry.Name < key; });
  if (found == entries_.end() || found->Name != name || found->Taken) return std::nullopt;
  found->Taken = true;
  // Listed, but its facts were not read with the listing.
  if (!found->HasFacts) return std::optional<TListedFile>();
  TListedFile file;
  file.ReadAtNs = found->ReadAtNs;
  file.Facts.Exists = found->Exists;
  file.Facts.IsLink = found->IsLink;
  file.Facts.Size = found->Size;
  file.Facts.Device = found->Device;
  file.Facts.Inode = found->Inode;
  std::timespec* times[3] = {&file.Facts.Modified, &file.Facts.Created, &file.Facts.Changed};
  for (int i = 0; i < 3; ++i) {
    times[i]->tv_sec = static_cast<std::time_t>(found->Seconds[i]);
    times[i]->tv_nsec = found->Nanoseconds[i];
  }
  return std::optional<TListedFile>(file);
}

}  // namespace orvel
