/*
 * Tests how rule locations handle FTP passwords. SaveRule writes location files without the
 * password and keeps it in the service's secrets, keyed by rule identifier and the password-free
 * location; LoadRule restores it, and DeleteRule removes it. Passwords found in clear text in a
 * location file are moved out on load. The tests also cover masking in DisplayText and the final
 * slash added to FTP paths.
 */
#include "engine/store/LocationStore.h"

#include <gtest/gtest.h>

#include "engine/store/RuleStore.h"
#include "engine/tests/EngineFixture.h"

namespace orvel {
namespace {

using testing::ReadFile;
using testing::WriteFile;

class LocationStore : public testing::EngineFixture {
protected:
  // The secrets INI in the service's data folder; the test reads it only to show the password is
  // not written there in clear text.
  std::string SecretsFile() const { return service->LocalFolder() + "secrets.ini"; }
};

TEST_F(LocationStore, FtpPasswordsNeverReachTheRuleFiles) {
  TSyncItem rule;
  rule.Identifier = "FTPRULE001";
  // The FTP overload builds port$user:password@host/path/, here with port 2121 and a slash added
  // after the path.
  rule.AddLocation("anna", "s3cret-pass", "ftp.example.org", "/backup", 2121, {});
  rule.AddLocation("/home/anna/backup", TFolderType::Directory, {});
  TRuleStore(*service).SaveRule(rule);
  EXPECT_EQ(rule.Locations[0].Location, "2121$anna:s3cret-pass@ftp.example.org/backup/");

  const std::string file = ReadFile(RuleFolder("FTPRULE001") / "location0.ini");
  EXPECT_EQ(file.find("s3cret-pass"), std::string::npos) << file;
  // The stored Location keeps the user and an empty field after the colon, which is also the text
  // used in the secret's key.
  EXPECT_NE(file.find("Location=2121$anna:@ftp.example.org/backup/"), std::string::npos) << file;
  EXPECT_EQ(ReadFile(SecretsFile()).find("s3cret-pass"), std::string::npos);

  TSyncItem loaded;
  loaded.Identifier = "FTPRULE001";
  TRuleStore(*service).LoadRule(loaded);
  ASSERT_EQ(loaded.LocationCount(), 2);
  EXPECT_EQ(loaded.Locations[0].ExtractPassword(), "s3cret-pass");
  EXPECT_EQ(loaded.Locations[1].Location, "/home/anna/backup/");

  // The key is "ftp-password/", the rule identifier, "/", then the location text with the password
  // removed.
  const std::string key = "ftp-password/FTPRULE001/2121$anna:@ftp.example.org/backup/";
  ASSERT_EQ(service->Secrets().Lookup(key), "s3cret-pass");
  service->AddRule(loaded);
  // Deleting the rule must also drop its stored password.
  service->DeleteRule(0);
  EXPECT_FALSE(service->Secrets().Lookup(key).has_value());
}

TEST_F(LocationStore, ClearTextPasswordsAreMovedOnLoad) {
  WriteFile(RuleFolder("OLDFTP0001") / "rule.ini", "[Detalies]\nName=old\n");
  // This location file has the password inside its Location value; loading it must move the
  // password into secrets and rewrite the file with the index intact.
  WriteFile(RuleFolder("OLDFTP0001") / "location0.ini",
            "[Detalies]\nLocation=21$bob:hunter2@10.0.0.5/share/\nFoler Type=1\nLocation Mode=0\n"
            "[Indexed-Files]\n0=/share/a.txt\n");
  TSyncItem rule;
  rule.Identifier = "OLDFTP0001";
  TRuleStore(*service).LoadRule(rule);
  EXPECT_EQ(rule.Locations[0].ExtractPassword(), "hunter2");
  const std::string file = ReadFile(RuleFolder("OLDFTP0001") / "location0.ini");
  EXPECT_EQ(file.find("hunter2"), std::string::npos) << file;
  EXPECT_NE(file.find("0=/share/a.txt"), std::string::npos) << file;  // the index survives the rewrite

  // The second load reads the rewritten file, which no longer holds the password, so the value
  // must come from secrets.
  TSyncItem again;
  again.Identifier = "OLDFTP0001";
  TRuleStore(*service).LoadRule(again);
  EXPECT_EQ(again.Locations[0].ExtractPassword(), "hunter2");
}

TEST_F(LocationStore, DisplayMasksThePasswordField) {
  // Masking replaces the text between the colon after the user and the next "@" with four
  // asterisks, by position and not by search. An empty password shows nothing, and "p@ss" masks
  // only "p" because the first "@" ends the field.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"21$secretuser:secret@host/p/", "21$secretuser:****@host/p/"},  // not the first "secret"
      {"21$u:@host/p/", "21$u:@host/p/"},  // no password, nothing to hide
      {"21$u:p@ss@host/p/", "21$u:****@ss@host/p/"},
  };
  for (const auto& c : cases) {
    TSyncFolder folder;
    folder.FolderType = TFolderType::FTP;
    folder.Location = c.text;
    EXPECT_EQ(folder.DisplayText(), c.shown);
  }
  // A non-FTP location is shown unchanged even when it contains ":" and "@".
  TSyncFolder local;
  local.Location = "/a:b@c/";
  EXPECT_EQ(local.DisplayText(), "/a:b@c/");
}

TEST_F(LocationStore, FtpPathsGetTheirFinalSlash) {
  TSyncItem rule;
  // GetLocation returns the path after the host, ending in "/": "host/data" gives "/data/", and
  // both no path and "/" give "/".
  rule.AddLocation("21$u:p@host/data", TFolderType::FTP, {});
  rule.AddLocation("21$u:p@host", TFolderType::FTP, {});
  rule.AddLocation("u", "p", "host", "/", 21, {});
  EXPECT_EQ(rule.Locations[0].GetLocation(), "/data/");
  EXPECT_EQ(rule.Locations[1].GetLocation(), "/");
  EXPECT_EQ(rule.Locations[2].GetLocation(), "/");
}

}  // namespace
}  // namespace orvel
