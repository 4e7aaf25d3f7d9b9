#include "platform/RaceHook.h"

#include <atomic>
#include <mutex>

namespace orvel::platform {
namespace {

// Checked on every file operation: a relaxed flag keeps the unset case to one load.
std::atomic<bool> armed{false};
std::mutex lock;
TRaceHook::TCall& Call() {
  static TRaceHook::TCall call;
  return call;
}

}  // namespace

void TRaceHook::Set(TCall call) {
  std::lock_guard guard(lock);
  Call() = std::move(call);
  armed.store(static_cast<bool>(Call()), std::memory_order_release);
}

void TRaceHook::At(std::string_view point, const std::string& path) {
  if (!armed.load(std::memory_order_acquire)) return;
  TCall call;
  {
    std::lock_guard guard(lock);
    call = Call();
  }
  if (call) call(point, path);
}

}  // namespace orvel::platform
