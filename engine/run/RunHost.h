#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/location/LocationHost.h"
#include "engine/model/Types.h"
#include "engine/store/StoreHost.h"

namespace orvel {

struct TSyncItem;

// What a rule's run needs from the program around it, beyond what its locations and its rule
// files need: the settings that steer deleting, the clock, the stop request, the confirmation,
// the counters and status of the running sync, and the hash cache and pending copies it sets for
// the time it runs. The sync service is the one implementation.
class TRunHost : public TLocationHost, public TStoreHost {
public:
  // A preview: decide as usual, only log what would be done, leave files, indexes and dates alone.
  virtual bool DryRun() const = 0;
  virtual bool DisableDeletion() const = 0;
  // Percent of a location's indexed files one run may delete before it waits (0: no check).
  virtual int MassDeleteShare() const = 0;
  virtual bool AllowMassDelete() const = 0;
  virtual TDateTime GetTime() const = 0;
  virtual bool SyncStopRequested() const = 0;
  // Waits for the user's answer to a scheduled run that asks for confirmation.
  virtual TConfirmType WaitForConfirmation() = 0;

  virtual void CountCopied() = 0;
  virtual void CountDeleted() = 0;
  virtual void CountFailed() = 0;
  virtual void AddFailedItem() = 0;
  virtual void UpdateCurrentStatus(const std::function<void(TCurrentStatus&)>& change) = 0;

  // Where the rules' remembered hashes live, and the file of `rule` there.
  virtual std::string HashCacheFolder() const = 0;
  virtual std::string HashCacheFile(const TSyncItem& rule) const = 0;
  // Set by a top-level run for the time it runs (null again at its end).
  virtual void SetHashCache(THashCache* cache) = 0;
  virtual void SetPendingCopies(TPendingCopies* copies) = 0;
};

}  // namespace orvel
