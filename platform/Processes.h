#pragma once

#include <string>
#include <vector>

namespace orvel::platform {

// One running process, as /proc shows it.
struct TProcess {
  std::string Module;    // file name of the executable ("OrvelSync")
  std::string FileName;  // full path of the executable; empty when /proc does not tell
  std::string Command;   // the command line, arguments joined with single spaces
  int PID = 0;
  int ParentPID = 0;
  int Threads = 0;
};

// Every process this user may see. Processes that end while being read are left out.
std::vector<TProcess> ListProcesses();
// The first process whose executable file name equals `module` exactly (case counts).
bool FindProcess(const std::string& module, TProcess& found);
// Full path of the parent process's executable; empty when it cannot be read.
std::string GetParentProcessName();
// Ends the process at once (SIGKILL); false when it could not be signalled.
bool KillProcess(const TProcess& process);
// The process runs with the rights of the superuser (effective user id 0).
bool IsUserAnAdmin();

// Starts `program` with `arguments` (a list: nothing is read by a shell) and does not wait for it.
// `program` without "/" is looked up on PATH. A hidden start gets /dev/null as standard input and
// output and a session of its own, so it outlives us quietly; a shown one shares our terminal.
// An empty `workingFolder` keeps ours. False when the program could not be started.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder, bool hidden);
// The full path of `program` found on PATH; empty when it is not there.
std::string FindOnPath(const std::string& program);

}  // namespace orvel::platform
