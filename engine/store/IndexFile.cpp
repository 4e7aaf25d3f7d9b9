/*
 * Writes a rule location's index file as INI text and reads it back: a details section, the
 * indexed file and folder paths under numbered keys, and, when the location has a facts record,
 * per-file facts. Entries that could not be kept as plain values are percent-encoded and their key
 * gets a trailing '%', so only those are decoded on load. Facts are written keyed by the file's
 * position in the index. After Load fills the file list, Record turns those positions back into a
 * record keyed by path relative to the location.
 */
#include "engine/store/IndexFile.h"

#include <algorithm>
#include <charconv>

#include "util/Ini.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace orvel {
namespace {

// A key ending with this mark holds an encoded value; a plain entry that merely contains '%' is
// written and read back raw.
constexpr char EncodedKeyMark = '%';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// An empty list writes nothing, not even the section line. Keys are the entry positions "0", "1",
// and so on, and onSaveItem is called once for each entry written.
void AppendEntries(std::string& text, const char* section, const std::vector<std::string>& entries,
                   const std::function<void()>& onSaveItem) {
  if (entries.empty()) return;
  TIniFile::AppendSectionLine(text, section);
  std::string key;
  for (std::size_t j = 0; j < entries.size(); ++j) {
    key = std::to_string(j);
    if (TIndexFile::NeedsEncoding(entries[j])) {
      key += EncodedKeyMark;
      TIniFile::AppendKeyLine(text, key, TIndexFile::EncodeEntry(entries[j]));
    } else {
      TIniFile::AppendKeyLine(text, key, entries[j]);
    }
    if (onSaveItem) onSaveItem();
  }
}

// Only a reserve estimate: 32 bytes, plus each entry's length and 9 more per entry.
std::size_t EntriesSize(const std::vector<std::string>& entries) {
  std::size_t size = 32;
  for (const auto& entry : entries) size += entry.size() + 9;
  return size;
}

}  // namespace

std::string TIndexFile::Text(const std::string& locationText, const TSyncFolder& location,
                             const std::function<void()>& onSaveItem) {
  std::string text;
  text.reserve(locationText.size() + 128 + EntriesSize(location.LastSyncSubFile) +
               EntriesSize(location.LastSyncSubDirectory));
  TIniFile::AppendSectionLine(text, "Detalies");
  TIniFile::AppendKeyLine(text, "Location", locationText);
  TIniFile::AppendKeyLine(text, "Foler Type", std::to_string(Ordinal(location.FolderType)));
  TIniFile::AppendKeyLine(text, "Location Mode", std::to_string(Ordinal(location.LocationMode)));
  AppendEntries(text, "Indexed-Files", location.LastSyncSubFile, onSaveItem);
  AppendEntries(text, "Indexed-Folders", location.LastSyncSubDirectory, onSaveItem);
  // Only a file under the location's prefix that has facts in the record gets a line, keyed by its
  // index position j, which Record maps back to a path after Load.
  if (const TFactsRecord* record = location.LastSyncRecord.get()) {
    // The first line marks the section, so a record with no entries reads back as a record.
    TIniFile::AppendSectionLine(text, "Indexed-Facts");
    TIniFile::AppendKeyLine(text, "Kept", "1");
    const std::string prefix = IncludeTrailingPathDelimiter(location.GetLocation());
    for (std::size_t j = 0; j < location.LastSyncSubFile.size(); ++j) {
      const std::string& entry = location.LastSyncSubFile[j];
      if (!entry.starts_with(prefix)) continue;
      if (const TRecordedFacts* facts = record->Find(std::string_view(entry).substr(prefix.size())))
        TIniFile::AppendKeyLine(text, std::to_string(j), facts->Text());
    }
  }
  return text;
}

std::shared_ptr<const TFactsRecord> TIndexFile::Record(const TSyncFolder& location, const TFactsByPosition& facts,
                                                       bool present) {
  // With present false there is no record at all, whereas an Indexed-Facts section holding only
  // "Kept" gives an empty record.
  if (!present) return nullptr;
  const std::string prefix = IncludeTrailingPathDelimiter(location.GetLocation());
  TFactsRecord::TEntries entries;
  entries.reserve(facts.size());
  for (const auto& [position, recorded] : facts) {
    // A position past the loaded file list, or a file outside the location, is dropped, so facts
    // never attach to the wrong entry.
    if (position >= location.LastSyncSubFile.size()) continue;
    const std::string& entry = location.LastSyncSubFile[position];
    if (entry.starts_with(prefix))
      entries.emplace_back(TFactsRecord::Key(std::string_view(entry).substr(prefix.size())), recorded);
  }
  return std::make_shared<const TFactsRecord>(std::move(entries));
}

TIniFile TIndexFile::Load(const std::string& path, std::vector<std::string>& files,
                          std::vector<std::string>& folders) {
  TFactsByPosition facts;
  bool present = false;
  return Load(path, files, folders, facts, present);
}

TIniFile TIndexFile::Load(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders,
                          TFactsByPosition& facts, bool& factsPresent) {
  factsPresent = false;
  return TIniFile::LoadStreaming(path, {"Indexed-Files", "Indexed-Folders", "Indexed-Facts"},
                                 [&](std::size_t section, std::string_view key, std::string_view value) {
                                   // Section 2 is Indexed-Facts. Any key there, "Kept" included,
                                   // marks facts as present, but only keys that parse wholly as a
                                   // position and values that FromText accepts are kept.
                                   if (section == 2) {
                                     factsPresent = true;
                                     std::size_t position = 0;
                                     TRecordedFacts read;
                                     const auto [end, error] =
                                         std::from_chars(key.data(), key.data() + key.size(), position);
                                     if (error == std::errc() && end == key.data() + key.size() &&
                                         TRecordedFacts::FromText(value, read))
                                       facts.emplace_back(position, read);
                                     return;
                                   }
                                   std::vector<std::string>& entries = section == 0 ? files : folders;
                                   if (key.ends_with(EncodedKeyMark))
                                     entries.push_back(DecodeEntry(std::string(value)));
                                   else
                                     entries.emplace_back(value);
                                 });
}

bool TIndexFile::NeedsEncoding(const std::string& entry) {
  if (entry.empty()) return false;
  // A blank at either end (space, tab, CR or LF) or a control character anywhere forces encoding;
  // inner spaces and '%' on their own do not.
  if (IsBlank(entry.front()) || IsBlank(entry.back())) return true;
  return std::any_of(entry.begin(), entry.end(), IsControl);
}

std::string TIndexFile::EncodeEntry(const std::string& entry) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(entry.size() + 8);
  const auto firstKept = entry.find_first_not_of(' ');
  const auto lastKept = entry.find_last_not_of(' ');
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char c = entry[i];
    // Only spaces before the first or after the last non-space are escaped, and an all-space entry
    // is escaped whole; tabs and line ends are escaped anywhere as control characters. For
    // example, " a b%" becomes "%20a b%25".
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

std::string TIndexFile::DecodeEntry(const std::string& text) {
  std::string entry;
  entry.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' is decoded only when two hex digits in either case follow it; otherwise it is copied,
    // so "%2" or "%G1" at the end stays as written.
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

}  // namespace orvel
