/*
 * Turns the service's rules into command-line output and applies `rule set`. ShowRule prints one
 * "Label: value" line per setting, and ListRulesJson prints one JSON object per rule. Both use the
 * same enum-to-word helpers, so a schedule, type or access reads alike in either output. SetRule
 * edits a copy taken with RuleCopy and checks every change before it hands the copy to
 * ReplaceRule, so a refused command leaves the stored rule as it was.
 */
#include "cli/RuleCommands.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "cli/Cli.h"

namespace orvel::cli {
namespace {

// Looked up by Ordinal(RepeatType) in ScheduleText and RuleJson, so the order of these five words
// must follow the ordinals of the repeat units.
const char* const UnitNames[] = {"minutes", "hours", "days", "weeks", "months"};

const char* ScheduleName(TSyncTime schedule) {
  switch (schedule) {
    case TSyncTime::Manual: return "manual";
    case TSyncTime::Daily: return "daily";
    case TSyncTime::Weekly: return "weekly";
    case TSyncTime::Monthly: return "monthly";
    case TSyncTime::RepeatEvery: return "every";
  }
  // Reached only for a value that no case names; such a value reads as manual.
  return "manual";
}

const char* AccessName(TLocationMode mode) {
  switch (mode) {
    case TLocationMode::AllAccess: return "rw";
    case TLocationMode::OnlyReadFrom: return "ro";
    case TLocationMode::OnlyWriteTo: return "wo";
  }
  return "rw";
}

const char* TypeName(TFolderType type) {
  switch (type) {
    case TFolderType::Directory: return "folder";
    case TFolderType::FTP: return "ftp";
    case TFolderType::Network: return "network";
  }
  return "folder";
}

// A rule that never ran stores the zero date. Where the locale writes two-digit years (C, POSIX)
// that text reads back as 30 December 1999, so that exact moment means "never" too.
bool NeverSynced(TDateTime lastSync) {
  return lastSync == 0 || lastSync == EncodeDateTime({.Year = 1999, .Month = 12, .Day = 30});
}

// Local time without a zone, which is what the rule stores.
std::string IsoText(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  // Room for the 19 characters of "YYYY-MM-DDTHH:MM:SS" and the terminating zero; snprintf cuts
  // the text rather than overrunning if a field is wider.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", parts.Year, parts.Month, parts.Day, parts.Hour,
                parts.Minute, parts.Second);
  return text;
}

std::string OnOff(bool value) { return value ? "on" : "off"; }

std::string ListText(const std::vector<std::string>& names) {
  if (names.empty()) return "(none)";
  std::string text;
  // Names are joined with " | " and each is made one line: {"a", "b"} gives "a | b".
  for (const std::string& name : names) text += (text.empty() ? "" : " | ") + OneLine(name);
  return text;
}

nlohmann::json RuleJson(const TSyncItem& rule) {
  nlohmann::json locations = nlohmann::json::array();
  // Locations keep the rule's order, so an object's position in the array is the number that `rule
  // show` prints and `--mode` takes.
  for (const TSyncFolder& location : rule.Locations)
    locations.push_back({{"location", location.DisplayText()},
                         {"type", TypeName(location.FolderType)},
                         {"access", AccessName(location.LocationMode)}});
  // repeat_every and repeat_unit are written for every schedule, not only "every"; last_sync is
  // null for a rule that never ran.
  nlohmann::json json = {
      {"identifier", rule.Identifier},
      {"name", rule.Name},
      {"description", rule.Description},
      {"schedule", ScheduleName(rule.SyncSchedule)},
      {"repeat_every", rule.RepeatEvery},
      {"repeat_unit", UnitNames[Ordinal(rule.RepeatType)]},
      {"last_sync", NeverSynced(rule.LastSyncDateTime) ? nlohmann::json(nullptr)
                                                       : nlohmann::json(IsoText(rule.LastSyncDateTime))},
      {"locations", locations},
      {"excluded_files", rule.ExeptFileNames},
      {"excluded_folders", rule.ExeptFolderNames},
      {"excluded_extensions", rule.ExeptFileExt},
      {"continue_when_unavailable", rule.SyncOnDeviceDisconnect},
      {"clear_index_when_unavailable", rule.ClearIndexOnDisconnect},
      {"require_confirmation", rule.RequireConfirmation},
      {"delete_protection", rule.DeletionDisabled},
      {"max_retries", rule.MaxRetries},
      {"failed_attempts", rule.AttemptsRan},
  };
  return json;
}

}  // namespace

std::string ScheduleText(const TSyncItem& rule) {
  // Only the repeating schedule carries its count and unit: RepeatEvery 3 with unit ordinal 1
  // gives "every 3 hours", and a daily rule gives "daily".
  if (rule.SyncSchedule != TSyncTime::RepeatEvery) return ScheduleName(rule.SyncSchedule);
  return "every " + std::to_string(rule.RepeatEvery) + " " + UnitNames[Ordinal(rule.RepeatType)];
}

std::string LastSyncText(const TSyncItem& rule) {
  return NeverSynced(rule.LastSyncDateTime) ? "never" : DateTimeToText(rule.LastSyncDateTime);
}

std::string OneLine(std::string text) {
  // The cast keeps UTF-8 bytes, 0x80 and up, from counting as control characters; 0x7f is left as
  // it is.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

int ListRulesJson(const TSyncService& service) {
  nlohmann::json rules = nlohmann::json::array();
  for (const TSyncItem& rule : service.Rules()) rules.push_back(RuleJson(rule));
  // Names from old files may hold bytes that are not UTF-8; they are replaced, never fatal.
  std::printf("%s\n", rules.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return ExitOk;
}

int ShowRule(const TSyncService& service, int index) {
  // `index` is not checked here; the caller must give one below Rules().size().
  const TSyncItem& rule = service.Rules()[static_cast<std::size_t>(index)];
  std::printf("Identifier: %s\n", rule.Identifier.c_str());
  // Name and Description go through OneLine so that an embedded line break cannot split their
  // line.
  std::printf("Name: %s\n", OneLine(rule.Name).c_str());
  std::printf("Description: %s\n", OneLine(rule.Description).c_str());
  std::printf("Schedule: %s\n", ScheduleText(rule).c_str());
  std::printf("Last sync: %s\n", LastSyncText(rule).c_str());
  // Locations are numbered from 0, the same numbers SetRule accepts for --mode.
  for (int i = 0; i < rule.LocationCount(); ++i) {
    const TSyncFolder& location = rule.Locations[static_cast<std::size_t>(i)];
    std::printf("Location %d: %s (%s, %s)\n", i, OneLine(location.DisplayText()).c_str(), TypeName(location.FolderType),
                AccessName(location.LocationMode));
  }
  std::printf("Excluded files: %s\n", ListText(rule.ExeptFileNames).c_str());
  std::printf("Excluded folders: %s\n", ListText(rule.ExeptFolderNames).c_str());
  std::printf("Excluded extensions: %s\n", ListText(rule.ExeptFileExt).c_str());
  std::printf("Continue when a location is unavailable: %s\n", OnOff(rule.SyncOnDeviceDisconnect).c_str());
  std::printf("Clear the index of an unavailable location: %s\n", OnOff(rule.ClearIndexOnDisconnect).c_str());
  std::printf("Require confirmation: %s\n", OnOff(rule.RequireConfirmation).c_str());
  std::printf("Delete protection: %s\n", OnOff(rule.DeletionDisabled).c_str());
  std::printf("Maximum retries: %d\n", rule.MaxRetries);
  std::printf("Failed attempts: %d\n", rule.AttemptsRan);
  return ExitOk;
}

void ApplyRuleSettings(const TRuleSettings& settings, TSyncItem& rule) {
  // Presence decides, not content: a list that is given but empty clears those exclusions.
  if (settings.Name) rule.Name = *settings.Name;
  if (settings.Description) rule.Description = *settings.Description;
  if (settings.ExcludedFiles) rule.ExeptFileNames = *settings.ExcludedFiles;
  if (settings.ExcludedFolders) rule.ExeptFolderNames = *settings.ExcludedFolders;
  if (settings.ExcludedExtensions) rule.ExeptFileExt = *settings.ExcludedExtensions;
  if (settings.ContinueWhenUnavailable) rule.SyncOnDeviceDisconnect = *settings.ContinueWhenUnavailable;
  if (settings.ClearIndexWhenUnavailable) rule.ClearIndexOnDisconnect = *settings.ClearIndexWhenUnavailable;
  if (settings.RequireConfirmation) rule.RequireConfirmation = *settings.RequireConfirmation;
  if (settings.DeleteProtection) rule.DeletionDisabled = *settings.DeleteProtection;
  if (settings.MaxRetries) rule.MaxRetries = *settings.MaxRetries;
}

int SetRule(TSyncService& service, int index, const TCommand& command) {
  // The identifier is read first and the rule is copied by it, so every change below touches only
  // the copy until ReplaceRule.
  const std::string identifier = service.Rules()[static_cast<std::size_t>(index)].Identifier;
  std::optional<TSyncItem> rule = service.RuleCopy(identifier);
  if (!rule) throw TUsageError("no rule has the identifier \"" + identifier + "\"");
  ApplyRuleSettings(command.Settings, *rule);
  if (command.ScheduleGiven) rule->SyncSchedule = command.Schedule;
  // Unit and count are set apart from the schedule, so they can change while the schedule stays
  // daily.
  if (command.RepeatGiven) {
    rule->RepeatType = command.Unit;
    rule->RepeatEvery = command.Every;
  }
  // Changes apply in the given order, so a later change to the same location wins; with 2
  // locations, --mode 2 is refused before anything is written.
  for (const auto& [location, mode] : command.ModeChanges) {
    if (location < 0 || location >= rule->LocationCount())
      throw TUsageError("--mode " + std::to_string(location) + ": the rule has no location " +
                        std::to_string(location) + " (locations are numbered from 0)");
    rule->Locations[static_cast<std::size_t>(location)].LocationMode = mode;
  }
  // Checked only after all mode changes, so the rule is judged as a whole, not one change at a
  // time.
  if (rule->GetReadLocations() < 1 || rule->GetWriteLocations() < 1)
    throw TUsageError("at least 1 write location and 1 read location are needed");
  // A refusal here is a write failure, so it raises a runtime_error carrying change.Error rather
  // than a TUsageError.
  const TSyncService::TRuleChange change = service.ReplaceRule(std::move(*rule));
  if (!change) throw std::runtime_error("the rule could not be written: " + change.Error);
  return ExitOk;
}

}  // namespace orvel::cli
