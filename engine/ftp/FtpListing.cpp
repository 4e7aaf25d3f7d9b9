// Reading what servers send: LIST lines in the Unix and Windows forms, MLSD facts, MDTM replies.
#include "engine/ftp/FtpListing.h"

#include <climits>

#include <algorithm>
#include <string>

#include "util/Strings.h"

namespace orvel {

static_assert(LocalNameLimit == NAME_MAX);

bool ExceedsLocalNameLimit(std::string_view name) { return name.size() > LocalNameLimit; }

// Control characters in an error text would break log lines; show them as "?".
std::string Printable(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return result;
}

std::string Quoted(std::string_view path) { return "\"" + Printable(path) + "\""; }


bool IsDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits a listing into lines at LF, dropping the CR of a CR LF end and nothing else.
std::vector<std::string_view> ListingLines(std::string_view data) {
  std::vector<std::string_view> lines;
  while (!data.empty()) {
    const std::size_t end = data.find('\n');
    std::string_view line = data.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  return lines;
}

namespace {

struct TField {
  std::string_view Text;
  std::size_t Start = 0;
};

std::vector<TField> Fields(std::string_view line) {
  std::vector<TField> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    fields.push_back({line.substr(start, pos - start), start});
  }
  return fields;
}

bool IsMonth(std::string_view text) {
  static constexpr std::string_view Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = LowerCase(text);
  return std::find(std::begin(Months), std::end(Months), lower) != std::end(Months);
}

bool IsClockOrYear(std::string_view text) {
  if (text.size() == 4) return IsDigits(text);
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && IsDigits(text.substr(0, colon)) && IsDigits(text.substr(colon + 1));
}

bool IsDay(std::string_view text) { return text.size() <= 2 && IsDigits(text); }

// "drwxr-xr-x 2 owner group 4096 Jan 01 12:00 name", the group optional; devices show "1, 3"
// instead of a size. The date is looked for only where it stands after those fields: owners,
// groups and names may look like dates themselves. The name is everything after the single
// space that follows the time or year.
std::optional<TFtpItem> ParseUnixLine(std::string_view line, const std::vector<TField>& fields) {
  const std::string_view mode = fields[0].Text;
  if (mode.size() < 10 || std::string_view("-dlbcps").find(mode[0]) == std::string_view::npos) return std::nullopt;
  if (fields.size() < 2 || !IsDigits(fields[1].Text)) return std::nullopt;
  const bool device = mode[0] == 'b' || mode[0] == 'c';
  for (const std::size_t sizeAt : {std::size_t{4}, std::size_t{3}}) {  // with the group first
    std::size_t month = sizeAt + 1;
    if (month >= fields.size()) continue;
    const std::string_view size = fields[sizeAt].Text;
    if (device && size.size() > 1 && size.back() == ',' && IsDigits(size.substr(0, size.size() - 1)) &&
        IsDigits(fields[month].Text)) {
      ++month;  // "1, 3"
    } else if (device && size.find(',') != std::string_view::npos) {
      const std::size_t comma = size.find(',');
      if (!IsDigits(size.substr(0, comma)) || !IsDigits(size.substr(comma + 1))) continue;  // "1,3"
    } else if (!IsDigits(size)) {
      continue;
    }
    if (month + 2 >= fields.size() || !IsMonth(fields[month].Text) || !IsDay(fields[month + 1].Text) ||
        !IsClockOrYear(fields[month + 2].Text))
      continue;
    const TField& last = fields[month + 2];
    const std::size_t nameStart = last.Start + last.Text.size() + 1;
    if (nameStart > line.size()) return std::nullopt;  // an empty name after the space is handed on
    TFtpItem item;
    item.Name = std::string(line.substr(nameStart));
    switch (mode[0]) {
      case 'd': item.Type = TFtpItem::Kind::Directory; break;
      case '-': item.Type = TFtpItem::Kind::File; break;
      default: item.Type = TFtpItem::Kind::Other; break;
    }
    if (mode[0] == 'l') {
      const std::size_t arrow = item.Name.find(" -> ");
      if (arrow != std::string::npos) item.Name.resize(arrow);
    }
    return item;
  }
  return std::nullopt;
}

// "01-31-24  09:15PM       <DIR>          name" or "01-31-24  09:15PM   1234 name" as Windows
// servers send it: a size is followed by one space, "<DIR>" by ten (padding to the size column),
// and whatever spaces come after those begin the name.
std::optional<TFtpItem> ParseDosLine(std::string_view line, const std::vector<TField>& fields) {
  if (fields.size() < 4) return std::nullopt;
  const std::string_view date = fields[0].Text;
  const std::string_view time = fields[1].Text;
  if ((date.size() != 8 && date.size() != 10) || date[2] != '-' || date[5] != '-') return std::nullopt;
  if (time.size() < 5 || time[2] != ':' || !IsDigits(time.substr(0, 2)) || !IsDigits(time.substr(3, 2)))
    return std::nullopt;
  TFtpItem item;
  const std::size_t fieldEnd = fields[2].Start + fields[2].Text.size();
  std::size_t nameStart = fields[3].Start;
  if (fields[2].Text == "<DIR>") {
    item.Type = TFtpItem::Kind::Directory;
    nameStart = std::min(fieldEnd + 10, nameStart);  // less padding: a server with a layout of its own
  } else if (IsDigits(fields[2].Text)) {
    item.Type = TFtpItem::Kind::File;
    nameStart = fieldEnd + 1;
  } else {
    return std::nullopt;
  }
  item.Name = std::string(line.substr(nameStart));
  return item;
}

}  // namespace

// A line that is neither blank nor "total N" nor an entry fails the whole listing: dropping it
// or guessing a name would look like a deletion on the server to the sync.
std::optional<TFtpItem> ParseListLine(std::string_view line, const std::string& what) {
  const std::vector<TField> fields = Fields(line);
  if (fields.empty()) return std::nullopt;
  if (fields.size() == 2 && fields[0].Text == "total" && IsDigits(fields[1].Text)) return std::nullopt;
  if (auto item = ParseUnixLine(line, fields)) return item;
  if (auto item = ParseDosLine(line, fields)) return item;
  constexpr std::size_t Shown = 200;
  throw TFtpError(what + ": cannot read the listing line " + Quoted(line.substr(0, Shown)) +
                      (line.size() > Shown ? "..." : ""),
                  TFtpFailure::Unknown);
}

// "type=file;size=3;modify=20240101120000; name": facts, one space, then the name as it is.
std::optional<TFtpItem> ParseMachineLine(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return TFtpItem{std::string(line), TFtpItem::Kind::Other};
  TFtpItem item{std::string(line.substr(space + 1)), TFtpItem::Kind::Other};
  std::string_view facts = line.substr(0, space);
  while (!facts.empty()) {
    const std::size_t end = facts.find(';');
    const std::string_view fact = facts.substr(0, end);
    facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
    const std::size_t equals = fact.find('=');
    if (equals == std::string_view::npos || LowerCase(fact.substr(0, equals)) != "type") continue;
    const std::string type = LowerCase(fact.substr(equals + 1));
    if (type == "cdir" || type == "pdir") return std::nullopt;
    if (type == "file") item.Type = TFtpItem::Kind::File;
    if (type == "dir") item.Type = TFtpItem::Kind::Directory;
  }
  return item;
}

// "213 YYYYMMDDHHMMSS[.fraction]" in UTC.
bool ReportsListingFailure(std::string_view reply) {
  const std::string text = LowerCase(reply);
  for (std::string_view word : {"failed to open", "permission denied", "cannot", "error"})
    if (text.find(word) != std::string::npos) return true;
  return false;
}

std::optional<std::chrono::system_clock::time_point> ParseModificationReply(std::string_view text) {
  if (text.size() < 18 || text.substr(0, 4) != "213 ") return std::nullopt;
  std::string_view stamp = text.substr(4);
  while (!stamp.empty() && stamp.back() == ' ') stamp.remove_suffix(1);
  const std::string_view digits = stamp.substr(0, 14);
  if (!IsDigits(digits)) return std::nullopt;
  auto number = [&](std::size_t pos, std::size_t length) { return std::stoi(std::string(digits.substr(pos, length))); };
  using namespace std::chrono;
  const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(4, 2))},
                            day{static_cast<unsigned>(number(6, 2))}};
  const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  system_clock::time_point result =
      sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
  std::string_view rest = stamp.substr(14);
  if (!rest.empty()) {
    if (rest[0] != '.' || !IsDigits(rest.substr(1))) return std::nullopt;
    std::string fraction(rest.substr(1, 9));
    fraction.resize(9, '0');
    result += duration_cast<system_clock::duration>(nanoseconds{std::stoll(fraction)});
  }
  return result;
}

}  // namespace orvel
