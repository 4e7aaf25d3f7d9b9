/*
 * Keeps the log history as tab-separated text lines in a set of rotating files that several
 * processes may append to. Append formats the entry, then, under the object's mutex, opens the
 * current file, rotates it once it has reached the size limit, reopens it and writes the line with
 * one write call; the descriptor stays open between entries and is reopened when the file under
 * the name is no longer the one held. Rotation between processes is serialized with flock on a
 * lock file in the same folder. Reading goes through every kept file from oldest to current,
 * keeping only lines that end with a line break and parse.
 */
#include "engine/service/LogHistory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "util/DateTime.h"
#include "util/Paths.h"

namespace fs = std::filesystem;

namespace orvel {
namespace {

// Doubling the backslash keeps text apart from escapes: the two characters backslash and n become
// "\\n", while a real line break becomes "\n".
void Escape(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// The reverse of Escape; a backslash at the end or before any other character makes the field
// invalid, so ParseLine drops the whole line.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// "2026-03-04 10:11:12.345", local time as every date of the engine.
std::string DateText(TDateTime date) {
  const TDateTimeParts p = DecodeDateTime(date);
  char text[40];
  // Zero-padded fixed widths give 23 characters for a four-digit year, the length that ParseDate
  // requires.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second, p.Millisecond);
  return text;
}

std::optional<TDateTime> ParseDate(std::string_view text) {
  // Any other length is rejected before sscanf is tried.
  if (text.size() != 23) return std::nullopt;
  TDateTimeParts p;
  char tail = 0;
  const std::string copy(text);
  // Exactly 7 conversions: an eighth, the %c, would mean trailing text, and fewer mean a part did
  // not parse.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%c", &p.Year, &p.Month, &p.Day, &p.Hour, &p.Minute,
                  &p.Second, &p.Millisecond, &tail) != 7)
    return std::nullopt;
  // Out-of-range parts make the line unreadable instead of turning into another date.
  if (p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > 31 || p.Hour > 23 || p.Minute > 59 || p.Second > 59)
    return std::nullopt;
  return EncodeDateTime(p);
}

void WriteAll(int fd, const std::string& text, std::string& error) {
  // One call: with O_APPEND the line lands whole at the end, also beside another writer.
  const ssize_t written = ::write(fd, text.data(), text.size());
  // A partial write counts as an error, and success clears error_, so Append can report through
  // error_.empty().
  if (written < 0)
    error = std::strerror(errno);
  else if (static_cast<std::size_t>(written) != text.size())
    error = "short write";
  else
    error.clear();
}

}  // namespace

TLogHistory::TLogHistory(std::string folder, std::int64_t maxFileSize, int keptFiles)
    : folder_(IncludeTrailingPathDelimiter(folder)), maxFileSize_(maxFileSize), keptFiles_(std::max(keptFiles, 0)) {}

TLogHistory::~TLogHistory() {
  if (fd_ >= 0) ::close(fd_);
}

std::string TLogHistory::DefaultFolder() { return GetUserAppDataFolder("Sync Service", 2, false); }

std::string TLogHistory::CurrentFile() const { return folder_ + kFileName; }

std::string TLogHistory::OldFile(int number) const { return CurrentFile() + "." + std::to_string(number); }

const char* TLogHistory::KindName(TLogMode mode) {
  switch (mode) {
    case TLogMode::Error: return "error";
    case TLogMode::Warning: return "warning";
    case TLogMode::Success: return "success";
    case TLogMode::Information: break;
  }
  // Information is written as "information", which is also what any other value gives.
  return "information";
}

std::optional<TLogMode> TLogHistory::KindFromName(std::string_view name) {
  // Tries each kind's name in turn; any other word fails the line.
  for (const TLogMode mode : {TLogMode::Information, TLogMode::Success, TLogMode::Error, TLogMode::Warning})
    if (name == KindName(mode)) return mode;
  return std::nullopt;
}

// Date and kind never contain tabs or line breaks, so only the three free texts are escaped.
std::string TLogHistory::FormatLine(const TLog& entry) {
  std::string line = DateText(entry.Date);
  line += '\t';
  line += KindName(entry.Mode);
  line += '\t';
  Escape(line, entry.Rule);
  line += '\t';
  Escape(line, entry.Title);
  line += '\t';
  Escape(line, entry.Text);
  return line;
}

std::optional<TLog> TLogHistory::ParseLine(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // The last field runs to the end of the line; an empty field between two tabs is still
    // counted.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // A line with more or fewer than four tabs is not an entry and is skipped.
  if (fields.size() != 5) return std::nullopt;
  const auto date = ParseDate(fields[0]);
  const auto mode = KindFromName(fields[1]);
  auto rule = Unescape(fields[2]);
  auto title = Unescape(fields[3]);
  auto text = Unescape(fields[4]);
  if (!date || !mode || !rule || !title || !text) return std::nullopt;
  TLog entry;
  entry.Date = *date;
  entry.Mode = *mode;
  entry.Rule = std::move(*rule);
  entry.Title = std::move(*title);
  entry.Text = std::move(*text);
  return entry;
}

bool TLogHistory::OpenCurrent() {
  // Another process may have moved the file aside since it was opened: follow the name.
  if (fd_ >= 0) {
    // The same device and inode mean the name still refers to the open file; after another process
    // rotated it, the name refers to a new file or none, and the old descriptor is closed.
    struct stat open {}, named {};
    if (::fstat(fd_, &open) == 0 && ::stat(CurrentFile().c_str(), &named) == 0 && open.st_dev == named.st_dev &&
        open.st_ino == named.st_ino)
      return true;
    ::close(fd_);
    fd_ = -1;
  }
  std::error_code ignored;
  // Errors are ignored here; a folder that cannot be created shows up as the failure of open,
  // recorded in error_.
  fs::create_directories(folder_, ignored);
  // O_APPEND puts each write at the current end for every writer; mode 0600 makes a new file
  // readable and writable only by its owner.
  fd_ = ::open(CurrentFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) error_ = CurrentFile() + ": " + std::strerror(errno);
  return fd_ >= 0;
}

void TLogHistory::RotateIfFull() {
  struct stat info {};
  // The size of the file this process holds open; if fstat fails, nothing rotates.
  if (::fstat(fd_, &info) != 0 || info.st_size < maxFileSize_) return;
  // Processes sharing the history take turns; the one that comes second sees a new, small file.
  const int lock = ::open((folder_ + ".history.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  // Without the lock file there is no rotation, and the line goes into the full file.
  if (lock < 0) return;
  if (::flock(lock, LOCK_EX) == 0) {
    struct stat named {};
    // Checked again by name under the lock: if another process already rotated, the file now named
    // is small and nothing is moved.
    if (::stat(CurrentFile().c_str(), &named) == 0 && named.st_size >= maxFileSize_) {
      std::error_code ignored;
      if (keptFiles_ == 0) {
        fs::remove(CurrentFile(), ignored);
      } else {
        fs::remove(OldFile(keptFiles_), ignored);
        // With 3 kept files: .3 is removed, .2 becomes .3, .1 becomes .2, then the current file
        // becomes .1.
        for (int n = keptFiles_ - 1; n >= 1; --n) fs::rename(OldFile(n), OldFile(n + 1), ignored);
        fs::rename(CurrentFile(), OldFile(1), ignored);
      }
    }
    ::flock(lock, LOCK_UN);
  }
  ::close(lock);
  ::close(fd_);
  // Dropping the descriptor makes Append's second OpenCurrent open whatever file now carries the
  // name, whether this process or another one rotated it.
  fd_ = -1;
}

bool TLogHistory::Append(const TLog& entry) {
  // Formatted before the mutex is taken, so only the file work is serialized.
  const std::string line = FormatLine(entry) + '\n';
  std::lock_guard guard(mutex_);
  if (!OpenCurrent()) return false;
  // After a rotation fd_ is closed and the next call opens the new file; without one it finds the
  // same file and returns at once.
  RotateIfFull();
  if (!OpenCurrent()) return false;
  WriteAll(fd_, line, error_);
  return error_.empty();
}

std::string TLogHistory::LastError() const {
  std::lock_guard guard(mutex_);
  return error_;
}

std::vector<TLog> TLogHistory::ReadAll() const {
  std::vector<TLog> entries;
  std::vector<std::string> files;
  // Oldest first: with 3 kept the order is .3, .2, .1, then history.log; a missing file yields no
  // lines.
  for (int n = keptFiles_; n >= 1; --n) files.push_back(OldFile(n));
  files.push_back(CurrentFile());
  for (const std::string& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // A line without its break (torn by a crash, or being written right now) may be incomplete.
      if (in.eof()) break;
      if (auto entry = ParseLine(line)) entries.push_back(std::move(*entry));
    }
  }
  return entries;
}

std::vector<TLog> TLogHistory::Before(TDateTime before, std::size_t count) const {
  std::vector<TLog> all = ReadAll();
  std::vector<TLog> result;
  // Walks from the last entry read backwards and stops at `count`; entries are moved out of the
  // local copy.
  for (auto entry = all.rbegin(); entry != all.rend() && result.size() < count; ++entry)
    if (entry->Date < before) result.push_back(std::move(*entry));
  return result;
}

}  // namespace orvel
