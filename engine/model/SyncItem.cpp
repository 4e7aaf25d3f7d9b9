/*
 * Decides when a rule is due, keeps its location list and copies its settings. IsDue turns the
 * time since LastSyncDateTime into milliseconds and divides it by the schedule's unit.
 * UpdateLastDate moves that reference time and clears the attempt count. The AddLocation overloads
 * make a location text end in a delimiter before storing it. The read and write counts tell how
 * many locations take part in each direction. JoinList and SplitList turn name lists into
 * '|'-separated text and back.
 */
#include "engine/model/SyncItem.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "util/Paths.h"

namespace orvel {
namespace {

constexpr std::int64_t Minute = 60'000;
constexpr std::int64_t Hour = 3'600'000;
constexpr std::int64_t Day = 86'400'000;
constexpr std::int64_t Week = 604'800'000;
// A twelfth of a 365.25-day year.
constexpr std::int64_t Month = 2'629'800'000;  // 30.4375 days

std::int64_t UnitLength(TRepeatEvery unit) {
  switch (unit) {
    case TRepeatEvery::Minutes: return Minute;
    case TRepeatEvery::Hours: return Hour;
    case TRepeatEvery::Days: return Day;
    case TRepeatEvery::Weeks: return Week;
    case TRepeatEvery::Months: return Month;
  }
  // Reached only for a value outside the listed units, which is then treated as minutes.
  return Minute;
}

}  // namespace

bool TSyncItem::IsDue(TDateTime now) const {
  // The distance counts whichever way the clock went, so a clock set back still lets rules run.
  const std::int64_t elapsed = std::llround(std::fabs(now - LastSyncDateTime) * MSecsPerDay);
  switch (SyncSchedule) {
    case TSyncTime::Manual: return false;
    case TSyncTime::Daily: return elapsed / Day >= 1;
    case TSyncTime::Weekly: return elapsed / Week >= 1;
    case TSyncTime::Monthly: return elapsed / Month >= 1;
    // Integer division counts whole units only: every 3 hours is due at 10'800'000 ms, not at 2 h
    // 59 min, and RepeatEvery 0 makes every check due.
    case TSyncTime::RepeatEvery: return elapsed / UnitLength(RepeatType) >= RepeatEvery;
  }
  return false;
}

std::string JoinList(const std::vector<std::string>& list) {
  std::string result;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // '|' goes only between items: {"a", "b"} gives "a|b".
    if (i) result += '|';
    result += list[i];
  }
  return result;
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> result;
  // An empty text gives no items, so an empty list comes back empty; a list of one empty name also
  // joins to "" and likewise comes back empty.
  if (text.empty()) return result;
  std::size_t start = 0;
  for (;;) {
    const auto bar = text.find('|', start);
    if (bar == std::string::npos) {
      // A trailing '|' yields a trailing empty item: "a|" gives "a" and "".
      result.push_back(text.substr(start));
      return result;
    }
    result.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
}

int TSyncItem::AddLocation(TLocationMakeOptions) {
  // Adds a default location, a Directory with an empty text, for the caller to fill.
  Locations.emplace_back();
  return LocationCount() - 1;
}

int TSyncItem::AddLocation(const std::string& location, TFolderType type, TLocationMakeOptions options) {
  if (options.Contains(TLocationMakeOption::InitiateSync))
    throw std::invalid_argument("building a location's index needs the location host");
  TSyncFolder folder;
  folder.FolderType = type;
  std::string text = type == TFolderType::FTP ? location : IncludeTrailingPathDelimiter(location);
  // An FTP path without its final "/" would run into the file names appended to it.
  if (type == TFolderType::FTP && !TFtpAddress::Parse(text).Path.ends_with('/')) text += '/';
  folder.SetLocation(std::move(text));
  Locations.push_back(std::move(folder));
  return LocationCount() - 1;
}

int TSyncItem::AddLocation(const std::string& userName, const std::string& password, const std::string& host,
                           const std::string& path, std::uint16_t port, TLocationMakeOptions options) {
  return AddLocation(BuildFtpLocationText(userName, password, host, path, port), TFolderType::FTP, options);
}

void TSyncItem::DeleteLocation(int index) {
  // An index out of range is ignored.
  if (index >= 0 && index < LocationCount()) Locations.erase(Locations.begin() + index);
}

int TSyncItem::GetReadLocations() const {
  return static_cast<int>(std::count_if(Locations.begin(), Locations.end(), [](const TSyncFolder& f) {
    // AllAccess locations count here and in GetWriteLocations.
    return f.LocationMode != TLocationMode::OnlyWriteTo;
  }));
}

int TSyncItem::GetWriteLocations() const {
  return static_cast<int>(std::count_if(Locations.begin(), Locations.end(), [](const TSyncFolder& f) {
    return f.LocationMode != TLocationMode::OnlyReadFrom;
  }));
}

void TSyncItem::UpdateLastDate(TDateTime now) {
  // The attempt count goes back to zero together with the time IsDue measures from.
  AttemptsRan = 0;
  LastSyncDateTime = now;
}

void TSyncItem::CopyTo(TSyncItem& item) const {
  item.Name = Name;
  item.Description = Description;
  item.SyncOnDeviceDisconnect = SyncOnDeviceDisconnect;
  item.ClearIndexOnDisconnect = ClearIndexOnDisconnect;
  item.DeletionDisabled = DeletionDisabled;
  item.RequireConfirmation = RequireConfirmation;
  item.LastSyncDateTime = LastSyncDateTime;
  item.LastScanMs = LastScanMs;
  item.MassDeletionHeld = MassDeletionHeld;
  item.MassDeletionCount = MassDeletionCount;
  item.MassDeletionLocation = MassDeletionLocation;
  item.MassDeletionAllowed = MassDeletionAllowed;
  item.SyncSchedule = SyncSchedule;
  item.RepeatType = RepeatType;
  item.RepeatEvery = RepeatEvery;
  item.MaxRetries = MaxRetries;
  item.ExeptFileNames = ExeptFileNames;
  item.ExeptFolderNames = ExeptFolderNames;
  item.ExeptFileExt = ExeptFileExt;
  item.Identifier = Identifier;
  item.AttemptsRan = AttemptsRan;
  // Copying the locations copies their shared pointers, so both rules share each location's FTP
  // connection and facts record; a new field of TSyncItem is copied only once it is added to this
  // list.
  item.Locations = Locations;
}

}  // namespace orvel
