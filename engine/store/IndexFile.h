#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/SyncFolder.h"

namespace orvel {

class TIniFile;

// The text of a location<N>.ini: the location's details and its index of the last completed
// sync. Indexes of big trees are streamed into one text instead of being held as INI lines.
class TIndexFile {
public:
  // The whole file as TIniFile would write it. `locationText` is the text to store (no password);
  // `onSaveItem` is called after every index entry.
  static std::string Text(const std::string& locationText, const TSyncFolder& location,
                          const std::function<void()>& onSaveItem);

  // The facts record of an index, by position of the file in the index; read from the section
  // "Indexed-Facts", which older files lack and older versions pass over.
  using TFactsByPosition = std::vector<std::pair<std::size_t, TRecordedFacts>>;
  // The record of `location` made from what Load read; null when the file held none.
  static std::shared_ptr<const TFactsRecord> Record(const TSyncFolder& location, const TFactsByPosition& facts,
                                                    bool present);

  // Reads a location file: the index entries go to `files` and `folders` in file order, the rest
  // is returned (its LoadError tells whether the file could be read).
  static TIniFile Load(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders);
  static TIniFile Load(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& folders,
                       TFactsByPosition& facts, bool& factsPresent);

  // Index entries are names as the file system gives them; the INI format trims blanks around a
  // value and ends a value at a line break. Such an entry is written percent-encoded under a key
  // ending with "%", which no older file has (they hold decimal keys only), so older files read
  // as before and every name reads back exactly.
  static bool NeedsEncoding(const std::string& entry);
  static std::string EncodeEntry(const std::string& entry);
  static std::string DecodeEntry(const std::string& text);
};

}  // namespace orvel
