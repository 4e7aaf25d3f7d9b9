#pragma once

#include <functional>
#include <memory>

class QApplication;

namespace orvel::testing {

// Qt tests run with one QApplication, made by QtIsolatedMain before the first test. A test
// program that needs the program's own application class (one that catches errors escaping
// event handlers, say) registers its factory from a static initialiser in one of its sources:
//
//   static const bool registered = orvel::testing::UseApplication(
//       [](int& argc, char** argv) { return std::make_unique<MyApplication>(argc, argv); });
using ApplicationFactory = std::function<std::unique_ptr<QApplication>(int& argc, char** argv)>;
bool UseApplication(ApplicationFactory factory);

// The registered factory, or one that makes a plain QApplication.
ApplicationFactory TestApplicationFactory();

}  // namespace orvel::testing
