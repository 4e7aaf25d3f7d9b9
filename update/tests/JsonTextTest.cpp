#include "update/JsonText.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct EscapeCase {
  const char* Name;
  std::string Text;
  std::string Expected;  // the JSON string literal
};

// Names each case in failure messages by its Name instead of printing raw bytes.
void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.Name; }


class JsonTextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonTextEscape, WritesOnlyAsciiWithUnicodeEscapes) {
  const nlohmann::ordered_json value = GetParam().Text;
  EXPECT_EQ(CompactAsciiJson(value), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonTextEscape,
    ::testing::Values(
        EscapeCase{"Plain", "sync-center", "\"sync-center\""},
        EscapeCase{"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        // Below 32 always as \u, even where JSON has short forms.
        EscapeCase{"Controls", std::string("\n\t\r\x01", 4) + std::string(1, '\0'), "\"\\u000a\\u0009\\u000d\\u0001\\u0000\""},
        EscapeCase{"DeleteStaysAsIs", "\x7f", "\"\x7f\""},
        EscapeCase{"Latin", "Se\xc3\xb1or", "\"Se\\u00f1or\""},
        EscapeCase{"Euro", "\xe2\x82\xac", "\"\\u20ac\""},
        EscapeCase{"BeyondBmpAsSurrogates", "\xf0\x9f\x98\x80", "\"\\ud83d\\ude00\""},
        EscapeCase{"InvalidUtf8", "a\xff\xc3", "\"a\\ufffd\\ufffd\""},
        EscapeCase{"OverlongSlash", "\xc0\xaf", "\"\\ufffd\\ufffd\""}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(JsonText, ObjectIsCompactAndKeepsMemberOrder) {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  value["mode"] = "getversion";
  value["app"] = "caf\xc3\xa9";
  // Mixed scalars and null in an array must keep JSON's literal forms, while the non-ASCII string
  // inside is still escaped.
  value["list"] = {1, true, nullptr, "\xc3\xa9"};
  value["n\xc3\xa9"] = nlohmann::ordered_json::object();
  EXPECT_EQ(CompactAsciiJson(value),
            "{\"mode\":\"getversion\",\"app\":\"caf\\u00e9\",\"list\":[1,true,null,\"\\u00e9\"],\"n\\u00e9\":{}}");
  // What a JSON reader makes of it is the original again.
  EXPECT_EQ(nlohmann::ordered_json::parse(CompactAsciiJson(value)), value);
}

}  // namespace
}  // namespace orvel
