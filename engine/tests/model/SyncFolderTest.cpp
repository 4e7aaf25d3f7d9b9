/*
 * Checks how TSyncFolder and TFtpAddress handle FTP location text of the form
 * port$user:password@host/path: parsing it, building it, moving one folder down, and keeping the
 * parsed parts in step with the Location text. It also checks depth counting and how a loaded tree
 * is split into its direct files and folders. Local locations have no FTP parts.
 */
#include "engine/model/SyncFolder.h"

#include "engine/model/SyncItem.h"

#include <gtest/gtest.h>

namespace orvel {
namespace {

// Assigns Location directly instead of calling SetLocation, so the getters have to work from the
// text alone.
TSyncFolder Ftp(const std::string& text) {
  TSyncFolder folder;
  folder.FolderType = TFolderType::FTP;
  folder.Location = text;
  return folder;
}

TEST(SyncFolder, FtpTextIsTakenApartAtFirstOccurrences) {
  struct Case {
    const char* text;
    const char* user;
    const char* password;
    const char* host;
    std::uint16_t port;
    const char* path;
  } cases[] = {
      {"2121$anna:secret@ftp.example.org/backup/", "anna", "secret", "ftp.example.org", 2121, "/backup/"},
      {"21$u:p@host", "u", "p", "host", 21, ""},
      {"abc$u:p@h/x", "u", "p", "h", 21, "/x"},        // port not a number
      {"u:p@h/x", "", "p", "h", 21, "/x"},             // no "$"
      {"99999$u:p@h/", "u", "p", "h", 21, "/"},        // port out of range
      {"21$u:p@ss@h/x", "u", "p", "ss@h", 21, "/x"},  // "@" in the password cuts early
      {"21$us:er:pw@h/", "us", "er:pw", "h", 21, "/"},
  };
  // The port falls back to 21 when it is not a number, out of range or missing. With no "$", the
  // user is empty. The first ":" ends the user and the first "@" ends the password, so "p@ss@h"
  // gives password "p" and host "ss@h". The path starts at the first "/" after the host and keeps
  // that "/", or is empty if there is none.
  for (const auto& c : cases) {
    const TSyncFolder f = Ftp(c.text);
    EXPECT_EQ(f.ExtractUsername(), c.user) << c.text;
    EXPECT_EQ(f.ExtractPassword(), c.password) << c.text;
    EXPECT_EQ(f.ExtractHost(), c.host) << c.text;
    EXPECT_EQ(f.ExtractPort(), c.port) << c.text;
    EXPECT_EQ(f.ExtractPath(), c.path) << c.text;
    // For an FTP location, GetLocation is the path part alone.
    EXPECT_EQ(f.GetLocation(), c.path) << c.text;
  }
}

TEST(SyncFolder, LocalLocationsHaveNoFtpParts) {
  TSyncFolder local;
  // The text looks like FTP, but the type is Directory, so every part is empty and the port is the
  // default 21.
  local.Location = "/home/anna/21$u:p@h/x/";
  EXPECT_EQ(local.ExtractUsername(), "");
  EXPECT_EQ(local.ExtractHost(), "");
  EXPECT_EQ(local.ExtractPath(), "");
  EXPECT_EQ(local.ExtractPort(), 21);
  EXPECT_EQ(local.GetLocation(), local.Location);
}

TEST(SyncFolder, BuildFtpLocationTextDropsOneLeadingSlash) {
  // Exactly one leading "/" is removed, so "/data/" and "data/" give the same text while "//data/"
  // keeps one.
  EXPECT_EQ(BuildFtpLocationText("u", "p", "h", "/data/", 2121), "2121$u:p@h/data/");
  EXPECT_EQ(BuildFtpLocationText("u", "p", "h", "data/", 21), "21$u:p@h/data/");
  EXPECT_EQ(BuildFtpLocationText("u", "p", "h", "//data/", 21), "21$u:p@h//data/");
}

TEST(SyncFolder, DepthCountsDelimiters) {
  TSyncFolder local;
  local.Location = "/srv/share/";
  // Depth is the number of "/" characters: "/srv/share/" has 3, and the file path has 4.
  EXPECT_EQ(local.GetDepth(), 3);
  EXPECT_EQ(local.GetDepth("/srv/share/a/b.txt"), 4);
}

TEST(SyncFolder, LoadItemsFromTreeKeepsDirectEntriesInOrder) {
  TSyncFolder local;
  local.Location = "/srv/share/";
  // The tree holds a duplicate and a nested file among the direct ones.
  local.LastSyncSubFile = {"/srv/share/b.txt", "/srv/share/sub/c.txt", "/srv/share/a.txt", "/srv/share/a.txt"};
  local.LastSyncSubDirectory = {"/srv/share/sub/", "/srv/share/sub/deep/", "/srv/share/other/"};
  local.LoadItemsFromTree();
  // The direct files keep their tree order and the duplicate; the nested file is dropped.
  EXPECT_EQ(local.LastSyncFiles,
            (std::vector<std::string>{"/srv/share/b.txt", "/srv/share/a.txt", "/srv/share/a.txt"}));
  // Only folders directly under the location stay, and "sub/deep/" goes.
  EXPECT_EQ(local.LastSyncDirectories, (std::vector<std::string>{"/srv/share/sub/", "/srv/share/other/"}));
  // ClearLocationCache empties all four lists and marks the index unloaded.
  local.ClearLocationCache();
  EXPECT_FALSE(local.LastSyncLoaded);
  EXPECT_TRUE(local.LastSyncFiles.empty() && local.LastSyncSubFile.empty() && local.LastSyncDirectories.empty() &&
              local.LastSyncSubDirectory.empty());
}

// The parts are taken apart once, when the location is made; a text put in Location afterwards
// must not be read through the old parts.
TEST(SyncFolder, PartsFollowTheTextTheyWereTakenFrom) {
  TSyncItem rule;
  // The path is given without a trailing "/", and the stored text gains one.
  rule.AddLocation("anna", "secret", "ftp.example.org", "/backup", 2121, {});
  TSyncFolder& location = rule.Locations[0];
  EXPECT_EQ(location.Location, "2121$anna:secret@ftp.example.org/backup/");
  EXPECT_EQ(location.FtpAddress(), (TFtpAddress{"anna", "secret", "ftp.example.org", 2121, "/backup/"}));

  const TSyncFolder copy = location;  // copies keep the parts with their text
  EXPECT_EQ(copy.ExtractHost(), "ftp.example.org");

  // Writing new text into Location directly is read again, not answered from the parts parsed
  // earlier.
  location.Location = "21$ben:other@ftp.example.com/share/";
  EXPECT_EQ(location.ExtractUsername(), "ben");
  EXPECT_EQ(location.ExtractPassword(), "other");
  EXPECT_EQ(location.ExtractHost(), "ftp.example.com");
  EXPECT_EQ(location.ExtractPort(), 21);
  EXPECT_EQ(location.ExtractPath(), "/share/");

  location.SetLocation("2121$anna:secret@ftp.example.org/backup/");
  EXPECT_EQ(location.ExtractUsername(), "anna");
  location.FolderType = TFolderType::Directory;  // the parts belong to FTP locations only
  EXPECT_EQ(location.ExtractHost(), "");
}

TEST(SyncFolder, AddressOneFolderDownJoinsThePath) {
  // Parses the text into separate parts: user, password, host, port and path.
  const TFtpAddress parent = TFtpAddress::Parse("2121$anna:secret@ftp.example.org/backup/");
  struct Case {
    const char* path;
    const char* text;
  } cases[] = {
      {"/backup/photos/", "2121$anna:secret@ftp.example.org/backup/photos/"},
      {"backup/photos/", "2121$anna:secret@ftp.example.org/backup/photos/"},
      {"//odd/", "2121$anna:secret@ftp.example.org//odd/"},  // one leading "/" is dropped, as in the text
  };
  for (const auto& c : cases) {
    const TFtpAddress sub = parent.WithPath(c.path);
    EXPECT_EQ(sub.Text(), c.text) << c.path;
    // Joining the path and then printing it gives the same address as parsing the printed text.
    EXPECT_EQ(sub, TFtpAddress::Parse(c.text)) << c.path;
    TSyncFolder folder;
    // SetFtpAddress also sets the type to FTP.
    folder.SetFtpAddress(sub);
    EXPECT_EQ(folder.FolderType, TFolderType::FTP);
    EXPECT_EQ(folder.Location, c.text);
    EXPECT_EQ(folder.GetLocation(), sub.Path);
  }
}

}  // namespace
}  // namespace orvel
