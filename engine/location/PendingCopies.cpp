#include "engine/location/PendingCopies.h"

#include <unistd.h>

#include <utility>

namespace orvel {

void TPendingCopies::Add(TPendingCopy copy) {
  bytes_ += copy.Bytes;
  copies_.push_back(std::move(copy));
}

TPendingCopy* TPendingCopies::LastFor(const std::string& target) {
  return !copies_.empty() && copies_.back().Target == target ? &copies_.back() : nullptr;
}

std::vector<TPendingCopy> TPendingCopies::Take() {
  bytes_ = 0;
  return std::exchange(copies_, {});
}

void TPendingCopies::RemoveAll() {
  for (const TPendingCopy& copy : copies_) ::unlink(copy.Temp.c_str());
  copies_.clear();
  bytes_ = 0;
}

}  // namespace orvel
