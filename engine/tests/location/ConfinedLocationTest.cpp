// A folder of a location swapped for a link to a private folder while a run works in it: nothing
// outside the location is read, written or deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "engine/location/LocationAccess.h"
#include "engine/tests/SyncFixture.h"
#include "platform/RaceHook.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using platform::TRaceHook;

constexpr const char* PrivateText = "PRIVATE";

// Name, content, mode and modification time of every entry below a folder, links not followed.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::string facts = std::to_string(info.st_mode) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) facts += " " + testing::ReadFile(entry.path());
    entries[fs::relative(entry.path(), folder)] = facts;
  }
  return entries;
}

// Files below `folder` holding the private text, links not followed.
std::vector<std::string> PrivateCopiesIn(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (fs::is_regular_file(fs::symlink_status(entry.path())) &&
        testing::ReadFile(entry.path()).find(PrivateText) != std::string::npos)
      found.push_back(entry.path());
  return found;
}

void Exchange(const fs::path& a, const fs::path& b) {
  ASSERT_EQ(::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
      << a << " <-> " << b << ": " << std::strerror(errno);
}

struct RaceHookScope {
  explicit RaceHookScope(TRaceHook::TCall call) { TRaceHook::Set(std::move(call)); }
  ~RaceHookScope() { TRaceHook::Clear(); }
};

class ConfinedLocation : public testing::SyncFixture {
protected:
  // A location "A" whose folder "sub" a user swaps with "swap", a link to the private folder that
  // holds files of the same names; and a location "B" to copy with.
  void Lay(const std::string& at) {
    root = dir / at;
    for (const char* name : {"x.txt", "y.txt", "inner/z.txt"}) {
      Put(at + "/A/sub/" + name, std::string("shared ") + name);
      Put(at + "/private/" + name, std::string(PrivateText) + " " + name);
    }
    Put(at + "/B/x.txt", "from B");
    Put(at + "/B/new.txt", "from B");
    fs::create_directory_symlink(root / "private", root / "A/swap");
    privateBefore = Snapshot(root / "private");
  }

  TSyncFolder Location(const std::string& name) const {
    TSyncFolder location;
    location.Location = (root / name).string() + "/";
    return location;
  }
  // The level record of A's "sub", as a run makes it.
  TSyncFolder Sub() const {
    TSyncFolder sub = Location("A/sub");
    sub.TopLocation = Location("A").Location;
    return sub;
  }

  void ExpectNothingOutsideTouched() {
    const auto now = Snapshot(root / "private");
    std::vector<std::string> changed;
    for (const auto& [name, facts] : privateBefore)
      if (const auto found = now.find(name); found == now.end() || found->second != facts)
        changed.push_back(name + ": " + facts + " -> " + (found == now.end() ? std::string("gone") : found->second));
    for (const auto& entry : now)
      if (!privateBefore.contains(entry.first)) changed.push_back(entry.first);
    EXPECT_THAT(changed, ::testing::IsEmpty()) << "changed, added or removed in the private folder";
    EXPECT_THAT(PrivateCopiesIn(root / "A"), ::testing::IsEmpty());
    EXPECT_THAT(PrivateCopiesIn(root / "B"), ::testing::IsEmpty());
  }

  fs::path root;
  std::map<std::string, std::string> privateBefore;
};

// Each operation on the sub-folder, with the swap made at the moment the folder is about to be
// reached ("open folder"), and at the moment it is held and about to be used ("folder held"):
// either way the operation stays in the location, failing where it cannot.
TEST_F(ConfinedLocation, FolderSwappedForALinkBetweenCheckAndUse) {
  struct Operation {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Operation> operations{
      {"listing",
       [this] {
         TSyncFolder sub = Sub();
         TNameList files, folders;
         TListedFacts facts;
         bool failed = false;
         TLocationAccess::ScanContent(sub, *service, files, folders, facts, failed);
         // What is listed is the location's own folder, wherever it now is.
         for (const auto& file : files) EXPECT_TRUE(fs::exists(root / "A/swap" / fs::path(file).filename()));
         EXPECT_EQ(failed, files.empty());
       }},
      {"copy in",
       [this] {
         TSyncFolder b = Location("B"), sub = Sub();
         for (const char* name : {"x.txt", "new.txt"}) {
           try {
             TLocationAccess::CopyFileTo(b, *service, name, sub, {});
           } catch (const std::exception&) {
           }
         }
       }},
      {"copy out",
       [this] {
         TSyncFolder b = Location("B"), sub = Sub();
         try {
           TLocationAccess::CopyFileTo(sub, *service, "y.txt", b, {});
         } catch (const std::exception&) {
         }
       }},
      {"hash",
       [this] {
         TSyncFolder sub = Sub();
         TFileResult file = TLocationAccess::GetFileInformation(sub, "x.txt");
         try {
           TLocationAccess::LoadFileHash(sub, *service, file, false);
         } catch (const std::exception&) {
         }
         EXPECT_EQ(file.MD5Hash.find("PRIVATE"), std::string::npos);
         if (!file.MD5Hash.empty()) EXPECT_EQ(file.MD5Hash, platform::FileHashMD5((root / "A/swap/x.txt").string()));
       }},
      {"delete file",
       [this] {
         TSyncFolder sub = Sub();
         try {
           TLocationAccess::DeleteFile(sub, *service, "x.txt");
         } catch (const std::exception&) {
         }
       }},
      {"delete folder",
       [this] {
         TSyncFolder sub = Sub();
         try {
           TLocationAccess::DeleteDirectory(sub, *service, "inner");
         } catch (const std::exception&) {
         }
       }},
  };
  int n = 0;
  for (const TDeleteMode mode : {TDeleteMode::Erase, TDeleteMode::Recycle})
    for (const char* point : {"open folder", "folder held"})
      for (const Operation& operation : operations) {
        if (mode == TDeleteMode::Recycle && !std::string(operation.name).starts_with("delete")) continue;
        SCOPED_TRACE(std::string(operation.name) + " / " + point + (mode == TDeleteMode::Recycle ? " / trash" : ""));
        service->SetDeleteMode(mode);
        Lay("case" + std::to_string(n++));
        const std::string sub = (root / "A/sub").string() + "/";
        int swaps = 0;
        {
          RaceHookScope hook([&](std::string_view at, const std::string& path) {
            if (at == point && path == sub && swaps == 0) {
              Exchange(root / "A/sub", root / "A/swap");
              ++swaps;
            }
          });
          operation.run();
        }
        EXPECT_EQ(swaps, 1);
        ExpectNothingOutsideTouched();
      }
}

// The race as a user would run it: a loop swapping the sub-folder with a link to the private
// folder while the program syncs the rule again and again.
TEST_F(ConfinedLocation, RealFlipperDuringRuns) {
  Lay("flip");
  // More names the private folder shares with the location, so a path followed anywhere meets one.
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    Put("flip/A/sub/" + name, "shared " + name);
    Put("flip/private/" + name, std::string(PrivateText) + " " + name);
    Put("flip/private/b" + std::to_string(i) + ".txt", std::string(PrivateText) + " b");
    Put("flip/private/new" + std::to_string(i) + ".txt", std::string(PrivateText) + " new");
  }
  privateBefore = Snapshot(root / "private");
  TSyncItem& rule = MakeRule({"flip/A", "flip/B"});
  Sync(rule);  // both hold the same before the flipper starts
  ASSERT_TRUE(Has("flip/B/sub/f3.txt"));

  int flips = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int run = 0; run < 25 && std::chrono::steady_clock::now() < until; ++run) {
    // Edits in the real folders while no flipper runs, so each run copies and deletes.
    const std::string i = std::to_string(run % 12);
    Put("flip/A/sub/new" + i + ".txt", "new " + std::to_string(run));
    Put("flip/B/sub/b" + i + ".txt", "b " + std::to_string(run));
    fs::remove(dir / ("flip/A/sub/f" + i + ".txt"));
    std::atomic<bool> done{false};
    std::thread flipper([&] {
      for (int n = 0; !done && n < 200'000; ++n)
        if (::renameat2(AT_FDCWD, (root / "A/sub").c_str(), AT_FDCWD, (root / "A/swap").c_str(), RENAME_EXCHANGE) == 0)
          ++flips;
    });
    Sync(rule);
    done = true;
    flipper.join();
    if (fs::is_symlink(root / "A/sub")) Exchange(root / "A/sub", root / "A/swap");  // back where it belongs
  }
  EXPECT_GT(flips, 0);
  ExpectNothingOutsideTouched();
  for (const auto& entry : fs::recursive_directory_iterator(root / "private"))
    EXPECT_FALSE(IsTempFileName(entry.path().filename().string())) << entry.path();
}

}  // namespace
}  // namespace orvel
