// The uninstaller's window on the offscreen platform, driven like a user would.
#include "uninstaller/qt/Uninstaller.h"

#include "localization/AppLocalizations.h"
#include "testsupport/TempDir.h"
#include "uninstaller/UninstallerRun.h"
#include "uninstaller/qt/UninstallerStyle.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// Needed by posix_spawn in StartProduct, which passes the test's own environment to the copy of
// sleep.
extern char** environ;

// Fontconfig keeps its caches for the life of the process, which the leak checker reports.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace orvel {
namespace {

namespace fs = std::filesystem;
using testing::Exists;
using testing::InstallForUser;
using testing::TempDir;
using testing::TFakeInstall;

// Thrown by the Exit hook, so a call that would end the process unwinds back to the test, carrying
// the exit code.
struct TExit {
  int code;
};

// One record per call of the Start hook; hidden is that hook's last argument.
struct TStarted {
  std::string program;
  std::vector<std::string> arguments;
  bool hidden;
};

class UninstallerWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Built once for the whole process and never deleted, so later tests reuse it with the light
    // style.
    if (!QApplication::instance()) {
      auto* application = new QApplication(argc, argv);
      ApplyUninstallerStyle(*application, false);
    }
  }

  void SetUp() override {
    // Each test gets a fresh system root from its own TempDir.
    setenv("ORVEL_SYSTEM_ROOT", system_.path().c_str(), 1);
    // With LANG=C and no LC_ALL or LC_MESSAGES, a test that passes no language gets English text,
    // which the string checks expect.
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    install_ = InstallForUser();
  }

  void TearDown() override {
    // The window goes before the run because it holds a reference to the run. Then any product
    // still running is killed and reaped.
    window_.reset();
    run_.reset();
    if (product_ > 0) {
      ::kill(product_, SIGKILL);
      ::waitpid(product_, nullptr, 0);
    }
    ResetAppLanguage();
    unsetenv("ORVEL_SYSTEM_ROOT");
  }

  // A run as the program makes it for `options`, with its window shown.
  void Open(std::vector<std::string> options, std::optional<std::string> language = std::nullopt) {
    // The options follow the executable path as argv[0]. Start and ShowMessage only record what
    // they get, and Start reports success.
    languages_ = InitAppLanguage(language);
    TRunEnvironment environment;
    environment.ExePath = "/tmp/uninstaller_temp";
    options.insert(options.begin(), environment.ExePath);
    environment.Arguments = options;
    environment.Start = [this](const std::string& program, const std::vector<std::string>& arguments,
                               const std::string&, bool hidden) {
      started_.push_back({program, arguments, hidden});
      return true;
    };
    environment.Exit = [](int code) { throw TExit{code}; };
    environment.Sleep = [](int) {};
    environment.ShowMessage = [this](const std::string&, const std::string& text) { messages_.push_back(text); };
    run_ = std::make_unique<TUninstallerRun>(environment);
    run_->LoadAppInfo();
    run_->ParseCommandLine();
    window_ = std::make_unique<TUninstaller>(*run_, languages_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // A run meant to open on page 3 shows page 2 instead while the product runs: StartProduct
    // followed by Open({"-start"}) settles on 2.
    ASSERT_TRUE(SettledOn(run_->StartPage == 3 && product_ > 0 ? 2 : run_->StartPage));
  }

  template <typename T>
  T* Find(const char* name) const {
    T* found = window_->findChild<T*>(name);
    // A missing widget records a non-fatal failure naming it, and null is still returned.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  QWidget* Page(int tag) const {
    // Pages are the direct children of Panels_Container, told apart by their tag property; a page
    // without one reads as 0.
    for (QWidget* page : Find<QWidget>("Panels_Container")->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (page->property("tag").toInt() == tag) return page;
    return nullptr;
  }

  // The page is shown, has slid in, and the Next button works again (or is hidden on page 3).
  bool SettledOn(int page, int timeout = 5000) const {
    // Polls until the run's page matches, that page is visible at the origin (so its slide has
    // ended) and Next is enabled. Page 3 skips the Next check because the button is hidden there.
    return QTest::qWaitFor(
        [&] {
          QWidget* shown = Page(page);
          return run_->CurrentPage == page && shown->isVisible() && shown->pos() == QPoint(0, 0) &&
                 (page == 3 || Find<QPushButton>("Navigation_Next")->isEnabled());
        },
        timeout);
  }

  // A real mouse click, so a disabled Next ignores it, which NextIsDisabledWhileAPageSlidesIn
  // relies on.
  void ClickNext() { QTest::mouseClick(Find<QPushButton>("Navigation_Next"), Qt::LeftButton); }

  // A process that stands for the running product: a copy of sleep at the product's path.
  void StartProduct() {
    // The product sits in the install folder, where the window lists it by name while the test can
    // still kill it by pid.
    fs::copy_file("/bin/sleep", install_.InstallFolder / "OrvelSync", fs::copy_options::overwrite_existing);
    std::string path = (install_.InstallFolder / "OrvelSync").string();
    std::string seconds = "120";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    // product_ receives the pid, which TearDown kills unless a test has already reaped it and set
    // -1.
    ASSERT_EQ(::posix_spawn(&product_, path.c_str(), nullptr, nullptr, argv, environ), 0);
  }

  TempDir system_;
  TFakeInstall install_;
  std::vector<TLanguageISO639> languages_;
  std::vector<TStarted> started_;
  std::vector<std::string> messages_;
  std::unique_ptr<TUninstallerRun> run_;
  std::unique_ptr<TUninstaller> window_;
  // -1 means no product was started or it was already reaped.
  pid_t product_ = -1;
};

// The plain path: welcome, removal, success, then Close ends with code 0 and starts nothing.
TEST_F(UninstallerWindow, WelcomeUninstallSuccessClose) {
  Open({});
  EXPECT_EQ(window_->windowTitle(), "Orvel Sync Uninstaller");
  EXPECT_EQ(Find<QLabel>("Program_title")->text(), "Welcome to the Orvel Sync uninstaller");
  EXPECT_EQ(Find<QPushButton>("Navigation_Next")->text(), "Uninstall");
  EXPECT_TRUE(Find<QToolButton>("FXButton2")->isVisible());
  auto* keepBox = Find<QCheckBox>("Option_RemoveProgramData");
  EXPECT_TRUE(keepBox->isVisible());
  EXPECT_TRUE(keepBox->isChecked());

  // Page 3 is current right after the click, and both Next and FXButton2 hide during removal.
  ClickNext();
  EXPECT_EQ(run_->CurrentPage, 3);
  EXPECT_FALSE(Find<QPushButton>("Navigation_Next")->isVisible());
  EXPECT_FALSE(Find<QToolButton>("FXButton2")->isVisible());
  ASSERT_TRUE(SettledOn(4, 10000));
  // Removal ends with UninstallStep at 4, and the install folder, data folder, record file and
  // every entry are gone.
  EXPECT_EQ(Find<QProgressBar>("Uninstall_Progress")->value(), 100);
  EXPECT_EQ(run_->UninstallStep, 4);
  EXPECT_FALSE(Exists(install_.InstallFolder));
  EXPECT_FALSE(Exists(install_.DataFolder));
  EXPECT_FALSE(Exists(install_.RecordFile));
  for (const fs::path& entry : install_.Entries) EXPECT_FALSE(Exists(entry));
  EXPECT_EQ(Find<QPushButton>("Navigation_Next")->text(), "Close");

  // On the success page the same button reads Close and hides the window.
  ClickNext();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_TRUE(run_->Finishing);
  EXPECT_EQ(run_->ExitCode, 0);
  EXPECT_TRUE(started_.empty());  // no auto-delete asked for
  EXPECT_TRUE(messages_.empty());
}

TEST_F(UninstallerWindow, UncheckedBoxKeepsTheDataAndAutoCloseEndsByItself) {
  // With the box cleared, the data folder's configuration.ini survives; -auto-close lets the
  // window close on its own after success.
  Open({"-auto-close", "-ad"});
  Find<QCheckBox>("Option_RemoveProgramData")->setChecked(false);
  ClickNext();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }, 10000));
  EXPECT_EQ(run_->CurrentPage, 4);
  EXPECT_TRUE(Exists(install_.DataFolder / "configuration.ini"));
  EXPECT_FALSE(Exists(install_.InstallFolder));
  EXPECT_EQ(run_->ExitCode, 0);
  // Exactly one start, of /bin/sh, whose last argument is the uninstaller's temporary path.
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, "/bin/sh");
  EXPECT_EQ(started_[0].arguments.back(), "/tmp/uninstaller_temp");
}

TEST_F(UninstallerWindow, ClosingOnTheWelcomePageRemovesNothingAndEndsWithOne) {
  // Closing before removal ends with code 1 and leaves the product and record file in place.
  Open({"-auto-delete"});
  window_->close();
  EXPECT_EQ(run_->ExitCode, 1);
  EXPECT_TRUE(Exists(install_.InstallFolder / "OrvelSync"));
  EXPECT_TRUE(Exists(install_.RecordFile));
  ASSERT_EQ(started_.size(), 1u);  // the temporary copy still goes
  EXPECT_TRUE(started_[0].hidden);
}

// -start opens on the removal page and runs through to success. -keep-app-data keeps the data
// folder, while the record file still goes.
TEST_F(UninstallerWindow, StartWithKeepAppDataOpensOnRemovalAndKeepsData) {
  Open({"-start", "-keep-app-data"});
  ASSERT_TRUE(SettledOn(4, 10000));
  EXPECT_TRUE(Exists(install_.DataFolder / "configuration.ini"));
  EXPECT_FALSE(Exists(install_.RecordFile));
}

TEST_F(UninstallerWindow, RunningProductPageWaitsUntilItIsTerminated) {
  StartProduct();
  Open({"-start"});
  // Opened with -start while the product runs, the window waits on page 2 and lists it.
  EXPECT_EQ(run_->CurrentPage, 2);
  auto* names = Find<QListWidget>("Process_Names");
  ASSERT_EQ(names->count(), 1);
  EXPECT_EQ(names->item(0)->text(), "OrvelSync");
  EXPECT_EQ(Find<QPushButton>("Navigation_Next")->text(), "Next");

  ClickNext();  // still running: stays
  EXPECT_EQ(run_->CurrentPage, 2);
  // Terminate kills the listed process with SIGKILL, as the wait status shows.
  QTest::mouseClick(Find<QPushButton>("Navigation_Terminate"), Qt::LeftButton);
  int status = 0;
  ASSERT_EQ(::waitpid(product_, &status, 0), product_);
  // Reaped here, so TearDown must not kill this pid again.
  product_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  ClickNext();
  EXPECT_EQ(run_->CurrentPage, 3);
  ASSERT_TRUE(SettledOn(4, 10000));
  EXPECT_FALSE(Exists(install_.InstallFolder));
}

TEST_F(UninstallerWindow, ARestartedProductMakesTheRemovalWait) {
  Open({});
  ClickNext();
  StartProduct();  // started again after the removal page was entered
  auto* title = Find<QLabel>("FXTextBox2");
  // A product that appears after removal began holds it at step 0, with the record file intact,
  // until the product is gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return title->text() == "Waiting for program to exit..."; }, 5000));
  EXPECT_EQ(run_->UninstallStep, 0);
  EXPECT_TRUE(Exists(install_.RecordFile));
  ::kill(product_, SIGKILL);
  ::waitpid(product_, nullptr, 0);
  product_ = -1;
  ASSERT_TRUE(SettledOn(4, 10000));
}

TEST_F(UninstallerWindow, NextIsDisabledWhileAPageSlidesIn) {
  StartProduct();
  Open({});
  ClickNext();  // to page 2, which slides in
  EXPECT_EQ(run_->CurrentPage, 2);
  // Next stays disabled until the slide ends, so the second click leaves the page unchanged.
  EXPECT_FALSE(Find<QPushButton>("Navigation_Next")->isEnabled());
  ClickNext();
  EXPECT_EQ(run_->CurrentPage, 2);
  ASSERT_TRUE(SettledOn(2));
}

TEST_F(UninstallerWindow, LanguageMenuListsNativeNamesAndRestartsWithTheChoice) {
  Open({"-auto-delete"}, "de");
  EXPECT_EQ(window_->windowTitle(), "Deinstallation von Orvel Sync");
  EXPECT_EQ(Find<QPushButton>("Navigation_Next")->text(), "Deinstallieren");
  // Called directly to fill the menu the way opening it would.
  window_->PickLangBeforePopup();
  QStringList names;
  QString checked;
  for (QAction* action : window_->LanguageMenu()->actions()) {
    names << action->text();
    if (action->isChecked()) checked = action->text();
  }
  // Eight languages, each under its own name, with the current one checked.
  EXPECT_EQ(names.size(), 8);
  EXPECT_TRUE(names.contains("Deutsch") && names.contains("Română") && names.contains("日本語") && names.contains("English"));
  EXPECT_EQ(checked, "Deutsch");

  try {
    // ChooseLanguage reaches the Exit hook with code 4, which throws TExit here.
    window_->ChooseLanguage(TLanguageISO639::ISO_fr);
    ADD_FAILURE() << "the process goes on";
  } catch (const TExit& exit) {
    EXPECT_EQ(exit.code, 4);
  }
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, "/tmp/uninstaller_temp");
  // The restart gets -language with the code, then -force, then the original options, and nothing
  // has been removed yet.
  EXPECT_EQ(started_[0].arguments, (std::vector<std::string>{"-language", "fr", "-force", "-auto-delete"}));
  EXPECT_TRUE(Exists(install_.RecordFile));
}

TEST_F(UninstallerWindow, WithoutADataFolderTheBoxIsHidden) {
  fs::remove_all(install_.DataFolder);
  Open({});
  // With no data folder there is nothing to keep, so the box is hidden and removal still reaches
  // page 4.
  EXPECT_FALSE(Find<QCheckBox>("Option_RemoveProgramData")->isVisible());
  ClickNext();
  ASSERT_TRUE(SettledOn(4, 10000));
}

}  // namespace
}  // namespace orvel
