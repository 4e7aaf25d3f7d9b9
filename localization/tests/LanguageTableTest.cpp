/*
 * Tests the language table. It checks that enum members are indexes into LanguageTable and that
 * each row has a unique two-letter code and both names. It also checks how codes and locale
 * variables map to members. In every case shown, input that names no row maps to ISO_xx, the
 * member at ordinal 0.
 */
#include "localization/LanguageTable.h"

#include "localization/tests/TestArchive.h"

#include <gtest/gtest.h>

#include <set>

namespace orvel {
namespace {

using testing::LocaleScope;
using L = TLanguageISO639;

TEST(LanguageTable, TellingRowsSitAtTheirOrdinals) {
  struct Row {
    int ordinal;
    L member;
    const char* code;
    const char* english;
    const char* native;
  };
  const Row rows[] = {
      {0, L::ISO_xx, "xx", "No Language", "No Language"},
      {25, L::ISO_de, "de", "German", "Deutsch"},
      {34, L::ISO_fr, "fr", "French", "Français"},
      {61, L::ISO_ja, "ja", "Japanese", "日本語"},
      {113, L::ISO_pt, "pt", "Portuguese", "Português"},
      {116, L::ISO_ro, "ro", "Romanian", "Română"},
      {130, L::ISO_es, "es", "Spanish", "Español"},
      {166, L::ISO_zh, "zh", "Mandarin", "普通话"},
      {171, L::ISO_cn, "cn", "Cantonese", "广州话 / 廣州話"},
      {178, L::ISO_en, "en", "English", "English"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // The enum value is the row's index in LanguageTable.
    EXPECT_EQ(static_cast<int>(row.member), row.ordinal);
    const TLanguageTableRow& entry = LanguageTable[static_cast<std::size_t>(row.ordinal)];
    EXPECT_EQ(entry.Code, row.code);
    EXPECT_EQ(entry.EnglishName, row.english);
    EXPECT_EQ(entry.NativeName, row.native);
    EXPECT_EQ(LanguageCode(row.member), row.code);
  }
  // ISO_yo is the last row, which ties the enum to the table size.
  EXPECT_EQ(static_cast<std::size_t>(L::ISO_yo), LanguageCount - 1);
}

TEST(LanguageTable, EveryRowHasAUniqueCodeAndBothNames) {
  std::set<std::string_view> codes;
  for (std::size_t i = 0; i < LanguageCount; ++i) {
    const TLanguageTableRow& row = LanguageTable[i];
    SCOPED_TRACE(std::string(row.Code));
    ASSERT_EQ(row.Code.size(), 2u);
    EXPECT_TRUE(codes.insert(row.Code).second) << "code listed twice";
    EXPECT_FALSE(row.EnglishName.empty());
    EXPECT_FALSE(row.NativeName.empty());
    // Each member finds its own row again.
    EXPECT_EQ(CodeToLanguage(row.Code), static_cast<L>(i));
  }
}

TEST(LanguageTable, CodeToLanguageComparesExactly) {
  // Only an exact lower-case two-letter code matches. Unlike the locale and archive paths, nothing
  // here is cut to two characters or lower-cased.
  const std::pair<const char*, L> cases[] = {
      {"de", L::ISO_de}, {"en", L::ISO_en}, {"yo", L::ISO_yo}, {"DE", L::ISO_xx},  {"De", L::ISO_xx},
      {"de-AT", L::ISO_xx}, {"d", L::ISO_xx}, {"", L::ISO_xx},   {"qq", L::ISO_xx}, {"xx", L::ISO_xx},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(CodeToLanguage(code), expected) << '"' << code << '"';
  }
}

TEST(LanguageTable, UserLanguageTakesTheFirstLocaleVariableSet) {
  struct Case {
    std::optional<std::string> lcAll, lcMessages, lang;
    L expected;
  };
  // Checked in order LC_ALL, LC_MESSAGES, LANG, skipping unset or empty variables. The first two
  // letters of the first usable one, lower-cased, pick the row.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "de_DE.UTF-8", L::ISO_de},
      {std::nullopt, std::nullopt, "de-AT", L::ISO_de},
      {std::nullopt, std::nullopt, "FR_fr", L::ISO_fr},  // the locale's letters are lower-cased
      {std::nullopt, "ja_JP.UTF-8", "de_DE.UTF-8", L::ISO_ja},
      {"ro_RO.UTF-8", "ja_JP.UTF-8", "de_DE.UTF-8", L::ISO_ro},
      {"", "", "pt_BR", L::ISO_pt},  // empty variables do not count
      {std::nullopt, std::nullopt, "it_IT.UTF-8", L::ISO_it},
      {std::nullopt, std::nullopt, "C", L::ISO_xx},
      {std::nullopt, std::nullopt, "POSIX", L::ISO_xx},
      {"C.UTF-8", std::nullopt, "de_DE.UTF-8", L::ISO_xx},
      {std::nullopt, std::nullopt, std::nullopt, L::ISO_xx},
  };
  LocaleScope scope;
  for (const Case& c : cases) {
    scope.Set(c.lcAll, c.lcMessages, c.lang);
    EXPECT_EQ(UserLanguage(), c.expected) << c.lcAll.value_or("-") << " " << c.lcMessages.value_or("-") << " "
                                          << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace orvel
