/*
 * Tests that ConfiguredTimeServer picks a first and a second time server from a timesyncd-style
 * file and its drop-in folder, and falls back to a chrony-style file. It also tests that the real
 * clock refuses to be set by a process without root. Each table case writes only the files it
 * names into a fresh temporary folder, then checks both the primary and the secondary answer.
 */
#include "platform/SystemClock.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

namespace orvel::platform {
namespace {

using orvel::testing::TempDir;
using orvel::testing::WriteFile;

TEST(SystemClock, ConfiguredTimeServerFromTimesyncdThenChrony) {
  // Shared chrony text. Lines starting with # or ! must not count. The leading blanks and capital
  // S on the fourth line must not hide first.chrony.example, which with the pool line after it
  // gives the expected first and second source.
  const std::string chrony =
      "# pool commented.example iburst\n"
      "! server bang.example\n"
      "driftfile /var/lib/chrony/chrony.drift\n"
      "  Server  first.chrony.example iburst minpoll 4\n"
      "pool second.chrony.example iburst\n"
      "server third.chrony.example\n";
  const struct {
    const char* name;
    std::optional<std::string> timesyncd;       // nullopt: no file
    std::optional<std::string> timesyncdDropIn;  // "<file>.d/50-site.conf"
    std::optional<std::string> chrony;
    std::string primary;
    std::string secondary;
  } cases[] = {
      {"timesyncd wins", "[Time]\nNTP=a.example b.example c.example\n", {}, chrony, "a.example",
       "b.example"},
      {"one timesyncd entry, no second", "[Time]\n  NTP = only.example  \n", {}, chrony,
       "only.example", ""},
      {"timesyncd entries add up", "[Time]\nNTP=a.example\nNTP=b.example\n", {}, {}, "a.example",
       "b.example"},
      {"drop-in adds to the file", "[Time]\nNTP=a.example\n", "[Time]\nNTP=d.example\n", {},
       "a.example", "d.example"},
      {"empty NTP= in a drop-in clears", "[Time]\nNTP=a.example\n", "[Time]\nNTP=\nNTP=d.example\n",
       {}, "d.example", ""},
      {"commented and fallback entries are not NTP=",
       "[Time]\n#NTP=x.example\n;NTP=y.example\nFallbackNTP=0.debian.pool.ntp.org\n", {}, chrony,
       "first.chrony.example", "second.chrony.example"},
      {"NTP= outside [Time]", "[Other]\nNTP=x.example\n[Time]\nRootDistanceMaxSec=5\n", {}, chrony,
       "first.chrony.example", "second.chrony.example"},
      {"no timesyncd file", {}, {}, chrony, "first.chrony.example", "second.chrony.example"},
      {"chrony without sources", {}, {}, "driftfile /x\nserver\n", "", ""},
      {"nothing configured", {}, {}, {}, "", ""},
  };
  // Each case gets a new TempDir, so the files of one case never reach the next.
  for (const auto& c : cases) {
    TempDir dir;
    const auto timesyncd = dir / "timesyncd.conf";
    const auto chronyConf = dir / "chrony.conf";
    if (c.timesyncd) WriteFile(timesyncd, *c.timesyncd);
    if (c.timesyncdDropIn) {
      WriteFile(dir / "timesyncd.conf.d/50-site.conf", *c.timesyncdDropIn);
      // This file is written beside each drop-in, and its NTP entry never shows up in any
      // expectation. So only files ending in .conf may be read from the drop-in folder.
      WriteFile(dir / "timesyncd.conf.d/90-ignored.txt", "[Time]\nNTP=ignored.example\n");
    }
    if (c.chrony) WriteFile(chronyConf, *c.chrony);
    // The bool picks the secondary server, and both calls read the same files. The case name is
    // printed on failure to show which row broke.
    EXPECT_EQ(ConfiguredTimeServer(false, timesyncd, chronyConf), c.primary) << c.name;
    EXPECT_EQ(ConfiguredTimeServer(true, timesyncd, chronyConf), c.secondary) << c.name;
  }
}

TEST(SystemClock, DropInsApplyInNameOrder) {
  TempDir dir;
  // Written before 10-a.conf so that creation order and name order differ. With 10-a applied
  // first, the empty NTP= in 20-b clears from-10 and leaves only from-20. No main timesyncd.conf
  // exists here.
  WriteFile(dir / "timesyncd.conf.d/20-b.conf", "[Time]\nNTP=\nNTP=from-20.example\n");
  WriteFile(dir / "timesyncd.conf.d/10-a.conf", "[Time]\nNTP=from-10.example\n");
  EXPECT_EQ(ConfiguredTimeServer(false, dir / "timesyncd.conf", dir / "chrony.conf"),
            "from-20.example");
}

// Setting the clock without the right fails quietly. It runs in a child that has given up root
// (and with it CAP_SYS_TIME), so a privileged test run can never move the machine's clock.
TEST(SystemClock, RealClockRefusesWithoutTheRight) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Only the child runs this. _exit ends it without running the atexit handlers and stream
  // flushing that a forked copy of the test runner would otherwise repeat.
  if (child == 0) {
    if (geteuid() == 0) {
      const gid_t nobody = 65534;
      // Groups go first, then the group id, then the user id. Once the user id is no longer root,
      // the process can no longer change its groups or group id.
      if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
          setresuid(nobody, nobody, nobody) != 0)
        _exit(3);
    }
    if (geteuid() == 0) _exit(3);  // never try while still privileged
    TRealSystemClock clock;
    // Exit 1 reports that SetTime claimed success and 0 that it refused. 3 marks a failed
    // privilege drop.
    _exit(clock.SetTime(std::chrono::system_clock::now()) ? 1 : 0);
  }
  int status = 0;
  // Waits for this child only. An abnormal end such as a signal fails the WIFEXITED check instead
  // of giving a meaningless exit code.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 3) << "could not drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "SetTime reported success without the right";
}

}  // namespace
}  // namespace orvel::platform
