// Reading and writing a rule's folder: rule.ini and location<N>.ini.
#include "engine/model/SyncItem.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "engine/store/LocationStore.h"
#include "engine/service/SyncService.h"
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
}

void TSyncItem::LoadLocations(TSyncService& service) {
  const std::string folder = GetDirectory(service);
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (IsLocationFile(entry)) ++count;

  bool clearPasswords = false;
  for (int n = 0; n < count; ++n) {
    TIniFile ini(folder + LocationFileName(n));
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
    location.LastSyncSubFile = ini.ReadSectionValues("Indexed-Files");
    location.LastSyncSubDirectory = ini.ReadSectionValues("Indexed-Folders");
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
  ini.UpdateFile();
}

void TSyncItem::SaveLocations(TSyncService& service) {
  const std::string folder = GetDirectory(service);
  // Each file is replaced atomically before the stale ones go, so a crash part-way leaves
  // every location with either its old or its new index, never none.
  std::vector<std::string> written;
  for (int n = 0; n < LocationCount(); ++n) {
    const TSyncFolder& location = Locations[static_cast<std::size_t>(n)];
    TIniFile ini(folder + LocationFileName(n));
    ini.Clear();
    ini.WriteString("Detalies", "Location", LocationTextToStore(location, service, GetIdentifier(service)));
    ini.WriteInteger("Detalies", "Foler Type", Ordinal(location.FolderType));
    ini.WriteInteger("Detalies", "Location Mode", Ordinal(location.LocationMode));
    for (std::size_t j = 0; j < location.LastSyncSubFile.size(); ++j) {
      ini.WriteString("Indexed-Files", std::to_string(j), location.LastSyncSubFile[j]);
      if (OnSaveItem) OnSaveItem();
    }
    for (std::size_t j = 0; j < location.LastSyncSubDirectory.size(); ++j) {
      ini.WriteString("Indexed-Folders", std::to_string(j), location.LastSyncSubDirectory[j]);
      if (OnSaveItem) OnSaveItem();
    }
    ini.UpdateFile();
    written.push_back(LocationFileName(n));
  }
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!IsLocationFile(entry)) continue;
    const std::string name = entry.path().filename().string();
    if (std::find(written.begin(), written.end(), name) == written.end()) fs::remove(entry.path());
  }
}

void TSyncItem::SaveRule(TSyncService& service) {
  SaveData(service);
  SaveLastSync(service);
  SaveLocations(service);
}

void TSyncItem::Delete(TSyncService& service) {
  for (const auto& location : Locations) ForgetLocationSecret(location, service, GetIdentifier(service));
  fs::remove_all(GetDirectory(service));
}

}  // namespace orvel
