// Helper for the single-instance tests: takes the lock named on the command line, reports
// "held" (or "refused") on standard output and keeps the lock until killed or until its
// standard input closes.
#include "platform/SingleInstance.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s IDENTIFIER FALLBACK_FOLDER\n", argv[0]);
    return 2;
  }
  orvel::platform::TSingleInstanceLock lock(argv[1], argv[2]);
  if (!lock.TryAcquire()) {
    std::puts("refused");
    return 1;
  }
  if (!lock.Held()) {
    std::printf("error %s\n", lock.Error().c_str());
    return 3;
  }
  std::puts("held");
  std::fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
