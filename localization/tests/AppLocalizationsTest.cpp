/*
 * Tests the app-wide language functions. These cover choosing a language from the locale and an
 * option, installing a manager with or without a fallback, and reading texts from the built-in
 * archive. Locale variables are set through LocaleScope. TearDown resets the app language so the
 * next test starts with no manager. The last test checks the archive contents: every built-in
 * language must carry every English key with the same placeholders and line breaks.
 */
#include "localization/AppLocalizations.h"

#include "localization/LanguageManager.h"
#include "localization/LanguageManagerResourceReader.h"
#include "localization/LanguageManagerWithFallback.h"
#include "localization/Locbin.h"
#include "localization/tests/TestArchive.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvel {
namespace {

using testing::LocaleScope;
using L = TLanguageISO639;

// The languages of the built-in archive, in the order its reader reports them and InitAppLanguage
// returns them.
const std::vector<L> BuiltIn = {L::ISO_de, L::ISO_en, L::ISO_es, L::ISO_fr,
                                L::ISO_ja, L::ISO_pt, L::ISO_ro, L::ISO_zh};

class AppLocalizationsTest : public ::testing::Test {
protected:
  // After ResetAppLanguage, AppLanguageManager is null, as the second test shows.
  void TearDown() override { ResetAppLanguage(); }
  LocaleScope locale_;
};

TEST_F(AppLocalizationsTest, LanguageChoiceFollowsLocaleThenOption) {
  struct Case {
    const char* lang;
    std::optional<std::string_view> option;
    L expected;
  };
  // The locale gives the language if it is built in, and English otherwise. An option overrides it
  // when its first two characters are the lower-case code of a built-in language.
  const Case cases[] = {
      {"de_DE.UTF-8", std::nullopt, L::ISO_de},
      {"ja_JP.UTF-8", std::nullopt, L::ISO_ja},
      {"it_IT.UTF-8", std::nullopt, L::ISO_en},  // Italian is no built-in language
      {"C", std::nullopt, L::ISO_en},
      {"", std::nullopt, L::ISO_en},
      {"en_US.UTF-8", "de", L::ISO_de},
      {"en_US.UTF-8", "de-AT", L::ISO_de},        // first two characters
      {"fr_FR.UTF-8", "DE", L::ISO_fr},           // codes are lower case: ignored
      {"fr_FR.UTF-8", "it", L::ISO_fr},           // in the table, not built in: ignored
      {"fr_FR.UTF-8", "xx", L::ISO_fr},
      {"fr_FR.UTF-8", "", L::ISO_fr},
      {"fr_FR.UTF-8", "z", L::ISO_fr},
      {"it_IT.UTF-8", "zh", L::ISO_zh},
  };
  for (const Case& c : cases) {
    // Only LANG is set here; LC_ALL and LC_MESSAGES stay unset.
    locale_.Set(std::nullopt, std::nullopt, std::string(c.lang));
    EXPECT_EQ(ChooseAppLanguage(BuiltIn, c.option), c.expected) << c.lang << " " << c.option.value_or("-");
  }
}

TEST_F(AppLocalizationsTest, SetAppLanguageAddsTheFallbackOnlyWhenItDiffers) {
  auto reader = std::make_shared<TLanguageManagerResourceReader>(LocalizationsResourceName);

  // German with an English fallback yields a TLanguageManagerWithFallback, and btn_close is found
  // in German.
  SetAppLanguage(L::ISO_de, L::ISO_en, reader);
  auto* withFallback = dynamic_cast<TLanguageManagerWithFallback*>(AppLanguageManager());
  ASSERT_NE(withFallback, nullptr);
  EXPECT_EQ(withFallback->GetFallbackLanguage(), L::ISO_en);
  EXPECT_EQ(AppString("btn_close", "mainui"), "Schließen");

  // A fallback equal to the language, or ISO_xx, yields a plain TLanguageManager instead.
  for (L fallback : {L::ISO_en, L::ISO_xx}) {
    SetAppLanguage(L::ISO_en, fallback, reader);
    ASSERT_NE(dynamic_cast<TLanguageManager*>(AppLanguageManager()), nullptr);
    EXPECT_EQ(AppLanguageManager()->GetLanguage(), L::ISO_en);
    EXPECT_EQ(AppString("btn_close", "mainui"), "Close");
  }
  SetAppLanguage(L::ISO_ja, L::ISO_xx, reader);
  EXPECT_EQ(AppString("missing", "mainui"), "[[mainui@missing]]");

  // With no manager installed, AppString still answers with the marker rather than failing.
  ResetAppLanguage();
  EXPECT_EQ(AppLanguageManager(), nullptr);
  EXPECT_EQ(AppString("btn_close", "mainui"), "[[mainui@btn_close]]");
}

TEST_F(AppLocalizationsTest, InitAppLanguageUsesTheBuiltInArchive) {
  // LC_MESSAGES is set and wins over LANG, so Romanian is chosen.
  locale_.Set(std::nullopt, "ro_RO.UTF-8", "en_US.UTF-8");
  EXPECT_EQ(InitAppLanguage(std::nullopt), BuiltIn);
  EXPECT_EQ(AppLanguageManager()->GetLanguage(), L::ISO_ro);
  EXPECT_EQ(AppString("btn_close", "mainui"), "Închide");
  EXPECT_EQ(AppString("error", "DIALOGS"), "Eroare");

  // "pt-BR" is cut to "pt", and the option replaces the language chosen before.
  InitAppLanguage("pt-BR");
  EXPECT_EQ(AppLanguageManager()->GetLanguage(), L::ISO_pt);
  EXPECT_EQ(AppString("noversioninstalled_text", "DIALOGS"), "Não existe nenhuma versão deste software instalada.");
}

TEST_F(AppLocalizationsTest, EnglishTextsAreTheOnesTheProgramShows) {
  TLanguageManager english(L::ISO_en);
  // Read straight from the built-in resource, independent of the app-wide manager.
  english.SetReader(std::make_shared<TLanguageManagerResourceReader>(LocalizationsResourceName));
  const std::pair<const char*, const char*> mainui[] = {
      {"caption", "%s Uninstaller"},
      {"btn_uninstall", "Uninstall"},
      {"processes_killall", "Terminate All"},
      {"installing_waitingforexit", "Waiting for program to exit..."},
      {"error_title", "The uninstallation process has failed\r\n"},
      {"error_text",
       "Try checking if any of the files are open and close them if they are. Than retry the uninstall process. If "
       "that still doesn't work, please restart your computer and try again."},
  };
  // Compared byte for byte, including the trailing CR LF of error_title.
  for (const auto& [key, text] : mainui) EXPECT_EQ(english.Str(key, "mainui"), text);
  EXPECT_EQ(english.Str("error", "DIALOGS"), "Error");
  EXPECT_EQ(english.Str("noversioninstalled_text", "DIALOGS"), "There is no version of this software installed.");
}

// Every built-in language has each English key with a real translation that keeps the
// placeholders and line breaks of the English text.
TEST_F(AppLocalizationsTest, EveryLanguageTranslatesEveryKey) {
  TLanguageManagerResourceReader reader(LocalizationsResourceName);
  // Matches %s, %S, %d and %D.
  const std::regex placeholder("%[sSdD]");
  // For "%s Uninstaller" the result is "%s", and for a text ending in CR LF it ends in "\r\n".
  // Placeholders come in order, then every CR and LF, so both order and count must match.
  const auto markers = [&](const std::string& text) {
    std::string found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
      found += it->str();
    }
    for (char c : text) {
      if (c == '\r' || c == '\n') found += c;
    }
    return found;
  };
  // The English page sizes that every language must match.
  const std::pair<const char*, std::size_t> pages[] = {{"mainui", 19}, {"DIALOGS", 3}};
  for (const auto& [page, keyCount] : pages) {
    TLanguagePage english;
    // LoadPage sorts by key, so the i-th records of two languages hold the same key whenever both
    // have the same key set.
    LoadPage(*reader.ReadPage(page, L::ISO_en), english);
    ASSERT_EQ(english.size(), keyCount) << page;
    for (L language : BuiltIn) {
      SCOPED_TRACE(std::string(page) + " " + LanguageCode(language));
      const auto bytes = reader.ReadPage(page, language);
      // Each built-in language must have both pages.
      ASSERT_TRUE(bytes);
      TLanguagePage texts;
      LoadPage(*bytes, texts);
      ASSERT_EQ(texts.size(), english.size());
      for (std::size_t i = 0; i < english.size(); ++i) {
        EXPECT_EQ(texts[i].ID, english[i].ID);
        EXPECT_FALSE(texts[i].Value.empty()) << texts[i].ID;
        EXPECT_EQ(markers(texts[i].Value), markers(english[i].Value)) << texts[i].ID;
        // Window texts are all words that every language says its own way.
        if (language != L::ISO_en && std::string_view(page) == "mainui") {
          EXPECT_NE(texts[i].Value, english[i].Value) << texts[i].ID << " left in English";
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvel
