#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QFile>
#include <QListView>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
  void ClickOpen(int row) { ClickOpen(form, row); }
  static void ClickOpen(TFormLocation& target, int row) {
    QListView* list = target.List();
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

// No viewer beside the program, or one that cannot run: either way reinstalling mends it.
TEST_F(RuleLocations, FtpLocationWithoutARunnableViewerSaysItIsMissing) {
  const QString viewer = form.ProgramFolder + TFormLocation::ViewerName;
  const struct {
    const char* what;
    bool present;
  } cases[] = {{"no viewer", false}, {"a viewer that is not executable", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(viewer);
    if (c.present) orvel::testing::WriteFile(viewer.toStdString(), "#!/bin/sh\nexit 0\n");
    FXMessageBox::SetNextAnswer(toolkit::FXModalResult::Ok);
    ClickOpen(1);
    EXPECT_FALSE(FXMessageBox::HasNextAnswer()) << "no dialog was shown";
    const auto asked = FXMessageBox::LastAnswered();
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->title, "FTP Viewer missing");
    EXPECT_EQ(asked->text, "The FTP viewer is not installed. Try reinstalling the program");
  }
}

// A stand-in viewer: notes its process id, reads the password from its input as the real
// viewer must, says so, and keeps running (its arguments stay in the process list) until told.
constexpr char kStandInViewer[] = R"(#!/bin/sh
record="$VIEWER_RECORD"
echo $$ > "$record/pid"
cat > "$record/password"
: > "$record/ready"
i=0
while [ ! -e "$record/quit" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
)";

// Each value reaches the viewer as one argument, whatever blanks, leading "-" or shell
// characters it holds, and the password never stands among the arguments that any user of the
// machine can read in /proc, while the viewer runs.
TEST_F(RuleLocations, FtpViewerGetsThePasswordOnItsInputNeverAsAnArgument) {
  const QString viewer = form.ProgramFolder + TFormLocation::ViewerName;
  orvel::testing::WriteFile(viewer.toStdString(), kStandInViewer);
  ASSERT_TRUE(QFile::setPermissions(viewer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const struct {
    std::string user, password, host;
  } cases[] = {
      {"anna", "pass word", "ftp.example.com"},
      {"-port 1 -host evil", "-connect -user root", "ftp.example.com"},
      {"ann marie", "\"q' `id` $HOME; \\ *\tx\xC3\xA4", "-host"},
      {"anna", "", "ftp.example.com"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    const std::filesystem::path record = dir / ("viewer" + std::to_string(row++));
    std::filesystem::create_directories(record);
    qputenv("VIEWER_RECORD", QByteArray::fromStdString(record.string()));
    TFormLocation opener;
    opener.ProgramFolder = form.ProgramFolder;
    opener.Rule.AddLocation(BuildFtpLocationText(c.user, c.password, c.host, "/docs/", 2121), TFolderType::FTP, {});
    ASSERT_EQ(opener.Rule.Locations[0].ExtractPassword(), c.password);
    opener.PrepareList();
    opener.resize(350, 400);
    opener.show();
    ClickOpen(opener, 0);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(record / "ready"); }));

    std::string pid = orvel::testing::ReadFile(record / "pid");
    pid = pid.substr(0, pid.find('\n'));
    const std::string cmdline = orvel::testing::ReadFile("/proc/" + pid + "/cmdline");
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', at);
      arguments.push_back(cmdline.substr(at, end - at));
      at = end + 1;
    }
    // "/bin/sh", the viewer, then what the viewer was given.
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[1], viewer.toStdString());
    const std::vector<std::string> expected{"-connect", "-host", c.host, "-user", c.user, "-password-stdin",
                                            "-port", "2121"};
    EXPECT_EQ(std::vector<std::string>(arguments.begin() + 2, arguments.end()), expected);
    if (!c.password.empty()) EXPECT_EQ(cmdline.find(c.password), std::string::npos);
    EXPECT_EQ(orvel::testing::ReadFile(record / "password"), c.password);
    orvel::testing::WriteFile(record / "quit", "");
    // Gone, or a zombie where nothing reaps orphans.
    EXPECT_TRUE(WaitUntil([&] {
      std::ifstream stat("/proc/" + pid + "/stat");
      std::string line;
      return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    }));
  }
}

}  // namespace
}  // namespace orvel::windows

#include "RuleLocationsTest.moc"
