#pragma once

#include <string>

#include "cli/Arguments.h"
#include "engine/service/SyncService.h"

namespace orvel::cli {

// Texts of a rule as the command line shows them.
std::string ScheduleText(const TSyncItem& rule);
// "never" for a rule that never ran, else its last sync date.
std::string LastSyncText(const TSyncItem& rule);
// Control characters become blanks, so a value always stays on one line.
std::string OneLine(std::string text);

// `rules --json`: every rule with every setting, as one JSON array; passwords masked.
int ListRulesJson(const TSyncService& service);
// `rule show`: every setting of the rule at `index`, one "Label: value" line each; passwords masked.
int ShowRule(const TSyncService& service, int index);
// `rule set`: changes the settings the command gives on the rule at `index` and writes its files.
// Nothing is changed when one of them is refused (TUsageError).
int SetRule(TSyncService& service, int index, const TCommand& command);

// Puts the given settings into `rule`; the others stay as they are.
void ApplyRuleSettings(const TRuleSettings& settings, TSyncItem& rule);

}  // namespace orvel::cli
