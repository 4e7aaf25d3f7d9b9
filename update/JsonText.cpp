#include "update/JsonText.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace orvel {
namespace {

void AppendUnit(std::string& out, std::uint32_t unit) {
  char escape[7];
  // Units never exceed 0xFFFF, so the backslash, the u and four lower-case hex digits fill six of
  // the seven bytes.
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
  out += escape;
}

void AppendCodePoint(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x10000) {
    AppendUnit(out, codePoint);
    return;
  }
  // Above U+FFFF a surrogate pair is written: U+1F600 less 0x10000 is 0xF600, giving 0xD83D from
  // its top ten bits and 0xDE00 from its low ten.
  codePoint -= 0x10000;
  AppendUnit(out, 0xD800 + (codePoint >> 10));
  AppendUnit(out, 0xDC00 + (codePoint & 0x3FF));
}

// Decodes one UTF-8 sequence at `text[pos]`, moving `pos` past it; U+FFFD (one byte used) when the
// bytes are not a well-formed sequence.
std::uint32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  constexpr std::uint32_t Replacement = 0xFFFD;
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 0;
  std::uint32_t codePoint = 0, minimum = 0;
  // Lead bytes C0 and C1, and any above F4, can only start overlong or out-of-range sequences and
  // are refused.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    // Only the lead byte is consumed on any failure, so the bytes after it are examined again;
    // each stray continuation byte becomes its own U+FFFD.
    ++pos;
    return Replacement;
  }
  if (pos + length > text.size()) {
    ++pos;
    return Replacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return Replacement;
    }
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Rejects overlong forms, values above U+10FFFF and surrogates: E0 80 80 decodes to 0, below
  // 0x800, and becomes U+FFFD.
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++pos;
    return Replacement;
  }
  pos += length;
  return codePoint;
}

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++pos;
    } else if (c < 32) {
      AppendUnit(out, c);
      ++pos;
    } else if (c < 128) {
      out += static_cast<char>(c);
      ++pos;
    } else {
      AppendCodePoint(out, DecodeUtf8(text, pos));
    }
  }
  out += '"';
}

void Append(std::string& out, const nlohmann::ordered_json& value) {
  switch (value.type()) {
    case nlohmann::ordered_json::value_t::object: {
      out += '{';
      bool first = true;
      // ordered_json keeps insertion order, so members come out as they were added.
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, key);
        out += ':';
        Append(out, member);
      }
      out += '}';
      break;
    }
    case nlohmann::ordered_json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        Append(out, element);
      }
      out += ']';
      break;
    }
    case nlohmann::ordered_json::value_t::string:
      AppendString(out, value.get_ref<const std::string&>());
      break;
    default:  // numbers, booleans, null: ASCII already
      out += value.dump();
      break;
  }
}

}  // namespace

std::string CompactAsciiJson(const nlohmann::ordered_json& value) {
  std::string out;
  Append(out, value);
  return out;
}

}  // namespace orvel
