/*
 * Makes a dry run of one rule in a private service whose data and cache folders sit in a fresh
 * temporary folder, then turns the engine's "Would ..." log entries into plan items. The
 * constructor copies the program service's settings and clock onto that service, switches it to
 * dry run and detaches the rule's FTP connections. Run() syncs the rule, reverses the log to
 * oldest first and hands it to PlanFrom, which parses each entry by its title. The destructor
 * drops the service before it removes the scratch folder.
 */
#include "windows/synccenter/RulePreview.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "engine/location/LocationAccess.h"
#include "engine/run/RuleRun.h"
#include "engine/service/SyncService.h"

namespace orvel::windows {

namespace fs = std::filesystem;

namespace {

// A plan of 200,000 files must not lose its first entries to the log's limit.
constexpr std::int64_t kPlanLogSize = 10'000'000;

// mkdtemp replaces the trailing XXXXXX in place with a unique name and creates the folder; a null
// return means it failed, and the throw leaves the constructor unfinished.
std::string MakeScratchFolder() {
  std::string pattern = (fs::temp_directory_path() / "orvel-preview-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("The preview could not make its working folder in " +
                                                         fs::temp_directory_path().string() + ".");
  return pattern;
}

// "/a/b/c.txt" -> {"/a/b/", "c.txt"}; "/a/b/" -> {"/a/", "b/"}.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  // The size check keeps "/" alone from being read as a folder. Trace "/a/b/": bare is "/a/b", the
  // last slash is at 2, so the result is {"/a/", "b/"}.
  const bool folder = path.size() > 1 && path.back() == '/';
  const std::string bare = folder ? path.substr(0, path.size() - 1) : path;
  const auto slash = bare.rfind('/');
  // A path without any slash has no folder part: {"", path}.
  if (slash == std::string::npos) return {std::string(), path};
  return {bare.substr(0, slash + 1), bare.substr(slash + 1) + (folder ? "/" : "")};
}

}  // namespace

TRulePreview::TRulePreview(const TSyncService& settings, TSyncItem rule) : rule_(std::move(rule)) {
  scratch_ = MakeScratchFolder();
  // Both folders of the service live under the scratch folder, so removing it in the destructor
  // removes all the service wrote.
  service_ = std::make_unique<TSyncService>(TSyncService::Folders{scratch_ + "/data", scratch_ + "/cache"});
  // What a run would do is no entry of the user's log history.
  service_->SetHistoryFolder("");
  // Settings are copied once here; later changes on the program's service do not reach a preview
  // already made.
  service_->SetMaxHashSize(settings.MaxHashSize());
  service_->SetMaxServerHashSize(settings.MaxServerHashSize());
  service_->SetMassDeleteShare(settings.MassDeleteShare());
  service_->SetLogsHash(settings.LogsHash());
  service_->SetDeleteMode(settings.DeleteMode());
  service_->SetDisableDeletion(settings.DisableDeletion());
  service_->SetClock(settings.Clock());
  service_->SetMaxLogSize(kPlanLogSize);
  // Dry run makes the engine log "Would ..." entries instead of changing files; PlanFrom reads
  // only those titles and errors or warnings.
  service_->SetDryRun(true);
  // FTP connections of the rule are shared with the program's copies, which the sync thread may use.
  for (TSyncFolder& location : rule_.Locations) {
    location.FTP.reset();
    TLocationAccess::CreateItems(location);
  }
  rule_.IsRecursed = false;
}

TRulePreview::~TRulePreview() {
  // The service goes first, so nothing of it outlives the folders it works in.
  service_.reset();
  // The error_code overload keeps remove_all from throwing out of the destructor; a failure just
  // leaves the folder behind.
  std::error_code error;
  fs::remove_all(scratch_, error);
}

std::vector<TPlanItem> TRulePreview::Run() {
  // Syncronise blocks until the run ends or Stop() sets the stop request.
  TRuleRun(*service_).Syncronise(rule_);
  const std::vector<TLog> log = service_->Log();
  // The log comes newest first; the reverse iterators build the oldest-first vector PlanFrom
  // expects.
  return PlanFrom({log.rbegin(), log.rend()});
}

void TRulePreview::Stop() { service_->SetSyncStopRequested(true); }

std::vector<TPlanItem> TRulePreview::PlanFrom(const std::vector<TLog>& oldestFirst) {
  std::vector<TPlanItem> plan;
  for (const TLog& entry : oldestFirst) {
    TPlanItem item;
    // Trace "\"/x/a.txt\" to \"/y/a.txt\" (newer)": why finds the last "\" (", to the last "\" to
    // \"" before it; source is "/x/a.txt", target "/y/a.txt", reason "newer", so Detail is "newer,
    // from /x/a.txt". Text without these marks, or not starting with a quote, is skipped.
    if (entry.Title == "Would copy") {
      // "SOURCE" to "TARGET" (why)
      const auto why = entry.Text.rfind("\" (");
      const auto to = why == std::string::npos ? std::string::npos : entry.Text.rfind("\" to \"", why);
      if (to == std::string::npos || entry.Text.empty() || entry.Text.front() != '"') continue;
      const std::string source = entry.Text.substr(1, to - 1);
      const std::string target = entry.Text.substr(to + 6, why - to - 6);
      std::string reason = entry.Text.substr(why + 3);
      if (!reason.empty() && reason.back() == ')') reason.pop_back();
      item.What = TPlanItem::Kind::Copy;
      std::tie(item.Folder, item.Name) = SplitPath(target);
      item.Detail = reason + ", from " + source;
    } else if (entry.Title == "Would delete file" || entry.Title == "Would delete folder") {
      item.What = TPlanItem::Kind::Delete;
      // A folder deletion gets a trailing "/" so SplitPath returns the folder's name ending with
      // "/", as TPlanItem expects.
      std::tie(item.Folder, item.Name) =
          SplitPath(entry.Title == "Would delete folder" && !entry.Text.ends_with('/') ? entry.Text + "/" : entry.Text);
    } else if (entry.Title == "Would create folder") {
      item.What = TPlanItem::Kind::CreateFolder;
      std::tie(item.Folder, item.Name) = SplitPath(entry.Text.ends_with('/') ? entry.Text : entry.Text + "/");
    } else if (entry.Title == "Would hold deletions") {
      // A hold has no place: Folder stays empty and the title stands as its name.
      item.What = TPlanItem::Kind::Hold;
      item.Name = entry.Title;
      item.Detail = entry.Text;
    } else if (entry.Mode == TLogMode::Error || entry.Mode == TLogMode::Warning) {
      item.What = TPlanItem::Kind::Problem;
      item.Name = entry.Title;
      item.Detail = entry.Text;
    } else {
      continue;
    }
    plan.push_back(std::move(item));
  }
  return plan;
}

}  // namespace orvel::windows
