#pragma once

#include <cstdint>
#include <string>

#include "engine/model/Types.h"

namespace orvel {

// The settings that steer a location's hashing, deleting and downloads. A run takes them once, so
// a setting changed while it runs cannot make one half of a tree compare differently from the other.
struct TLocationSettings {
  bool LogsHash = false;
  std::int64_t MaxHashSize = 0;        // local files larger than this compare by size
  std::int64_t MaxServerHashSize = 0;  // network and FTP files larger than this compare by size
  TDeleteMode DeleteMode = TDeleteMode::Erase;
  std::string LocalCache;  // download cache; no trailing "/"
};

}  // namespace orvel
