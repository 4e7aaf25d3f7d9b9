#pragma once

#include <string>
#include <vector>

namespace orvel {

// The help text: lines separated by a carriage return alone, one after the last line too.
extern const std::string HelpText;

// The run's options, passed on when the uninstaller starts itself again: every argument after
// the program path, a leading "/" turned into "-".
std::vector<std::string> RunOptions(const std::vector<std::string>& arguments);
// The same as one text for people to read: an argument holding a space in double quotes, joined
// with single spaces.
std::string RunOptionsText(const std::vector<std::string>& arguments);

enum class TRunMode { Window = 0, Start = 1, Silent = 2 };

// What the options ask for (option names match as for every switch: "/Silent" is "silent").
struct TRunOptions {
  bool AutoDelete = false;
  bool CloseAfterFinish = false;
  bool KeepAppData = false;
  TRunMode Mode = TRunMode::Window;
};
TRunOptions ParseRunOptions(const std::vector<std::string>& arguments);

}  // namespace orvel
