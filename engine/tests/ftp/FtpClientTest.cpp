/*
 * Runs TFtpClient against real FTP servers that FtpServer starts in several kinds, and against a
 * bare socket for the case where no greeting ever comes. The parameterised fixtures start a
 * server, connect a client and record every progress event. Each event is then passed to an
 * optional per-test hook, so a test can stop, pause or cancel the server part-way through a
 * transfer. Listings are compared as unordered (name, type) pairs and files are compared byte for
 * byte on both sides. Counting STOR commands in the server's command log shows whether uploads
 * went through a temporary name, and every test checks that no temporary files are left. Failures
 * are judged by the TFtpFailure inside TFtpError and by whether the control connection survives.
 */
#include "engine/ftp/FtpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "engine/tests/ftp/FtpServer.h"
#include "testsupport/TempDir.h"
#include "util/AtomicFile.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::FtpServer;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using ::testing::UnorderedElementsAreArray;
using Kind = FtpServer::Kind;
using Event = std::pair<TFtpClient::TransferEvent, std::int64_t>;

// One mebibyte, 1048576 bytes, computed in int, where it fits, then widened. Tests use it as the
// point where they interrupt a transfer, and ExpectTransferEvents uses it as the size from which
// it demands progress events during the transfer.
constexpr std::int64_t MiB = 1024 * 1024;

// Skips the current test when this server kind cannot run here, streaming the reason given by
// Unavailable; an empty reason means the kind is available. GTEST_SKIP returns from the enclosing
// function, so inside SetUp it skips the test body, and inside the case loop further down it ends
// the whole test, not just one case.
#define REQUIRE_SERVER(kind)                                                  \
  if (const std::string why = FtpServer::Unavailable(kind); !why.empty()) \
  GTEST_SKIP() << why

// Items as (name, type) pairs, which the matchers compare and print.
using Item = std::pair<std::string, TFtpItem::Kind>;

// Keeps only name and type, so the matchers compare exactly what the listing checks care about, in
// a form gtest can print.
std::vector<Item> Items(const std::vector<TFtpItem>& list) {
  std::vector<Item> items;
  for (const TFtpItem& item : list) items.emplace_back(item.Name, item.Type);
  return items;
}

// Shorthands for expected entries; Other is for entries that are neither file nor directory, such
// as links, devices and typeless lines.
Item File(std::string name) { return {std::move(name), TFtpItem::Kind::File}; }
Item Dir(std::string name) { return {std::move(name), TFtpItem::Kind::Directory}; }
Item Other(std::string name) { return {std::move(name), TFtpItem::Kind::Other}; }

// The same seed always yields the same bytes, so a failure reproduces, and different seeds keep
// old and new contents distinct. Each byte takes the low eight bits of one mt19937 draw.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
  return bytes;
}

// Looks at the folder's direct entries only, not subfolders. An empty result means no transfer
// left a file behind there whose name IsTempFileName recognises.
std::vector<std::string> TempLeftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (IsTempFileName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  return names;
}

// One Begin with the expected size first, Work never going back and reaching the size, one End last.
void ExpectTransferEvents(const std::vector<Event>& events, std::int64_t size) {
  using E = TFtpClient::TransferEvent;
  // Begin, at least one Work, then End. ASSERT returns from the function on failure, so the
  // indexing below never goes out of range.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), Event(E::Begin, size));
  EXPECT_EQ(events.back().first, E::End);
  // Starts below zero so that a first Work reporting 0 bytes still passes the non-decreasing
  // check.
  std::int64_t last = -1;
  int works = 0;
  // Every event strictly between the first and the last must be Work; with five events, i runs
  // from 1 to 3.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    ASSERT_EQ(events[i].first, E::Work) << "event " << i;
    EXPECT_GE(events[i].second, last) << "event " << i;
    last = events[i].second;
    ++works;
  }
  // The last Work must reach the full size, for example 5 * MiB in the round trip, so every byte
  // was counted.
  EXPECT_EQ(last, size);
  // A small file may finish in a single Work; only from one MiB on must at least three Work events
  // appear.
  if (size >= MiB) {
    EXPECT_GE(works, 3) << "progress is reported during the transfer";
  }
}

// The general behaviour, against a server with MLSD (pure-ftpd) and one with LIST only (pyftpdlib).
class FtpClientOn : public ::testing::TestWithParam<Kind> {
protected:
  // The skip check comes first, so no server is built for a kind that cannot run. The handler is
  // installed before Connect and stays for the whole test.
  void SetUp() override {
    REQUIRE_SERVER(GetParam());
    server = std::make_unique<FtpServer>(GetParam());
    client.SetProgressHandler([this](TFtpClient::TransferEvent event, std::int64_t bytes) {
      events.emplace_back(event, bytes);
      // The hook runs after the event is recorded, so an event whose hook throws is still present
      // in events.
      if (onEvent) onEvent(event, bytes);
    });
    client.Connect(server->Settings());
  }

  // Held through a pointer so that it is only constructed after the skip check has passed.
  std::unique_ptr<FtpServer> server;
  TFtpClient client;
  // Every progress event in order since the last clear(); tests clear it between transfers.
  std::vector<Event> events;
  // Optional fault hook; while it is null, events are only recorded.
  std::function<void(TFtpClient::TransferEvent, std::int64_t)> onEvent;
  // Local side of the transfers, a folder that belongs to this fixture alone.
  TempDir local;
};

// Each FtpClientOn test runs once against a server with machine listing and once against a
// LIST-only server; the generator names each instance after its server kind.
INSTANTIATE_TEST_SUITE_P(Servers, FtpClientOn, ::testing::Values(Kind::PureFtpd, Kind::ListOnly),
                         [](const auto& info) { return std::string(FtpServer::Name(info.param)); });

// Login must send at least USER, PASS and FEAT, and must record whether the server offers machine
// listing, without performing any listing yet.
TEST_P(FtpClientOn, ConnectsLogsInAndLearnsTheFeatures) {
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.SupportsMachineListing(), FtpServer::MachineListing(GetParam()));
  EXPECT_GE(client.CommandCount(), 3);  // USER, PASS, FEAT at least
  EXPECT_EQ(client.ListingCount(), 0);

  // The control connection stays open: one more command costs exactly one command, no new login.
  const std::int64_t before = client.CommandCount();
  client.MakeDirectory("/made");
  EXPECT_EQ(client.CommandCount(), before + 1);
  // Checks the server's own disk, not the client's view of it.
  EXPECT_TRUE(fs::is_directory(server->Local("/made")));

  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  // After Disconnect, an operation must fail with ConnectionClosed rather than reconnect by
  // itself; a later Connect on the same object restores the session.
  try {
    client.List("/");
    ADD_FAILURE() << "listing without a connection";
  } catch (const TFtpError& error) {
    EXPECT_EQ(error.Failure(), TFtpFailure::ConnectionClosed);
  }
  client.Connect(server->Settings());
  EXPECT_TRUE(client.Connected());
}

// The error text must carry the server's 530 reply and the host and port, so the failure can be
// traced, and it must never contain the password.
TEST_P(FtpClientOn, WrongPasswordFailsWithTheServersReply) {
  client.Disconnect();
  TFtpClient::Settings settings = server->Settings();
  settings.Password = "wrong";
  try {
    client.Connect(settings);
    ADD_FAILURE() << "logged in with a wrong password";
  } catch (const TFtpError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("530")) << error.what();
    EXPECT_THAT(error.what(), ::testing::HasSubstr("127.0.0.1:" + std::to_string(server->Port())));
    EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("wrong")));
  }
  EXPECT_FALSE(client.Connected());
}

// Spaces, percent and hash signs, a leading dot and trailing spaces must all come back unchanged,
// so the client neither decodes nor trims names.
TEST_P(FtpClientOn, ListsNamesAsTheyAreWithTypes) {
  server->Put("/README", "r");
  server->Put("/Makefile", "m");
  server->Put("/a b%c#d.txt", "x");
  server->Put("/two  spaces ", "x");
  server->Put("/.dotted", "x");
  server->Put("/sub dir %#/inner.txt", "i");
  server->MakeFolder("/empty");
  const std::vector<Item> expected = {File("README"), File("Makefile"), File("a b%c#d.txt"), File("two  spaces "),
                                          File(".dotted"), Dir("sub dir %#"), Dir("empty")};

  EXPECT_THAT(Items(client.List("/")), UnorderedElementsAreArray(expected));
  // An empty path lists the folder the login starts in.
  EXPECT_THAT(Items(client.List("")), UnorderedElementsAreArray(expected)) << "the login folder is the root here";
  EXPECT_THAT(Items(client.List("/sub dir %#")), UnorderedElementsAreArray({File("inner.txt")}));
  EXPECT_THAT(Items(client.List("/sub dir %#/")), UnorderedElementsAreArray({File("inner.txt")}));
  EXPECT_TRUE(client.List("/empty").empty());
  // Five listings above, each counted once: the root, the empty path, two spellings of the
  // subfolder, and the empty folder.
  EXPECT_EQ(client.ListingCount(), 5);

  // A missing folder is a refused command: the error names the path, the failure is Unknown, and
  // the connection stays open.
  try {
    client.List("/missing");
    ADD_FAILURE() << "listed a missing folder";
  } catch (const TFtpError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("/missing"));
    EXPECT_EQ(error.Failure(), TFtpFailure::Unknown);
  }
  EXPECT_TRUE(client.Connected()) << "a refused command keeps the connection";
  EXPECT_THAT(Items(client.List("/")), UnorderedElementsAreArray(expected));
}

// 5 MiB of random bytes produces several progress events, and both the folder and the file name
// contain spaces.
TEST_P(FtpClientOn, UploadAndDownloadRoundTripWithProgress) {
  const std::string content = RandomBytes(5 * MiB, 1);
  WriteFile(local / "big.bin", content);
  server->MakeFolder("/in here");

  client.Upload((local / "big.bin").string(), "/in here/big file.bin");
  EXPECT_EQ(ReadFile(server->Local("/in here/big file.bin")), content);
  ExpectTransferEvents(events, 5 * MiB);
  // The upload must not leave its temporary name behind in the target folder.
  EXPECT_TRUE(TempLeftovers(server->Local("/in here")).empty());
  EXPECT_EQ(client.Size("/in here/big file.bin"), 5 * MiB);

  // The download replaces a longer local file completely.
  events.clear();
  // At 6 MiB the local file is longer than the 5 MiB download, so a write without truncation would
  // leave trailing 'o' bytes and fail the comparison.
  WriteFile(local / "back.bin", std::string(6 * MiB, 'o'));
  client.Download("/in here/big file.bin", (local / "back.bin").string());
  // Compared as a single bool, so a mismatch does not print two 5 MiB strings.
  EXPECT_TRUE(ReadFile(local / "back.bin") == content);
  ExpectTransferEvents(events, 5 * MiB);
  EXPECT_TRUE(TempLeftovers(local.path()).empty());

  // Empty files travel too.
  events.clear();
  // A zero-byte file must be created on both sides, not skipped.
  WriteFile(local / "empty", "");
  client.Upload((local / "empty").string(), "/empty");
  EXPECT_TRUE(fs::exists(server->Local("/empty")));
  EXPECT_EQ(fs::file_size(server->Local("/empty")), 0u);
  client.Download("/empty", (local / "empty back").string());
  EXPECT_EQ(ReadFile(local / "empty back"), "");
}

// The 1000-byte server file is longer than the 11-byte upload, so appending or a partial overwrite
// would leave extra bytes. The second, identical upload checks that replacing works more than
// once.
TEST_P(FtpClientOn, UploadReplacesAnExistingFileWithoutAppending) {
  server->Put("/f.txt", std::string(1000, 'o'));
  WriteFile(local / "new.txt", "new content");
  client.Upload((local / "new.txt").string(), "/f.txt");
  EXPECT_EQ(ReadFile(server->Local("/f.txt")), "new content");
  client.Upload((local / "new.txt").string(), "/f.txt");
  EXPECT_EQ(ReadFile(server->Local("/f.txt")), "new content");
  EXPECT_TRUE(TempLeftovers(server->Root()).empty());

  // Refusals: a missing local file, a missing server folder.
  EXPECT_THROW(client.Upload((local / "none").string(), "/x.txt"), TFtpError);
  EXPECT_THROW(client.Upload((local / "new.txt").string(), "/no such folder/x.txt"), TFtpError);
  // Neither refusal costs the connection or leaves a temporary file.
  EXPECT_TRUE(client.Connected());
  EXPECT_TRUE(TempLeftovers(server->Root()).empty());
}

// A missing remote file must leave keep.txt untouched, and both the path and the 550 reply must
// reach the message.
TEST_P(FtpClientOn, FailedDownloadLeavesTheLocalFileAlone) {
  WriteFile(local / "keep.txt", "local");
  try {
    client.Download("/missing.txt", (local / "keep.txt").string());
    ADD_FAILURE() << "downloaded a missing file";
  } catch (const TFtpError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("/missing.txt"));
    EXPECT_THAT(error.what(), ::testing::HasSubstr("550"));
  }
  EXPECT_EQ(ReadFile(local / "keep.txt"), "local");
  EXPECT_TRUE(TempLeftovers(local.path()).empty());
  EXPECT_TRUE(client.Connected());

  // A progress handler that throws ends the transfer with its own exception, nothing is kept.
  server->Put("/big.bin", RandomBytes(2 * MiB, 2));
  // Throws on the first Work event. Download must pass on this runtime_error itself rather than
  // wrap it in a TFtpError.
  onEvent = [](TFtpClient::TransferEvent event, std::int64_t) {
    if (event == TFtpClient::TransferEvent::Work) throw std::runtime_error("cancelled");
  };
  EXPECT_THROW(client.Download("/big.bin", (local / "keep.txt").string()), std::runtime_error);
  EXPECT_EQ(ReadFile(local / "keep.txt"), "local");
  EXPECT_TRUE(TempLeftovers(local.path()).empty());
  EXPECT_EQ(events.back().first, TFtpClient::TransferEvent::End) << "End also after a failure";
}

// The server is stopped after 1 MiB of an 8 MiB upload, which cuts the data connection
// mid-transfer.
TEST_P(FtpClientOn, ServerStoppedDuringAnUploadLeavesTheOldFile) {
  const std::string old = RandomBytes(1000, 3);
  server->Put("/keep.bin", old);
  WriteFile(local / "new.bin", RandomBytes(8 * MiB, 4));
  // stopped makes sure Stop is called only once, not on every later Work event.
  bool stopped = false;
  onEvent = [&](TFtpClient::TransferEvent event, std::int64_t bytes) {
    if (event == TFtpClient::TransferEvent::Work && bytes >= MiB && !stopped) {
      stopped = true;
      server->Stop();
    }
  };
  EXPECT_THROW(client.Upload((local / "new.bin").string(), "/keep.bin"), TFtpError);
  EXPECT_TRUE(stopped);
  // A lost server leaves the client disconnected, unlike a refused command, which keeps the
  // connection.
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(events.back().first, TFtpClient::TransferEvent::End);

  // On disk, the real name holds the old bytes; only a recognisable temporary file may be left.
  EXPECT_EQ(ReadFile(server->Local("/keep.bin")), old);
  // Apart from the destination, which still holds the old bytes, the root may hold only temporary
  // files.
  for (const auto& entry : fs::directory_iterator(server->Root()))
    if (entry.path().filename() != "keep.bin") {
      EXPECT_TRUE(IsTempFileName(entry.path().filename().string())) << entry.path();
    }

  // After a restart, a fresh login and download confirm that the server still serves the old
  // content.
  server->Start();
  // Hook cleared so the download runs without interruption.
  onEvent = nullptr;
  client.Connect(server->Settings());
  const std::string fetched = (local / "fetched.bin").string();
  client.Download("/keep.bin", fetched);
  EXPECT_EQ(ReadFile(fetched), old);
}

// Both files get the same stamp on the server's disk, one of them with awkward characters in its
// name, so the time query is checked on both.
TEST_P(FtpClientOn, ModificationTimeIsUtcAndSizeIsExact) {
  server->Put("/t.bin", std::string(12345, 'x'));
  server->Put("/with space %#.txt", "abc");
  // 2021-03-04 05:06:07 UTC
  const std::time_t stamp = 1614834367;
  for (const char* name : {"/t.bin", "/with space %#.txt"}) {
    // Access and modification time both set to the stamp, with zero nanoseconds.
    const timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, server->Local(name).c_str(), times, 0), 0);
  }
  // A local time zone far from UTC must not shift the result.
  const char* zone = std::getenv("TZ");
  // TZ is copied so it can be put back afterwards: it is set again if it existed and unset if it
  // did not, so later tests see the zone they started with. XST-7 is a POSIX zone seven hours east
  // of UTC.
  const std::string savedZone = zone ? zone : "";
  ::setenv("TZ", "XST-7", 1);
  ::tzset();
  // The plain UTC instant; reading the server's timestamp as local time would shift the result by
  // seven hours.
  const auto expected = std::chrono::system_clock::from_time_t(stamp);
  EXPECT_EQ(client.ModificationTime("/t.bin"), expected);
  EXPECT_EQ(client.ModificationTime("/with space %#.txt"), expected);
  zone ? ::setenv("TZ", savedZone.c_str(), 1) : ::unsetenv("TZ");
  ::tzset();

  client.List("/");  // leaves the ASCII type behind, where some servers refuse SIZE
  EXPECT_EQ(client.Size("/t.bin"), 12345);
  EXPECT_EQ(client.Size("/with space %#.txt"), 3);

  // Missing files fail both queries but keep the connection, and a later Size still works.
  EXPECT_THROW(client.ModificationTime("/missing"), TFtpError);
  EXPECT_THROW(client.Size("/missing"), TFtpError);
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.Size("/t.bin"), 12345);
}

// The steps run in order and each relies on the one before: the second make fails because the
// first one created the folder, and the second remove fails because the first one removed it.
TEST_P(FtpClientOn, MakeRemoveDeleteAndTheirErrors) {
  server->Put("/doomed.txt", "d");
  struct Step {
    const char* what;
    std::function<void()> run;
    bool fails;
  } steps[] = {
      {"make", [&] { client.MakeDirectory("/new dir"); }, false},
      {"make again", [&] { client.MakeDirectory("/new dir"); }, true},
      {"make below missing", [&] { client.MakeDirectory("/none/deeper"); }, true},
      {"remove", [&] { client.RemoveDirectory("/new dir"); }, false},
      {"remove missing", [&] { client.RemoveDirectory("/new dir"); }, true},
      {"delete", [&] { client.DeleteFile("/doomed.txt"); }, false},
      {"delete missing", [&] { client.DeleteFile("/doomed.txt"); }, true},
  };
  // A refused step must have a 4xx or 5xx reply code followed by a space in its message, and must
  // be classified as Unknown, not as a connection failure.
  for (const Step& step : steps) {
    if (step.fails) {
      try {
        step.run();
        ADD_FAILURE() << step.what << " succeeded";
      } catch (const TFtpError& error) {
        EXPECT_THAT(error.what(), ::testing::ContainsRegex("[45][0-9][0-9] ")) << step.what << ": " << error.what();
        EXPECT_EQ(error.Failure(), TFtpFailure::Unknown) << step.what;
      }
    } else {
      EXPECT_NO_THROW(step.run()) << step.what;
    }
    // Every step, refused or not, keeps the control connection.
    EXPECT_TRUE(client.Connected()) << step.what;
  }
  // Nothing is left at the end: the folder was removed, the file deleted, and the nested make
  // created no parent folder.
  EXPECT_FALSE(fs::exists(server->Local("/new dir")));
  EXPECT_FALSE(fs::exists(server->Local("/doomed.txt")));
  EXPECT_FALSE(fs::exists(server->Local("/none")));
}

// With the server stopped, every operation must fail quickly with ConnectionClosed instead of
// blocking.
TEST_P(FtpClientOn, StoppedServerFailsEveryOperationWithoutHanging) {
  server->Put("/a.txt", "a");
  WriteFile(local / "up.txt", "u");
  server->Stop();
  // Connected already reports false right after Stop, before any operation has been tried.
  EXPECT_FALSE(client.Connected());
  const std::function<void()> operations[] = {
      [&] { client.List("/"); },
      [&] { client.Size("/a.txt"); },
      [&] { client.ModificationTime("/a.txt"); },
      [&] { client.Download("/a.txt", (local / "down.txt").string()); },
      [&] { client.Upload((local / "up.txt").string(), "/b.txt"); },
      [&] { client.MakeDirectory("/d"); },
      [&] { client.RemoveDirectory("/d"); },
      [&] { client.DeleteFile("/a.txt"); },
  };
  // The index is printed so that a failure names the operation, in the order of the array.
  for (std::size_t i = 0; i < std::size(operations); ++i) {
    try {
      operations[i]();
      ADD_FAILURE() << "operation " << i << " succeeded";
    } catch (const TFtpError& error) {
      EXPECT_EQ(error.Failure(), TFtpFailure::ConnectionClosed) << "operation " << i << ": " << error.what();
    }
    EXPECT_FALSE(client.Connected()) << "operation " << i;
  }
  // The failed download created neither the target nor a temporary file.
  EXPECT_FALSE(fs::exists(local / "down.txt"));
  EXPECT_TRUE(TempLeftovers(local.path()).empty());

  // A connection that was never made is no closed connection.
  try {
    // Here no connection was ever open, so the failure is Unknown, not ConnectionClosed.
    client.Connect(server->Settings());
    ADD_FAILURE() << "connected to a stopped server";
  } catch (const TFtpError& error) {
    EXPECT_EQ(error.Failure(), TFtpFailure::Unknown) << error.what();
  }
}

// A one-second stall timeout keeps every wait below short.
TEST_P(FtpClientOn, HungServerTimesOutInsteadOfHanging) {
  TFtpClient::Settings settings = server->Settings();
  settings.StallTimeout = std::chrono::seconds(1);
  client.Connect(settings);
  // Larger than what the sockets between server and client can hold.
  server->Put("/big.bin", std::string(64 * MiB, 'x'));

  // A command that gets no reply.
  server->Pause();
  // The paused server takes the command but never replies; the client must give up with TimedOut
  // and drop the connection.
  try {
    client.List("/");
    ADD_FAILURE() << "a frozen server answered";
  } catch (const TFtpError& error) {
    EXPECT_EQ(error.Failure(), TFtpFailure::TimedOut) << error.what();
  }
  EXPECT_FALSE(client.Connected());
  server->Resume();

  // A transfer that stops moving.
  client.Connect(settings);
  // paused makes the hook pause the server only once, on the first Work event at or past 1 MiB.
  bool paused = false;
  onEvent = [&](TFtpClient::TransferEvent event, std::int64_t bytes) {
    if (event == TFtpClient::TransferEvent::Work && bytes >= MiB && !paused) {
      paused = true;
      server->Pause();
    }
  };
  try {
    client.Download("/big.bin", (local / "big.bin").string());
    ADD_FAILURE() << "the transfer finished";
  } catch (const TFtpError& error) {
    EXPECT_EQ(error.Failure(), TFtpFailure::TimedOut) << error.what();
  }
  EXPECT_TRUE(paused);
  EXPECT_FALSE(client.Connected());
  // A timed-out download leaves neither a partial target nor a temporary file.
  EXPECT_FALSE(fs::exists(local / "big.bin"));
  EXPECT_TRUE(TempLeftovers(local.path()).empty());
  server->Resume();

  // Saying goodbye to a server that stopped answering returns as well.
  client.Connect(settings);
  // Disconnect must still return, and mark the client as disconnected, while the server cannot
  // answer.
  server->Pause();
  client.Disconnect();
  EXPECT_FALSE(client.Connected());
  server->Resume();
}

// Each path smuggles in a second command after CR LF, LF, CR or NUL; sent as it is, that command
// would delete victim.txt.
TEST_P(FtpClientOn, LineBreaksInPathsAreRefusedBeforeAnythingIsSent) {
  server->Put("/victim.txt", "v");
  WriteFile(local / "up.txt", "u");
  // The explicit length of 19 keeps the embedded NUL, at which a plain literal would end the
  // string.
  const std::string paths[] = {"/x\r\nDELE /victim.txt", "/x\nDELE /victim.txt", "/x\rDELE /victim.txt",
                               std::string("/x\0DELE /victim.txt", 19)};
  // An unchanged CommandCount across all 32 calls (4 paths times 8 operations) shows that every
  // path is checked before anything is sent.
  const std::int64_t before = client.CommandCount();
  for (const std::string& path : paths) {
    EXPECT_THROW(client.DeleteFile(path), TFtpError);
    EXPECT_THROW(client.MakeDirectory(path), TFtpError);
    EXPECT_THROW(client.RemoveDirectory(path), TFtpError);
    EXPECT_THROW(client.Size(path), TFtpError);
    EXPECT_THROW(client.ModificationTime(path), TFtpError);
    EXPECT_THROW(client.List(path), TFtpError);
    EXPECT_THROW(client.Download(path, (local / "down.txt").string()), TFtpError);
    EXPECT_THROW(client.Upload((local / "up.txt").string(), path), TFtpError);
  }
  EXPECT_EQ(client.CommandCount(), before);
  EXPECT_TRUE(fs::exists(server->Local("/victim.txt")));
  EXPECT_TRUE(client.Connected());
}

// This server refuses renames, so the first upload must fall back to storing under the real name
// and remove its temporary file.
TEST(FtpClient, UploadFallsBackToTheRealNameWhenRenameIsRefused) {
  REQUIRE_SERVER(Kind::PureFtpdNoRename);
  FtpServer server(Kind::PureFtpdNoRename);
  TempDir local;
  TFtpClient client;
  client.Connect(server.Settings());
  server.Put("/f.txt", std::string(100, 'o'));
  WriteFile(local / "a.txt", "first");
  WriteFile(local / "b.txt", "second");
  client.Upload((local / "a.txt").string(), "/f.txt");
  EXPECT_EQ(ReadFile(server.Local("/f.txt")), "first");
  EXPECT_TRUE(TempLeftovers(server.Root()).empty());
  // Known now: the next upload goes straight to the name (STOR only, with its data connection).
  const std::int64_t before = client.CommandCount();
  client.Upload((local / "b.txt").string(), "/g.txt");
  EXPECT_EQ(ReadFile(server.Local("/g.txt")), "second");
  // At most three commands: room for the STOR and the setup of its data connection, but not for
  // another STOR, RNFR and RNTO on top of them.
  EXPECT_LE(client.CommandCount() - before, 3);
  EXPECT_TRUE(TempLeftovers(server.Root()).empty());
}

// STORs the server received from `from` on, split by whether they named a temporary file.
struct StoreCount {
  // STORs whose last path segment IsTempFileName accepts.
  int temporary = 0;
  // STORs to any other name.
  int real = 0;
  // Defaulted equality lets EXPECT_EQ compare counts; the PrintTo below makes a mismatch readable.
  bool operator==(const StoreCount&) const = default;
};

void PrintTo(const StoreCount& count, std::ostream* out) {
  *out << "{temporary " << count.temporary << ", real " << count.real << "}";
}

// Counts from index from in the server's command log, so earlier traffic is excluded. The name is
// whatever follows the last '/', so 'STOR /a/b.txt' is judged by 'b.txt'. Without any '/', rfind
// gives npos, npos + 1 wraps to 0, and the whole command text is judged.
StoreCount Stores(const FtpServer& server, std::size_t from) {
  StoreCount count;
  const std::vector<std::string> commands = server.Commands();
  for (std::size_t i = from; i < commands.size(); ++i) {
    if (!commands[i].starts_with("STOR ")) continue;
    const std::string name = commands[i].substr(commands[i].rfind('/') + 1);
    ++(IsTempFileName(name) ? count.temporary : count.real);
  }
  return count;
}

// Pairs a server kind with the STOR split it should produce over the three uploads in the test.
struct UploadHabit {
  Kind kind;
  // Over three uploads: onto an existing file, onto it again, to a new name.
  StoreCount stores;
};

// Prints only the kind's name, so parameter dumps stay short.
void PrintTo(const UploadHabit& habit, std::ostream* out) { *out << FtpServer::Name(habit.kind); }

// Servers that differ in how they take a file under a temporary name and rename it into place.
class FtpUploadTo : public ::testing::TestWithParam<UploadHabit> {};

// Servers that rename use three temporary STORs, one for each upload. The other two kinds use one
// temporary attempt, then three real STORs: the fallback for the first upload plus the two later
// uploads.
INSTANTIATE_TEST_SUITE_P(
    Habits, FtpUploadTo,
    ::testing::Values(
        // Renames onto existing files: the real name never receives a STOR.
        UploadHabit{Kind::ListOnly, {3, 0}},
        // Renames only onto free names: the old file is deleted right before the rename.
        UploadHabit{Kind::RenameNoReplace, {3, 0}},
        // No rename at all, or no names beginning with ".": one try, then straight to the name.
        UploadHabit{Kind::NoRename, {1, 3}}, UploadHabit{Kind::NoDotNames, {1, 3}}),
    [](const auto& info) { return std::string(FtpServer::Name(info.param.kind)); });

TEST_P(FtpUploadTo, ReplacesAndCreatesFilesLeavingNoTemporaryFiles) {
  REQUIRE_SERVER(GetParam().kind);
  FtpServer server(GetParam().kind);
  TempDir local;
  TFtpClient client;
  client.Connect(server.Settings());
  server.Put("/f.txt", std::string(1000, 'o'));
  WriteFile(local / "a.txt", "first");
  WriteFile(local / "b.txt", "second");

  // A missing folder refuses the temporary name and the real one alike; that teaches nothing
  // about the server, so the counts below are the same as without it.
  EXPECT_THROW(client.Upload((local / "a.txt").string(), "/no such folder/x.txt"), TFtpError);
  // Counting starts after the failed upload, so whatever it sent is excluded.
  const std::size_t from = server.Commands().size();

  client.Upload((local / "a.txt").string(), "/f.txt");
  EXPECT_EQ(ReadFile(server.Local("/f.txt")), "first");
  EXPECT_THAT(TempLeftovers(server.Root()), ::testing::IsEmpty());
  client.Upload((local / "b.txt").string(), "/f.txt");
  EXPECT_EQ(ReadFile(server.Local("/f.txt")), "second");
  EXPECT_THAT(TempLeftovers(server.Root()), ::testing::IsEmpty());
  client.Upload((local / "a.txt").string(), "/new.txt");
  EXPECT_EQ(ReadFile(server.Local("/new.txt")), "first");
  EXPECT_THAT(TempLeftovers(server.Root()), ::testing::IsEmpty());

  // On a mismatch the whole command log is printed.
  EXPECT_EQ(Stores(server, from), GetParam().stores) << ::testing::PrintToString(server.Commands());
  EXPECT_TRUE(client.Connected());
}

// Straight to the real name, a cut transfer would leave a partial file whose fresh time makes it
// the newest copy for the next sync; the client removes it, with a new login if it must.
TEST(FtpClient, CancelledDirectUploadLeavesNoPartialFile) {
  REQUIRE_SERVER(Kind::NoRename);
  FtpServer server(Kind::NoRename);
  TempDir local;
  TFtpClient client;
  client.Connect(server.Settings());
  WriteFile(local / "small.txt", "s");
  client.Upload((local / "small.txt").string(), "/small.txt");  // learns that renames are refused

  server.Put("/keep.bin", RandomBytes(1000, 5));
  WriteFile(local / "big.bin", RandomBytes(8 * MiB, 6));
  // Records where the cancel happened, to prove the upload had really passed 1 MiB before it
  // failed.
  std::int64_t reached = 0;
  // Replaces the handler and throws on the first Work event of at least 1 MiB.
  client.SetProgressHandler([&](TFtpClient::TransferEvent event, std::int64_t bytes) {
    if (event != TFtpClient::TransferEvent::Work || bytes < MiB) return;
    reached = bytes;
    throw std::runtime_error("cancelled");
  });
  EXPECT_THROW(client.Upload((local / "big.bin").string(), "/keep.bin"), std::runtime_error);
  ASSERT_GE(reached, MiB);
  // Neither the old keep.bin nor a partial copy remains, since the direct STOR had already
  // replaced the old one.
  EXPECT_FALSE(fs::exists(server.Local("/keep.bin")));
  EXPECT_THAT(TempLeftovers(server.Root()), ::testing::IsEmpty());
  // The deletion logged in again: the engine must see the server reachable, or it keeps an index
  // that still lists keep.bin and reads its absence next run as a deletion on the server.
  EXPECT_TRUE(client.Connected());
  // Only the warm-up file remains on the server.
  EXPECT_THAT(Items(client.List("/")), UnorderedElementsAreArray({File("small.txt")}));
}

// A rename that fails once, or for one file, teaches nothing about the server: the next upload
// still goes to a temporary name. The old file is never lost, and once it is deleted the
// temporary file stays until the real name holds the content again.
TEST(FtpClient, PassingRenameFaultsChangeNothingForTheNextUpload) {
  // A verb and the reply the server gives it once, queued through FailNext.
  struct Fault {
    const char* verb;
    const char* reply;
  };
  // One scripted scenario: the server kind, the faults, whether the first measured upload should
  // fail, and the STOR split of each of the two measured uploads.
  struct Case {
    const char* what;
    Kind kind;
    std::vector<Fault> faults;  // scripted before the first upload
    bool firstFails;
    StoreCount first;   // STORs of the first upload
    StoreCount second;  // and of the next one
  } cases[] = {
      {"RNFR busy once", Kind::ListOnly, {{"RNFR", "450 Busy."}}, false, {1, 0}, {1, 0}},
      {"RNFR busy twice", Kind::ListOnly, {{"RNFR", "450 Busy."}, {"RNFR", "450 Busy."}}, true, {1, 0}, {1, 0}},
      {"temporary file removed before RNFR", Kind::ListOnly, {{"RNFR", "!delete"}}, true, {1, 0}, {1, 0}},
      {"RNTO busy twice", Kind::ListOnly, {{"RNTO", "450 Busy."}, {"RNTO", "450 Busy."}}, true, {1, 0}, {1, 0}},
      // Refused while the temporary file is there: this server does not rename.
      {"RNFR refused for good", Kind::ListOnly, {{"RNFR", "550 No."}, {"RNFR", "550 No."}}, false, {1, 1}, {0, 1}},
      // Delete before rename, learnt by the warm-up upload; the old file is gone when RNTO fails.
      {"RNTO busy once after DELE", Kind::RenameNoReplace, {{"RNTO", "450 Busy."}}, false, {1, 0}, {1, 0}},
      {"RNTO busy twice after DELE", Kind::RenameNoReplace, {{"RNTO", "450 Busy."}, {"RNTO", "450 Busy."}}, false,
       {1, 1}, {1, 0}},
  };
  // Each case gets its own server and client, so nothing the client learns about one server
  // carries over to the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    REQUIRE_SERVER(c.kind);
    FtpServer server(c.kind);
    TempDir local;
    TFtpClient client;
    client.Connect(server.Settings());
    server.Put("/f.txt", "old");
    WriteFile(local / "warm.txt", "warm");
    WriteFile(local / "one.txt", "one");
    WriteFile(local / "two.txt", "two");
    client.Upload((local / "warm.txt").string(), "/f.txt");  // learns the server's habits
    // Only the server that renames onto free names alone should see a DELE of the real name in the
    // second upload.
    const bool deletesFirst = c.kind == Kind::RenameNoReplace;

    // Faults are queued after the warm-up, so they hit the first measured upload.
    for (const Fault& fault : c.faults) server.FailNext(fault.verb, fault.reply);
    const std::size_t first = server.Commands().size();
    // A failed first upload must still leave the warm-up content, never an empty or partial file.
    if (c.firstFails) {
      EXPECT_THROW(client.Upload((local / "one.txt").string(), "/f.txt"), TFtpError);
      EXPECT_EQ(ReadFile(server.Local("/f.txt")), "warm");
    } else {
      EXPECT_NO_THROW(client.Upload((local / "one.txt").string(), "/f.txt"));
      EXPECT_EQ(ReadFile(server.Local("/f.txt")), "one");
    }
    EXPECT_THAT(TempLeftovers(server.Root()), ::testing::IsEmpty());
    EXPECT_EQ(Stores(server, first), c.first) << ::testing::PrintToString(server.Commands());
    // A temporary file is deleted only after the real name received its STOR.
    const std::vector<std::string> commands = server.Commands();
    // Goes through the first upload's commands. In a case that also stores to the real name, such
    // as "RNFR refused for good" with {1, 1}, a DELE of a temporary file must come after 'STOR
    // /f.txt'.
    bool realStored = false;
    for (std::size_t i = first; i < commands.size(); ++i) {
      if (commands[i] == "STOR /f.txt") realStored = true;
      const std::string name = commands[i].substr(commands[i].rfind('/') + 1);
      if (commands[i].starts_with("DELE ") && IsTempFileName(name) && c.first.real > 0) {
        EXPECT_TRUE(realStored) << ::testing::PrintToString(commands);
      }
    }

    // The second upload, with no faults left, shows what the client learned: {0, 1} only after a
    // permanent refusal, otherwise a single temporary STOR.
    const std::size_t second = server.Commands().size();
    client.Upload((local / "two.txt").string(), "/f.txt");
    EXPECT_EQ(ReadFile(server.Local("/f.txt")), "two");
    EXPECT_EQ(Stores(server, second), c.second) << ::testing::PrintToString(server.Commands());
    const std::vector<std::string> after = server.Commands();
    // Counts 'DELE /f.txt' only among the second upload's commands.
    EXPECT_EQ(std::count(after.begin() + second, after.end(), "DELE /f.txt"), deletesFirst ? 1 : 0)
        << ::testing::PrintToString(after);
    EXPECT_TRUE(client.Connected());
  }
}

// A silent peer must make Connect fail with TimedOut within the configured limits, not hang.
TEST(FtpClient, ServerThatNeverGreetsTimesOut) {
  // A listening socket that nobody serves: the kernel accepts, no greeting ever comes.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // Port left at zero so bind picks a free one; getsockname then reads that port back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes the TCP handshake on its own, so the client connects and then waits for a
  // greeting that never comes.
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  TFtpClient client;
  TFtpClient::Settings settings;
  settings.Host = "127.0.0.1";
  settings.Port = ntohs(address.sin_port);
  // Both timeouts set to one second so the wait for the greeting ends quickly.
  settings.ConnectTimeout = std::chrono::seconds(1);
  settings.StallTimeout = std::chrono::seconds(1);
  try {
    client.Connect(settings);
    ADD_FAILURE() << "connected to a silent server";
  } catch (const TFtpError& error) {
    EXPECT_EQ(error.Failure(), TFtpFailure::TimedOut) << error.what();
  }
  EXPECT_FALSE(client.Connected());
  ::close(listener);
}

// With no connection, an operation fails with ConnectionClosed. Connect refuses a host that
// carries a path part and a user name that contains CR LF.
TEST(FtpClient, OperationsNeedAConnection) {
  TFtpClient client;
  EXPECT_FALSE(client.Connected());
  try {
    client.DeleteFile("/x");
    ADD_FAILURE() << "deleted without a connection";
  } catch (const TFtpError& error) {
    EXPECT_EQ(error.Failure(), TFtpFailure::ConnectionClosed);
  }
  TFtpClient::Settings settings;
  settings.Host = "127.0.0.1/evil";
  EXPECT_THROW(client.Connect(settings), TFtpError);
  settings.Host = "127.0.0.1";
  settings.UserName = "user\r\nDELE x";
  EXPECT_THROW(client.Connect(settings), TFtpError);
}

// Servers that list hostile names: the client hands them on as sent (the engine refuses them),
// drops only "." and "..", and never merges or trims names.
class HostileListing : public ::testing::TestWithParam<Kind> {
protected:
  // Asserting the listing mode makes sure each instance goes through the parser it is meant to
  // exercise.
  void SetUp() override {
    REQUIRE_SERVER(GetParam());
    server = std::make_unique<FtpServer>(GetParam());
    client.Connect(server->Settings());
    ASSERT_EQ(client.SupportsMachineListing(), FtpServer::MachineListing(GetParam()));
  }
  std::unique_ptr<FtpServer> server;
  TFtpClient client;
};

INSTANTIATE_TEST_SUITE_P(Servers, HostileListing, ::testing::Values(Kind::Hostile, Kind::HostileListOnly),
                         [](const auto& info) { return std::string(FtpServer::Name(info.param)); });

// '.' and '..' are dropped; names with slashes, backslashes, a NUL, surrounding spaces, or no
// characters at all come through as sent.
TEST_P(HostileListing, NamesArriveAsSent) {
  using Entry = FtpServer::Entry;
  server->SetListing("/folder", {
                                    Entry{".", true},
                                    Entry{"..", true},
                                    Entry{"ok.txt", false},
                                    Entry{"sub", true},
                                    Entry{"a/b", false},
                                    Entry{"../../x", false},
                                    Entry{"..\\..\\y", true},
                                    Entry{std::string("nul\0byte", 8), false},
                                    Entry{" lead and trail ", false},
                                    Entry{"", false},
                                });
  const std::vector<Item> expected = {
      File("ok.txt"), Dir("sub"), File("a/b"), File("../../x"), Dir("..\\..\\y"),
      File(std::string("nul\0byte", 8)), File(" lead and trail "), File("")};
  EXPECT_THAT(Items(client.List("/folder")), UnorderedElementsAreArray(expected));
  EXPECT_THAT(Items(client.List("/folder/")), UnorderedElementsAreArray(expected));
  EXPECT_TRUE(client.Connected());
}

// A line feed ends the line, and libcurl reads listings as ASCII text, where a lone CR ends a
// line as well: the rest of the name arrives as a line of its own. MLSD makes it a typeless
// entry; in LIST it is no entry at all, and the listing fails.
TEST_P(HostileListing, LineBreakInANameSplitsTheLine) {
  for (const std::string& name : {std::string("line\nbreak"), std::string("c\rr")}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    server->SetListing("/folder", {{"ok.txt", false}, {name, false}});
    // head is the part before the first CR or LF, tail the part after that one character:
    // 'line\nbreak' gives 'line' and 'break'.
    const std::string head = name.substr(0, name.find_first_of("\r\n"));
    const std::string tail = name.substr(head.size() + 1);
    // With MLSD, head parses as a file and tail is a line without facts, so it becomes Other; with
    // LIST, tail is no valid line and the whole listing fails.
    if (FtpServer::MachineListing(GetParam())) {
      EXPECT_THAT(Items(client.List("/folder")), UnorderedElementsAreArray({File("ok.txt"), File(head), Other(tail)}));
    } else {
      EXPECT_THROW(client.List("/folder"), TFtpError);
    }
  }
}

// Fact names and type values are matched regardless of case and in any order, and cdir and pdir
// entries are dropped. Unknown types or missing facts give Other. The name is everything after the
// first space, semicolons and equals signs included, and a line without a space becomes a typeless
// entry named by the whole line.
TEST(FtpListingFormats, MachineListingFacts) {
  REQUIRE_SERVER(Kind::Hostile);
  FtpServer server(Kind::Hostile);
  TFtpClient client;
  client.Connect(server.Settings());
  server.SetRawListing("/", {
                                "type=cdir;modify=20240101000000; /",
                                "type=pdir;modify=20240101000000; ..",
                                "Type=DIR;Modify=20240101000000; Upper Case Facts",
                                "size=3;type=file;perm=r; facts in any order",
                                "type=OS.unix=symlink;modify=20240101000000; link",
                                "type=OS.unix=slink:/target;modify=20240101000000; slink",
                                "modify=20240101000000; no type",
                                " no facts at all",
                                "type=file;size=1; name; with = facts;like text",
                                "nospace",
                            });
  EXPECT_THAT(Items(client.List("/")), UnorderedElementsAreArray({
                                    Dir("Upper Case Facts"),
                                    File("facts in any order"),
                                    Other("link"),
                                    Other("slink"),
                                    Other("no type"),
                                    Other("no facts at all"),
                                    File("name; with = facts;like text"),
                                    Other("nospace"),
                                }));
}

// A LIST line that cannot be read fails the whole listing: a dropped or misnamed entry would
// look like a deletion on the server to the sync.
TEST(FtpListingFormats, ListLinesOfUnixAndWindowsServers) {
  REQUIRE_SERVER(Kind::HostileListOnly);
  FtpServer server(Kind::HostileListOnly);
  TFtpClient client;
  client.Connect(server.Settings());
  // A valid line placed before each bad line, so the failure can only come from the bad line,
  // which the error must quote.
  const std::string ok = "-rw-r--r--   1 owner    group           1 Jan  1 12:00 ok.txt";
  // The cases cover total lines, '.' and '..', blank lines, link names before ' -> ', device sizes
  // given as major and minor, ACL markers after the mode, and Windows lines with <DIR> and two- or
  // four-digit years. They also cover names that keep their spaces, owners or groups that look
  // like months, and a missing group. A localised month, stray text, or a missing name, link count
  // or fields must fail.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Item> items;  // ignored when the listing fails
    bool fails = false;
  } cases[] = {
      {"formats seen in the field",
       {
           "total 12",
           "drwxr-xr-x    2 65534      nogroup          4096 Dec 13 16:08 .",
           "drwxr-xr-x    2 65534      nogroup          4096 Dec 13 16:08 ..",
           "-rw-r--r--    1 0          0                   6 Dec 13 16:08 a.txt",
           "-rw-r--r--   1 owner    group        1234 Mar  3  2020 old year",
           "lrwxrwxrwx   1 owner    group           6 Jan  1 12:00 link -> target",
           "crw-rw-rw-   1 root     root       1,   3 Jan  1 12:00 device",
           "brw-rw----   1 root     disk         8,0 Jan  1 12:00 block",
           "-rw-r--r--+  1 owner    group           1 Jan  1 12:00 with acl",
           "",
           "01-31-24  09:15PM       <DIR>          Windows Folder",
           "01-31-2024  09:15AM              1234 windows file.txt",
       },
       {File("a.txt"), File("old year"), Other("link"), Other("device"), Other("block"), File("with acl"),
        Dir("Windows Folder"), File("windows file.txt")}},
      {"names with spaces and date-like words",
       {
           "-rw-r--r--   1 owner    group           1 Jan  1 12:00  leading space",
           "-rw-r--r--   1 owner    group           1 Jan  1 12:00 two  inner spaces ",
           "-rw-r--r--   1 owner    group           1 Jan  1 12:00 Mar 01 12:00 f.txt",
       },
       {File(" leading space"), File("two  inner spaces "), File("Mar 01 12:00 f.txt")}},
      {"Windows names with spaces",
       {
           "01-31-24  09:15PM                  689  leading space.txt",
           "01-31-24  09:15PM       <DIR>           leading folder",
           "01-31-2024  09:15AM              1234 two  inner ",
           "01-31-24  09:15PM <DIR> narrow padding",
       },
       {File(" leading space.txt"), Dir(" leading folder"), File("two  inner "), Dir("narrow padding")}},
      {"owner or group named like a month",
       {
           "-rw-r--r-- 1 jan 10 4096 Mar 01 12:00 owner jan.txt",
           "drwxr-xr-x   3 1000 Jan 4096 Feb 29 2024 group named Jan",
           "-rw-r--r-- 1 mar 5 Jan 1 2020 owner mar, no group",
       },
       {File("owner jan.txt"), Dir("group named Jan"), File("owner mar, no group")}},
      {"group missing",
       {"-rw-r--r--   1 owner   77 Jan  1 12:00 no group", "drwxr-xr-x 2 1000 4096 Dec 13 16:08 folder"},
       {File("no group"), Dir("folder")}},
      {"only the total", {"total 0"}, {}},
      {"localised month", {ok, "-rw-r--r--   1 owner    group           1 Mär  1 12:00 f.txt"}, {}, true},
      {"garbage", {ok, "garbage that is no listing"}, {}, true},
      {"no name", {ok, "-rw-r--r--   1 owner    group           1 Jan  1 12:00"}, {}, true},
      {"no link count", {"-rw-r--r-- owner group 1 Jan  1 12:00 f.txt"}, {}, true},
      {"fields missing", {"-rw-r--r-- 1 Jan  1 12:00 f.txt"}, {}, true},
  };
  // One server and connection serve all cases; each case replaces the root listing, and a failed
  // listing must leave the connection usable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.SetRawListing("/", c.lines);
    if (!c.fails) {
      EXPECT_THAT(Items(client.List("/")), UnorderedElementsAreArray(c.items));
      continue;
    }
    try {
      client.List("/");
      ADD_FAILURE() << "the listing was read";
    } catch (const TFtpError& error) {
      // The offending line is the last one in every failing case, and the error text must contain
      // it.
      EXPECT_THAT(error.what(), ::testing::HasSubstr(c.lines.back())) << error.what();
      EXPECT_EQ(error.Failure(), TFtpFailure::Unknown);
    }
    EXPECT_TRUE(client.Connected());
  }
}

// 100 names of about 30 characters each, plus the facts or columns on every listing line, go past
// the 4096-byte limit.
TEST_P(FtpClientOn, ListingLongerThanTheLimitFails) {
  for (int i = 0; i < 100; ++i) server->Put("/many/file number " + std::to_string(i) + " with a long name", "x");
  server->Put("/few/one.txt", "x");
  TFtpClient::Settings settings = server->Settings();
  settings.MaxListingBytes = 4096;
  client.Connect(settings);
  try {
    client.List("/many");
    ADD_FAILURE() << "listed more than the limit";
  } catch (const TFtpError& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("/many")) << error.what();
    EXPECT_THAT(error.what(), ::testing::HasSubstr("4096")) << error.what();
  }
  // This check does not require the connection to survive an overlong listing; it reconnects if
  // needed, then a small listing must succeed under the same limit.
  if (!client.Connected()) client.Connect(settings);
  EXPECT_THAT(Items(client.List("/few")), UnorderedElementsAreArray({File("one.txt")}));
}

}  // namespace
}  // namespace orvel
