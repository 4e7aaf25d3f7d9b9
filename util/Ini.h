#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/DateTime.h"

namespace orvel {

// An INI file held in memory: read whole on construction, changed in memory, written back whole
// by UpdateFile, so keys an operation does not touch keep their values and their order.
//
// - Section lines "[name]", key lines "key=value"; blanks around a line, a key and a value are
//   ignored on reading. Section and key names match without regard to ASCII case; the first of
//   two equal keys wins. Lines that are neither (comments, garbage) are kept where they stand.
// - Booleans are written "1"/"0" and read as true for any non-zero integer; integers in decimal;
//   dates in the user's short-date + long-time text.
// - A missing or unreadable key, or a value that does not parse, yields the caller's default.
//   A missing file reads as empty; an unreadable one too (LoadError() tells why).
// - UTF-8 without byte-order mark; a file that had one keeps it.
// - UpdateFile writes atomically (temporary file, fsync, rename) and throws std::runtime_error
//   when it cannot; the old file then stays as it was.
class TIniFile {
public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return fileName_; }
  // Empty when the file was read (or did not exist); otherwise the reason it could not be read.
  const std::string& LoadError() const { return loadError_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names in order

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  std::int64_t ReadInt64(std::string_view section, std::string_view key, std::int64_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteInt64(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

  // The whole file as it would be written.
  std::string ToText() const;
  void UpdateFile() const;

private:
  struct Line {
    std::string key;  // empty for a kept line that is not a key line
    std::string value;
    std::string raw;  // the line as read, for kept lines
  };
  struct Section {
    std::string name;
    std::vector<Line> lines;
  };

  const Line* Find(std::string_view section, std::string_view key) const;
  Section* FindSection(std::string_view section);
  const Section* FindSection(std::string_view section) const;
  void Parse(std::string_view text);

  std::string fileName_;
  std::string loadError_;
  bool byteOrderMark_ = false;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
};

}  // namespace orvel
