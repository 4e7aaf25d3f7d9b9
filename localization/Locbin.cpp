/*
 * Converts language pages to and from their file bytes, and converts text between UTF-8 and
 * UTF-16. ReadLocbin walks the bytes record by record. ReadText reads each key and text as a
 * little-endian unit count plus UTF-16LE units and turns them into UTF-8. WriteLocbin does the
 * reverse through AppendText. Utf8ToUtf16 rejects malformed input with std::invalid_argument,
 * while Utf16ToUtf8 has no failing path and writes unpaired surrogates as U+FFFD. LoadPage runs
 * ReadLocbin and then sorts the records stably by key.
 */
#include "localization/Locbin.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace orvel {
namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Little-endian: the bytes 05 00 00 00 give 5. The caller must already have checked that four
// bytes remain.
std::uint32_t ReadLength(std::string_view bytes, std::size_t offset) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])); };
  return byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
}

void WriteLength(std::string& out, std::uint32_t length) {
  // Low byte first, so 0x01020304 is written as 04 03 02 01, the order ReadLength expects.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
}

[[noreturn]] void Damaged(std::size_t offset, const std::string& what) {
  throw std::runtime_error("Language page is damaged: " + what + " at byte " + std::to_string(offset) +
                           " runs past the end of the file.");
}

// One length-prefixed UTF-16LE text starting at `offset`, which is moved past it.
std::string ReadText(std::string_view bytes, std::size_t& offset, const std::string& what) {
  // Also reached when a record ends right after its key, since offset then equals the size.
  if (bytes.size() - offset < 4) Damaged(offset, what);
  const std::uint64_t units = ReadLength(bytes, offset);
  // Checked against what is left before anything is allocated: a damaged length must not
  // make us reserve gigabytes.
  if ((bytes.size() - offset - 4) / 2 < units) Damaged(offset, what);
  // With 10 bytes from offset, a count of 3 fits because (10-4)/2 = 3, and a count of 4 throws. An
  // odd trailing byte is not counted.
  offset += 4;
  std::u16string text(static_cast<std::size_t>(units), u'\0');
  for (std::size_t i = 0; i < units; ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[offset]) |
                                    (static_cast<unsigned char>(bytes[offset + 1]) << 8));
    offset += 2;
  }
  return Utf16ToUtf8(text);
}

// Callers pass only scalar values up to U+10FFFF: a joined surrogate pair, a single non-surrogate
// unit, or U+FFFD.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendText(std::string& out, const std::string& text) {
  const std::u16string units = Utf8ToUtf16(text);
  WriteLength(out, static_cast<std::uint32_t>(units.size()));
  for (char16_t unit : units) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  }
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto invalid = [&] {
    throw std::invalid_argument("Text is not valid UTF-8 at byte " + std::to_string(i) + ".");
  };
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      // For é (C3 A9), extra is 1 and c starts at 0x03. The loop then makes it (0x03 << 6) | 0x29
      // = 0xE9.
      extra = 1, c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, c = lead & 0x07;
    } else {
      invalid();
    }
    // A sequence needs extra + 1 bytes from i, so a lead byte too close to the end throws here
    // before the loop can read past the text.
    if (text.size() - i <= extra) invalid();
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) invalid();
      c = (c << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no characters.
    static constexpr char32_t Smallest[] = {0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, which is below Smallest[1] = 0x80, so it throws.
    if (c < Smallest[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) invalid();
    if (c >= 0x10000) {
      // U+1F600 becomes 0xF600 here, giving the units 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
      // 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a lower bound: each unit yields one to three bytes, and a pair yields four.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate pairs only with a low one directly after it. Otherwise the high surrogate,
    // or a lone low one, goes to the next branch.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (text[i + 1] - 0xDC00)));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, ReplacementCharacter);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

TLanguagePage ReadLocbin(std::string_view bytes) {
  TLanguagePage page;
  std::size_t offset = 0;
  // Each pass either consumes at least eight bytes or throws, so the loop ends. An empty input
  // returns an empty page.
  while (offset < bytes.size()) {
    TListID<std::string> record;
    record.ID = ReadText(bytes, offset, "the key of a record");
    // The key is already read, so a damaged text can be reported under its key.
    record.Value = ReadText(bytes, offset, "the text of key \"" + record.ID + "\"");
    page.push_back(std::move(record));
  }
  return page;
}

std::string WriteLocbin(const TLanguagePage& page) {
  std::string out;
  for (const auto& record : page) {
    AppendText(out, record.ID);
    AppendText(out, record.Value);
  }
  return out;
}

void LoadPage(std::string_view bytes, TLanguagePage& list) {
  list.clear();
  list = ReadLocbin(bytes);
  // std::string compares by byte, so "Btn" sorts before "btn". Because the sort is stable,
  // duplicate keys keep their file order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
}

}  // namespace orvel
