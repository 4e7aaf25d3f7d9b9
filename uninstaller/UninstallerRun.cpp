#include "uninstaller/UninstallerRun.h"

#include "localization/AppLocalizations.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/ProcessRun.h"
#include "platform/Processes.h"
#include "platform/RootOwnedFile.h"
#include "platform/SingleInstance.h"
#include "uninstaller/SysConsole.h"
#include "util/CommandLine.h"
#include "util/Format.h"
#include "util/Paths.h"
#include "util/Text.h"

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

const char* const NeedsRootText =
    "This installation is for all users; removing it needs the superuser's rights. "
    "Run the uninstaller as root (for example with sudo).";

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
  environment.RunAndWait = platform::RunAndWait;
  environment.Exit = [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  };
  environment.Sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  return environment;
}

std::pair<std::string, std::vector<std::string>> ElevatedCommand(const std::string& program,
                                                                 const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {program};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return {"pkexec", command};
}

bool IsElevatedRun(const std::vector<std::string>& arguments) {
  return platform::IsUserAnAdmin() && HasSwitch(arguments, "alluser");
}

TUninstallerRun::TUninstallerRun(TRunEnvironment environment) : environment_(std::move(environment)) {}

void TUninstallerRun::Startup() {
  IsAdmin = platform::IsUserAnAdmin();
  Elevated = IsAdmin && HasSwitch(environment_.Arguments, "alluser");
  LoadAppInfo();
  // The elevated run is the installed uninstaller itself, which may go with its folder: a running
  // program's file can be removed here.
  if (!Elevated) RelocateToTemp();
  ParseCommandLine();
}

void TUninstallerRun::LoadAppInfo() {
  // Root reads only root's record: a per-user one is found through the caller's environment.
  const TPreviousInstall record = GetPreviousInstall(ProductName, Elevated ? TInstallSupport::AllUser : TInstallSupport::Both);
  if (!record.Exists) FatalError(AppString("noversioninstalled_text", "DIALOGS"), 10);
  AppInfo = MakeAppInfo(record);
  if (Elevated) {
    AppInfo.AppDataPath.clear();  // the user's, removed by the user's own process
    AppInfo.RemoveProgramData = false;
  }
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

  // A folder of its own, made fresh: a fixed name in the shared temporary folder could be taken
  // or planted by any other user.
  const std::string tempFolder = IncludeTrailingPathDelimiter(ExpandPath("%TEMP%"));
  const std::string folder = platform::MakePrivateFolder(tempFolder, TempFolderPrefix);
  const std::string target = folder + "/" + TempCopyName;
  std::vector<std::string> arguments = {"-auto-delete"};
  for (std::string& option : RunOptions(environment_.Arguments)) arguments.push_back(std::move(option));
  bool started = false;
  try {
    platform::CopyFileAtomically(environment_.ExePath, target);
    started = environment_.Start(target, arguments, tempFolder, false);
  } catch (const std::exception&) {
  }
  if (!started) {
    platform::RemoveTreeBestEffort(folder);
    throw std::runtime_error("Cannot start a temporary copy of the uninstaller in " + tempFolder);
  }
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
  AppInfo.RemoveProgramData = !options.KeepAppData && !Elevated;
  if (Elevated) {
    // Root never shows the window, and never deletes its own file: that is the installed one.
    Mode = TRunMode::Silent;
    AutoDelete = false;
  }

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

std::string TUninstallerRun::RootPartUnavailableReason() {
  // Without pkexec, or when the elevated restart came back without the rights, another restart
  // would start the same run again and again.
  if (platform::FindOnPath("pkexec").empty() || HasSwitch(environment_.Arguments, "alluser")) return NeedsRootText;
  // Root runs the installed uninstaller, never this copy: the user could still change the copy.
  const std::string installed = IncludeTrailingPathDelimiter(AppInfo.InstallPath) + UninstallerExecutable;
  const std::string reason = AppInfo.InstallPath.empty() ? std::string("there is no install folder")
                                                         : platform::NotRootOwnedReason(installed, rootProgram_);
  if (!reason.empty()) {
    rootProgram_.clear();
    return Format("The installed uninstaller cannot be run as root: %s.\n%s", {reason, NeedsRootText});
  }
  return {};
}

void TUninstallerRun::CheckElevation() {
  if (AppInfo.UserInstall || IsAdmin) return;
  if (const std::string reason = RootPartUnavailableReason(); !reason.empty()) FatalError(reason, 1);
  // The window is never shown as root: it stays ours and hands root's part over when the removal
  // begins.
  if (Mode != TRunMode::Silent) return;
  // What is the user's is removed here, found through the user's environment; root is told
  // nothing of it.
  for (const int step : {1, 2}) {
    try {
      orvel::DoUninstallStep(step, AppInfo, Flags, TRemovalPart::User);
    } catch (const std::exception& error) {
      ConsoleWrite(std::string("<!> ") + error.what());
    }
  }
  ConsoleWrite("(!) Restarting as administrator");
  RestartProgram({"-alluser"}, true);
}

std::vector<std::string> TUninstallerRun::ElevatedArguments(const std::vector<std::string>& extra) const {
  std::vector<std::string> arguments = extra;
  arguments.push_back("-force");
  for (std::string& option : RunOptions(environment_.Arguments)) arguments.push_back(std::move(option));
  if (!HasSwitch(environment_.Arguments, "silent")) arguments.push_back("-silent");
  return arguments;
}

void TUninstallerRun::RestartProgram(const std::vector<std::string>& extra, bool asAdmin) {
  if (asAdmin) {
    if (rootProgram_.empty())
      if (const std::string reason = RootPartUnavailableReason(); !reason.empty()) FatalError(reason, 1);
    const auto [program, command] = ElevatedCommand(rootProgram_, ElevatedArguments(extra));
    environment_.Start(program, command, "", false);
    // The elevated run does not need this copy, and does not delete it.
    if (AutoDelete) StartSelfDeletion();
  } else {
    std::vector<std::string> arguments = extra;
    arguments.push_back("-force");
    for (std::string& option : RunOptions(environment_.Arguments)) arguments.push_back(std::move(option));
    environment_.Start(environment_.ExePath, arguments, "", false);
  }
  environment_.Sleep(500);
  Terminate(asAdmin ? 3 : 4);
}

int TUninstallerRun::RunRootPart() {
  if (rootProgram_.empty() && !RootPartUnavailableReason().empty()) return -1;
  const auto [program, command] = ElevatedCommand(rootProgram_, ElevatedArguments({"-alluser"}));
  return environment_.RunAndWait ? environment_.RunAndWait(program, command) : -1;
}

void TUninstallerRun::StartSelfDeletion() {
  // The paths are arguments of the script, never part of its text. The folder goes too when it is
  // the private one this copy was put in.
  const std::string folder = fs::path(environment_.ExePath).parent_path().string();
  std::vector<std::string> arguments = {"-c", "sleep 3; rm -f -- \"$1\"", "sh", environment_.ExePath};
  if (platform::IsPrivateFolder(folder, ExpandPath("%TEMP%"), TempFolderPrefix)) {
    arguments[1] = "sleep 3; rm -f -- \"$1\"; rmdir -- \"$2\"";
    arguments.push_back(folder);
  }
  environment_.Start("/bin/sh", arguments, ExpandPath("%SYSTEMROOT%"), true);
}

void TUninstallerRun::FinishUninstaller() {
  Finishing = true;
  if (AutoDelete) StartSelfDeletion();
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

void TUninstallerRun::DoUninstallStep(int step) {
  if (Elevated) {
    orvel::DoUninstallStep(step, AppInfo, Flags, TRemovalPart::Root);
    return;
  }
  if (AppInfo.UserInstall || IsAdmin) {
    orvel::DoUninstallStep(step, AppInfo, Flags);
    return;
  }
  // An installation for all users, from the window: the user's part here, root's part in one
  // elevated silent run when the files go; its result stands for steps 2 and 3.
  orvel::DoUninstallStep(step, AppInfo, Flags, TRemovalPart::User);
  if (step == 2 && RunRootPart() != 0) Flags.ErrorFlag = true;
  if (step == 3 && !Flags.ErrorFlag) Flags.Success = true;
}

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
