#include "cli/Cli.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/DataFolder.h"
#include "cli/LogCommand.h"
#include "cli/RuleCommands.h"
#include "cli/Serve.h"
#include "cli/SyncRun.h"
#include "engine/store/RuleStore.h"
#include "engine/time/NetworkTime.h"
#include "platform/SingleInstance.h"
#include "platform/SystemClock.h"

namespace fs = std::filesystem;

namespace orvel::cli {
namespace {

// Held by every command that changes the data folder, for its whole run.
class TDataFolderLock {
public:
  explicit TDataFolderLock(const std::string& dataFolder)
      : lock_(DataFolderLockName, dataFolder, platform::TLockPlace::GivenFolder) {
    if (!lock_.TryAcquire()) throw Locked{dataFolder};
    // Changing the folder unguarded could interleave with another process's writes.
    if (!lock_.Held()) throw TUsageError("cannot lock the data folder: " + lock_.Error());
  }
  struct Locked {
    std::string Folder;
  };

private:
  platform::TSingleInstanceLock lock_;
};

// The rule an argument names: its identifier, else its exact name, which must be unique.
int ResolveRule(const TSyncService& service, const std::string& text) {
  if (const int index = service.FindRuleIndex(text); index >= 0) return index;
  int found = -1;
  for (int i = 0; i < service.RuleCount(); ++i) {
    if (service.Rules()[static_cast<std::size_t>(i)].Name != text) continue;
    if (found >= 0) throw TUsageError("several rules are named \"" + text + "\"; name the rule by its identifier");
    found = i;
  }
  if (found < 0) throw TUsageError("no rule has the identifier or name \"" + text + "\"");
  return found;
}

int ListRules(const TSyncService& service) {
  for (const TSyncItem& rule : service.Rules()) {  // no sync thread runs here
    const std::string lastSync = LastSyncText(rule);
    std::printf("%s\t%s\t%d locations\t%s\t%s\n", rule.Identifier.c_str(), OneLine(rule.Name).c_str(),
                rule.LocationCount(), ScheduleText(rule).c_str(), lastSync.c_str());
  }
  return ExitOk;
}

int AddRule(TSyncService& service, const TCommand& command) {
  // As the new-rule wizard builds it: its defaults, locations probed and indexed when added.
  TSyncItem rule;
  rule.Name = command.Name;
  rule.MaxRetries = 10;
  rule.SyncSchedule = command.Schedule;
  rule.RepeatType = command.Unit;
  rule.RepeatEvery = command.Every;
  // Before the locations are indexed, so the index leaves out what the rule excludes.
  ApplyRuleSettings(command.Settings, rule);
  // Each mode is set before its location is indexed: a read-only folder is never written to,
  // not even to remove leftovers while it is listed.
  for (std::size_t i = 0; i < command.Locations.size(); ++i)
    AddLocationToRule(rule, command.Locations[i], command.Modes[i], service);
  TRuleStore(service).SaveRule(rule);
  service.AddRule(rule);
  std::printf("%s\n", rule.Identifier.c_str());
  return ExitOk;
}

int QueryTime(const TCommand& command) {
  const std::string host = command.Server.value_or(GetTimeServer(false));
  const TSntpResult result = QuerySntp(host);
  if (!result.Answered) {
    std::fprintf(stderr, "orvelsync-cli: no answer from the time server %s: %s\n", host.c_str(), result.Error.c_str());
    return ExitFailed;
  }
  std::printf("server %s\noffset %+.6f s\ndelay %.6f s\n", host.c_str(), result.OffsetSeconds, result.DelaySeconds);
  if (!command.Set) return ExitOk;
  platform::TRealSystemClock clock;
  if (!SetClockFromAnswer(result, clock)) {
    std::fprintf(stderr, "orvelsync-cli: the clock was not set (it needs the right to change the time)\n");
    return ExitFailed;
  }
  std::printf("clock set\n");
  return ExitOk;
}

int Run(const TCommand& command) {
  if (command.Kind == TCommandKind::Help) {
    std::fputs(UsageText().c_str(), stdout);
    return ExitOk;
  }
  if (command.Kind == TCommandKind::Time) return QueryTime(command);
  if (command.Kind == TCommandKind::Version) {
    std::printf("orvelsync-cli %s\n", ORVEL_VERSION);
    return ExitOk;
  }

  const std::string dataFolder = ResolveDataFolder(command.DataDir);
  // Reading the history needs neither the data folder's lock nor its rules.
  if (command.Kind == TCommandKind::Log)
    return PrintHistory(HistoryFolderFor(dataFolder, !command.DataDir.empty()),
                        {command.LogRule, command.Since, command.LogKind});
  RequireUsableDataFolder(dataFolder);
  std::optional<TDataFolderLock> lock;
  bool mayWrite = true;
  const bool readOnly = command.Kind == TCommandKind::Rules || command.Kind == TCommandKind::RuleShow;
  if (!readOnly) {
    lock.emplace(dataFolder);
  } else {
    // Listing works while another process holds the folder; loading may rewrite rule files
    // (passwords moved to the secret store), which only a holder of the lock does.
    try {
      lock.emplace(dataFolder);
    } catch (const TDataFolderLock::Locked&) {
      mayWrite = false;
    } catch (const TUsageError&) {
      mayWrite = false;
    }
  }
  TSyncEngine engine = OpenEngine(dataFolder, !command.DataDir.empty(), mayWrite);
  TSyncService& service = *engine.Service;

  switch (command.Kind) {
    case TCommandKind::Rules: return command.Json ? ListRulesJson(service) : ListRules(service);
    case TCommandKind::RuleShow: return ShowRule(service, ResolveRule(service, command.Rules.front()));
    case TCommandKind::RuleSet: return SetRule(service, ResolveRule(service, command.Rules.front()), command);
    case TCommandKind::Serve: return Serve(engine, command.Yes);
    case TCommandKind::RuleAdd: return AddRule(service, command);
    case TCommandKind::RuleRemove: service.DeleteRule(ResolveRule(service, command.Rules.front())); return ExitOk;
    case TCommandKind::Sync: {
      std::vector<int> queue;
      for (const std::string& name : command.Rules) {
        const int index = ResolveRule(service, name);
        if (std::find(queue.begin(), queue.end(), index) == queue.end()) queue.push_back(index);
      }
      if (command.Rules.empty())
        for (int i = 0; i < service.RuleCount(); ++i) queue.push_back(i);
      return RunSync(engine, queue, command.Force, command.Yes, command.AllowMassDelete, command.DryRun,
                     command.RestoreMissing);
    }
    case TCommandKind::Help:
    case TCommandKind::Log:
    case TCommandKind::Time:
    case TCommandKind::Version: break;
  }
  return ExitOk;
}

}  // namespace

int RunCli(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    std::error_code error;
    fs::path current = fs::current_path(error);
    return Run(ParseArguments(arguments, current));
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "orvelsync-cli: %s\n", error.what());
    return ExitUsage;
  } catch (const TDataFolderLock::Locked& locked) {
    std::fprintf(stderr,
                 "orvelsync-cli: the data folder %s is in use by another Orvel Sync process (OrvelSync or "
                 "orvelsync-cli); nothing was changed\n",
                 locked.Folder.c_str());
    return ExitLocked;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvelsync-cli: %s\n", error.what());
    return ExitFailed;
  }
}

}  // namespace orvel::cli
