// Entry point of the Qt tests: the same isolation as IsolatedMain.cpp, the offscreen platform
// unless the caller chose one (xvfb-run sets DISPLAY and QT_QPA_PLATFORM=xcb), and one
// QApplication alive for the whole run, as widgets need it.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "testsupport/Isolation.h"
#include "testsupport/QtTestApplication.h"

namespace orvel::testing {

namespace {
ApplicationFactory& Registered() {
  static ApplicationFactory factory;
  return factory;
}
}  // namespace

bool UseApplication(ApplicationFactory factory) {
  Registered() = std::move(factory);
  return true;
}

ApplicationFactory TestApplicationFactory() {
  if (Registered()) return Registered();
  return [](int& argc, char** argv) { return std::make_unique<QApplication>(argc, argv); };
}

}  // namespace orvel::testing

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const auto root = orvel::testing::IsolateEnvironment();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int result = 0;
  {
    auto application = orvel::testing::TestApplicationFactory()(argc, argv);
    result = RUN_ALL_TESTS();
  }
  orvel::testing::RemoveIsolation(root);
  return result;
}
