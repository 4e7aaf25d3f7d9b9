/*
 * Tests the archive readers: TLanguageManagerZipReader on archives built in memory, and
 * TLanguageManagerResourceReader on the built-in archive. They show that entry names match
 * regardless of letter case and that "*" names a language's own top-level entry. They also show
 * that an empty entry differs from a missing one and how the language list is built from top-level
 * entry names.
 */
#include "localization/LanguageManagerZipReader.h"

#include "localization/LanguageManagerResourceReader.h"
#include "localization/tests/TestArchive.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

using testing::MakeZip;
using testing::Page;
using L = TLanguageISO639;

TEST(LanguageManagerZipReader, FindsPagesWithoutRegardToLetterCase) {
  TLanguageManagerZipReader reader(MakeZip({
      {"DE.locbin", Page({{"marker", "1"}})},
      {"De/MainUI.LOCBIN", Page({{"caption", "Deinstallation"}})},
  }));
  for (const char* page : {"mainui", "MAINUI", "MainUI"}) {
    const auto bytes = reader.ReadPage(page, L::ISO_de);
    ASSERT_TRUE(bytes) << page;
    EXPECT_EQ(*bytes, Page({{"caption", "Deinstallation"}}));
  }
  // "*" asks for the language's top-level entry, here DE.locbin.
  const auto languagePage = reader.ReadPage("*", L::ISO_de);
  ASSERT_TRUE(languagePage);
  EXPECT_EQ(*languagePage, Page({{"marker", "1"}}));
  EXPECT_FALSE(reader.ReadPage("DIALOGS", L::ISO_de));
  // There are no French entries, so there is no page.
  EXPECT_FALSE(reader.ReadPage("mainui", L::ISO_fr));
}

TEST(LanguageManagerZipReader, EmptyEntryIsAnEmptyPageNotAMissingOne) {
  TLanguageManagerZipReader reader(MakeZip({{"en.locbin", ""}, {"en/DIALOGS.locbin", ""}}));
  const auto bytes = reader.ReadPage("DIALOGS", L::ISO_en);
  // An empty entry is present but empty: the optional holds an empty string.
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
}

TEST(LanguageManagerZipReader, LanguagesAreTheTopLevelEntriesInStoredOrder) {
  TLanguageManagerZipReader reader(MakeZip({
      {"ja.locbin", ""},
      {"ja/mainui.locbin", ""},
      {"fr/mainui.locbin", ""},   // a page alone does not make a language
      {"de.locbin", ""},
      {"de.txt", ""},             // the same code again counts once
      {"ENX.locbin", ""},         // "EN" is no code of the table
      {"it-IT.locbin", ""},       // first two characters
      {"q", ""},                  // too short
      {"readme", ""},             // "re" is no code
      {"zh", ""},
  }));
  // Only top-level names count. Their first two characters must be an exact code from the table,
  // each code counts once, and order follows the archive.
  EXPECT_EQ(reader.GetLanguages(), (std::vector<L>{L::ISO_ja, L::ISO_de, L::ISO_it, L::ISO_zh}));
}

TEST(LanguageManagerZipReader, DataThatIsNoZipArchiveIsRejected) {
  // Empty data, a local-header signature followed by junk, and 100 bytes of 'x' all fail in the
  // constructor.
  for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), std::string(100, 'x')}) {
    EXPECT_THROW(TLanguageManagerZipReader{bytes}, std::runtime_error);
  }
}

TEST(LanguageManagerResourceReader, OpensTheBuiltInArchiveByNameInAnyCase) {
  for (const char* name : {"LOCALIZATIONS", "localizations", "Localizations"}) {
    TLanguageManagerResourceReader reader(name);
    EXPECT_EQ(reader.GetLanguages(),
              (std::vector<L>{L::ISO_de, L::ISO_en, L::ISO_es, L::ISO_fr, L::ISO_ja, L::ISO_pt, L::ISO_ro, L::ISO_zh}));
    const auto marker = reader.ReadPage("*", L::ISO_en);
    ASSERT_TRUE(marker);
    // The built-in English top-level entry exists but is empty.
    EXPECT_TRUE(marker->empty());
  }
}

TEST(LanguageManagerResourceReader, AMissingResourceNamesItself) {
  try {
    TLanguageManagerResourceReader reader("LANGUAGES");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message puts a CR between the text and the quoted resource name.
    EXPECT_STREQ(e.what(), "Language resource could not be opened.\r\"LANGUAGES\"");
  }
}

}  // namespace
}  // namespace orvel
