// Writes a picture of every page of the uninstaller's window, light and dark, in English and
// German, to the folder given: orvel_uninstaller_screenshots FOLDER. Works in a throwaway home.
#include "localization/AppLocalizations.h"
#include "uninstaller/UninstallerRun.h"
#include "uninstaller/qt/Uninstaller.h"
#include "uninstaller/qt/UninstallerStyle.h"
#include "uninstaller/tests/UninstallFixture.h"

#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTimer>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Declared for posix_spawn, which hands the spawned copy this process's environment, throwaway
// folders included.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs a nested event loop for the given time, so timers, animations and repaints keep going,
// unlike a blocking sleep.
void Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

fs::path ThrowawayHome() {
  std::string pattern = (fs::temp_directory_path() / "orvel-shots-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place. Without that folder nothing else can run, so the tool
  // exits with 2.
  if (!mkdtemp(pattern.data())) std::exit(2);
  const fs::path root = pattern;
  for (const auto& [name, folder] : {std::pair{"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"},
                                     {"XDG_DATA_HOME", "home/.local/share"}, {"XDG_CACHE_HOME", "home/.cache"},
                                     {"TMPDIR", "tmp"}, {"ORVEL_SYSTEM_ROOT", "system"}}) {
    fs::create_directories(root / folder);
    // Overwrites any existing value, so the caller's real home and system root are left alone.
    setenv(name, (root / folder).c_str(), 1);
  }
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path output = fs::absolute(argv[1]);
  fs::create_directories(output);
  // Must come before the QApplication and InstallForUser, so both run with the throwaway variables
  // already set.
  const fs::path root = ThrowawayHome();
  // The last argument 0 keeps a platform the caller already chose.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const testing::TFakeInstall install = testing::InstallForUser();
  const std::string product = (install.InstallFolder / "OrvelSync").string();
  // A copy of sleep at the product's installed path stands for the running product on page 2.
  fs::copy_file("/bin/sleep", product, fs::copy_options::overwrite_existing);

  for (const bool dark : {false, true}) {
    ApplyUninstallerStyle(application, dark);
    for (const char* language : {"en", "de"}) {
      const std::vector<TLanguageISO639> languages = InitAppLanguage(language);
      TRunEnvironment environment;
      environment.ExePath = "/tmp/uninstaller_temp";
      environment.Arguments = {environment.ExePath};
      // Start reports success without launching anything and Sleep returns at once; only Exit has
      // a real effect.
      environment.Start = [](const std::string&, const std::vector<std::string>&, const std::string&, bool) { return true; };
      environment.Exit = [](int code) { std::exit(code); };
      environment.Sleep = [](int) {};
      TUninstallerRun run(environment);
      run.LoadAppInfo();
      TUninstaller window(run, languages);
      window.show();
      const auto shoot = [&](int page, const char* name) {
        // Waits before each grab so the page has slid in and repainted. A German dark removal
        // shot, for example, lands in FOLDER/uninstaller-de-dark-3-removal.png.
        Wait(700);
        const QString file = QString::fromStdString(
            (output / (std::string("uninstaller-") + language + (dark ? "-dark-" : "-light-") + std::to_string(page) +
                       "-" + name + ".png"))
                .string());
        window.grab().save(file);
        std::printf("%s\n", file.toUtf8().constData());
      };
      shoot(1, "welcome");

      std::string seconds = "60";
      // posix_spawn takes mutable char pointers, hence the cast and the writable seconds string.
      char* productArgv[] = {const_cast<char*>(product.c_str()), seconds.data(), nullptr};
      pid_t pid = 0;
      posix_spawn(&pid, product.c_str(), nullptr, nullptr, productArgv, environ);
      window.GoToPage(3);  // the product runs: the page of running programs
      shoot(2, "processes");
      // Killed and reaped before page 3 is entered again, so the second GoToPage(3) finds no
      // running product and shows removal.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);

      window.GoToPage(3);
      // Stopping UninstallTick and setting the bar by hand pins the removal picture at a third of
      // the way.
      window.findChild<QTimer*>("UninstallTick")->stop();
      window.findChild<QProgressBar*>("Uninstall_Progress")->setValue(33);
      shoot(3, "removal");
      window.GoToPage(4);
      shoot(4, "success");
      window.GoToPage(5);
      shoot(5, "error");
      window.hide();
    }
  }
  std::error_code ignored;
  // The error_code form keeps a failed removal from throwing; the output folder lies outside root
  // and stays.
  fs::remove_all(root, ignored);
  return 0;
}
