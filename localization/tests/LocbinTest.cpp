/*
 * Checks the .locbin page format: the exact bytes WriteLocbin emits, round trips through
 * ReadLocbin, LoadPage's sorting and replacing, and which errors cut records, oversized counts and
 * invalid UTF-16 or UTF-8 produce.
 */
#include "localization/Locbin.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvel {
namespace {

// Values above 127 wrap through the char cast into single raw bytes.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(Locbin, RecordsAreLittleEndianCountsOfUtf16Units) {
  // "é" is one unit, "😀" a surrogate pair of two.
  const std::string bytes = WriteLocbin({{"ké", "😀"}});
  // Each string is a 32-bit little-endian count of 16-bit units, then the units low byte first;
  // both counts here are 2.
  EXPECT_EQ(bytes, Bytes({2, 0, 0, 0, 'k', 0, 0xE9, 0, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(Locbin, RoundTripKeepsOrderLineBreaksAndEmptyTexts) {
  const TLanguagePage page = {
      {"welcome_title", "Willkommen bei %s"},
      {"error_title", "Die Deinstallation ist fehlgeschlagen\r\n"},
      {"empty", ""},
      {"ja", "アンインストール"},
      {"emoji", "a😀b"},
  };
  // ReadLocbin keeps file order, so records compare index by index.
  const TLanguagePage back = ReadLocbin(WriteLocbin(page));
  ASSERT_EQ(back.size(), page.size());
  for (std::size_t i = 0; i < page.size(); ++i) {
    EXPECT_EQ(back[i].ID, page[i].ID);
    EXPECT_EQ(back[i].Value, page[i].Value);
  }
}

TEST(Locbin, EmptyFileIsAnEmptyPage) {
  EXPECT_TRUE(ReadLocbin("").empty());
  TLanguagePage list = {{"stale", "x"}};
  // LoadPage replaces the list's contents rather than appending, so the stale record must be gone.
  LoadPage("", list);
  EXPECT_TRUE(list.empty());
}

TEST(Locbin, LoadPageSortsByKeyOrdinally) {
  TLanguagePage list;
  LoadPage(WriteLocbin({{"b", "2"}, {"B", "1"}, {"a", "3"}, {"_", "4"}}), list);
  std::vector<std::string> keys;
  for (const auto& record : list) keys.push_back(record.ID);
  // Ordinal byte order: 'B' (0x42) comes before '_' (0x5F), which comes before 'a' and 'b'.
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "_", "a", "b"}));
}

TEST(Locbin, DamagedFilesFailWithTheOffsetOfTheBrokenRecord) {
  const std::string good = WriteLocbin({{"ab", "cd"}});  // 16 bytes
  struct Case {
    const char* what;
    std::string bytes;
    const char* message;
  };
  // In the 16 good bytes the key's count sits at 0 and the text's at 8: 6 bytes leave 2 of the
  // key's 4, 15 leave 3 of the text's 4, and a count of 0xFFFFFFFF units must fail on length.
  const Case cases[] = {
      {"key length cut", good + Bytes({1, 0}), "the key of a record at byte 16"},
      {"key cut", good.substr(0, 6), "the key of a record at byte 0"},
      {"odd byte count", good.substr(0, 15), "the text of key \"ab\" at byte 8"},
      {"value length missing", good.substr(0, 8), "the text of key \"ab\" at byte 8"},
      {"huge length", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), "the key of a record at byte 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ReadLocbin(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
    }
  }
}

TEST(Locbin, UnpairedSurrogatesReadAsReplacementCharacters) {
  const TLanguagePage page = ReadLocbin(Bytes({1, 0, 0, 0, 'k', 0, 2, 0, 0, 0, 0x3D, 0xD8, 'x', 0}));
  ASSERT_EQ(page.size(), 1u);
  // The lone leading surrogate becomes U+FFFD in UTF-8, and the following 'x' is still read.
  EXPECT_EQ(page[0].Value, "\xEF\xBF\xBDx");
}

TEST(Locbin, WritingRejectsTextThatIsNotUtf8) {
  // A cut sequence, an overlong form, an encoded surrogate and a byte never valid in UTF-8.
  for (const std::string& bad : {std::string("\xC3"), std::string("\xC0\xAF"), std::string("\xED\xA0\x80"),
                                std::string("a\xFFz")}) {
    EXPECT_THROW(WriteLocbin({{"k", bad}}), std::invalid_argument);
  }
}

}  // namespace
}  // namespace orvel
