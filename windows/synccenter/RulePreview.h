#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/model/SyncItem.h"
#include "engine/model/Types.h"

namespace orvel {
class TSyncService;
}

namespace orvel::windows {

// One thing a run of the rule would do, or a reason it would not.
struct TPlanItem {
  enum class Kind { Copy, Delete, CreateFolder, Hold, Problem };
  Kind What = Kind::Problem;
  std::string Folder;  // where it would happen, ending with "/"; empty for a hold or a problem
  std::string Name;    // the file or folder in Folder (a folder ends with "/"); a problem: its title
  std::string Detail;  // a copy: where from and why; a hold or a problem: the engine's text
};

// A dry run of one rule, kept apart from the program's service: the engine logs its plan into a
// service of its own in a scratch folder, so the user's log, the last sync time, the run
// outcomes and the tray see nothing of it. The program's settings (hash sizes, deletion share,
// delete mode) and clock are copied, so the plan is the one a real run would make now.
class TRulePreview {
public:
  // Throws when the scratch folder cannot be made.
  TRulePreview(const TSyncService& settings, TSyncItem rule);
  ~TRulePreview();
  TRulePreview(const TRulePreview&) = delete;
  TRulePreview& operator=(const TRulePreview&) = delete;

  // Blocks until the dry run ends; any thread. Errors the run does not log itself propagate.
  std::vector<TPlanItem> Run();
  // From another thread: the run ends at its next check point.
  void Stop();

  // The plan in the engine's dry-run entries (oldest first).
  static std::vector<TPlanItem> PlanFrom(const std::vector<TLog>& oldestFirst);

private:
  TSyncItem rule_;
  std::string scratch_;
  std::unique_ptr<TSyncService> service_;
};

}  // namespace orvel::windows
