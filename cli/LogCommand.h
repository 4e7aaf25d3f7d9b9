#pragma once

#include <optional>
#include <string>

#include "engine/model/Types.h"

namespace orvel::cli {

struct TLogFilter {
  std::optional<std::string> Rule;  // the rule's name as the entries carry it
  std::optional<TDateTime> Since;   // entries from this moment on
  std::optional<TLogMode> Kind;     // Information also takes Success
};

// Prints the history kept in `folder`, oldest entry first, one line each: date to the millisecond,
// kind, rule, title, text, separated by " | ". Only reads: it works beside a running program.
int PrintHistory(const std::string& folder, const TLogFilter& filter);

// The history folder of a data folder: the standard one, or "<folder>/History" for a folder
// chosen with --data-dir (which keeps its cache beside it as well).
std::string HistoryFolderFor(const std::string& dataFolder, bool customFolder);

}  // namespace orvel::cli
