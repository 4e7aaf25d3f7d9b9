/*
 * One TRuleDialogs, created on first call and shared everywhere.
 */
#include "windows/synccenter/RuleDialogs.h"

namespace orvel::windows {

TRuleDialogs& RuleDialogs() {
  static TRuleDialogs dialogs;
  return dialogs;
}

}  // namespace orvel::windows
