#include "engine/store/RuleStore.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/store/IndexFile.h"
#include "engine/store/LocationStore.h"
#include "engine/store/StoreHost.h"
#include "util/AtomicFile.h"
#include "util/Ini.h"
#include "util/Paths.h"
#include "util/Strings.h"
#include "util/Text.h"

namespace fs = std::filesystem;

namespace orvel {
namespace {

constexpr const char* RuleFile = "rule.ini";

std::string LocationFileName(int index) { return "location" + std::to_string(index) + ".ini"; }

bool IsLocationFile(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_regular_file(error) && StartsWith(LowerCase(entry.path().filename().string()), "location");
}

// Reading a file we could not open would silently reset the rule to defaults, and the next
// save would write those defaults over the user's settings.
void RequireReadable(const TIniFile& ini) {
  if (!ini.LoadError().empty()) throw std::runtime_error(ini.LoadError());
}

template <typename E> E ReadOrdinal(const TIniFile& ini, const char* section, const char* key, E current) {
  return EnumFromOrdinal(ini.ReadInteger(section, key, Ordinal(current)), current);
}

}  // namespace

std::string TRuleStore::GetIdentifier(TSyncItem& rule) {
  if (rule.Identifier.empty()) GenerateNewIdentifier(rule);
  return rule.Identifier;
}

void TRuleStore::GenerateNewIdentifier(TSyncItem& rule) {
  std::string candidate;
  do {
    candidate = RandomText(10, CharSetUpper | CharSetDigits);
  } while (host_.FindRuleIndex(candidate) != -1);
  rule.Identifier = candidate;
}

std::string TRuleStore::GetDirectory(TSyncItem& rule) {
  const std::string folder = host_.GetRulesFolder() + GetIdentifier(rule) + "/";
  fs::create_directories(folder);
  return folder;
}

void TRuleStore::LoadData(TSyncItem& rule) {
  TIniFile ini(GetDirectory(rule) + RuleFile);
  RequireReadable(ini);
  rule.Name = ini.ReadString("Detalies", "Name", rule.Name);
  rule.Description = ini.ReadString("Detalies", "Description", rule.Description);
  rule.SyncOnDeviceDisconnect = ini.ReadBool("Configuration", "Sync Device Disconnect", rule.SyncOnDeviceDisconnect);
  rule.RequireConfirmation = ini.ReadBool("Configuration", "Require Confirm", rule.RequireConfirmation);
  rule.MaxRetries = ini.ReadInteger("Configuration", "Max retry", rule.MaxRetries);
  rule.DeletionDisabled = ini.ReadBool("Configuration", "Disable Delete", rule.DeletionDisabled);
  rule.ClearIndexOnDisconnect = ini.ReadBool("Configuration", "Clear Index Disconnect", rule.ClearIndexOnDisconnect);
  rule.SyncSchedule = ReadOrdinal(ini, "Time Triggers", "Schedule", rule.SyncSchedule);
  rule.RepeatType = ReadOrdinal(ini, "Time Triggers", "Repeat", rule.RepeatType);
  rule.RepeatEvery = ini.ReadInteger("Time Triggers", "Repeat-every", rule.RepeatEvery);
  rule.ExeptFileNames = SplitList(ini.ReadString("Info", "Files", JoinList(rule.ExeptFileNames)));
  rule.ExeptFolderNames = SplitList(ini.ReadString("Info", "Folder", JoinList(rule.ExeptFolderNames)));
  rule.ExeptFileExt = SplitList(ini.ReadString("Info", "File Extensions", JoinList(rule.ExeptFileExt)));
  if (ini.ValueExists("Info", "Last Sync")) {
    if (auto date = TextToDateTime(ini.ReadString("Info", "Last Sync", ""))) rule.LastSyncDateTime = *date;
  }
  rule.LastScanMs = ini.ReadInt64("Info", "Last Scan", 0);
}

void TRuleStore::LoadLocations(TSyncItem& rule) {
  const std::string folder = GetDirectory(rule);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (IsLocationFile(entry)) ++count;

  bool clearPasswords = false;
  for (int n = 0; n < count; ++n) {
    std::vector<std::string> files, folders;
    TIndexFile::TFactsByPosition facts;
    bool factsPresent = false;
    const TIniFile ini = TIndexFile::Load(folder + LocationFileName(n), files, folders, facts, factsPresent);
    RequireReadable(ini);
    const int index = rule.AddLocation({TLocationMakeOption::CreateItems});
    TSyncFolder& location = rule.Locations[static_cast<std::size_t>(index)];
    location.FolderType = ReadOrdinal(ini, "Detalies", "Foler Type", TFolderType::Directory);
    bool hadPassword = false;
    location.SetLocation(LocationTextFromStore(ini.ReadString("Detalies", "Location", ""), location.FolderType,
                                               host_, rule.Identifier, hadPassword));
    clearPasswords = clearPasswords || hadPassword;
    // A hand-edited folder without its final "/" would put copies beside the folder.
    if (location.FolderType != TFolderType::FTP && !location.Location.empty())
      location.Location = IncludeTrailingPathDelimiter(location.Location);
    location.LocationMode = ReadOrdinal(ini, "Detalies", "Location Mode", TLocationMode::AllAccess);
    location.LastSyncSubFile = std::move(files);
    location.LastSyncSubDirectory = std::move(folders);
    location.LastSyncLoaded = true;
    location.LastSyncRecord = TIndexFile::Record(location, facts, factsPresent);
    location.LoadItemsFromTree();
  }
  // A password found in clear text has been moved to the secret store; take it off the disk now,
  // not at the next save, which a failing run might never reach.
  if (clearPasswords && host_.RewriteOnLoad()) SaveLocations(rule);
}

void TRuleStore::LoadRule(TSyncItem& rule) {
  LoadData(rule);
  LoadLocations(rule);
}

void TRuleStore::SaveData(TSyncItem& rule) {
  TIniFile ini(GetDirectory(rule) + RuleFile);
  ini.WriteString("Detalies", "Name", rule.Name);
  ini.WriteString("Detalies", "Description", rule.Description);
  ini.WriteBool("Configuration", "Sync Device Disconnect", rule.SyncOnDeviceDisconnect);
  ini.WriteBool("Configuration", "Require Confirm", rule.RequireConfirmation);
  ini.WriteInteger("Configuration", "Max retry", rule.MaxRetries);
  ini.WriteBool("Configuration", "Disable Delete", rule.DeletionDisabled);
  ini.WriteBool("Configuration", "Clear Index Disconnect", rule.ClearIndexOnDisconnect);
  ini.WriteInteger("Time Triggers", "Schedule", Ordinal(rule.SyncSchedule));
  ini.WriteInteger("Time Triggers", "Repeat", Ordinal(rule.RepeatType));
  ini.WriteInteger("Time Triggers", "Repeat-every", rule.RepeatEvery);
  ini.WriteString("Info", "Files", JoinList(rule.ExeptFileNames));
  ini.WriteString("Info", "Folder", JoinList(rule.ExeptFolderNames));
  ini.WriteString("Info", "File Extensions", JoinList(rule.ExeptFileExt));
  ini.UpdateFile();
}

void TRuleStore::SaveLastSync(TSyncItem& rule) {
  TIniFile ini(GetDirectory(rule) + RuleFile);
  ini.WriteDateTime("Info", "Last Sync", rule.LastSyncDateTime);
  ini.WriteInt64("Info", "Last Scan", rule.LastScanMs);
  ini.UpdateFile();
}

void TRuleStore::SaveLocations(TSyncItem& rule) {
  const std::string folder = GetDirectory(rule);
  // The indexes are one set: all of them are written and flushed under temporary names before
  // any replaces its file, so a full disk leaves every location with its old index, and never
  // one location's new index beside another's old one. Each text is made only when it is
  // written, so the set never sits in memory at once; an unchanged file is not written.
  // The stale ones go last.
  std::vector<std::string> written;
  const std::string identifier = GetIdentifier(rule);
  WriteFilesAtomically(rule.Locations.size(), [&](std::size_t n) -> std::optional<std::pair<std::string, std::string>> {
    const TSyncFolder& location = rule.Locations[n];
    written.push_back(LocationFileName(static_cast<int>(n)));
    std::string path = folder + written.back();
    std::string text = TIndexFile::Text(LocationTextToStore(location, host_, identifier), location, rule.OnSaveItem);
    if (FileHolds(path, text)) return std::nullopt;
    return std::pair{std::move(path), std::move(text)};
  });
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Left by a save that was cut off: never a rule file.
    if (IsTempFileName(name)) {
      std::error_code ignored;
      fs::remove(entry.path(), ignored);
      continue;
    }
    if (!IsLocationFile(entry)) continue;
    if (std::find(written.begin(), written.end(), name) == written.end()) fs::remove(entry.path());
  }
}

// "Last Sync" last: a rule whose indexes could not be written must not look synced.
void TRuleStore::SaveRule(TSyncItem& rule) {
  SaveData(rule);
  SaveLocations(rule);
  SaveLastSync(rule);
}

void TRuleStore::Delete(TSyncItem& rule) {
  for (const auto& location : rule.Locations) ForgetLocationSecret(location, host_, GetIdentifier(rule));
  fs::remove_all(GetDirectory(rule));
}

}  // namespace orvel
