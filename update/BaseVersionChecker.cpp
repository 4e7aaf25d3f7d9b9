/*
 * Keeps the status of one update check in an atomic state shared across threads. Load moves it to
 * Loading, runs the subclass's DoLoad, and then ends at Error on a throw or at Success otherwise.
 * Clear resets it to None and drops the version. Both Load and Clear refuse while a load is
 * running.
 */
#include "update/BaseVersionChecker.h"

#include "update/UpdateError.h"

namespace orvel {

TBaseVersionChecker::TBaseVersionChecker() { Clear(); }

TBaseVersionChecker::~TBaseVersionChecker() {
  // Throwing from a destructor would end the process; a loading checker only loses its data.
  if (!Loading()) Clear();
}

void TBaseVersionChecker::Clear() {
  if (Loading()) throw TUpdateError("Cannot interrupt loading.");
  status_ = TVersionUpdateCheckState::None;
  DoClear();
}

void TBaseVersionChecker::Load(bool raiseE) {
  if (Loading()) throw TUpdateError("Cannot interrupt loading.");
  status_ = TVersionUpdateCheckState::Loading;
  try {
    DoLoad();
  } catch (...) {
    status_ = TVersionUpdateCheckState::Error;
    if (raiseE) throw;
    return;
  }
  TVersionUpdateCheckState expected = TVersionUpdateCheckState::Loading;
  // The compare-exchange only turns Loading into Success, so a Warning or another state that
  // DoLoad set through SetStatus stays.
  status_.compare_exchange_strong(expected, TVersionUpdateCheckState::Success);
}

bool TBaseVersionChecker::Loaded() const {
  const TVersionUpdateCheckState status = status_;
  return status == TVersionUpdateCheckState::Warning || status == TVersionUpdateCheckState::Success;
}

bool TBaseVersionChecker::Loading() const { return status_ == TVersionUpdateCheckState::Loading; }

void TBaseVersionChecker::DoClear() { version_ = TVersion{}; }

void TBaseVersionChecker::DoLoad() { DoClear(); }

}  // namespace orvel
