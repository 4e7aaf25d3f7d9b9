// Test entry point. Before anything else runs, every folder a test could reach through the
// environment is moved into a throwaway root, so no test ever touches the real user's home,
// configuration, data, cache or trash.
#include <gtest/gtest.h>

#include "testsupport/Isolation.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const auto root = orvel::testing::IsolateEnvironment();
  const int result = RUN_ALL_TESTS();
  orvel::testing::RemoveIsolation(root);
  return result;
}
