#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QListView>
#include <QTest>
#include <QUrl>

#include "engine/model/SyncItem.h"
#include "windows/location/FormLocation.h"
#include "windows/location/tests/WindowTestSupport.h"

namespace orvel::windows {
namespace {

using orvel::testing::WaitUntil;
using toolkit::FXMessageBox;

// Catches what the window asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> opened;
public slots:
  void Open(const QUrl& url) { opened << url; }
};

class RuleLocations : public orvel::testing::WindowFixture {
protected:
  void SetUp() override {
    form.Rule.AddLocation(Folder("local"), TFolderType::Directory, {});
    form.Rule.AddLocation(BuildFtpLocationText("anna", "pass word", "ftp.example.com", "/docs/", 2121), TFolderType::FTP, {});
    form.PrepareList();
    form.ProgramFolder = QString::fromStdString(Folder("program"));
    form.resize(350, 400);
    form.show();
  }

  // Releases the mouse over the open button of item `row`.
  void ClickOpen(int row) {
    QListView* list = form.List();
    const QRect item = list->visualRect(list->model()->index(row, 0));
    const QPoint at(TFormLocation::OpenButtonLeft(list->viewport()->width()) + 10, item.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  }

  TFormLocation form;
};

TEST_F(RuleLocations, ListShowsPathAndKind) {
  QListView* list = form.List();
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(list->model()->index(1, 0).data().toString(), "/docs/");
  EXPECT_EQ(list->model()->index(0, 0).data(Qt::UserRole + 1).toString(), "Type: Local Folder");
  EXPECT_EQ(list->model()->index(1, 0).data(Qt::UserRole + 1).toString(), "Type: FTP Location");
}

TEST_F(RuleLocations, FolderOpensInTheFileManager) {
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  // A click left of the open button does nothing.
  QListView* list = form.List();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center() - QPoint(100, 0));
  EXPECT_TRUE(catcher.opened.isEmpty());
  ClickOpen(0);
  QDesktopServices::unsetUrlHandler("file");
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0].toLocalFile().toStdString() + (catcher.opened[0].toLocalFile().endsWith('/') ? "" : "/"),
            (dir / "local").string() + "/");
}

TEST_F(RuleLocations, FtpLocationWithoutTheViewerSaysItIsMissing) {
  FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
  ClickOpen(1);
  const auto asked = FXMessageBox::LastAnswered();
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->title, "FTP Viewer missing");
  EXPECT_EQ(asked->text, "The FTP viewer is not installed. Try reinstalling the program");
}

// The viewer's fixed command line takes the values unquoted: a password with a blank arrives
// as two arguments.
TEST_F(RuleLocations, FtpLocationStartsTheViewerBesideTheProgram) {
  const auto record = dir / "arguments.txt";
  const QString viewer = form.ProgramFolder + TFormLocation::ViewerName;
  {
    QFile script(viewer);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.string() + ".part'\nmv '" +
                  record.string() + ".part' '" + record.string() + "'\n").c_str());
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  ClickOpen(1);
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(record); }));
  EXPECT_EQ(orvel::testing::ReadFile(record),
            "-connect\n-host\nftp.example.com\n-user\nanna\n-password\npass\nword\n-port\n2121\n");
}

}  // namespace
}  // namespace orvel::windows

#include "RuleLocationsTest.moc"
