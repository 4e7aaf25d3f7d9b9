/*
 * Holds an INI file in memory as a preamble plus sections of lines, reads and changes entries by
 * case-insensitive section and key names, and writes the text back through WriteFileAtomically.
 * Each Section keeps its lines in file order along with a KeyIndex, an open-addressing hash table
 * of line positions, so lookups of long keys need no scan. Erased lines stay as placeholders until
 * Compact drops them and rebuilds the index. Loading goes through ReadPieces and ParseLine, either
 * whole or streaming chosen sections to a callback. UpdateFile and UpdateFiles refuse to write
 * after a read failure and skip text equal to onDisk_.
 */
#include "util/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "util/AtomicFile.h"

namespace orvel {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// Erased lines are dropped once they are this many and make up half of a section.
constexpr std::size_t CompactThreshold = 16;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

template <typename Integer>
bool ParseDecimal(std::string_view text, Integer& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  // The whole text must be a number in range: "12x", an empty value, or a value that overflows
  // Integer all fail, so callers fall back to their default.
  return error == std::errc() && ptr == end;
}

[[noreturn]] void Reject(std::string_view what, std::string_view text) {
  throw std::invalid_argument("Invalid INI " + std::string(what) + ": \"" + std::string(text) + "\"");
}

// Names and values are checked so that every line written reads back as the same line.
void CheckEntry(std::string_view section, std::string_view key, std::string_view value) {
  if (section.find('\n') != std::string_view::npos) Reject("section name", section);
  if (key.empty() || key.find_first_of("=\n") != std::string_view::npos) Reject("key", key);
  if (value.find('\n') != std::string_view::npos) Reject("value", value);
  // A key starting with "[" together with a value ending with "]" would make "key=value" read back
  // as a section header.
  if (key.front() == '[' && value.ends_with(']')) Reject("key line", std::string(key) + "=" + std::string(value));
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// ASCII letters of eight bytes at once to lower case (bytes of 0x80 and above are left alone).
std::uint64_t LowerEight(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  // Clearing each byte's top bit keeps the additions from carrying into the next byte. The top bit
  // then marks a byte >= 'A' in atLeastA and > 'Z' in aboveZ, and ~x drops bytes that had it set.
  // For 'A' (0x41): 0x41 + 0x3F = 0x80 sets the bit, 0x41 + 0x25 = 0x66 does not, and 0x80 >> 2 =
  // 0x20 makes it 'a'.
  const std::uint64_t low7 = x & ~high;
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * ones;
  const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * ones;
  return x | ((atLeastA & ~aboveZ & ~x & high) >> 2);
}

// Case-insensitive hash, eight bytes a step: keys of index files are long paths.
std::uint32_t HashName(std::string_view name) {
  // The length is mixed in first, and letters are lowered just as NameEqual lowers them, so names
  // that NameEqual finds equal always hash equal.
  std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ name.size();
  const char* data = name.data();
  std::size_t size = name.size();
  for (; size >= 8; data += 8, size -= 8) {
    std::uint64_t chunk;
    std::memcpy(&chunk, data, 8);
    hash = (hash ^ LowerEight(chunk)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 32;
  }
  if (size > 0) {
    // The last one to seven bytes are zero-padded; the length mixed in at the start keeps apart
    // names that differ only by trailing zero bytes.
    std::uint64_t chunk = 0;
    std::memcpy(&chunk, data, size);
    hash = (hash ^ LowerEight(chunk)) * 0xFF51AFD7ED558CCDull;
  }
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return static_cast<std::uint32_t>(hash);
}

constexpr std::size_t MinSlots = 16;
// A slot packs the name's hash in the upper 32 bits and the line position plus one in the lower
// bits, so a slot of 0 means empty, even for position 0.
std::uint32_t SlotHash(std::uint64_t slot) { return static_cast<std::uint32_t>(slot >> 32); }
std::size_t SlotPosition(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xFFFFFFFFu) - 1; }
std::uint64_t MakeSlot(std::uint32_t hash, std::size_t position) {
  return std::uint64_t{hash} << 32 | static_cast<std::uint32_t>(position + 1);
}

}  // namespace

std::size_t TIniFile::NameHash::operator()(std::string_view name) const { return HashName(name); }

bool TIniFile::NameEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::size_t TIniFile::KeyIndex::Slot(const std::vector<Line>& lines, std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // Linear probing from the hash's home returns either the slot holding key or the first empty
  // slot. The stored hash is compared before the line is read. The size is a power of two and the
  // table stays at most half full, so the loop always ends.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if (SlotHash(slot) == hash && NameEqual()(lines[SlotPosition(slot)].Key(), key)) return i;
  }
}

std::size_t TIniFile::KeyIndex::Find(const std::vector<Line>& lines, std::string_view key) const {
  // An index that was never filled may have no slots at all, so the mask is not used until used_
  // is known to be non-zero.
  if (used_ == 0) return None;
  const std::uint64_t slot = slots_[Slot(lines, key, HashName(key))];
  return slot == 0 ? None : SlotPosition(slot);
}

bool TIniFile::KeyIndex::Insert(const std::vector<Line>& lines, std::size_t position) {
  // Grows before adding, so at least half the slots stay empty; an empty table goes straight to
  // MinSlots.
  if ((used_ + 1) * 2 > slots_.size()) Resize(std::max<std::size_t>(MinSlots, slots_.size() * 2));
  const std::string_view key = lines[position].Key();
  const std::uint32_t hash = HashName(key);
  std::uint64_t& slot = slots_[Slot(lines, key, hash)];
  // A key already present keeps its first line; the caller counts the new line as a duplicate.
  if (slot != 0) return false;
  slot = MakeSlot(hash, position);
  ++used_;
  return true;
}

void TIniFile::KeyIndex::Remove(const std::vector<Line>& lines, std::string_view key) {
  if (used_ == 0) return;
  std::size_t hole = Slot(lines, key, HashName(key));
  if (slots_[hole] == 0) return;
  // Backward-shift deletion: later slots of the probe run move up so no lookup stops early.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = (hole + 1) & mask; slots_[i] != 0; i = (i + 1) & mask) {
    // The entry may fill the hole unless its home lies after the hole (cyclically).
    const std::size_t fromHome = (i - (SlotHash(slots_[i]) & mask)) & mask;
    if (fromHome >= ((i - hole) & mask)) {
      slots_[hole] = slots_[i];
      hole = i;
    }
  }
  slots_[hole] = 0;
  --used_;
}

void TIniFile::KeyIndex::Resize(std::size_t slotCount) {
  // Swapping leaves slots_ as the new zeroed table; entries are placed by hash alone, because each
  // stored slot holds a different key.
  std::vector<std::uint64_t> old(slotCount, 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t i = SlotHash(slot) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void TIniFile::KeyIndex::Rebuild(const std::vector<Line>& lines) {
  std::size_t count = 0;
  for (const Line& line : lines) count += line.kind == LineKind::Key;
  std::size_t slotCount = MinSlots;
  while (slotCount < count * 2) slotCount *= 2;
  slots_.assign(slotCount, 0);
  used_ = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == LineKind::Key) Insert(lines, i);
}

const TIniFile::Line* TIniFile::Section::Find(std::string_view key) const {
  const std::size_t position = keys.Find(lines, key);
  return position == KeyIndex::None ? nullptr : &lines[position];
}

void TIniFile::Section::Add(std::string_view key, std::string_view value) {
  Line line;
  line.text.reserve(key.size() + 1 + value.size());
  line.text.append(key).append(1, '=').append(value);
  line.keyLength = static_cast<std::uint32_t>(key.size());
  lines.push_back(std::move(line));
  // The line is kept even when its key is already indexed, so ToText writes it back; lookups see
  // only the first.
  if (!keys.Insert(lines, lines.size() - 1)) ++duplicates;
}

void TIniFile::Section::Erase(std::string_view keyName) {
  const std::size_t first = keys.Find(lines, keyName);
  if (first == KeyIndex::None) return;
  const std::string key(keyName);  // the caller's text may live in the line about to be cleared
  // Removed from the index before the line is cleared, because Remove compares against the keys
  // stored in lines.
  keys.Remove(lines, key);
  // The line stays as an Erased placeholder so that later positions stored in the index remain
  // valid.
  lines[first] = Line{{}, 0, LineKind::Erased};
  ++erased;
  // Later lines of the same key would surface once the first is gone; they go with it.
  for (std::size_t i = first + 1; duplicates > 0 && i < lines.size(); ++i) {
    if (lines[i].kind == LineKind::Key && NameEqual()(lines[i].Key(), key)) {
      lines[i] = Line{{}, 0, LineKind::Erased};
      ++erased;
      --duplicates;
    }
  }
  // With 40 lines, compaction runs once 20 are erased; with 20 lines it waits for 16.
  if (erased >= CompactThreshold && erased * 2 >= lines.size()) Compact();
}

void TIniFile::Section::Compact() {
  std::erase_if(lines, [](const Line& line) { return line.kind == LineKind::Erased; });
  erased = 0;
  keys.Rebuild(lines);
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) { Load(); }

TIniFile TIniFile::ForReplacing(std::string fileName) {
  // The text read is kept only as onDisk_, so UpdateFile can skip a write that would leave the
  // file unchanged.
  TIniFile file(std::move(fileName), nullptr);
  std::string text;
  if (file.ReadText(text)) file.onDisk_ = std::move(text);
  return file;
}

void TIniFile::Load() {
  std::string text;
  if (ReadText(text)) Parse(text);
}

bool TIniFile::ReadText(std::string& text) {
  return ReadPieces([&](std::string_view piece) { text.append(piece); }, &text);
}

bool TIniFile::ReadPieces(const std::function<void(std::string_view)>& onPiece, std::string* whole) {
  // Non-blocking so that a FIFO at the path cannot hang the start; such files are refused below.
  const int fd = ::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is not an error: it reads as empty and may be written. Any other failure is
    // kept in loadError_, which blocks writing.
    if (errno != ENOENT) loadError_ = "Cannot read " + fileName_ + ": " + ErrorText(errno);
    return false;
  }
  std::string error;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    error = ErrorText(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? ErrorText(EISDIR) : "not a regular file";
  } else {
    if (whole) whole->reserve(static_cast<std::size_t>(info.st_size));
    // Reads in 1 MiB pieces; onPiece sees each piece before the buffer is reused, so it must copy
    // whatever it keeps.
    std::string buffer(std::size_t{1} << 20, '\0');
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        error = ErrorText(errno);
        break;
      }
      if (got == 0) break;
      onPiece(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
  }
  ::close(fd);
  if (!error.empty()) {
    loadError_ = "Cannot read " + fileName_ + ": " + error;
    return false;
  }
  return true;
}

TIniFile TIniFile::LoadStreaming(std::string fileName, const std::vector<std::string_view>& streamed,
                                 const TEntryReader& onEntry) {
  TIniFile file(std::move(fileName), nullptr);
  TParseState state;
  std::string partial;  // a line cut by the end of a piece
  // A line wholly inside a piece is parsed in place; only a line that spans pieces is assembled in
  // partial.
  const bool read = file.ReadPieces([&](std::string_view piece) {
    while (!piece.empty()) {
      const void* newline = std::memchr(piece.data(), '\n', piece.size());
      if (!newline) {
        partial.append(piece);
        return;
      }
      const auto length = static_cast<std::size_t>(static_cast<const char*>(newline) - piece.data());
      if (partial.empty()) {
        file.ParseLine(piece.substr(0, length), state, streamed, onEntry);
      } else {
        partial.append(piece.substr(0, length));
        file.ParseLine(partial, state, streamed, onEntry);
        partial.clear();
      }
      piece.remove_prefix(length + 1);
    }
  });
  // The last line has no newline; it is parsed only if the read succeeded.
  if (read && !partial.empty()) file.ParseLine(partial, state, streamed, onEntry);
  return file;
}

void TIniFile::ParseLine(std::string_view line, TParseState& state, const std::vector<std::string_view>& streamed,
                         const TEntryReader& onEntry) {
  // The byte order mark is looked for on the first line only, and is remembered so that ToText
  // writes it back.
  if (state.first) {
    state.first = false;
    if (line.starts_with(ByteOrderMark)) {
      byteOrderMark_ = true;
      line.remove_prefix(ByteOrderMark.size());
    }
  }
  line = TrimView(line);
  if (line.empty()) return;

  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    const std::string_view name = TrimView(line.substr(1, line.size() - 2));
    state.streamed = std::nullopt;
    for (std::size_t i = 0; i < streamed.size(); ++i)
      if (NameEqual()(name, streamed[i])) state.streamed = i;
    // Entries of a streamed section go to onEntry and are not kept; state.current stays null
    // because none of the storing branches run for it.
    if (state.streamed) {
      state.current = nullptr;
      state.inSection = true;
      return;
    }
    const auto found = sectionIndex_.find(name);
    // A repeated header continues the section already made rather than adding a second one.
    state.current = found != sectionIndex_.end() ? &sections_[found->second] : &AddSection(name);
    state.inSection = true;
    return;
  }
  const std::size_t equals = line.find('=');
  // A line without "=", or with nothing before it, gets an empty key and is kept verbatim as a
  // Kept line.
  const std::string_view key = equals == std::string_view::npos ? std::string_view() : TrimView(line.substr(0, equals));
  if (state.streamed) {
    if (!key.empty()) onEntry(*state.streamed, key, TrimView(line.substr(equals + 1)));
  } else if (!state.inSection) {
    // Lines before the first section header, key lines included, are kept in preamble_ as text and
    // cannot be read as entries.
    preamble_.emplace_back(line);
  } else if (key.empty()) {
    state.current->lines.push_back(Line{std::string(line), 0, LineKind::Kept});
  } else {
    state.current->Add(key, TrimView(line.substr(equals + 1)));
  }
}

void TIniFile::Parse(std::string_view text) {
  TParseState state;
  while (!text.empty()) {
    const void* newline = std::memchr(text.data(), '\n', text.size());
    const std::size_t length =
        newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - text.data()) : text.size();
    ParseLine(text.substr(0, length), state, {}, {});
    // The newline itself is skipped; a "\r" before it is removed by the trimming in ParseLine.
    text.remove_prefix(newline ? length + 1 : length);
  }
}

TIniFile::Section& TIniFile::AddSection(std::string_view section) {
  sections_.push_back(Section{std::string(section), {}, {}, 0, 0});
  sectionIndex_.emplace(sections_.back().name, sections_.size() - 1);
  return sections_.back();
}

TIniFile::Section* TIniFile::FindSection(std::string_view section) {
  const auto it = sectionIndex_.find(TrimView(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TIniFile::Section* TIniFile::FindSection(std::string_view section) const {
  const auto it = sectionIndex_.find(TrimView(section));
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

const TIniFile::Line* TIniFile::Find(std::string_view section, std::string_view key) const {
  const Section* found = FindSection(section);
  return found ? found->Find(TrimView(key)) : nullptr;
}

bool TIniFile::SectionExists(std::string_view section) const { return FindSection(section) != nullptr; }

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> names;
  names.reserve(sections_.size());
  for (const Section& section : sections_) names.push_back(section.name);
  return names;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> names;
  const Section* found = FindSection(section);
  if (!found) return names;
  names.reserve(found->keys.size());
  for (std::size_t i = 0; i < found->lines.size(); ++i) {
    const Line& line = found->lines[i];
    if (line.kind != LineKind::Key) continue;
    // When duplicates exist, a line is listed only if it is the one the index finds, so each key
    // name appears once.
    if (found->duplicates > 0 && found->keys.Find(found->lines, line.Key()) != i) continue;
    names.emplace_back(line.Key());
  }
  return names;
}

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> values;
  // Lists every key line in file order, later duplicates included.
  if (const Section* found = FindSection(section))
    for (const Line& line : found->lines)
      if (line.kind == LineKind::Key) values.emplace_back(line.Value());
  return values;
}

std::vector<std::pair<std::string, std::string>> TIniFile::ReadSectionEntries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  if (const Section* found = FindSection(section))
    for (const Line& line : found->lines)
      if (line.kind == LineKind::Key) entries.emplace_back(line.Key(), line.Value());
  return entries;
}

void TIniFile::Clear() {
  preamble_.clear();
  sections_.clear();
  sectionIndex_.clear();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const Line* line = Find(section, key);
  return std::string(line ? line->Value() : defaultValue);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
  const Line* line = Find(section, key);
  int value = 0;
  // Any value that is not a whole decimal int, such as "1.5", "0x10" or one past the int range,
  // yields defaultValue.
  return line && ParseDecimal(line->Value(), value) ? value : defaultValue;
}

std::int64_t TIniFile::ReadInt64(std::string_view section, std::string_view key, std::int64_t defaultValue) const {
  const Line* line = Find(section, key);
  std::int64_t value = 0;
  return line && ParseDecimal(line->Value(), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
  const Line* line = Find(section, key);
  std::int64_t value = 0;
  // Any non-zero integer reads as true; text such as "true" is not a number and gives
  // defaultValue.
  return line && ParseDecimal(line->Value(), value) ? value != 0 : defaultValue;
}

TDateTime TIniFile::ReadDateTime(std::string_view section, std::string_view key, TDateTime defaultValue) const {
  const Line* line = Find(section, key);
  if (!line) return defaultValue;
  return TextToDateTime(std::string(line->Value())).value_or(defaultValue);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = TrimView(section);
  key = TrimView(key);
  value = TrimView(value);
  // Checked after trimming, on the text exactly as it will be written, so an invalid name throws
  // before anything changes.
  CheckEntry(section, key, value);
  Section* target = FindSection(section);
  if (!target) target = &AddSection(section);
  const std::size_t position = target->keys.Find(target->lines, key);
  if (position == KeyIndex::None) {
    target->Add(key, value);
    return;
  }
  Line& line = target->lines[position];
  // Keeps the key as first written, in its original case, and replaces only what follows "=";
  // keyLength marks where the key ends.
  line.text.resize(line.keyLength + 1);
  line.text.append(value);
}

void TIniFile::AppendSectionLine(std::string& text, std::string_view section) {
  section = TrimView(section);
  // The key "-" passes CheckEntry, so only the section name is tested.
  CheckEntry(section, "-", "");
  if (!text.empty()) text += '\n';
  text += '[';
  text += section;
  text += "]\n";
}

void TIniFile::AppendKeyLine(std::string& text, std::string_view key, std::string_view value) {
  key = TrimView(key);
  value = TrimView(value);
  // The section "-" passes CheckEntry, so only the key and value are tested.
  CheckEntry("-", key, value);
  text += key;
  text += '=';
  text += value;
  text += '\n';
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteInt64(std::string_view section, std::string_view key, std::int64_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
  WriteString(section, key, DateTimeToText(value));
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  if (Section* found = FindSection(section)) found->Erase(TrimView(key));
}

void TIniFile::EraseSection(std::string_view section) {
  const auto it = sectionIndex_.find(TrimView(section));
  if (it == sectionIndex_.end()) return;
  const std::size_t index = it->second;
  sectionIndex_.erase(it);
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(index));
  // Sections after the removed one move down one place, so their entries in sectionIndex_ are
  // lowered to match.
  for (auto& entry : sectionIndex_)
    if (entry.second > index) --entry.second;
}

std::string TIniFile::ToText() const {
  std::size_t size = ByteOrderMark.size();
  for (const std::string& line : preamble_) size += line.size() + 1;
  for (const Section& section : sections_) {
    // The name plus "[", "]", its newline and the blank line that may come before it.
    size += section.name.size() + 4;
    for (const Line& line : section.lines) size += line.text.size() + 1;
  }
  std::string text;
  text.reserve(size);
  if (byteOrderMark_) text += ByteOrderMark;
  for (const std::string& line : preamble_) {
    text += line;
    text += '\n';
  }
  // A blank line goes between sections and between the preamble and the first section; there is
  // none before the first section when the preamble is empty.
  bool separate = !preamble_.empty();
  for (const Section& section : sections_) {
    if (separate) text += '\n';
    separate = true;
    text += '[';
    text += section.name;
    text += "]\n";
    for (const Line& line : section.lines) {
      if (line.kind == LineKind::Erased) continue;
      text += line.text;
      text += '\n';
    }
  }
  return text;
}

void TIniFile::UpdateFile() const {
  // A file whose read failed was never parsed, so writing its in-memory text would replace content
  // that was never loaded.
  if (!loadError_.empty())
    throw std::runtime_error("Cannot write " + fileName_ + " (" + loadError_ + ")");
  std::string text = ToText();
  // When the text equals what is known to be on disk, the file is left untouched.
  if (onDisk_ && *onDisk_ == text) return;
  WriteFileAtomically(fileName_, text);
  // Updated only for objects that track onDisk_; the text is moved because it is no longer needed.
  if (onDisk_) onDisk_ = std::move(text);
}

void TIniFile::UpdateFiles(const std::vector<const TIniFile*>& files) {
  std::vector<std::pair<std::string, std::string>> contents;
  std::vector<const TIniFile*> written;
  contents.reserve(files.size());
  for (const TIniFile* file : files) {
    if (!file->loadError_.empty())
      throw std::runtime_error("Cannot write " + file->fileName_ + " (" + file->loadError_ + ")");
    std::string text = file->ToText();
    if (file->onDisk_ && *file->onDisk_ == text) continue;  // already on disk as it is
    contents.emplace_back(file->fileName_, std::move(text));
    written.push_back(file);
  }
  if (contents.empty()) return;
  // Throws before any onDisk_ is updated, so after a failure each one still matches the old file.
  WriteFilesAtomically(contents);
  // written and contents are filled together, so index i names the same file in both.
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i]->onDisk_) written[i]->onDisk_ = std::move(contents[i].second);
}

}  // namespace orvel
