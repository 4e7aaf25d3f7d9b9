/*
 * Decides whether the uninstaller talks to a terminal, and writes lines to standard output once it
 * does. connected_ is shared by all calls: QuickOutput connects on first use when ConsoleCalled
 * agrees, and Disconnect clears it so the next line checks again.
 */
#include "uninstaller/SysConsole.h"

#include "platform/Processes.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace orvel {

bool sysconsole::connected_ = false;

std::string sysconsole::GetParentProcessName() { return platform::GetParentProcessName(); }

bool sysconsole::ConsoleCalled() {
  if (::isatty(STDOUT_FILENO)) return true;
  const std::string parent = GetParentProcessName();
  // rfind gives npos when there is no '/', and npos + 1 wraps to 0, so "bash" and "/usr/bin/bash"
  // both give "bash".
  const std::string name = parent.substr(parent.rfind('/') + 1);
  static constexpr std::array<std::string_view, 10> Shells = {"sh",  "bash", "dash", "zsh",  "fish",
                                                              "ksh", "mksh", "tcsh", "csh", "busybox"};
  for (const std::string_view shell : Shells)
    if (name == shell) return true;
  return false;
}

bool sysconsole::Connect(bool force) {
  if (connected_) return false;
  if (!force && !ConsoleCalled()) return false;
  connected_ = true;
  return true;
}

void sysconsole::QuickOutput(const std::string& text) {
  if (!connected_ && !Connect(false)) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void sysconsole::Disconnect() { connected_ = false; }

}  // namespace orvel
