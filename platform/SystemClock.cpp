/*
 * Sets the real-time clock through clock_settime and works out which time server the machine is
 * configured to use. ConfiguredTimeServer first gathers systemd-timesyncd's NTP= list, reading the
 * main file and then its .conf drop-ins sorted by path, and folds every assignment into one list.
 * It reads chrony's server/pool lines only when that list comes out empty. A missing or unreadable
 * file adds nothing, because its stream yields no lines.
 */
#include "platform/SystemClock.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "util/Strings.h"

namespace orvel::platform {

TSystemClock::~TSystemClock() = default;

bool TRealSystemClock::SetTime(std::chrono::system_clock::time_point utc) {
  using namespace std::chrono;
  // The time since the epoch goes to nanoseconds first, so the seconds and the remainder both come
  // from one exact value.
  const auto sinceEpoch = duration_cast<nanoseconds>(utc.time_since_epoch());
  // floor, not truncation, keeps tv_nsec within [0, 1e9) before the epoch: -1.5 s gives tv_sec -2
  // and tv_nsec 500000000.
  const auto whole = floor<seconds>(sinceEpoch);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(whole.count());
  ts.tv_nsec = static_cast<long>((sinceEpoch - whole).count());
  // Only success or failure comes back; errno is not passed on.
  return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

namespace {

// Splits on runs of whitespace, so blanks at either end or repeated blanks give no empty words. A
// blank text gives an empty vector, which ReadTimesyncdFile takes as a clearing assignment.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// NTP= of the [Time] section. Every assignment adds to the list and an empty one clears it, as
// timesyncd reads list settings; drop-ins come after the file, in name order.
void ReadTimesyncdFile(const std::filesystem::path& file, std::vector<std::string>& servers) {
  std::ifstream in(file);
  bool inTime = false;
  for (std::string line; std::getline(in, line);) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // Any other header ends the [Time] section. The match is exact, so "[time]" or "[ Time ]"
      // does not count.
      inTime = line == "[Time]";
      continue;
    }
    const auto equals = line.find('=');
    // Only the key is trimmed and compared, so "NTP = a b" counts. Lines outside [Time] and lines
    // without '=' are skipped.
    if (!inTime || equals == std::string::npos || Trim(line.substr(0, equals)) != "NTP") continue;
    const auto words = Words(line.substr(equals + 1));
    // An empty NTP= also drops servers gathered from earlier files, e.g. a drop-in clearing the
    // main file's list.
    if (words.empty()) servers.clear();
    servers.insert(servers.end(), words.begin(), words.end());
  }
}

std::vector<std::string> TimesyncdServers(const std::string& conf) {
  std::vector<std::string> servers;
  ReadTimesyncdFile(conf, servers);
  std::error_code error;
  std::vector<std::filesystem::path> dropIns;
  // With the error_code overload, a missing "<conf>.d" folder gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(conf + ".d", error))
    if (entry.path().extension() == ".conf") dropIns.push_back(entry.path());
  // The paths share one folder, so sorting them orders the drop-ins by file name: "10-a.conf" is
  // read before "20-b.conf" and can be cleared by it.
  std::sort(dropIns.begin(), dropIns.end());
  for (const auto& file : dropIns) ReadTimesyncdFile(file, servers);
  return servers;
}

std::vector<std::string> ChronyServers(const std::string& conf) {
  std::ifstream in(conf);
  std::vector<std::string> servers;
  for (std::string line; std::getline(in, line);) {
    auto words = Words(line);
    // A directive with no argument is skipped. Only the first argument is kept, so options after
    // the server name are dropped.
    if (words.size() < 2) continue;
    // chrony takes directives in any case; a comment line's first word ("#", "!server", ...)
    // never matches.
    const std::string directive = LowerCase(words[0]);
    if (directive == "server" || directive == "pool") servers.push_back(words[1]);
  }
  return servers;
}

}  // namespace

std::string ConfiguredTimeServer(bool secondary, const std::string& timesyncdConf,
                                 const std::string& chronyConf) {
  auto servers = TimesyncdServers(timesyncdConf);
  // chrony is consulted only when timesyncd names no server at all, even if a secondary was asked
  // for.
  if (servers.empty()) servers = ChronyServers(chronyConf);
  const std::size_t index = secondary ? 1 : 0;
  // With a one-server list, secondary gives an empty string rather than repeating the first
  // server.
  return index < servers.size() ? servers[index] : std::string();
}

}  // namespace orvel::platform
