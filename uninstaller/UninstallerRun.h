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
  std::function<void(int code)> Exit;   // ends the process; never returns
  std::function<void(int milliseconds)> Sleep;
  // A modal message; unset when no window can be shown (silent runs, no display): the text then
  // goes to standard error, help text to standard output.
  std::function<void(const std::string& title, const std::string& text)> ShowMessage;
};
TRunEnvironment DefaultEnvironment(std::vector<std::string> arguments);

// The elevated restart as pkexec and its arguments. pkexec clears the environment, so "env" passes
// on what the new instance needs to reach the display, the language and the user's data folder.
std::pair<std::string, std::vector<std::string>> ElevatedCommand(const std::string& exePath,
                                                                 const std::vector<std::string>& arguments);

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
  void CheckElevation();
  // Starts this executable again with `extra`, "-force" and the run's options, then ends with 3
  // (elevated) or 4.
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
  TRunEnvironment environment_;
};

}  // namespace orvel
