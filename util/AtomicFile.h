#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel {

// Every temporary file the program writes beside a real one carries this prefix, so listings can
// skip them and a later run can remove what a killed run left: ".~orvel-" + random + ".tmp".
inline constexpr std::string_view TempFilePrefix = ".~orvel-";
inline constexpr std::string_view TempFileSuffix = ".tmp";

// A new temporary name (file name only) in the recognisable pattern.
std::string MakeTempFileName();
// Whether a file name (no folder) follows the pattern.
bool IsTempFileName(std::string_view fileName);

// Calls `create` with fresh temporary paths in `folder` (which ends with "/") until it succeeds
// or fails for another reason than a name clash (errno EEXIST). Returns 0 with the path in `path`,
// else the errno of the failure.
int CreateUniqueTemp(const std::string& folder, const std::function<bool(const std::string&)>& create,
                     std::string& path);

// Writes all of `content` to `fd`, going on after short writes and EINTR; 0 or an errno.
int WriteAll(int fd, std::string_view content);

// Writes `content` to a temporary file in the target's folder, flushes it to disk (fsync),
// renames it over `path` and flushes the folder. A crash or a full disk leaves the old file
// intact. Throws std::runtime_error with the system's reason on failure and removes the
// temporary file. An existing target keeps its permission bits.
void WriteFileAtomically(const std::string& path, std::string_view content);

// The same for content made piece by piece: `produce` hands each piece to the writer it is given.
using TPieceWriter = std::function<void(std::string_view piece)>;
void WriteFileAtomically(const std::string& path, const std::function<void(const TPieceWriter&)>& produce);

// Writes files that belong together (path, content): every temporary file is written and
// flushed first, and only when all of them are on disk are they renamed over their targets, so a
// full disk or any other failure leaves every target as it was. Throws like WriteFileAtomically.
void WriteFilesAtomically(const std::vector<std::pair<std::string, std::string>>& files);

// The same for a set whose contents are made one at a time, so that large files never sit in
// memory together: `produce(i)` gives file i's path and content, or nothing for a file that is
// to stay as it is. Each content is written and flushed before the next is asked for.
using TFileProducer = std::function<std::optional<std::pair<std::string, std::string>>(std::size_t)>;
void WriteFilesAtomically(std::size_t count, const TFileProducer& produce);

// Whether the file at `path` holds exactly `content`; read in pieces, false when unreadable.
bool FileHolds(const std::string& path, std::string_view content);

// For tests: called with each target path before its temporary file is written; a non-zero
// errno makes that write fail as the system would (a full disk, say). Empty to remove.
void SetWriteFaultForTesting(std::function<int(const std::string& path)> fault);

}  // namespace orvel
