#pragma once

// Records and enumerations shared by the whole engine and the windows. The enumerations are
// stored in rule and settings files as their ordinals, so the values below never change.

#include <cstdint>
#include <optional>
#include <string>

#include "util/DateTime.h"

namespace orvel {

enum class TFolderType : int { Directory = 0, FTP = 1, Network = 2 };
enum class TDeleteMode : int { Erase = 0, Recycle = 1 };
enum class TLogMode : int { Information = 0, Success = 1, Error = 2, Warning = 3 };
enum class TConfirmType : int { Waiting = 0, Confirmed = 1, Canceled = 2 };
enum class TSyncType : int { Sync = 0, Queue = 1 };
enum class TSyncMode : int { LastSync = 0, Force = 1 };
enum class TLocationMode : int { AllAccess = 0, OnlyReadFrom = 1, OnlyWriteTo = 2 };
enum class TLocationMakeOption : int { InitiateSync = 0, CreateItems = 1 };
enum class TCopyFlag : int { ReuseCache = 0, Move = 1 };
enum class TFileCompares : int { DateModified = 0, DateCreated = 1, Hash = 2, Size = 3 };
enum class TSyncTime : int { Manual = 0, Daily = 1, Weekly = 2, Monthly = 3, RepeatEvery = 4 };
enum class TRepeatEvery : int { Minutes = 0, Hours = 1, Days = 2, Weeks = 3, Months = 4 };
// What a single copy or deletion came to (never stored).
enum class TItemResult : int { Done, Skipped, Failed };

// Highest stored ordinal of each enumeration, for range checks when reading files.
template <typename E> constexpr int MaxOrdinal();
template <> constexpr int MaxOrdinal<TFolderType>() { return 2; }
template <> constexpr int MaxOrdinal<TDeleteMode>() { return 1; }
template <> constexpr int MaxOrdinal<TLocationMode>() { return 2; }
template <> constexpr int MaxOrdinal<TSyncTime>() { return 4; }
template <> constexpr int MaxOrdinal<TRepeatEvery>() { return 4; }

// The enumeration for a stored ordinal; `fallback` when it is out of range.
template <typename E> E EnumFromOrdinal(int ordinal, E fallback) {
  return ordinal >= 0 && ordinal <= MaxOrdinal<E>() ? static_cast<E>(ordinal) : fallback;
}
template <typename E> int Ordinal(E value) { return static_cast<int>(value); }

// A set of a small enumeration, one bit per ordinal.
template <typename E> class TEnumSet {
public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  constexpr bool Contains(E member) const { return (bits_ >> Ordinal(member)) & 1u; }
  constexpr void Include(E member) { bits_ |= 1u << Ordinal(member); }
  constexpr void Exclude(E member) { bits_ &= ~(1u << Ordinal(member)); }
  constexpr bool Empty() const { return bits_ == 0; }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

private:
  static constexpr int Ordinal(E e) { return static_cast<int>(e); }
  unsigned bits_ = 0;
};

using TLocationMakeOptions = TEnumSet<TLocationMakeOption>;
using TCopyFlags = TEnumSet<TCopyFlag>;
using TFileComparer = TEnumSet<TFileCompares>;

struct TLog {
  std::string Title;
  std::string Text;
  TLogMode Mode = TLogMode::Information;
  TDateTime Date = 0;
  std::uint64_t Sequence = 0;  // set by the service when stored: 1, 2, 3, ... in the order added
  std::string Rule;  // name of the rule the entry is about; empty for the service's own entries
};

// Titles that front-ends act on, not only show.
namespace LogTitle {
inline constexpr const char* ErrorReadingSettings = "Error Reading Settings";
inline constexpr const char* ErrorReadingRules = "Error Reading Rules";
inline constexpr const char* Exception = "EXCEPTION";
inline constexpr const char* CriticalError = "Criticial error";
}  // namespace LogTitle

struct TCurrentStatus {
  std::int32_t TotalFiles = 0, CurrentFile = 0, TotalFolders = 0, CurrentFolder = 0;
  std::string StatusName, FileName, FolderName, WorkFileName;

  void Clear();
  std::int32_t CurrentItem() const { return CurrentFile + CurrentFolder; }
  std::int32_t TotalItems() const { return TotalFiles + TotalFolders; }
};

// FTP transfer progress of the running sync.
struct TFtpProgress {
  bool WorkingFTP = false;
  std::int64_t FTPWork = 0;
  std::int64_t FTPWorkCount = 0;
};

struct TFileResult {
  std::string FileName;
  std::string FilePath;
  bool FileDoesExist = false;
  TDateTime DateModify = 0, DateCreate = 0;
  // The same instants in milliseconds since the Unix epoch, when known. Local times repeat an hour
  // when the clocks go back, so the order of two files is decided on these.
  std::optional<std::int64_t> ModifiedMs, CreatedMs;
  std::int64_t Size = 0;
  std::string MD5Hash;
  TFileComparer CanCompareBy;
  // A local file's identity and times in nanoseconds, and the moment just before they were read:
  // what the hash cache checks, so that it need not read them a second time. Zero when unknown.
  std::uint64_t Device = 0, Inode = 0;
  std::int64_t ModifiedNs = 0, ChangedNs = 0, FactsReadAtNs = 0;

  // Should this file replace `compareTo` as the source? A date counts only where both sides can
  // be compared by date; otherwise the side with a date wins.
  bool IsNewerThan(const TFileResult& compareTo) const;
  // Do the two hold the same content: hashes when both were hashed within `maxHashSize`, else sizes.
  bool IsEqualTo(const TFileResult& compareTo, std::int64_t maxHashSize) const;
};

}  // namespace orvel
