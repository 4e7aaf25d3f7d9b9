// Helper for the file-system tests: copies SOURCE over TARGET with CopyFileAtomically, so a test
// can kill a copy half-way. With --slow it pauses after every chunk, giving the test time to act.
#include "platform/FileSystem.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

int main(int argc, char** argv) {
  const bool slow = argc == 4 && std::strcmp(argv[3], "--slow") == 0;
  if (argc != 3 && !slow) {
    std::fprintf(stderr, "usage: %s SOURCE TARGET [--slow]\n", argv[0]);
    return 2;
  }
  try {
    orvel::platform::CopyFileAtomically(argv[1], argv[2], [slow](std::int64_t) {
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
