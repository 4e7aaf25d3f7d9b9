#pragma once

#include <atomic>

#include "util/Version.h"

namespace orvel {

enum class TVersionUpdateCheckState { None = 0, Loading = 1, Error = 2, Warning = 3, Success = 4 };

// One request-response exchange with an update service, kept as a status and the server's
// version. Subclasses perform the exchange in DoLoad and drop their data in DoClear.
//
// Status may be read from any thread; everything else belongs to the thread that runs Load, and
// other threads read it only after Load has returned (TUpdateWorker hands it over that way).
class TBaseVersionChecker {
public:
  TBaseVersionChecker();
  // Clears; a checker must not be destroyed while it loads (Clear would refuse).
  virtual ~TBaseVersionChecker();
  TBaseVersionChecker(const TBaseVersionChecker&) = delete;
  TBaseVersionChecker& operator=(const TBaseVersionChecker&) = delete;

  const TVersion& ServerVersion() const { return version_; }
  TVersionUpdateCheckState Status() const { return status_; }

  // Status None and the loaded data dropped; throws TUpdateError "Cannot interrupt loading."
  // while loading.
  void Clear();
  // Status Loading, DoLoad, then Success unless DoLoad set another state. A failure sets Error
  // and is thrown on only when `raiseE` is true.
  void Load(bool raiseE = false);
  bool Loaded() const;   // Warning or Success
  bool Loading() const;  // Loading

protected:
  virtual void DoClear();
  virtual void DoLoad();  // the base only clears
  void SetServerVersion(const TVersion& version) { version_ = version; }
  void SetStatus(TVersionUpdateCheckState status) { status_ = status; }

private:
  TVersion version_;
  std::atomic<TVersionUpdateCheckState> status_{TVersionUpdateCheckState::None};
};

}  // namespace orvel
