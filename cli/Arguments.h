#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Location.h"
#include "engine/model/Types.h"

namespace orvel::cli {

enum class TCommandKind { Help, Rules, RuleAdd, RuleRemove, Sync, Time, Version, RuleShow, RuleSet, Serve, Log };

// The settings of a rule a command line gives; what is not given stays as it is (rule set) or
// keeps the new-rule wizard's default (rule add).
struct TRuleSettings {
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  std::optional<std::vector<std::string>> ExcludedFiles;
  std::optional<std::vector<std::string>> ExcludedFolders;
  std::optional<std::vector<std::string>> ExcludedExtensions;
  std::optional<bool> ContinueWhenUnavailable;  // SyncOnDeviceDisconnect
  std::optional<bool> ClearIndexWhenUnavailable;
  std::optional<bool> RequireConfirmation;
  std::optional<bool> DeleteProtection;  // DeletionDisabled
  std::optional<int> MaxRetries;
  bool Any() const;
};

// One parsed command line; only the fields of its command are filled.
struct TCommand {
  TCommandKind Kind = TCommandKind::Help;
  std::string DataDir;  // as given with --data-dir; empty: the engine's standard folder

  // rule add
  std::string Name;
  std::vector<TLocationArgument> Locations;
  TSyncTime Schedule = TSyncTime::Daily;  // the new-rule wizard's defaults
  TRepeatEvery Unit = TRepeatEvery::Days;
  int Every = 1;
  std::vector<TLocationMode> Modes;  // one per location (rule add)
  TRuleSettings Settings;            // rule add, rule set
  bool ScheduleGiven = false;        // rule set: --schedule or --every/--unit was given
  bool RepeatGiven = false;          // rule set: --every/--unit was given
  std::vector<std::pair<int, TLocationMode>> ModeChanges;  // rule set: location number, access
  bool Json = false;                 // rules

  // rule remove (one), sync (any)
  std::vector<std::string> Rules;
  bool Force = false;
  bool Yes = false;
  bool DryRun = false;           // sync: show the plan, change nothing
  bool AllowMassDelete = false;  // sync: let deletions beyond the configured share go ahead
  bool RestoreMissing = false;   // sync: copy back files missing at a location instead of deleting them

  // log
  std::optional<std::string> LogRule;
  std::optional<TDateTime> Since;
  std::optional<TLogMode> LogKind;

  // time
  std::optional<std::string> Server;
  bool Set = false;
};

// Parses the arguments after the program name; throws TUsageError. Everything that can be
// checked without the data folder is checked here, so a bad line never touches any state.
TCommand ParseArguments(const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder);

std::string UsageText();

}  // namespace orvel::cli
