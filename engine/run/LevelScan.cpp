/*
 * Lists one level's locations, possibly on several threads, and hands their results back to the
 * run thread in location order. `Run` puts the locations that share one FTP connection into a
 * single job and gives every other listed location a job of its own. Each listing logs through a
 * `THeldLogHost` and has its exception caught and kept in its `TScan`. `Report(i)`, called after
 * `Run`, adds the held entries to the real log and then rethrows the kept error.
 */
#include "engine/run/LevelScan.h"

#include <exception>
#include <functional>
#include <string>
#include <unordered_map>

#include "engine/location/LocationAccess.h"
#include "engine/location/LocationHost.h"
#include "engine/run/RunHooks.h"
#include "engine/run/ScanPool.h"

namespace orvel {

// What a location being scanned on a worker thread sees in place of the service: its log
// entries wait until the run thread adds them. The rest goes straight through; the service is
// safe to call from any thread.
class TLevelScan::THeldLogHost : public TLocationHost {
public:
  explicit THeldLogHost(TLocationHost& host) : host_(host) {}

  // Not locked: each held host belongs to one location, and only one job lists that location.
  void AddLog(const std::string& title, const std::string& text, TLogMode mode) override {
    entries_.push_back({title, text, mode});
  }
  // Adds the held entries to the real log; on the run thread.
  void AddHeldLog() {
    // Entries go out in the order they were held; clearing them means a second `Report` adds
    // nothing twice.
    for (const auto& entry : entries_) host_.AddLog(entry.Title, entry.Text, entry.Mode);
    entries_.clear();
  }

  const TLocationSettings& Settings() const override { return host_.Settings(); }
  void RunRecycle(const std::function<void()>& work) override { host_.RunRecycle(work); }
  void ReportCopyProgress(std::int64_t bytes) override { host_.ReportCopyProgress(bytes); }
  void ClearFromCache(const std::string& fileName) override { host_.ClearFromCache(fileName); }
  void NoteCacheFile(const std::string& fileName, const std::string& cacheFile) override {
    host_.NoteCacheFile(fileName, cacheFile);
  }
  TFtpProgress FTPProgress() const override { return host_.FTPProgress(); }
  void SetFTPProgress(const TFtpProgress& progress) override { host_.SetFTPProgress(progress); }
  THashCache* HashCache() override { return host_.HashCache(); }

private:
  struct TEntry {
    std::string Title, Text;
    TLogMode Mode;
  };
  TLocationHost& host_;
  std::vector<TEntry> entries_;
};

struct TLevelScan::TScan {
  explicit TScan(TLocationHost& host) : Host(host) {}
  THeldLogHost Host;
  // The exception that ended this location's listing, kept until `Report` rethrows it on the run
  // thread.
  std::exception_ptr Error;
};

TLevelScan::TLevelScan(TSyncItem& rule, TLocationHost& host, TScanPool* pool)
    : rule_(rule), host_(host), pool_(pool) {}

TLevelScan::~TLevelScan() = default;

void TLevelScan::Run(const std::vector<bool>& listed, std::vector<TLevelLists>& lists) {
  scans_.clear();
  // Unlisted locations keep a null scan, which `Report` skips.
  scans_.resize(listed.size());
  std::vector<std::vector<std::size_t>> groups;
  std::unordered_map<const void*, std::size_t> groupOf;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i]) continue;
    scans_[i] = std::make_unique<TScan>(host_);
    TSyncFolder& location = rule_.Locations[i];
    // A location without an FTP connection gets a null key and therefore a group of its own.
    const void* connection = location.FolderType == TFolderType::FTP ? location.FTP.get() : nullptr;
    if (connection) {
      // The first location with a given connection opens a group; later ones join it. Example:
      // locations 0 and 2 share a client and 1 is local, giving groups {0,2} and {1}.
      const auto [group, added] = groupOf.emplace(connection, groups.size());
      if (!added) {
        groups[group->second].push_back(i);
        continue;
      }
    }
    groups.push_back({i});
  }
  // Each job touches only its own locations, their lists and their scans.
  std::vector<std::function<void()>> jobs;
  for (const auto& group : groups)
    jobs.emplace_back([this, &lists, &group] {
      for (const std::size_t i : group) {
        TLevelLists& level = lists[i];
        TSyncFolder& location = rule_.Locations[i];
        try {
          if (RunHooks().BeforeList) RunHooks().BeforeList(location.GetLocation());
          level.withFacts = TLocationAccess::ScanContent(location, scans_[i]->Host, level.files, level.folders,
                                                         level.facts, level.failed);
        } catch (...) {
          scans_[i]->Error = std::current_exception();
        }
      }
    });
  if (pool_)
    pool_->RunAll(jobs);
  else
    for (const auto& job : jobs) job();
}

void TLevelScan::Report(std::size_t i) {
  // An index past the end, or a location that was not listed, reports nothing.
  if (i >= scans_.size() || !scans_[i]) return;
  scans_[i]->Host.AddHeldLog();
  // The held entries come first, so the log shows what the listing said before the error that
  // ended it.
  if (scans_[i]->Error) std::rethrow_exception(scans_[i]->Error);
}

}  // namespace orvel
