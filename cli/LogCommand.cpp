/*
 * Prints the stored sync history for the `log` command: PrintHistory reads every entry from the
 * history folder, keeps those that Matches accepts and prints each one as a HistoryLine.
 * HistoryFolderFor chooses which folder that is.
 */
#include "cli/LogCommand.h"

#include <cstdio>

#include "cli/Cli.h"
#include "engine/service/LogHistory.h"

namespace orvel::cli {
namespace {

bool Matches(const TLog& entry, const TLogFilter& filter) {
  if (filter.Rule && entry.Rule != *filter.Rule) return false;
  if (filter.Since && entry.Date < *filter.Since) return false;
  if (filter.Kind) {
    // Success is folded into Information, so an Information filter takes both, and a Success
    // filter matches no entry.
    const TLogMode kind = entry.Mode == TLogMode::Success ? TLogMode::Information : entry.Mode;
    if (kind != *filter.Kind) return false;
  }
  return true;
}

// Date to the millisecond, kind, rule, title, text. Line breaks and tabs are shown escaped, other
// control characters as blanks, so an entry always stays on one line.
std::string HistoryLine(const TLog& entry) {
  const std::string stored = TLogHistory::FormatLine(entry);
  // The date text is the stored line's first tab-separated field, so it reads as it does in the
  // history file.
  std::string line = stored.substr(0, stored.find('\t')) + " | " + TLogHistory::KindName(entry.Mode);
  for (const std::string* field : {&entry.Rule, &entry.Title, &entry.Text}) {
    line += " | ";
    for (const char c : *field) {
      if (c == '\n')
        line += "\\n";
      else if (c == '\t')
        line += "\\t";
      else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        line += ' ';
      else
        line += c;
    }
  }
  return line;
}

}  // namespace

std::string HistoryFolderFor(const std::string& dataFolder, bool customFolder) {
  // No separator is added: "/data/" gives "/data/History/".
  return customFolder ? dataFolder + "History/" : TLogHistory::DefaultFolder();
}

int PrintHistory(const std::string& folder, const TLogFilter& filter) {
  const TLogHistory history(folder);
  for (const TLog& entry : history.ReadAll())
    if (Matches(entry, filter)) std::printf("%s\n", HistoryLine(entry).c_str());
  // Flushed before ferror so that a failed write still held in the buffer is seen and gives
  // ExitFailed.
  std::fflush(stdout);
  return std::ferror(stdout) ? ExitFailed : ExitOk;
}

}  // namespace orvel::cli
