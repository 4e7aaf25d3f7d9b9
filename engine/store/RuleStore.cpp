#include "engine/store/RuleStore.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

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

// Index entries are names as the file system gives them; the INI format trims blanks around a
// value and ends a value at a line break. Such an entry is written percent-encoded under a key
// ending with "%", which no older file has (they hold decimal keys only), so older files read
// as before and every name reads back exactly.
constexpr char EncodedKeyMark = '%';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool NeedsEncoding(const std::string& entry) {
  if (entry.empty()) return false;
  if (IsBlank(entry.front()) || IsBlank(entry.back())) return true;
  return std::any_of(entry.begin(), entry.end(), IsControl);
}

std::string EncodeEntry(const std::string& entry) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(entry.size() + 8);
  const auto firstKept = entry.find_first_not_of(' ');
  const auto lastKept = entry.find_last_not_of(' ');
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    const bool edgeSpace = c == ' ' && (firstKept == std::string::npos || i < firstKept || i > lastKept);
    if (c == '%' || IsControl(c) || edgeSpace) {
      const auto byte = static_cast<unsigned char>(c);
      text += '%';
      text += Hex[byte >> 4];
      text += Hex[byte & 0x0F];
    } else {
      text += c;
    }
  }
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string DecodeEntry(const std::string& text) {
  std::string entry;
  entry.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      entry += text[i];
      continue;
    }
    entry += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return entry;
}

void WriteEntries(TIniFile& ini, const char* section, const std::vector<std::string>& entries,
                  const std::function<void()>& onSaveItem) {
  for (std::size_t j = 0; j < entries.size(); ++j) {
    if (NeedsEncoding(entries[j]))
      ini.WriteString(section, std::to_string(j) + EncodedKeyMark, EncodeEntry(entries[j]));
    else
      ini.WriteString(section, std::to_string(j), entries[j]);
    if (onSaveItem) onSaveItem();
  }
}

std::vector<std::string> ReadEntries(const TIniFile& ini, const char* section) {
  std::vector<std::string> entries;
  for (auto& [key, value] : ini.ReadSectionEntries(section))
    entries.push_back(key.ends_with(EncodedKeyMark) ? DecodeEntry(value) : std::move(value));
  return entries;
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
    TIniFile ini(folder + LocationFileName(n));
    RequireReadable(ini);
    const int index = rule.AddLocation({TLocationMakeOption::CreateItems});
    TSyncFolder& location = rule.Locations[static_cast<std::size_t>(index)];
    location.FolderType = ReadOrdinal(ini, "Detalies", "Foler Type", TFolderType::Directory);
    bool hadPassword = false;
    location.Location = LocationTextFromStore(ini.ReadString("Detalies", "Location", ""), location.FolderType,
                                              host_, rule.Identifier, hadPassword);
    clearPasswords = clearPasswords || hadPassword;
    // A hand-edited folder without its final "/" would put copies beside the folder.
    if (location.FolderType != TFolderType::FTP && !location.Location.empty())
      location.Location = IncludeTrailingPathDelimiter(location.Location);
    location.LocationMode = ReadOrdinal(ini, "Detalies", "Location Mode", TLocationMode::AllAccess);
    location.LastSyncSubFile = ReadEntries(ini, "Indexed-Files");
    location.LastSyncSubDirectory = ReadEntries(ini, "Indexed-Folders");
    location.LastSyncLoaded = true;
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
  // one location's new index beside another's old one. The stale ones go last.
  std::vector<std::unique_ptr<TIniFile>> files;
  std::vector<const TIniFile*> set;
  std::vector<std::string> written;
  for (int n = 0; n < rule.LocationCount(); ++n) {
    const TSyncFolder& location = rule.Locations[static_cast<std::size_t>(n)];
    auto& ini = *files.emplace_back(std::make_unique<TIniFile>(TIniFile::ForReplacing(folder + LocationFileName(n))));
    ini.WriteString("Detalies", "Location", LocationTextToStore(location, host_, GetIdentifier(rule)));
    ini.WriteInteger("Detalies", "Foler Type", Ordinal(location.FolderType));
    ini.WriteInteger("Detalies", "Location Mode", Ordinal(location.LocationMode));
    WriteEntries(ini, "Indexed-Files", location.LastSyncSubFile, rule.OnSaveItem);
    WriteEntries(ini, "Indexed-Folders", location.LastSyncSubDirectory, rule.OnSaveItem);
    set.push_back(&ini);
    written.push_back(LocationFileName(n));
  }
  TIniFile::UpdateFiles(set);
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
