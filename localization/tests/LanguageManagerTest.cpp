/*
 * Tests TLanguageManager and TLanguageManagerWithFallback against an in-memory archive, read
 * through a reader that counts page reads. The archive holds German and English with deliberate
 * gaps, an empty page and a damaged page. This lets the tests show lookups, markers for missing
 * texts, which pages are read and how often, and how failures behave. A missing reader or a
 * damaged page makes a lookup throw std::runtime_error.
 */
#include "localization/LanguageManager.h"

#include "localization/LanguageManagerWithFallback.h"
#include "localization/LanguageManagerZipReader.h"
#include "localization/tests/TestArchive.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace orvel {
namespace {

using testing::MakeZip;
using testing::Page;
using L = TLanguageISO639;

// Passes every call to a real ZIP reader and counts the page reads, to show what is cached.
class CountingReader : public TLanguageManagerReader {
public:
  explicit CountingReader(std::string archive) : inner_(std::move(archive)) {}
  std::optional<std::string> ReadPage(std::string_view page, L language) override {
    // Keyed by language code and the page name as asked, so "mainui" and "MAINUI" are counted
    // apart.
    ++reads[std::string(LanguageRow(language).Code) + "/" + std::string(page)];
    return inner_.ReadPage(page, language);
  }
  std::vector<L> GetLanguages() override { return inner_.GetLanguages(); }
  std::map<std::string, int> reads;

private:
  TLanguageManagerZipReader inner_;
};

// The full k/v page is 12 bytes: 4 + 2 for the key and 4 + 2 for the text. Cut to 9 bytes, the key
// reads but the text length has only 3 of its 4 bytes.
std::string TwoLanguages() {
  // de.locbin and en.locbin are empty top-level entries that make de and en languages of the
  // archive. German lacks btn_close and the DIALOGS page.
  return MakeZip({
      {"de.locbin", ""},
      {"de/mainui.locbin", Page({{"btn_next", "Weiter"}, {"caption", "Deinstallation von %s"}})},
      {"de/empty.locbin", ""},
      {"de/broken.locbin", Page({{"k", "v"}}).substr(0, 9)},
      {"en.locbin", ""},
      {"en/mainui.locbin",
       Page({{"caption", "%s Uninstaller"}, {"btn_next", "Next"}, {"btn_close", "Close"}})},
      {"en/DIALOGS.locbin", Page({{"error", "Error"}})},
  });
}

class LanguageManagerTest : public ::testing::Test {
protected:
  // A new reader for each test, so counts start from zero.
  std::shared_ptr<CountingReader> reader_ = std::make_shared<CountingReader>(TwoLanguages());
};

TEST_F(LanguageManagerTest, LooksUpTextsAndShowsMissingOnesAsMarkers) {
  TLanguageManager german(L::ISO_de);
  german.SetReader(reader_);
  EXPECT_EQ(german.GetLanguage(), L::ISO_de);
  EXPECT_EQ(german.Str("btn_next", "mainui"), "Weiter");
  EXPECT_EQ(german.S("caption", "mainui"), "Deinstallation von %s");
  EXPECT_EQ(german.StringN("btn_next", "mainui"), "Weiter");
  // For a missing key, Str gives the marker and StringN an empty string.
  EXPECT_EQ(german.Str("btn_close", "mainui"), "[[mainui@btn_close]]");
  EXPECT_EQ(german.StringN("btn_close", "mainui"), "");
  EXPECT_EQ(german.Str("Btn_Next", "mainui"), "[[mainui@Btn_Next]]");  // keys are case-sensitive
  EXPECT_EQ(german.Str("error", "DIALOGS"), "[[DIALOGS@error]]");       // page absent in German

  std::string value = "stale";
  // On failure TryStringN also clears the output rather than leaving the old value.
  EXPECT_FALSE(german.TryStringN("nothing", "mainui", value));
  EXPECT_EQ(value, "");
}

TEST_F(LanguageManagerTest, EachPageIsReadOnceEvenWhenMissingOrEmpty) {
  TLanguageManager german(L::ISO_de);
  german.SetReader(reader_);
  for (int i = 0; i < 3; ++i) {
    german.Str("btn_next", "mainui");
    german.Str("x", "empty");
    german.Str("x", "absent");
  }
  // Three passes give one read for each page, so a missing page and an empty page are remembered
  // just like a found one.
  EXPECT_EQ(reader_->reads, (std::map<std::string, int>{{"de/absent", 1}, {"de/empty", 1}, {"de/mainui", 1}}));
}

TEST_F(LanguageManagerTest, PageNamesAreCaseSensitiveButFindTheSameFile) {
  TLanguageManager german(L::ISO_de);
  german.SetReader(reader_);
  EXPECT_EQ(german.Str("btn_next", "mainui"), "Weiter");
  EXPECT_EQ(german.Str("btn_next", "MAINUI"), "Weiter");
  // Two pages in the store, each read from the one archive entry.
  EXPECT_EQ(reader_->reads, (std::map<std::string, int>{{"de/MAINUI", 1}, {"de/mainui", 1}}));
}

TEST_F(LanguageManagerTest, WithoutAReaderTheFirstLookupFails) {
  TLanguageManager german(L::ISO_de);
  try {
    german.Str("btn_next", "mainui");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "There is no language reader assigned.");
  }
  // Nothing was stored for the page: with a reader it loads.
  german.SetReader(reader_);
  EXPECT_EQ(german.Str("btn_next", "mainui"), "Weiter");
}

TEST_F(LanguageManagerTest, ADamagedPageFailsEveryLookupAndIsNotKept) {
  TLanguageManager german(L::ISO_de);
  german.SetReader(reader_);
  EXPECT_THROW(german.Str("k", "broken"), std::runtime_error);
  EXPECT_THROW(german.StringN("k", "broken"), std::runtime_error);
  // Two reads: since nothing is stored for a damaged page, each lookup reads it again.
  EXPECT_EQ(reader_->reads["de/broken"], 2);
  EXPECT_EQ(german.Str("btn_next", "mainui"), "Weiter");  // other pages are unaffected
}

TEST_F(LanguageManagerTest, FallbackFillsTheGapsOfThePrimaryLanguage) {
  TLanguageManagerWithFallback manager(L::ISO_de, L::ISO_en);
  manager.SetReader(reader_);
  EXPECT_EQ(manager.GetLanguage(), L::ISO_de);
  EXPECT_EQ(manager.GetFallbackLanguage(), L::ISO_en);
  EXPECT_EQ(manager.GetReader(), reader_);

  struct Case {
    const char* key;
    const char* page;
    const char* str;
    const char* stringN;
  };
  const Case cases[] = {
      {"btn_next", "mainui", "Weiter", "Weiter"},                     // German wins
      {"btn_close", "mainui", "Close", "Close"},                      // only in English
      {"error", "DIALOGS", "Error", "Error"},                          // page only in English
      {"nothing", "mainui", "[[mainui@nothing]]", ""},                // in neither
      {"nothing", "nopage", "[[nopage@nothing]]", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manager.Str(c.key, c.page), c.str) << c.key;
    // StringN is empty only when neither language has the text.
    EXPECT_EQ(manager.StringN(c.key, c.page), c.stringN) << c.key;
  }
  // The English page is only read when German lacks a text.
  EXPECT_EQ(reader_->reads["en/mainui"], 1);
  // The German mainui page is read once across all ten lookups.
  EXPECT_EQ(reader_->reads["de/mainui"], 1);
}

TEST_F(LanguageManagerTest, TheSharedReaderGoesWithTheLastManager) {
  std::weak_ptr<CountingReader> watch = reader_;
  {
    TLanguageManagerWithFallback manager(L::ISO_de, L::ISO_en);
    // After the move the fixture holds no pointer, so the reader lives only as long as the manager
    // and is freed at the end of the block.
    manager.SetReader(std::move(reader_));
    EXPECT_EQ(manager.Str("btn_close", "mainui"), "Close");
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST_F(LanguageManagerTest, ParseStrInplaceReplacesOnlyAWholeMarker) {
  TLanguageManagerWithFallback manager(L::ISO_de, L::ISO_en);
  manager.SetReader(reader_);
  struct Case {
    std::string text;
    bool replaced;
    std::string result;
  };
  // A text made wholly of "[[", a page, "@", a key and "]]" counts as replaced even when the
  // result is the marker itself. Text around it, a missing "@" or a short bracket means no marker.
  const Case cases[] = {
      {"[[mainui@btn_next]]", true, "Weiter"},
      {"[[mainui@btn_close]]", true, "Close"},
      {"[[mainui@missing]]", true, "[[mainui@missing]]"},
      {"[[MAINUI@btn_next]]", true, "Weiter"},
      {"[[mainui@a@b]]", true, "[[mainui@a@b]]"},  // page ends at the first "@"
      {"[[@]]", true, "[[@]]"},
      {"", false, ""},
      {"Next", false, "Next"},
      {"[[mainui.btn_next]]", false, "[[mainui.btn_next]]"},
      {" [[mainui@btn_next]]", false, " [[mainui@btn_next]]"},
      {"[[mainui@btn_next]] ", false, "[[mainui@btn_next]] "},
      {"Press [[mainui@btn_next]]", false, "Press [[mainui@btn_next]]"},
      {"[[mainui@btn_next]", false, "[[mainui@btn_next]"},
      {"[[]]", false, "[[]]"},
      {"[[@]", false, "[[@]"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // The return value says whether the text was a marker, not whether a translation was found.
    // "[[MAINUI@btn_next]]" finds Weiter because the reader matches page names regardless of case.
    EXPECT_EQ(manager.ParseStrInplace(text), c.replaced) << c.text;
    EXPECT_EQ(text, c.result) << c.text;
  }
}

}  // namespace
}  // namespace orvel
