/*
 * Turns the command line into what a run uses: the help text, the option list handed to a
 * restarted copy, and the TRunOptions flags read through HasSwitch.
 */
#include "uninstaller/UninstallerOptions.h"

#include "util/CommandLine.h"

namespace orvel {

const std::string HelpText =
    "Avalabile Parameters:\r"
    "\r"
    "------------------------\r"
    "-help -> Shows this information\r"
    "-language <id> -- Select language\r"
    "-silent -> Uninstalls without a window, writing progress to the terminal\r"
    "-start -> Starts the instalation process after opening the program\r"
    "-auto-close -> Close the uninstaller after the operation completed\r"
    "-keep-app-data -> Keeps the program settings and data\r"
    "-auto-delete -> Auto-delete installer when closed\r";

std::vector<std::string> RunOptions(const std::vector<std::string>& arguments) {
  std::vector<std::string> options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string option = arguments[i];
    if (!option.empty() && option.front() == '/') option.front() = '-';
    options.push_back(std::move(option));
  }
  return options;
}

std::string RunOptionsText(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& option : RunOptions(arguments)) {
    if (!text.empty()) text += ' ';
    // Example: the arguments prog, /language, en and "-x y" give: -language en "-x y".
    text += option.find(' ') == std::string::npos ? option : '"' + option + '"';
  }
  return text;
}

TRunOptions ParseRunOptions(const std::vector<std::string>& arguments) {
  TRunOptions options;
  // Each flag accepts two names: "ad" for auto-delete and "closeafterfinish" for auto-close.
  options.AutoDelete = HasSwitch(arguments, "auto-delete") || HasSwitch(arguments, "ad");
  options.CloseAfterFinish = HasSwitch(arguments, "auto-close") || HasSwitch(arguments, "closeafterfinish");
  // Silent is checked last, so a run given both -start and -silent is silent.
  if (HasSwitch(arguments, "start")) options.Mode = TRunMode::Start;
  if (HasSwitch(arguments, "silent")) options.Mode = TRunMode::Silent;
  options.KeepAppData = HasSwitch(arguments, "keep-app-data");
  return options;
}

}  // namespace orvel
