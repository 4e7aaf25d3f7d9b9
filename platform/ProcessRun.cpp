/*
 * Starts a program through posix_spawnp with a copied argument vector and blocks in waitpid until
 * it ends. The outcome is folded into one integer.
 */
#include "platform/ProcessRun.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace orvel::platform {

int RunAndWait(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> text = {program};
  text.insert(text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The char pointers point into the copies in text, which must outlive the spawn call.
  for (std::string& argument : text) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGKILL (9) gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace orvel::platform
