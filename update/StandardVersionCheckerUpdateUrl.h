#pragma once

#include <string>

#include "update/StandardVersionChecker.h"

namespace orvel {

// The exchange plus the installer's address ("updateurl") and its SHA-256 digest ("sha256") from
// the answer; either is empty when the answer lacks it or holds another type, without failing.
class TStandardVersionCheckerUpdateUrl : public TStandardVersionChecker {
public:
  using TStandardVersionChecker::TStandardVersionChecker;

  const std::string& UpdateUrl() const { return updateUrl_; }
  // Lower-case hexadecimal, 64 digits; empty when the answer gave none or not 64 hex digits.
  const std::string& Sha256() const { return sha256_; }

protected:
  void DoClear() override;
  void DoLoad() override;

private:
  std::string updateUrl_;
  std::string sha256_;
};

}  // namespace orvel
