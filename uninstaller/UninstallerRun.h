#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "uninstaller/AppInfo.h"
#include "uninstaller/RemovalSteps.h"
#include "uninstaller/UninstallerOptions.h"

namespace orvel {

// What a run reaches outside itself. The defaults are the real ones (see DefaultEnvironment).
struct TRunEnvironment {
  std::string ExePath;                  // the running executable
  std::vector<std::string> Arguments;   // the command line, the program first
  // Starts a program without waiting (arguments as a list, never through a shell); hidden means
  // without a terminal. False when it could not be started.
  std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& workingFolder, bool hidden)> Start;
  // Runs a program (arguments as a list) and waits for it; its exit code, -1 when it did not start.
  std::function<int(const std::string& program, const std::vector<std::string>& arguments)> RunAndWait;
  std::function<void(int code)> Exit;   // ends the process; never returns
  std::function<void(int milliseconds)> Sleep;
  // A modal message; unset when no window can be shown (silent runs, no display): the text then
  // goes to standard error, help text to standard output.
  std::function<void(const std::string& title, const std::string& text)> ShowMessage;
};
TRunEnvironment DefaultEnvironment(std::vector<std::string> arguments);

// The elevated restart as pkexec and its arguments. `program` must be a file no user can change
// (the installed uninstaller); nothing of the caller's environment is handed on: the elevated
// run removes only root's part and shows no window.
std::pair<std::string, std::vector<std::string>> ElevatedCommand(const std::string& program,
                                                                 const std::vector<std::string>& arguments);

// This process is the elevated restart: it runs as root and was started with "-alluser".
bool IsElevatedRun(const std::vector<std::string>& arguments);

// The temporary copy: "<temporary folder>/<TempFolderPrefix>XXXXXX/<TempCopyName>", the folder
// made fresh and private (0700) for each run.
inline constexpr const char* TempFolderPrefix = "orvel-uninstaller.";
inline constexpr const char* TempCopyName = "uninstaller_temp";
// The uninstaller's file name in the install folder.
inline constexpr const char* UninstallerExecutable = "OrvelUninstaller";

// One run of the uninstaller, from start to exit: the run state, the start-up order, the three
// modes, the restarts and the end of the run.
class TUninstallerRun {
public:
  explicit TUninstallerRun(TRunEnvironment environment);

  // The start-up after the language is chosen: rights, record, relocation, options. Returns when
  // the window is to open (mode window or start); every other path ends the process.
  void Startup();
  void LoadAppInfo();
  void RelocateToTemp();
  void ParseCommandLine();
  // For an installation for all users without root's rights: makes sure root's part can be
  // removed (pkexec, an installed uninstaller no user can change), else ends with 1. A silent run
  // then removes the user's part and restarts elevated; the window asks when the removal begins.
  void CheckElevation();
  // Starts this executable again with `extra`, "-force" and the run's options, then ends with 4;
  // elevated (`asAdmin`), starts the installed uninstaller silently for root's part and ends with 3.
  [[noreturn]] void RestartProgram(const std::vector<std::string>& extra, bool asAdmin);
  void FinishUninstaller();
  void FinishIfAutoClose();
  // Runs one removal step; an error of step 1 leaves here as an exception.
  void DoUninstallStep(int step);

  void ConsoleWrite(const std::string& text) const;
  void ShowMessageDialog(const std::string& title, const std::string& text) const;
  [[noreturn]] void FatalError(const std::string& text, int code);
  [[noreturn]] void Terminate(int code);

  const TRunEnvironment& Environment() const { return environment_; }

  bool IsAdmin = false;
  bool Elevated = false;  // the elevated restart: removes root's part only, silently
  bool AutoDelete = false;
  bool CloseAfterFinish = false;
  int StartPage = 1;
  int CurrentPage = 0;
  int UninstallStep = 0;
  TRemovalFlags Flags;
  bool Finishing = false;
  int ExitCode = 1;
  TRunMode Mode = TRunMode::Window;
  TAppInfo AppInfo;

  // Set by the window while it exists.
  std::function<bool()> WindowVisible;
  std::function<void()> CloseWindow;

private:
  // Why root's part cannot be handed to an elevated run; empty when it can (then
  // rootProgram_ is the installed uninstaller to run).
  std::string RootPartUnavailableReason();
  // The arguments of the elevated run: `extra`, "-force", the run's options, and "-silent".
  std::vector<std::string> ElevatedArguments(const std::vector<std::string>& extra) const;
  // Root's part of an installation for all users, from the window: one elevated silent run,
  // waited for. Its exit code.
  int RunRootPart();
  void StartSelfDeletion();

  TRunEnvironment environment_;
  std::string rootProgram_;
};

}  // namespace orvel
