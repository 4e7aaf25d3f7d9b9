/*
 * Checks the sync service's settings, log, status and cache behaviour through a fixture that
 * supplies a service rooted in a temporary directory. The tests cover defaults and folder layout,
 * setters that reject out-of-range values, and the bounded newest-first log driven by an injected
 * clock. They also cover settings written to the INI file and read back by a second service,
 * including 64-bit hash limits and malformed files. Cache clearing and permissions are checked,
 * and so is one writer thread racing a reader. State is read only through the service's getters,
 * so the numbers expected here pin its defaults.
 */
#include "engine/service/SyncService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/service/Engine.h"
#include "engine/tests/EngineFixture.h"

namespace orvel {
namespace {

using testing::ReadFile;
using testing::WriteFile;

// The empty subclass only names the suite; each test uses the fixture's service, dir and Folders()
// as they are.
class SyncService : public testing::EngineFixture {};

TEST_F(SyncService, DefaultsAndFolders) {
  // 1073741824 is 2^30 bytes (1 GiB) and 268435456 is 2^28 (256 MiB); the log holds at most 512
  // entries by default and the status name starts empty.
  EXPECT_EQ(service->MilisecondSync(), 5000);
  EXPECT_EQ(service->MaxHashSize(), 1073741824);
  EXPECT_EQ(service->MaxServerHashSize(), 268435456);
  EXPECT_EQ(service->MaxLogSize(), 512);
  EXPECT_FALSE(service->SuccessNotifications());
  EXPECT_TRUE(service->FailNotifications());
  EXPECT_TRUE(service->ConfirmNotifications());
  EXPECT_EQ(service->ConfirmResult(), TConfirmType::Confirmed);
  EXPECT_EQ(service->CurrentStatus().StatusName, "");
  // The fixture's service keeps its data under dir/data with a trailing slash and its rules in the
  // Rules subfolder. The cache folder must already exist right after construction.
  EXPECT_EQ(service->LocalFolder(), (dir / "data").string() + "/");
  EXPECT_EQ(service->GetRulesFolder(), service->LocalFolder() + "Rules/");
  EXPECT_TRUE(std::filesystem::is_directory(service->LocalCache()));
}

TEST_F(SyncService, StandardFoldersFollowTheUsersDataFolders) {
  // A service built with no arguments takes its folders from XDG_CONFIG_HOME and XDG_CACHE_HOME,
  // so this test needs both variables set in the environment.
  TSyncService standard;
  EXPECT_EQ(standard.LocalFolder(), std::string(getenv("XDG_CONFIG_HOME")) + "/Velmor Software/Sync Service/");
  EXPECT_EQ(standard.LocalCache(), std::string(getenv("XDG_CACHE_HOME")) + "/Velmor Software/Sync Service/Cache");
}

TEST_F(SyncService, SettersIgnoreOutOfRangeValues) {
  // 999 ms is under the smallest accepted value of 1000, so the setter keeps 5000; 1000 itself is
  // accepted.
  service->SetMilisecondSync(999);
  EXPECT_EQ(service->MilisecondSync(), 5000);
  service->SetMilisecondSync(1000);
  EXPECT_EQ(service->MilisecondSync(), 1000);
  // Negative sizes are dropped rather than clamped, so each getter still reports its default.
  service->SetMaxHashSize(-1);
  service->SetMaxServerHashSize(-5);
  service->SetMaxLogSize(-2);
  EXPECT_EQ(service->MaxHashSize(), 1073741824);
  EXPECT_EQ(service->MaxServerHashSize(), 268435456);
  EXPECT_EQ(service->MaxLogSize(), 512);
}

TEST_F(SyncService, LogKeepsNewestFirstWithinItsLimit) {
  // The injected clock makes log dates exact. Five adds at 101 to 105 with a limit of 3 keep t4,
  // t3 and t2, the newest at index 0 and dated 105.
  double clock = 100.0;
  service->SetTimeSource([&] { return clock; });
  service->SetMaxLogSize(3);
  for (int i = 0; i < 5; ++i) {
    clock += 1;
    service->AddLog("t" + std::to_string(i), "x", TLogMode::Warning);
  }
  const auto log = service->Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Title, "t4");
  EXPECT_EQ(log[2].Title, "t2");
  EXPECT_EQ(log[0].Date, 105.0);
  // LastLog holds the date of the newest stored entry, and ClearLogs empties the list without
  // resetting it.
  EXPECT_EQ(service->LastLog(), 105.0);
  service->ClearLogs();
  EXPECT_TRUE(service->Log().empty());
  EXPECT_EQ(service->LastLog(), 105.0);

  // This entry is added at clock 105 while the limit is still 3, so it is stored.
  service->AddLog("kept", "", TLogMode::Error);
  service->SetMaxLogSize(0);  // stops logging; what is there stays
  clock = 200;
  // Nothing is stored at limit 0, and LastLog stays 105 even though the clock is now 200, because
  // only stored entries move it.
  service->AddLog("ignored", "", TLogMode::Error);
  ASSERT_EQ(service->Log().size(), 1u);
  EXPECT_EQ(service->Log()[0].Title, "kept");
  EXPECT_EQ(service->LastLog(), 105.0);
}

TEST_F(SyncService, SettingsRoundTripIncludingLargeHashLimits) {
  service->SetMilisecondSync(7000);
  service->SetMaxHashSize(3221225472);        // 3 GiB
  service->SetMaxServerHashSize(8589934592);  // 8 GiB
  service->SetDeleteMode(TDeleteMode::Recycle);
  service->SetDisableDeletion(true);
  service->SetSuccessNotifications(true);
  service->SetLogsHash(true);
  // WriteSettings writes every setting to GetSettingsFile(). The 3 GiB limit must appear in full,
  // which a 32-bit integer could not hold.
  service->WriteSettings();
  const std::string text = ReadFile(service->GetSettingsFile());
  EXPECT_NE(text.find("Max Hash Size=3221225472"), std::string::npos) << text;

  // A second service over the same folders reads the file, so each value checked below comes from
  // disk and not from the first instance.
  TSyncService reloaded(Folders());
  reloaded.LoadSettings();
  EXPECT_EQ(reloaded.MilisecondSync(), 7000);
  EXPECT_EQ(reloaded.MaxHashSize(), 3221225472);
  EXPECT_EQ(reloaded.MaxServerHashSize(), 8589934592);
  EXPECT_EQ(reloaded.DeleteMode(), TDeleteMode::Recycle);
  EXPECT_TRUE(reloaded.DisableDeletion());
  EXPECT_TRUE(reloaded.SuccessNotifications());
  EXPECT_TRUE(reloaded.LogsHash());
}

TEST_F(SyncService, OlderAndDamagedSettingsFiles) {
  // Each case pairs raw settings text with what LoadSettings must yield. Missing, non-numeric or
  // out-of-range values keep their defaults: Delete Mode=9 gives Erase, and Milisecond Sync=10 is
  // under 1000 so 5000 stays. A nonzero Hashing value such as 7 reads as true.
  struct Case {
    const char* content;
    std::int64_t maxHash;
    int milliseconds;
    TDeleteMode mode;
    bool logsHash;
  } cases[] = {
      // a 32-bit value from an older file reads back the same
      {"[File Settings]\nMax Hash Size=536870912\n", 536870912, 5000, TDeleteMode::Erase, false},
      // negative (as written by a 32-bit writer for 3 GiB): the setter keeps the default
      {"[File Settings]\nMax Hash Size=-1073741824\n", 1073741824, 5000, TDeleteMode::Erase, false},
      {"[Syncronisation]\nMilisecond Sync=fast\n[File Settings]\nDelete Mode=9\n", 1073741824, 5000,
       TDeleteMode::Erase, false},
      {"[Syncronisation]\nMilisecond Sync=10\n[Logging]\nHashing=7\n", 1073741824, 5000, TDeleteMode::Erase, true},
      {"", 1073741824, 5000, TDeleteMode::Erase, false},
  };
  // Each case overwrites the same file and loads it into a new service, so nothing carries over
  // between cases; the empty text yields all defaults.
  for (const auto& c : cases) {
    WriteFile(service->GetSettingsFile(), c.content);
    TSyncService loaded(Folders());
    loaded.LoadSettings();
    EXPECT_EQ(loaded.MaxHashSize(), c.maxHash) << c.content;
    EXPECT_EQ(loaded.MilisecondSync(), c.milliseconds) << c.content;
    EXPECT_EQ(loaded.DeleteMode(), c.mode) << c.content;
    EXPECT_EQ(loaded.LogsHash(), c.logsHash) << c.content;
  }
}

TEST_F(SyncService, WriteSettingsKeepsForeignKeys) {
  // A section the service does not own is written first, so WriteSettings must merge into the file
  // rather than replace it.
  WriteFile(service->GetSettingsFile(), "[Mine]\nkey=value\n");
  service->WriteSettings();
  EXPECT_NE(ReadFile(service->GetSettingsFile()).find("key=value"), std::string::npos);
}

TEST_F(SyncService, CacheFiles) {
  const std::filesystem::path cache = service->LocalCache();
  // ClearFromCache(name) deletes only the temp_<name> copy and leaves temp_compare_<name>. A name
  // with no cached file is passed without error.
  WriteFile(cache / "temp_a.txt", "a");
  WriteFile(cache / "temp_compare_a.txt", "a");
  service->ClearFromCache("a.txt");
  service->ClearFromCache("missing.txt");
  EXPECT_FALSE(std::filesystem::exists(cache / "temp_a.txt"));
  EXPECT_TRUE(std::filesystem::exists(cache / "temp_compare_a.txt"));
  // ClearCache empties the folder but keeps it, and the folder must grant only owner read, write
  // and execute.
  service->ClearCache();
  EXPECT_TRUE(std::filesystem::is_directory(cache));
  EXPECT_TRUE(std::filesystem::is_empty(cache));
  // It holds copies of the user's server files.
  EXPECT_EQ(std::filesystem::status(cache).permissions(), std::filesystem::perms::owner_all);
}

// Readers on another thread see whole entries only; run under ThreadSanitizer too.
TEST_F(SyncService, ConcurrentReadersSeeWholeEntries) {
  // The writer makes 2000 rounds, each setting the log, status and FTP progress from the same
  // number n. A reader that copied a half-updated value would see two different numbers within one
  // snapshot.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) {
      const std::string n = std::to_string(i);
      service->AddLog("title " + n, "text " + n, TLogMode::Information);
      // Both names change inside one UpdateCurrentStatus call, and the reader relies on that to
      // see them in step.
      service->UpdateCurrentStatus([&](TCurrentStatus& s) {
        s.FileName = "file " + n;
        s.FolderName = "folder " + n;
      });
      // FTPWork and FTPWorkCount are both set to i in one call, so a whole read always shows them
      // equal.
      service->SetFTPProgress({true, i, i});
    }
    done = true;
  });
  while (!done) {
    for (const TLog& entry : service->Log()) {
      // substr(6) strips "title " and substr(5) strips "text ", so an entry copied whole leaves
      // the same n on both sides.
      ASSERT_EQ(entry.Title.substr(6), entry.Text.substr(5));
    }
    const TCurrentStatus status = service->CurrentStatus();
    if (!status.FileName.empty()) {
      // "file " is five characters and "folder " seven. The check is skipped until the first
      // update, while FileName is still empty.
      ASSERT_EQ(status.FileName.substr(5), status.FolderName.substr(7));
    }
    const auto ftp = service->FTPProgress();
    ASSERT_EQ(ftp.FTPWork, ftp.FTPWorkCount);
  }
  writer.join();
  // 2000 adds against the default limit of 512 leave exactly 512 entries.
  EXPECT_EQ(service->Log().size(), 512u);
}

}  // namespace
}  // namespace orvel
