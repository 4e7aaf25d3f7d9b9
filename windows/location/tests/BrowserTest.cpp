/*
 * Drives the location browser through its address text, its computer home view, folder navigation
 * and its network home view. Each test checks what the address line, the choose button and the
 * view show. ComputerViewAndFolderNavigation makes its checks inside the modal loop through
 * ActInNextModal, because exec returns only once the choose button closes the dialog. The other
 * two tests work on a browser that is never run modally.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "testsupport/ModalDriver.h"
#include "toolkit/FXButton.h"
#include "windows/location/FormLocationBrowser.h"
#include "windows/location/tests/WindowTestSupport.h"

namespace orvel::windows {
namespace {

using orvel::testing::WaitUntil;

// The fixture supplies the temporary folder behind Folder and dir.
class Browser : public orvel::testing::WindowFixture {};

QStringList Paths(QListView* view) {
  QStringList paths;
  for (int row = 0; row < view->model()->rowCount(); ++row)
    paths << view->model()->index(row, 0).data(Qt::UserRole + 1).toString();
  return paths;
}

// The address shows paths, never URLs; the home view cannot be chosen.
TEST_F(Browser, AddressTextOfTheFolderView) {
  TFormLocationBrowser browser;
  const struct {
    QString reported;
    QString shown;
    bool choosable;
  } cases[] = {
      {"file:///home/anna/My%20Files/", "/home/anna/My Files/", true},
      {"/srv/share/", "/srv/share/", true},
      {"file:/tmp/", "/tmp/", true},
      {"Home", "Home", false},
      {"HOME", "HOME", false},
  };
  // One browser serves every case, so each SetTextString has to replace what the previous case
  // set, including the enabled state of the choose button.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported.toStdString());
    browser.SetTextString(c.reported);
    EXPECT_EQ(browser.Address()->text(), c.shown);
    EXPECT_EQ(browser.ChooseButton()->isEnabled(), c.choosable);
  }
  // In FTP mode "%20" is not decoded, unlike the file URL in the first case.
  browser.BrowseMode = TFolderType::FTP;
  browser.SetTextString("/docs/My%20Files/");
  EXPECT_EQ(browser.Address()->text(), "/docs/My%20Files/");
}

// Home shows the computer view (root and home folder at least); a folder typed into the address
// and "go" opens it; "Choose this directory" returns the address.
TEST_F(Browser, ComputerViewAndFolderNavigation) {
  const std::string target = Folder("Projects/Alpha");
  Folder("Projects/Beta");
  TFormLocationBrowser browser;
  browser.BrowseMode = TFolderType::Directory;
  browser.HomeLocation = TFormLocationBrowser::ComputerView;
  orvel::testing::ActInNextModal([&](QWidget*) {
    // The home view is only reached once exec is running, so the test waits for it, with a time
    // limit, before checking.
    ASSERT_TRUE(WaitUntil([&] { return browser.ShellLocation() == TFormLocationBrowser::ComputerView; }));
    EXPECT_EQ(browser.Address()->text(), "Home");
    EXPECT_FALSE(browser.ChooseButton()->isEnabled());
    const QStringList home = Paths(browser.ShellView());
    EXPECT_TRUE(home.contains("/"));
    EXPECT_TRUE(home.contains(QDir::homePath() + "/"));

    // The folder is typed without a trailing slash; the address and shell location then show it
    // with one.
    browser.Address()->setText(QString::fromStdString((dir / "Projects").string()));
    browser.GoButton()->click();
    EXPECT_EQ(browser.ShellLocation().toStdString(), (dir / "Projects").string() + "/");
    EXPECT_EQ(browser.Address()->text().toStdString(), (dir / "Projects").string() + "/");
    EXPECT_TRUE(browser.ChooseButton()->isEnabled());

    // Double-clicking a folder of the view opens it.
    auto* view = browser.ShellView();
    // The two subfolders made at the start, Alpha and Beta, must both be listed before Alpha can
    // be looked up.
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) == 2; }));
    QModelIndex alpha;
    for (int row = 0; row < 2; ++row)
      if (view->model()->index(row, 0, view->rootIndex()).data().toString() == "Alpha")
        alpha = view->model()->index(row, 0, view->rootIndex());
    ASSERT_TRUE(alpha.isValid());
    // OpenItem is what a double-click calls, and it is called here directly.
    browser.OpenItem(alpha);
    EXPECT_EQ(browser.Address()->text().toStdString(), target);

    browser.HomeButton()->click();
    EXPECT_EQ(browser.Address()->text(), "Home");
    browser.Address()->setText(QString::fromStdString(target));
    // Return in the address opens the folder the same way Go does.
    QTest::keyClick(browser.Address(), Qt::Key_Return);
    EXPECT_EQ(browser.ShellLocation().toStdString(), target);
    // Choosing closes the dialog, so exec returns, and SelectedLocation is checked after it.
    browser.ChooseButton()->click();
  });
  browser.exec();
  EXPECT_EQ(browser.SelectedLocation.toStdString(), target);
}

// The network home lists only the shares of other machines that are mounted here.
TEST_F(Browser, NetworkViewListsOnlyNetworkMounts) {
  TFormLocationBrowser browser;
  browser.BrowseMode = TFolderType::Network;
  browser.HomeLocation = TFormLocationBrowser::NetworkView;
  // GoHome is called directly, so the view is checked without running the dialog.
  browser.GoHome();
  EXPECT_EQ(browser.ShellLocation(), TFormLocationBrowser::NetworkView);
  EXPECT_EQ(browser.Address()->text(), "Home");
  // Which shares are mounted depends on the machine, so the list may be empty; the loop only
  // checks that neither computer-view entry appears.
  for (const QString& path : Paths(browser.ShellView())) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_NE(path, "/");
    EXPECT_NE(path, QDir::homePath() + "/");
  }
}

}  // namespace
}  // namespace orvel::windows
