/*
 * Tests that starting the sync engine on a temporary data folder and cache folder restores what an
 * earlier start saved, moves a legacy data folder into place, and still starts when its files
 * cannot be read. Each test builds its own engine from Options(), with the sync thread off, so
 * nothing runs in the background. Each test gets its own TempDir, so no state passes between
 * tests.
 */
#include "engine/service/Engine.h"

#include <gtest/gtest.h>

#include "engine/store/RuleStore.h"
#include "engine/tests/EngineFixture.h"

namespace orvel {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class Engine : public ::testing::Test {
protected:
  // Points the data, cache and legacy folders into this test's TempDir. LegacyFolder keeps a
  // trailing "/".
  TEngineOptions Options() const {
    TEngineOptions options;
    options.Folders = {(dir / "data").string(), (dir / "cache").string()};
    options.LegacyFolder = (dir / "legacy").string() + "/";
    options.StartSyncThread = false;
    return options;
  }
  // Only Error entries whose title and text match exactly count, so a warning with the same words
  // does not.
  bool HasLog(const TSyncService& service, const std::string& title, const std::string& text) {
    for (const auto& entry : service.Log())
      if (entry.Title == title && entry.Text == text && entry.Mode == TLogMode::Error) return true;
    return false;
  }
  TempDir dir;
};

TEST_F(Engine, StartAndShutdownKeepRulesAndSettings) {
  {
    TSyncEngine engine = StartEngine(Options());
    TSyncService* service = engine.Service.get();
    EXPECT_TRUE(service->Log().empty());
    service->SetMilisecondSync(12000);
    TSyncItem rule;
    rule.Name = "Documents";
    rule.AddLocation((dir / "a").string(), TFolderType::Directory, {});
    rule.AddLocation((dir / "b").string(), TFolderType::Directory, {});
    TRuleStore(*service).SaveRule(rule);
    service->AddRule(rule);
    // The rename happens only in memory, after SaveRule stored "Documents". The second start
    // reading "Renamed" shows that shutdown writes the rules as they stand in memory.
    service->Rules()[0].Name = "Renamed";
    // A confirmation still waiting when the engine shuts down must end up Canceled.
    service->SetConfirmResult(TConfirmType::Waiting);
    ShutdownEngine(engine);
    EXPECT_EQ(service->ConfirmResult(), TConfirmType::Canceled);
  }
  // The second start uses the same folders, so it reads back what the first one wrote.
  auto service = std::move(StartEngine(Options()).Service);
  EXPECT_EQ(service->MilisecondSync(), 12000);
  ASSERT_EQ(service->RuleCount(), 1);
  EXPECT_EQ(service->Rules()[0].Name, "Renamed");
  EXPECT_EQ(service->Rules()[0].LocationCount(), 2);
}

TEST_F(Engine, LegacyDataFolderIsMovedIntoPlace) {
  const auto legacy = dir / "legacy";
  WriteFile(legacy / "configuration.ini", "[Syncronisation]\nMilisecond Sync=9000\n");
  WriteFile(legacy / "Rules/OLDRULE001/rule.ini", "[Detalies]\nName=old\n");
  WriteFile(legacy / "Cache/temp_big.bin", "cache");
  // Both folders hold a configuration.ini, with 9000 in the legacy one and 2000 in the data one,
  // so the loaded value shows which file won.
  WriteFile(dir / "data/configuration.ini", "[Syncronisation]\nMilisecond Sync=2000\n");
  auto service = std::move(StartEngine(Options()).Service);
  EXPECT_FALSE(std::filesystem::exists(legacy));
  EXPECT_EQ(service->MilisecondSync(), 9000);  // the old file overwrites
  ASSERT_EQ(service->RuleCount(), 1);
  EXPECT_EQ(service->Rules()[0].Name, "old");
  // The legacy Cache folder is not carried into the data folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "data/Cache"));
}

TEST_F(Engine, NoLegacyFolderCreatesNothing) {
  auto service = std::move(StartEngine(Options()).Service);
  EXPECT_FALSE(std::filesystem::exists(dir / "legacy"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data/Rules"));
}

TEST_F(Engine, LegacyFilesThatCannotBeCopiedStay) {
  const auto legacy = dir / "legacy";
  WriteFile(legacy / "keep/file.txt", "data");
  // A file in the data folder where the legacy tree has a folder: that copy must fail.
  WriteFile(dir / "data/keep", "blocking file");
  WriteFile(legacy / "configuration.ini", "[Syncronisation]\nMilisecond Sync=9000\n");
  auto service = std::move(StartEngine(Options()).Service);
  // Only the file whose copy failed stays behind. The settings file is still moved and loaded, and
  // the failure is logged as a warning.
  EXPECT_EQ(ReadFile(legacy / "keep/file.txt"), "data");
  EXPECT_FALSE(std::filesystem::exists(legacy / "configuration.ini"));
  EXPECT_EQ(service->MilisecondSync(), 9000);
  ASSERT_FALSE(service->Log().empty());
  EXPECT_EQ(service->Log()[0].Mode, TLogMode::Warning);
}

TEST_F(Engine, ReadErrorsAreLoggedAndTheEngineStarts) {
  // A folder where the settings file belongs and a file where the Rules folder belongs make both
  // reads fail. The engine still starts, with no rules and a MilisecondSync of 5000.
  std::filesystem::create_directories(dir / "data/configuration.ini");
  WriteFile(dir / "data/Rules", "a file where the rules folder belongs");
  auto service = std::move(StartEngine(Options()).Service);
  const std::string data = (dir / "data").string() + "/";
  EXPECT_TRUE(HasLog(*service, "Error Reading Settings", "Settings file could not be read. " + data + "configuration.ini"));
  EXPECT_TRUE(HasLog(*service, "Error Reading Rules", "The rule files could not be read. " + data + "Rules/"));
  EXPECT_EQ(service->RuleCount(), 0);
  EXPECT_EQ(service->MilisecondSync(), 5000);
}

}  // namespace
}  // namespace orvel
