#pragma once

#include <string>
#include <string_view>

#include "localization/ListID.h"

namespace orvel {

// The page file format: records up to the end, no header. Each record is a 4-byte little-endian
// count of UTF-16 code units followed by the key in UTF-16LE, then the same for the text. Texts
// are UTF-8 in memory; an unpaired surrogate in a file reads as U+FFFD.

// The records of `bytes` in file order (not sorted). A record cut short, or a length running past
// the end, throws std::runtime_error naming the byte offset; an empty input is an empty page.
TLanguagePage ReadLocbin(std::string_view bytes);

// The file bytes of `page`, records in the given order. Throws std::invalid_argument for text
// that is not valid UTF-8.
std::string WriteLocbin(const TLanguagePage& page);

// The same page read, sorted by key (ordinal, stable) as the manager keeps it.
void LoadPage(std::string_view bytes, TLanguagePage& list);

// UTF-8 <-> UTF-16 code units; shared by the reader and writer above.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace orvel
