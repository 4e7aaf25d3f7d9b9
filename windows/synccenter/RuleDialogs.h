#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/model/SyncItem.h"

class QWidget;

namespace orvel::windows {

// The windows the Sync Center opens but does not own: the new-rule wizard, the rule editor, the
// location list, and the download that follows a positive update check. The program fills these
// in once at start-up; a hook left empty makes its action do nothing.
struct TRuleDialogs {
  // Runs the new-rule wizard modally; the rule it built, or nothing when it was cancelled.
  std::function<std::optional<TSyncItem>(QWidget* parent)> NewRule;
  // Runs the rule editor modally on a copy of a rule; true when the copy was changed and should
  // replace the rule.
  std::function<bool(QWidget* parent, TSyncItem& rule)> EditRule;
  // Shows the rule's locations modally (read only for the rule list).
  std::function<void(QWidget* parent, const TSyncItem& rule)> ViewLocations;
  // Downloads and hands over to the installer at `url` whose SHA-256 is `sha256` (the user has
  // agreed already).
  std::function<void(const std::string& url, const std::string& sha256)> DownloadUpdate;
  // The shell's "check for updates at start-up" switch (settings.ini); null hides the check box.
  bool* CheckUpdateAtStartup = nullptr;
};

TRuleDialogs& RuleDialogs();

}  // namespace orvel::windows
