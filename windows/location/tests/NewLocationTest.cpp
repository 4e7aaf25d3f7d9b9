/*
 * Tests the new-location dialog end to end: local folders, cancelling, the password toggle, and
 * FTP servers that answer, refuse a login or are browsed. The fixture's Add queues a callback that
 * fills the dialog inside its modal loop and presses Choose, then calls AddLocationToRule. Local
 * and Ftp fill the fields for each kind. Tests that expect a message box queue its answer with
 * FXMessageBox::SetNextAnswer and read the title and text back from LastAnswered. FTP tests skip
 * when StartFtp finds no server kind that can run.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include "engine/ftp/FtpConnection.h"
#include "engine/model/SyncItem.h"
#include "testsupport/ModalDriver.h"
#include "toolkit/FXButton.h"
#include "windows/location/FormLocationBrowser.h"
#include "windows/location/FormNewLocation.h"
#include "windows/location/tests/WindowTestSupport.h"

namespace orvel::windows {
namespace {

using orvel::testing::ActInNextModal;
using toolkit::FXMessageBox;

class NewLocation : public orvel::testing::WindowFixture {
protected:
  // Runs the dialog on `rule`, letting `fill` do what the user does before "Choose folder".
  bool Add(TSyncItem& rule, const std::function<void(TFormNewLocation&)>& fill) {
    TFormNewLocation dialog(*service);
    ActInNextModal([&](QWidget*) {
      fill(dialog);
      dialog.ChooseButton()->click();
    });
    // Nothing between queuing the callback and this call opens a modal, so the fill and the click
    // happen while AddLocationToRule runs.
    return dialog.AddLocationToRule(rule);
  }

  static void Local(TFormNewLocation& dialog, const std::string& path) {
    // The kind is picked with its radio button, not SetLocation, so the switch goes through the
    // button's click.
    dialog.KindButton(TFolderType::Directory)->click();
    dialog.LocalPath()->setText(QString::fromStdString(path));
  }

  void Ftp(TFormNewLocation& dialog, const orvel::testing::FtpServer& server, const QString& path,
           const QString& password) {
    dialog.KindButton(TFolderType::FTP)->click();
    dialog.FtpHost()->setText("127.0.0.1");
    // The test server listens on loopback at its own port, so that port replaces the default 21.
    dialog.FtpPort()->setValue(server.Port());
    dialog.FtpUser()->setText(QString::fromStdString(server.UserName()));
    dialog.FtpPassword()->setText(password);
    dialog.FtpPath()->setText(path);
  }
};

// A reachable folder is added with its index built; a folder whose parent exists is accepted
// (it is made by the first sync); one whose parent is missing is taken out again and reported.
TEST_F(NewLocation, LocalFoldersAreProbedByTheirParent) {
  // Folder returns the path with a trailing slash; the one file written here is what the index
  // check at the end expects to find.
  const std::string existing = Folder("existing");
  orvel::testing::WriteFile(dir / "existing" / "a.txt", "a");
  const struct {
    std::string path;
    bool kept;
  } cases[] = {
      {existing, true},
      {(dir / "not-yet").string(), true},
      {(dir / "missing" / "deeper").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    TSyncItem rule;
    // A failing case queues an answer, so it is cleared for each case and cannot be taken by a
    // later one.
    FXMessageBox::ClearNextAnswer();
    // Only the case whose parent folder is missing expects the error box, and answers it with Ok.
    if (!c.kept) FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
    // Add returns true in all three cases, even when the location is taken out again, so only
    // LocationCount tells kept from removed.
    EXPECT_TRUE(Add(rule, [&](TFormNewLocation& dialog) { Local(dialog, c.path); }));
    ASSERT_EQ(rule.LocationCount(), c.kept ? 1 : 0);
    if (c.kept) {
      // Paths from Folder already end in "/", while ".../not-yet" is built without one and is
      // expected to be stored as ".../not-yet/".
      EXPECT_EQ(rule.Locations[0].Location, c.path.back() == '/' ? c.path : c.path + "/");
      EXPECT_EQ(rule.Locations[0].LocationMode, TLocationMode::AllAccess);
    } else {
      const auto asked = FXMessageBox::LastAnswered();
      ASSERT_TRUE(asked.has_value());
      EXPECT_EQ(asked->title, "Unable to add location");
      EXPECT_EQ(asked->text, "We were unable to connect to the location. Error: \"The location can not be accesed.\"");
    }
  }
  // A separate run on the existing folder checks the index: because that path ends in "/", the
  // single entry is the path followed by "a.txt".
  TSyncItem rule;
  Add(rule, [&](TFormNewLocation& dialog) { Local(dialog, existing); });
  ASSERT_EQ(rule.LocationCount(), 1);
  EXPECT_TRUE(rule.Locations[0].LastSyncLoaded);
  EXPECT_EQ(rule.Locations[0].LastSyncSubFile, std::vector<std::string>{existing + "a.txt"});
}

TEST_F(NewLocation, CancelLeavesTheRuleAlone) {
  TSyncItem rule;
  rule.AddLocation(Folder("one"), TFolderType::Directory, {});
  TFormNewLocation dialog(*service);
  ActInNextModal([&](QWidget*) {
    Local(dialog, Folder("two"));
    // Rejecting inside the modal makes AddLocationToRule return false, and the rule keeps only its
    // first location.
    dialog.reject();
  });
  EXPECT_FALSE(dialog.AddLocationToRule(rule));
  EXPECT_EQ(rule.LocationCount(), 1);
}

TEST_F(NewLocation, PasswordIsShownOnlyWhileTheToggleIsHeld) {
  TFormNewLocation dialog(*service);
  dialog.SetLocation(TFolderType::FTP);
  EXPECT_EQ(dialog.FtpPassword()->echoMode(), QLineEdit::Password);
  // The signals are sent directly: the password shows while the toggle is pressed and hides again
  // once it is released.
  emit dialog.PasswordToggle()->pressed();
  EXPECT_EQ(dialog.FtpPassword()->echoMode(), QLineEdit::Normal);
  emit dialog.PasswordToggle()->released();
  EXPECT_EQ(dialog.FtpPassword()->echoMode(), QLineEdit::Password);
  // SetLocation also checks the FTP kind button, and the port starts at 21.
  EXPECT_TRUE(dialog.KindButton(TFolderType::FTP)->isChecked());
  EXPECT_EQ(dialog.FtpPort()->value(), 21);
}

// The probe of a server runs beside the window: while the server hangs, the window still handles
// events, takes no input and shows the busy bar.
TEST_F(NewLocation, ReachableFtpServerIsProbedWithoutFreezingTheWindow) {
  auto server = StartFtp();
  if (!server) GTEST_SKIP() << "no FTP server can run here";
  server->Put("/site/index.html", "<h1>x</h1>");
  TSyncItem rule;
  bool sawBusy = false, wasDisabled = false;
  TFormNewLocation dialog(*service);
  ActInNextModal([&](QWidget*) {
    Ftp(dialog, *server, "/site/", QString::fromStdString(server->Password()));
    // While the server is paused the probe cannot finish, which keeps the dialog busy long enough
    // to look at it.
    server->Pause();
    // The timer fires 150 ms after it is queued, only if the window still handles events during
    // the probe; it records the busy state, then resumes the server so the probe can finish.
    QTimer::singleShot(150, [&] {
      sawBusy = dialog.BusyIndicator()->isVisible();
      wasDisabled = !dialog.isEnabled();
      server->Resume();
    });
    dialog.ChooseButton()->click();
  });
  EXPECT_TRUE(dialog.AddLocationToRule(rule));
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(wasDisabled);
  // The busy bar is hidden again once the probe has returned.
  EXPECT_FALSE(dialog.BusyIndicator()->isVisible());
  ASSERT_EQ(rule.LocationCount(), 1);
  const TSyncFolder& location = rule.Locations[0];
  EXPECT_EQ(location.FolderType, TFolderType::FTP);
  EXPECT_EQ(location.ExtractHost(), "127.0.0.1");
  EXPECT_EQ(location.ExtractPath(), "/site/");
  EXPECT_EQ(location.ExtractPassword(), server->Password());
  EXPECT_TRUE(location.LastSyncLoaded);
  EXPECT_EQ(location.LastSyncSubFile, std::vector<std::string>{"/site/index.html"});
  EXPECT_FALSE(location.FTP->Client.Connected());  // the probe closed its connection
}

TEST_F(NewLocation, UnreachableFtpServerIsRemovedAgainAndReported) {
  auto server = StartFtp();
  if (!server) GTEST_SKIP() << "no FTP server can run here";
  TSyncItem rule;
  // A local location is already in the rule, so the test can show that removing the failed FTP
  // location leaves it in place.
  rule.AddLocation(Folder("kept"), TFolderType::Directory, {});
  FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
  EXPECT_TRUE(Add(rule, [&](TFormNewLocation& dialog) { Ftp(dialog, *server, "/", "wrong password"); }));
  ASSERT_EQ(rule.LocationCount(), 1);
  EXPECT_EQ(rule.Locations[0].FolderType, TFolderType::Directory);
  const auto asked = FXMessageBox::LastAnswered();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Unable to add location");
  EXPECT_EQ(asked->text, "We were unable to connect to the location. Error: \"The location can not be accesed.\"");
}

// The user browses the server, opens /docs/ and chooses it: the path edit shows "/docs/", and the
// location text keeps the path without its leading "/".
TEST_F(NewLocation, BrowsingAnFtpServerChoosesAFolder) {
  auto server = StartFtp();
  if (!server) GTEST_SKIP() << "no FTP server can run here";
  // Making "/docs/manuals" also makes "/docs", and readme.txt is a file, so the top grid should
  // hold exactly two rows, docs and music.
  server->MakeFolder("/docs/manuals");
  server->MakeFolder("/music");
  server->Put("/readme.txt", "not a folder");
  TSyncItem rule;
  QStringList top, inside;
  QString pathShown;
  TFormNewLocation dialog(*service);
  ActInNextModal([&](QWidget*) {
    // The path is left empty, so whatever the path edit shows afterwards comes from the browser.
    Ftp(dialog, *server, "", QString::fromStdString(server->Password()));
    // A second queued callback handles the browser that "Browse for folder..." opens as its own
    // modal on top of the dialog.
    ActInNextModal([&](QWidget* modal) {
      auto* browser = qobject_cast<TFormLocationBrowser*>(modal);
      ASSERT_NE(browser, nullptr);
      // WhenReady runs the checks from a timer inside the browser's loop, where WaitUntil would
      // stack another loop on top of it.
      orvel::testing::WhenReady([=] { return browser->FtpGrid()->model()->rowCount() == 2; }, [&, browser] {
        top = browser->FTPDirectories;
        // The row is found by the folder's position in FTPDirectories, and its display text is the
        // bare name, without slashes.
        const QModelIndex docs = browser->FtpGrid()->model()->index(top.indexOf("/docs/"), 0);
        EXPECT_EQ(docs.data().toString(), "docs");
        browser->OpenItem(docs);
        orvel::testing::WhenReady([=] { return browser->Address()->text() == "/docs/"; }, [&, browser] {
          inside = browser->FTPDirectories;
          browser->ChooseButton()->click();
        });
      });
    });
    // The button is found by its text and clicked only if it is visible, which happens after the
    // FTP kind was selected.
    for (auto* button : dialog.findChildren<toolkit::FXButton*>())
      if (button->text() == "Browse for folder..." && button->isVisible()) button->click();
    pathShown = dialog.FtpPath()->text();
    dialog.ChooseButton()->click();
  });
  EXPECT_TRUE(dialog.AddLocationToRule(rule));
  // The list is sorted before comparing, so the order of the server's listing does not matter.
  top.sort();
  EXPECT_EQ(top, (QStringList{"/docs/", "/music/"}));
  EXPECT_EQ(inside, QStringList{"/docs/manuals/"});
  EXPECT_EQ(pathShown, "/docs/");
  ASSERT_EQ(rule.LocationCount(), 1);
  const std::string& text = rule.Locations[0].Location;
  // In the stored text the path follows the host directly, and ExtractPath gives it back as
  // "/docs/".
  EXPECT_TRUE(text.ends_with("@127.0.0.1/docs/")) << text;
  EXPECT_EQ(rule.Locations[0].ExtractPath(), "/docs/");
}

TEST_F(NewLocation, BrowsingAServerThatRefusesTheLoginOpensNoBrowser) {
  auto server = StartFtp();
  if (!server) GTEST_SKIP() << "no FTP server can run here";
  TFormNewLocation dialog(*service);
  FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
  Ftp(dialog, *server, "", "wrong password");
  for (auto* button : dialog.findChildren<toolkit::FXButton*>())
    if (button->text() == "Browse for folder..." && button->isVisibleTo(&dialog)) button->click();
  const auto asked = FXMessageBox::LastAnswered();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "Unable to connect");
  EXPECT_TRUE(asked->text.startsWith("We were unable to connect to the FTP server. Error: \"")) << asked->text.toStdString();
  // The refused login opens no browser, so the path edit keeps its empty text.
  EXPECT_EQ(dialog.FtpPath()->text(), "");
}

}  // namespace
}  // namespace orvel::windows
