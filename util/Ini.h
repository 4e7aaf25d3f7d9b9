#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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
//   when it cannot; the old file then stays as it was. A file that could not be read is never
//   overwritten: UpdateFile throws instead, as its contents are unknown.
// - Names and values are trimmed on writing too, so memory holds what a reload would read. A
//   name or value that the file could not hold (a line break, "=" in a key, an empty key, a key
//   starting "[" with a value ending "]") throws std::invalid_argument and changes nothing.
// - A section that appears twice is read as one; DeleteKey removes every line of the key.
// - Written layout: preamble lines, then each section as "[name]" and its lines, one empty
//   line between blocks, LF line ends; reading such a file and writing it again gives the
//   same bytes.
class TIniFile {
public:
  explicit TIniFile(std::string fileName);
  // An empty file object that will replace `fileName` as a whole: the current file is not
  // parsed, only kept to compare, so writing back the same content touches nothing on disk.
  static TIniFile ForReplacing(std::string fileName);
  // Reads `fileName` like the constructor, except that the key lines of the sections named in
  // `streamed` are handed to `onEntry` (the section's position in `streamed`, key, value) in file
  // order instead of being kept: for sections too large to hold twice. The file is read in pieces.
  using TEntryReader = std::function<void(std::size_t section, std::string_view key, std::string_view value)>;
  static TIniFile LoadStreaming(std::string fileName, const std::vector<std::string_view>& streamed,
                                const TEntryReader& onEntry);

  const std::string& FileName() const { return fileName_; }
  // Empty when the file was read (or did not exist); otherwise the reason it could not be read.
  const std::string& LoadError() const { return loadError_; }

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;  // key names in order
  // The values of every key line of a section in file order, repeated keys included.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;
  // The key and value of every key line of a section in file order, repeated keys included.
  std::vector<std::pair<std::string, std::string>> ReadSectionEntries(std::string_view section) const;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
  std::int64_t ReadInt64(std::string_view section, std::string_view key, std::int64_t defaultValue) const;
  bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
  TDateTime ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Appends "[section]" and one "key=value" line as WriteString and ToText would write them, for
  // writers that stream sections too large to hold as lines (a new file, unique keys).
  static void AppendSectionLine(std::string& text, std::string_view section);
  static void AppendKeyLine(std::string& text, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteInt64(std::string_view section, std::string_view key, std::int64_t value);
  void WriteBool(std::string_view section, std::string_view key, bool value);
  void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);
  // Drops everything read, for writing a file anew.
  void Clear();

  // The whole file as it would be written.
  std::string ToText() const;
  void UpdateFile() const;
  // Writes files that belong together: all or, on failure, none of them (WriteFilesAtomically).
  static void UpdateFiles(const std::vector<const TIniFile*>& files);

private:
  // Case-insensitive (ASCII) hashing and comparison, usable with a string_view for lookups.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const;
  };
  struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  enum class LineKind : unsigned char { Key, Kept, Erased };
  // One string per line keeps loading to a single allocation per key.
  struct Line {
    std::string text;  // "key=value" for a key line, the trimmed line for a kept one
    std::uint32_t keyLength = 0;
    LineKind kind = LineKind::Key;

    std::string_view Key() const { return std::string_view(text).substr(0, keyLength); }
    std::string_view Value() const { return std::string_view(text).substr(keyLength + 1); }
  };

  // Open-addressing table (linear probing) from a key to the position of its first line. A slot
  // holds the key's hash in the high half and position + 1 in the low half; 0 is empty. Flat, so
  // index files with many thousands of keys load without one allocation per key.
  class KeyIndex {
  public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t Find(const std::vector<Line>& lines, std::string_view key) const;
    // False (and nothing changes) when the line's key is already indexed.
    bool Insert(const std::vector<Line>& lines, std::size_t position);
    void Remove(const std::vector<Line>& lines, std::string_view key);
    void Rebuild(const std::vector<Line>& lines);
    std::size_t size() const { return used_; }

  private:
    std::size_t Slot(const std::vector<Line>& lines, std::string_view key, std::uint32_t hash) const;
    void Resize(std::size_t slotCount);

    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
  };

  struct Section {
    std::string name;
    std::vector<Line> lines;
    KeyIndex keys;
    std::size_t erased = 0;      // erased lines still in `lines`, dropped by Compact
    std::size_t duplicates = 0;  // key lines hidden by an earlier line of the same key

    const Line* Find(std::string_view key) const;
    void Add(std::string_view key, std::string_view value);
    void Erase(std::string_view key);
    void Compact();
  };

  const Line* Find(std::string_view section, std::string_view key) const;
  Section* FindSection(std::string_view section);
  const Section* FindSection(std::string_view section) const;
  Section& AddSection(std::string_view section);
  TIniFile(std::string fileName, std::nullptr_t) : fileName_(std::move(fileName)) {}
  struct TParseState {
    Section* current = nullptr;
    std::optional<std::size_t> streamed;  // in the streamed section of this position
    bool inSection = false;
    bool first = true;
  };
  void Parse(std::string_view text);
  void ParseLine(std::string_view line, TParseState& state, const std::vector<std::string_view>& streamed,
                 const TEntryReader& onEntry);
  // Reads the file in pieces; `whole`, when given, is reserved for the file's size.
  bool ReadPieces(const std::function<void(std::string_view)>& onPiece, std::string* whole = nullptr);
  void Load();
  bool ReadText(std::string& text);  // false when missing or unreadable (then loadError_ says why)

  std::string fileName_;
  std::string loadError_;
  // ForReplacing: the file's bytes as last read or written.
  mutable std::optional<std::string> onDisk_;
  bool byteOrderMark_ = false;
  std::vector<std::string> preamble_;  // lines before the first section
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t, NameHash, NameEqual> sectionIndex_;
};

}  // namespace orvel
