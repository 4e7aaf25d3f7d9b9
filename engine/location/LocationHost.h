#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/location/LocationSettings.h"
#include "engine/model/Types.h"

namespace orvel {

class THashCache;
class TPendingCopies;

// What a location needs from the program around it: the settings that steer hashing, deleting
// and downloads (one value), and a place for its log entries and progress.
// The sync service implements it; a run hands its locations the service with the settings
// fixed as they stood when it began. Locations never see the rest of the service.
class TLocationHost {
public:
  virtual ~TLocationHost() = default;

  virtual void AddLog(const std::string& title, const std::string& text, TLogMode mode) = 0;
  // The hash, delete and cache settings as one value. Read for every file, so it is not copied;
  // valid until the next call on the same thread.
  virtual const TLocationSettings& Settings() const = 0;
  // Runs `work` (a move to the trash) where the program wants it run; exceptions come back here.
  virtual void RunRecycle(const std::function<void()>& work) = 0;
  virtual void ReportCopyProgress(std::int64_t bytes) = 0;
  // Removes the cache files noted for the file name (and an old-style "temp_" + name).
  virtual void ClearFromCache(const std::string& fileName) = 0;
  // A cache file now holds a copy of the file `fileName`; ClearFromCache(fileName) removes it.
  virtual void NoteCacheFile(const std::string& fileName, const std::string& cacheFile) = 0;
  virtual TFtpProgress FTPProgress() const = 0;
  virtual void SetFTPProgress(const TFtpProgress& progress) = 0;
  // The hashes remembered for the rule being run; null when none is kept (every file is read).
  virtual THashCache* HashCache() { return nullptr; }
  // Where copies to local and network folders wait to be flushed and renamed into place by the
  // run; null when each copy is renamed at once.
  virtual TPendingCopies* PendingCopies() { return nullptr; }
};

}  // namespace orvel
