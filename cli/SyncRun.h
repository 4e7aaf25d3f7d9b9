#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/service/Engine.h"

namespace orvel::cli {

// One line of a log entry: local time, mode, title, text, separated by " | "; control characters
// become blanks so an entry always stays on one line.
std::string LogLine(const TLog& entry);

// Reads one answer line from standard input: true for y or yes, false for anything else, the end
// of input or a read error; nullopt as soon as `stopped` says so.
std::optional<bool> AskYesOnTerminal(const std::function<bool()>& stopped);

// Runs the rules at `queue` (indexes into the service's rules) through the service's queue on
// this thread, printing the log as it grows, answering confirmation requests and turning SIGINT
// and SIGTERM into a stop request; then shuts the engine down, which writes the rules and
// settings. Returns the exit code. A dry run decides as usual, prints what it would do, and
// writes nothing.
// With `restoreMissing` the files missing at a location are copied back from the others rather
// than deleted everywhere (TSyncService::RestoreMissing, before the run). A rule held for too
// many deletions is reported with the three ways on.
int RunSync(TSyncEngine& engine, const std::vector<int>& queue, bool force, bool yes, bool allowMassDelete = false,
            bool dryRun = false, bool restoreMissing = false);

}  // namespace orvel::cli
