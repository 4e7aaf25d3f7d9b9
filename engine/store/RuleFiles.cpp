// Reading and writing a rule's folder: rule.ini and location<N>.ini.
#include "engine/model/SyncItem.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/store/IndexFile.h"
#include "engine/store/LocationStore.h"
#include "engine/service/SyncService.h"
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

std::string TSyncItem::GetIdentifier(const TSyncService& service) {
  if (Identifier.empty()) GenerateNewIdentifier(service);
  return Identifier;
}

void TSyncItem::GenerateNewIdentifier(const TSyncService& service) {
  std::string candidate;
  do {
    candidate = RandomText(10, CharSetUpper | CharSetDigits);
  } while (service.FindRuleIndex(candidate) != -1);
  Identifier = candidate;
}

std::string TSyncItem::GetDirectory(const TSyncService& service) {
  const std::string folder = service.GetRulesFolder() + GetIdentifier(service) + "/";
  fs::create_directories(folder);
  return folder;
}

void TSyncItem::LoadData(TSyncService& service) {
  TIniFile ini(GetDirectory(service) + RuleFile);
  RequireReadable(ini);
  Name = ini.ReadString("Detalies", "Name", Name);
  Description = ini.ReadString("Detalies", "Description", Description);
  SyncOnDeviceDisconnect = ini.ReadBool("Configuration", "Sync Device Disconnect", SyncOnDeviceDisconnect);
  RequireConfirmation = ini.ReadBool("Configuration", "Require Confirm", RequireConfirmation);
  MaxRetries = ini.ReadInteger("Configuration", "Max retry", MaxRetries);
  DeletionDisabled = ini.ReadBool("Configuration", "Disable Delete", DeletionDisabled);
  ClearIndexOnDisconnect = ini.ReadBool("Configuration", "Clear Index Disconnect", ClearIndexOnDisconnect);
  SyncSchedule = ReadOrdinal(ini, "Time Triggers", "Schedule", SyncSchedule);
  RepeatType = ReadOrdinal(ini, "Time Triggers", "Repeat", RepeatType);
  RepeatEvery = ini.ReadInteger("Time Triggers", "Repeat-every", RepeatEvery);
  ExeptFileNames = SplitList(ini.ReadString("Info", "Files", JoinList(ExeptFileNames)));
  ExeptFolderNames = SplitList(ini.ReadString("Info", "Folder", JoinList(ExeptFolderNames)));
  ExeptFileExt = SplitList(ini.ReadString("Info", "File Extensions", JoinList(ExeptFileExt)));
  if (ini.ValueExists("Info", "Last Sync")) {
    if (auto date = TextToDateTime(ini.ReadString("Info", "Last Sync", ""))) LastSyncDateTime = *date;
  }
  LastScanMs = ini.ReadInt64("Info", "Last Scan", 0);
}

void TSyncItem::LoadLocations(TSyncService& service) {
  const std::string folder = GetDirectory(service);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (IsLocationFile(entry)) ++count;

  bool clearPasswords = false;
  for (int n = 0; n < count; ++n) {
    std::vector<std::string> files, folders;
    const TIniFile ini = TIndexFile::Load(folder + LocationFileName(n), files, folders);
    RequireReadable(ini);
    TSyncFolder& location = Locations[static_cast<std::size_t>(AddLocation({TLocationMakeOption::CreateItems}))];
    location.FolderType = ReadOrdinal(ini, "Detalies", "Foler Type", TFolderType::Directory);
    bool hadPassword = false;
    location.Location = LocationTextFromStore(ini.ReadString("Detalies", "Location", ""), location.FolderType,
                                              service, Identifier, hadPassword);
    clearPasswords = clearPasswords || hadPassword;
    // A hand-edited folder without its final "/" would put copies beside the folder.
    if (location.FolderType != TFolderType::FTP && !location.Location.empty())
      location.Location = IncludeTrailingPathDelimiter(location.Location);
    location.CreateItems();
    location.LocationMode = ReadOrdinal(ini, "Detalies", "Location Mode", TLocationMode::AllAccess);
    location.LastSyncSubFile = std::move(files);
    location.LastSyncSubDirectory = std::move(folders);
    location.LastSyncLoaded = true;
    location.LoadItemsFromTree();
  }
  // A password found in clear text has been moved to the secret store; take it off the disk now,
  // not at the next save, which a failing run might never reach.
  if (clearPasswords && service.RewriteOnLoad()) SaveLocations(service);
}

void TSyncItem::LoadRule(TSyncService& service) {
  LoadData(service);
  LoadLocations(service);
}

void TSyncItem::SaveData(const TSyncService& service) {
  TIniFile ini(GetDirectory(service) + RuleFile);
  ini.WriteString("Detalies", "Name", Name);
  ini.WriteString("Detalies", "Description", Description);
  ini.WriteBool("Configuration", "Sync Device Disconnect", SyncOnDeviceDisconnect);
  ini.WriteBool("Configuration", "Require Confirm", RequireConfirmation);
  ini.WriteInteger("Configuration", "Max retry", MaxRetries);
  ini.WriteBool("Configuration", "Disable Delete", DeletionDisabled);
  ini.WriteBool("Configuration", "Clear Index Disconnect", ClearIndexOnDisconnect);
  ini.WriteInteger("Time Triggers", "Schedule", Ordinal(SyncSchedule));
  ini.WriteInteger("Time Triggers", "Repeat", Ordinal(RepeatType));
  ini.WriteInteger("Time Triggers", "Repeat-every", RepeatEvery);
  ini.WriteString("Info", "Files", JoinList(ExeptFileNames));
  ini.WriteString("Info", "Folder", JoinList(ExeptFolderNames));
  ini.WriteString("Info", "File Extensions", JoinList(ExeptFileExt));
  ini.UpdateFile();
}

void TSyncItem::SaveLastSync(const TSyncService& service) {
  TIniFile ini(GetDirectory(service) + RuleFile);
  ini.WriteDateTime("Info", "Last Sync", LastSyncDateTime);
  ini.WriteInt64("Info", "Last Scan", LastScanMs);
  ini.UpdateFile();
}

void TSyncItem::SaveLocations(TSyncService& service) {
  const std::string folder = GetDirectory(service);
  // The indexes are one set: all of them are written and flushed under temporary names before
  // any replaces its file, so a full disk leaves every location with its old index, and never
  // one location's new index beside another's old one. Each text is made only when it is
  // written, so the set never sits in memory at once; an unchanged file is not written.
  // The stale ones go last.
  std::vector<std::string> written;
  const std::string identifier = GetIdentifier(service);
  WriteFilesAtomically(Locations.size(), [&](std::size_t n) -> std::optional<std::pair<std::string, std::string>> {
    const TSyncFolder& location = Locations[n];
    written.push_back(LocationFileName(static_cast<int>(n)));
    std::string path = folder + written.back();
    std::string text = TIndexFile::Text(LocationTextToStore(location, service, identifier), location, OnSaveItem);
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
void TSyncItem::SaveRule(TSyncService& service) {
  SaveData(service);
  SaveLocations(service);
  SaveLastSync(service);
}

void TSyncItem::Delete(TSyncService& service) {
  for (const auto& location : Locations) ForgetLocationSecret(location, service, GetIdentifier(service));
  fs::remove_all(GetDirectory(service));
}

}  // namespace orvel
