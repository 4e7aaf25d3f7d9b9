#include "uninstaller/UninstallerRun.h"

#include "localization/AppLocalizations.h"
#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/SingleInstance.h"
#include "uninstaller/SysConsole.h"
#include "util/CommandLine.h"
#include "util/Format.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace orvel {
namespace {

namespace fs = std::filesystem;

// The name of the uninstaller's copy in the temporary folder.
constexpr const char* TempCopyName = "uninstaller_temp";

void PrintLines(std::FILE* stream, const std::string& text) {
  std::string lines = text;
  for (char& c : lines)
    if (c == '\r') c = '\n';
  std::fputs(lines.c_str(), stream);
  if (lines.empty() || lines.back() != '\n') std::fputc('\n', stream);
  std::fflush(stream);
}

std::string Resolved(const std::string& path) {
  std::error_code error;
  const fs::path resolved = fs::weakly_canonical(path, error);
  return error ? path : IncludeTrailingPathDelimiter(resolved.string());
}

}  // namespace

TRunEnvironment DefaultEnvironment(std::vector<std::string> arguments) {
  TRunEnvironment environment;
  environment.ExePath = platform::ExecutablePath();
  environment.Arguments = std::move(arguments);
  environment.Start = platform::StartProcess;
  environment.Exit = [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  };
  environment.Sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  return environment;
}

std::pair<std::string, std::vector<std::string>> ElevatedCommand(const std::string& exePath,
                                                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"env"};
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "LANG", "LC_ALL", "LC_MESSAGES"})
    if (const char* value = std::getenv(name); value && *value) command.push_back(std::string(name) + "=" + value);
  if (const char* wayland = std::getenv("WAYLAND_DISPLAY"); wayland && *wayland)
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
      command.push_back(std::string("XDG_RUNTIME_DIR=") + runtime);
  const char* authority = std::getenv("XAUTHORITY");
  const std::string xauthority = authority && *authority ? authority : ExpandPath("%USERPROFILE%/.Xauthority");
  if (::access(xauthority.c_str(), R_OK) == 0) command.push_back("XAUTHORITY=" + xauthority);
  // The data folder and the autostart entry are the user's, not the superuser's.
  command.push_back("XDG_CONFIG_HOME=" + ExpandPath("%APPDATA%"));
  command.push_back(exePath);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return {"pkexec", command};
}

TUninstallerRun::TUninstallerRun(TRunEnvironment environment) : environment_(std::move(environment)) {}

void TUninstallerRun::Startup() {
  IsAdmin = platform::IsUserAnAdmin();
  LoadAppInfo();
  RelocateToTemp();
  ParseCommandLine();
}

void TUninstallerRun::LoadAppInfo() {
  const TPreviousInstall record = GetPreviousInstall(ProductName, TInstallSupport::Both);
  if (!record.Exists) FatalError(AppString("noversioninstalled_text", "DIALOGS"), 10);
  AppInfo = MakeAppInfo(record);
  // A damaged or hostile record must not turn the removal against the user's own files.
  const std::string reason = UnsafeInstallFolderReason(AppInfo.InstallPath);
  if (!reason.empty())
    FatalError(Format("The installation record names \"%s\" as the install folder, which is not removed: %s. "
                      "Nothing was changed.",
                      {AppInfo.InstallPath, reason}),
               1);
}

void TUninstallerRun::RelocateToTemp() {
  if (AppInfo.InstallPath.empty()) return;
  const std::string exeFolder = Resolved(fs::path(environment_.ExePath).parent_path().string());
  if (exeFolder != Resolved(AppInfo.InstallPath)) return;

  const std::string tempFolder = IncludeTrailingPathDelimiter(ExpandPath("%TEMP%"));
  const std::string target = tempFolder + TempCopyName;
  if (platform::GetFileFacts(target).Exists) platform::RemoveFile(target);
  platform::CopyFileAtomically(environment_.ExePath, target);
  std::vector<std::string> arguments = {"-auto-delete"};
  for (std::string& option : RunOptions(environment_.Arguments)) arguments.push_back(std::move(option));
  if (!environment_.Start(target, arguments, tempFolder, false))
    throw std::runtime_error("Cannot start " + target);
  environment_.Sleep(500);
  Terminate(0);
}

void TUninstallerRun::ParseCommandLine() {
  const std::vector<std::string>& arguments = environment_.Arguments;
  if (HasSwitch(arguments, "help")) {
    if (sysconsole::ConsoleCalled()) {
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = HelpText.find('\r', start);
        sysconsole::QuickOutput(HelpText.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      sysconsole::Disconnect();
    } else if (environment_.ShowMessage) {
      environment_.ShowMessage("Help", HelpText);
    } else {
      PrintLines(stdout, HelpText);
    }
    Terminate(0);
  }
  ConsoleWrite("");
  const TRunOptions options = ParseRunOptions(arguments);
  AutoDelete = options.AutoDelete;
  if (options.CloseAfterFinish) CloseAfterFinish = true;
  Mode = options.Mode;
  AppInfo.RemoveProgramData = !options.KeepAppData;

  CheckElevation();
  if (Mode == TRunMode::Window) return;
  if (AppInfo.UserInstall && !IsAdmin) ConsoleWrite("(!) User Install Type: " + BoolToText(AppInfo.UserInstall));
  if (Mode == TRunMode::Start) {
    ConsoleWrite("(!) Uninstall type: normal");
    StartPage = 3;
    return;
  }
  ConsoleWrite("(!) Uninstall type: silent");
  for (int step = 1; step <= 3; ++step) {
    try {
      DoUninstallStep(step);
    } catch (const std::exception& error) {
      // As in the window: reported, and the following steps still run.
      ConsoleWrite(std::string("<!> ") + error.what());
    }
  }
  ConsoleWrite(Flags.Success ? "(!) Successfully uninstalled!" : "<!> Error: an error occured");
  CloseAfterFinish = true;
  FinishIfAutoClose();
}

void TUninstallerRun::CheckElevation() {
  if (AppInfo.UserInstall || IsAdmin) return;
  // Without pkexec, or when the elevated restart came back without the rights, another restart
  // would start the same run again and again.
  if (platform::FindOnPath("pkexec").empty() || HasSwitch(environment_.Arguments, "alluser"))
    FatalError("This installation is for all users; removing it needs the superuser's rights. "
               "Run the uninstaller as root (for example with sudo).",
               1);
  ConsoleWrite("(!) Restarting as administrator");
  RestartProgram({"-alluser"}, true);
}

void TUninstallerRun::RestartProgram(const std::vector<std::string>& extra, bool asAdmin) {
  std::vector<std::string> arguments = extra;
  arguments.push_back("-force");
  for (std::string& option : RunOptions(environment_.Arguments)) arguments.push_back(std::move(option));
  if (asAdmin) {
    const auto [program, command] = ElevatedCommand(environment_.ExePath, arguments);
    environment_.Start(program, command, "", false);
  } else {
    environment_.Start(environment_.ExePath, arguments, "", false);
  }
  environment_.Sleep(500);
  Terminate(asAdmin ? 3 : 4);
}

void TUninstallerRun::FinishUninstaller() {
  Finishing = true;
  if (AutoDelete) {
    // The path is an argument of the script, never part of its text.
    environment_.Start("/bin/sh", {"-c", "sleep 3; rm -f -- \"$1\"", "sh", environment_.ExePath},
                       ExpandPath("%SYSTEMROOT%"), true);
  }
  ExitCode = Flags.Success ? 0 : 1;
  if (WindowVisible && WindowVisible()) {
    if (CloseWindow) CloseWindow();
    return;
  }
  Terminate(ExitCode);
}

void TUninstallerRun::FinishIfAutoClose() {
  if (CloseAfterFinish) FinishUninstaller();
}

void TUninstallerRun::DoUninstallStep(int step) { orvel::DoUninstallStep(step, AppInfo, Flags); }

void TUninstallerRun::ConsoleWrite(const std::string& text) const {
  if (sysconsole::ConsoleCalled()) sysconsole::QuickOutput(text);
}

void TUninstallerRun::ShowMessageDialog(const std::string& title, const std::string& text) const {
  if (environment_.ShowMessage) {
    environment_.ShowMessage(title, text);
    return;
  }
  PrintLines(stderr, text);
}

void TUninstallerRun::FatalError(const std::string& text, int code) {
  if (sysconsole::ConsoleCalled()) sysconsole::QuickOutput(text);
  else ShowMessageDialog(AppString("error", "DIALOGS"), text);
  Terminate(code);
}

void TUninstallerRun::Terminate(int code) {
  if (environment_.Exit) environment_.Exit(code);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace orvel
