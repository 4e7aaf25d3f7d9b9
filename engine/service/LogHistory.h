#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/model/Types.h"

namespace orvel {

// Every log entry, kept in text files beyond the in-memory log: one line per entry (date, kind,
// rule, title, text, separated by tabs; tabs, line breaks and backslashes escaped), written with
// one write(2) on a file opened for appending, so several processes may add to it and a crash
// loses at most the entry being written. The file "history.log" is renamed to "history.log.1"
// (and so on, the oldest dropped) once it has grown past the size limit. Reading skips any line
// that does not parse, such as a torn last line.
class TLogHistory {
public:
  static constexpr std::int64_t kDefaultMaxFileSize = 4 * 1024 * 1024;
  static constexpr int kDefaultKeptFiles = 3;  // old files beside the current one
  static constexpr const char* kFileName = "history.log";

  // `folder` is created on the first entry; nothing is opened here.
  explicit TLogHistory(std::string folder, std::int64_t maxFileSize = kDefaultMaxFileSize,
                       int keptFiles = kDefaultKeptFiles);
  ~TLogHistory();
  TLogHistory(const TLogHistory&) = delete;
  TLogHistory& operator=(const TLogHistory&) = delete;

  // "$XDG_STATE_HOME/Velmor Software/Sync Service/" (default ~/.local/state/...), ending with "/".
  static std::string DefaultFolder();

  const std::string& Folder() const { return folder_; }
  std::string CurrentFile() const;

  // Appends the entry; false when it could not be written (the reason in LastError).
  bool Append(const TLog& entry);
  std::string LastError() const;

  // Every readable entry, oldest first (files in age order, lines in file order).
  std::vector<TLog> ReadAll() const;
  // Up to `count` entries with a date before `before`, newest first.
  std::vector<TLog> Before(TDateTime before, std::size_t count) const;

  // One entry as its line (without the line break), and back; nothing for a line that is not one.
  static std::string FormatLine(const TLog& entry);
  static std::optional<TLog> ParseLine(std::string_view line);
  // The kind as the file and the command line write it: "error", "warning", "information".
  static const char* KindName(TLogMode mode);
  static std::optional<TLogMode> KindFromName(std::string_view name);

private:
  bool OpenCurrent();        // under mutex_
  void RotateIfFull();       // under mutex_
  std::string OldFile(int number) const;

  std::string folder_;
  std::int64_t maxFileSize_;
  int keptFiles_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::string error_;
};

}  // namespace orvel
