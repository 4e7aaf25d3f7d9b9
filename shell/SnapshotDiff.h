#pragma once

#include <vector>

#include "engine/model/RunOutcome.h"
#include "engine/service/ServiceSnapshot.h"

namespace orvel::shell {

// Comparisons of snapshot parts, so the monitor tells the windows only what changed.
bool SameStatus(const TServiceSnapshot& a, const TServiceSnapshot& b);  // everything but rules and log
bool SameRules(const std::vector<TRuleSummary>& a, const std::vector<TRuleSummary>& b);
bool SameOutcome(const TRunOutcome& a, const TRunOutcome& b);
bool SameSnapshot(const TServiceSnapshot& a, const TServiceSnapshot& b);

}  // namespace orvel::shell
