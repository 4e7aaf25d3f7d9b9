/*
 * Turns the command line of orvelsync-cli into one TCommand. Split first sorts the arguments into
 * words and options using a single table of every option, which gives its arity and whether it may
 * repeat, so an option's value is taken before the command word is known. ParseArguments then
 * dispatches on the first word (and the second one for "rule") and uses RequireOnly and
 * RequireWords to reject options and extra words the command does not accept, then fills the
 * command's fields. rule add and rule set also go through ParseRuleSettings, ParseSchedule and
 * ParseModes. Every rejected input throws TUsageError with a message naming the offending option
 * or word, and UsageText holds the matching help.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "cli/Cli.h"

namespace orvel::cli {
namespace {

// One row of the option table. TakesValue means the option needs a value, either after "=" or as
// the next argument; Repeatable means Split accepts it more than once.
struct TOptionSpec {
  const char* Name;
  bool TakesValue;
  bool Repeatable;
};

// Every option of every command, so the arity is known before the command word is seen
// (--data-dir may come first).
constexpr TOptionSpec Options[] = {
    {"data-dir", true, false}, {"help", false, true},   {"schedule", true, false}, {"every", true, false},
    {"unit", true, false},     {"mode", true, true},    {"force", false, true},    {"yes", false, true},
    {"server", true, false},   {"set", false, true},
    // --version, rules --json
    {"version", false, true}, {"json", false, true},
    // rule settings (rule add, rule set)
    {"name", true, false}, {"description", true, false}, {"exclude-file", true, true},
    {"exclude-folder", true, true}, {"exclude-ext", true, true}, {"continue-unavailable", true, false},
    {"clear-index-unavailable", true, false}, {"confirm", true, false}, {"delete-protection", true, false},
    {"retries", true, false},
    {"dry-run", false, true},  {"allow-mass-delete", false, true}, {"restore-missing", false, true},
    // log
    {"rule", true, false}, {"since", true, false}, {"kind", true, false},
};

// Linear search of the table by name without "--". Returns nullptr for a name not in it, which
// Split reports as unknown.
const TOptionSpec* FindOption(const std::string& name) {
  for (const auto& option : Options)
    if (name == option.Name) return &option;
  return nullptr;
}

// Words keeps the non-option arguments in order, the command words first.
struct TRawArguments {
  std::vector<std::string> Words;
  // A multimap keeps every value of a repeatable option. Equal keys stay in insertion order, so
  // equal_range yields them in command-line order.
  std::multimap<std::string, std::string> Options;  // name without "--" -> value ("" for flags)
};

// Throws TUsageError for an unknown option, a value given to a flag, a missing value or a repeated
// single option. For example, {"sync", "--force", "a"} gives the words {"sync", "a"} and the
// option force with an empty value.
TRawArguments Split(const std::vector<std::string>& arguments) {
  TRawArguments raw;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-", any argument not starting with '-', and everything after "--" count as words.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      raw.Words.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // -h is the only short option; any other single-dash argument throws.
    if (argument == "-h") {
      raw.Options.emplace("help", "");
      continue;
    }
    if (!argument.starts_with("--")) throw TUsageError("unknown option " + argument);
    std::string name = argument.substr(2);
    std::optional<std::string> value;
    // Only the first "=" splits. "--description=a=b" gives the value "a=b", and "--name=" gives an
    // empty value that still counts as given.
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const TOptionSpec* option = FindOption(name);
    if (!option) throw TUsageError("unknown option --" + name);
    if (!option->TakesValue && value) throw TUsageError("--" + name + " takes no value");
    if (option->TakesValue && !value) {
      if (i + 1 >= arguments.size()) throw TUsageError("--" + name + " needs a value");
      // The next argument is taken whatever it looks like, so "--description --force" sets the
      // description to "--force".
      value = arguments[++i];
    }
    // Flags are repeatable, so "--yes --yes" passes; a second --name throws.
    if (!option->Repeatable && raw.Options.contains(name)) throw TUsageError("--" + name + " may be given only once");
    // Flags are stored with an empty value, and callers test them with contains.
    raw.Options.emplace(name, value.value_or(""));
  }
  return raw;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (also with "T"), local time.
std::optional<TDateTime> ParseLogDate(const std::string& text) {
  TDateTimeParts parts;
  char separator = ' ';
  int used = 0;
  // sscanf fills fields in order and stops at the first mismatch. Each %n overwrites used with the
  // characters consumed so far, and %n does not count in fields. So fields is 3 for a date alone,
  // 6 with hours and minutes and 7 with seconds, and used ends right after the last field read.
  const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &parts.Year, &parts.Month, &parts.Day,
                                 &used, &separator, &parts.Hour, &parts.Minute, &used, &parts.Second, &used);
  // 4 or 5 fields mean a separator or an hour was read without the minutes, as with a date
  // followed by one space, and are rejected. used short of the text's length means characters
  // follow the last field.
  if (fields < 3 || fields == 4 || fields == 5 || static_cast<std::size_t>(used) != text.size()) return std::nullopt;
  // %c takes any character, so the separator is checked here.
  if (fields > 3 && separator != ' ' && separator != 'T') return std::nullopt;
  // Each field is range-checked on its own before EncodeDateTime builds the value.
  if (parts.Month < 1 || parts.Month > 12 || parts.Day < 1 || parts.Day > 31 || parts.Hour > 23 || parts.Minute > 59 ||
      parts.Second > 59)
    return std::nullopt;
  return EncodeDateTime(parts);
}

// Returns an option's value, or nullopt when it is absent. On a multimap, find may return any of
// several equal keys, so this is used only for options Split allows once.
std::optional<std::string> Value(const TRawArguments& raw, const std::string& name) {
  const auto found = raw.Options.find(name);
  if (found == raw.Options.end()) return std::nullopt;
  return found->second;
}

// allowed is taken by value, so adding data-dir and help, which every command accepts, leaves the
// caller's set alone. The first offending option in name order is the one reported.
void RequireOnly(const TRawArguments& raw, const std::string& command, std::set<std::string> allowed) {
  allowed.insert({"data-dir", "help"});
  for (const auto& [name, value] : raw.Options)
    if (!allowed.contains(name)) throw TUsageError("--" + name + " is not an option of \"" + command + "\"");
}

// count includes the command words: "rule show" allows three, so in "rule show A B" the word "B"
// is reported. Only an excess is checked, and callers test the minimum themselves.
void RequireWords(const TRawArguments& raw, std::size_t count, const std::string& command) {
  if (raw.Words.size() > count) throw TUsageError("unexpected argument \"" + raw.Words[count] + "\" for \"" + command + "\"");
}

// from_chars takes no leading "+" or spaces and fails on values outside int, and end must reach
// the text's end. So "12x" and "99999999999" throw, while "-3" parses and is left to the caller's
// range check.
int ParseInteger(const std::string& text, const std::string& what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw TUsageError(what + " must be a whole number, not \"" + text + "\"");
  return value;
}

// Matches exactly and case-sensitively, in the order given. On no match the message lists the
// choices joined by "|", such as "on|off".
template <typename E> E ParseChoice(const std::string& text, const std::string& what,
                                    std::initializer_list<std::pair<const char*, E>> choices) {
  std::string names;
  for (const auto& [name, value] : choices) {
    if (text == name) return value;
    names += names.empty() ? name : std::string("|") + name;
  }
  throw TUsageError(what + " must be one of " + names + ", not \"" + text + "\"");
}

// --schedule or --every/--unit into the command; false when neither was given.
bool ParseSchedule(const TRawArguments& raw, TCommand& command) {
  const auto schedule = Value(raw, "schedule");
  const auto every = Value(raw, "every");
  const auto unit = Value(raw, "unit");
  // --every without --unit, or --unit without --every, throws.
  if (every.has_value() != unit.has_value()) throw TUsageError("--every and --unit must be given together");
  if (schedule && every) throw TUsageError("--schedule cannot be combined with --every/--unit");
  // "--every 15 --unit minutes" gives RepeatEvery with Every 15 and Unit Minutes; "--schedule
  // weekly" gives Weekly.
  if (schedule)
    command.Schedule = ParseChoice<TSyncTime>(*schedule, "--schedule",
                                              {{"manual", TSyncTime::Manual},
                                               {"daily", TSyncTime::Daily},
                                               {"weekly", TSyncTime::Weekly},
                                               {"monthly", TSyncTime::Monthly}});
  if (every) {
    command.Schedule = TSyncTime::RepeatEvery;
    command.Every = ParseInteger(*every, "--every");
    // The wizard's number box allows 1 to 500.
    if (command.Every < 1 || command.Every > 500) throw TUsageError("--every must lie between 1 and 500");
    command.Unit = ParseChoice<TRepeatEvery>(*unit, "--unit",
                                             {{"minutes", TRepeatEvery::Minutes},
                                              {"hours", TRepeatEvery::Hours},
                                              {"days", TRepeatEvery::Days},
                                              {"weeks", TRepeatEvery::Weeks},
                                              {"months", TRepeatEvery::Months}});
  }
  // RepeatGiven is true only for --every/--unit, while the return value also covers --schedule.
  command.RepeatGiven = every.has_value();
  return schedule || every;
}

// Every --mode N:ACCESS in order; the location numbers are checked by the caller, who knows the rule.
std::vector<std::pair<int, TLocationMode>> ParseModes(const TRawArguments& raw) {
  std::vector<std::pair<int, TLocationMode>> modes;
  const auto [first, last] = raw.Options.equal_range("mode");
  for (auto it = first; it != last; ++it) {
    const std::string& text = it->second;
    const auto colon = text.find(':');
    // "2:ro" gives (2, OnlyReadFrom). The text before the first ":" is the number, so a missing
    // number throws in ParseInteger and "2:" throws in ParseChoice.
    if (colon == std::string::npos) throw TUsageError("--mode takes N:rw, N:ro or N:wo, not \"" + text + "\"");
    const int index = ParseInteger(text.substr(0, colon), "the location number of --mode");
    modes.emplace_back(index, ParseChoice<TLocationMode>(text.substr(colon + 1), "the access of --mode",
                                                         {{"rw", TLocationMode::AllAccess},
                                                          {"ro", TLocationMode::OnlyReadFrom},
                                                          {"wo", TLocationMode::OnlyWriteTo}}));
  }
  return modes;
}

// Only "on" and "off" are accepted.
bool ParseSwitch(const std::string& text, const std::string& option) {
  return ParseChoice<bool>(text, option, {{"on", true}, {"off", false}});
}

// The values of a repeatable list option; one empty value alone stands for an empty list.
std::optional<std::vector<std::string>> ParseNameList(const TRawArguments& raw, const std::string& option,
                                                      bool extensions) {
  // nullopt means the option was absent and the setting stays as it is; an empty vector means the
  // list is emptied.
  const auto [first, last] = raw.Options.equal_range(option);
  if (first == last) return std::nullopt;
  std::vector<std::string> names;
  for (auto it = first; it != last; ++it) names.push_back(it->second);
  // --exclude-ext "" alone empties the list; --exclude-ext .tmp --exclude-ext .bak gives {".tmp",
  // ".bak"}.
  if (names.size() == 1 && names[0].empty()) return std::vector<std::string>{};
  for (const std::string& name : names) {
    if (name.empty()) throw TUsageError("--" + option + " \"\" empties the list and cannot be combined with names");
    // The rule file keeps each list as one value separated by "|".
    if (std::any_of(name.begin(), name.end(), [](char c) { return c == '|' || static_cast<unsigned char>(c) < 0x20; }))
      throw TUsageError("--" + option + " \"" + name + "\": a name cannot hold \"|\" or control characters");
    // The dot and at least one more character are required, so "tmp" and "." throw.
    if (extensions && (name.size() < 2 || name[0] != '.'))
      throw TUsageError("--" + option + " takes an extension with its leading dot (\".tmp\"), not \"" + name + "\"");
  }
  return names;
}

// The rule settings shared by rule add and rule set. rule add drops name because it takes the name
// as a word.
const std::set<std::string> RuleSettingOptions = {"name", "description", "exclude-file", "exclude-folder",
                                                  "exclude-ext", "continue-unavailable", "clear-index-unavailable",
                                                  "confirm", "delete-protection", "retries"};

// Every field stays nullopt unless its option was given, which lets TRuleSettings::Any tell a
// change from no change.
TRuleSettings ParseRuleSettings(const TRawArguments& raw) {
  TRuleSettings settings;
  settings.Name = Value(raw, "name");
  if (settings.Name && settings.Name->empty()) throw TUsageError("the rule name must not be empty");
  settings.Description = Value(raw, "description");
  settings.ExcludedFiles = ParseNameList(raw, "exclude-file", false);
  settings.ExcludedFolders = ParseNameList(raw, "exclude-folder", false);
  settings.ExcludedExtensions = ParseNameList(raw, "exclude-ext", true);
  // Pairs each of the four on/off options with the field it fills, so one loop parses them all.
  const std::pair<const char*, std::optional<bool>*> switches[] = {
      {"continue-unavailable", &settings.ContinueWhenUnavailable},
      {"clear-index-unavailable", &settings.ClearIndexWhenUnavailable},
      {"confirm", &settings.RequireConfirmation},
      {"delete-protection", &settings.DeleteProtection},
  };
  for (const auto& [option, target] : switches)
    if (const auto text = Value(raw, option)) *target = ParseSwitch(*text, std::string("--") + option);
  if (const auto retries = Value(raw, "retries")) {
    settings.MaxRetries = ParseInteger(*retries, "--retries");
    // The editor's number box allows 0 to 50.
    if (*settings.MaxRetries < 0 || *settings.MaxRetries > 50) throw TUsageError("--retries must lie between 0 and 50");
  }
  return settings;
}

// The words must be exactly "rule", "set" and the rule, and at least one setting, schedule or mode
// must be given. Mode location numbers are not checked here, since the rule's locations are not
// known yet.
void ParseRuleSet(const TRawArguments& raw, TCommand& command) {
  std::set<std::string> allowed = RuleSettingOptions;
  allowed.insert({"schedule", "every", "unit", "mode"});
  RequireOnly(raw, "rule set", allowed);
  if (raw.Words.size() < 3) throw TUsageError("\"rule set\" needs the rule to change");
  RequireWords(raw, 3, "rule set");
  command.Rules.push_back(raw.Words[2]);
  command.Settings = ParseRuleSettings(raw);
  command.ScheduleGiven = ParseSchedule(raw, command);
  command.ModeChanges = ParseModes(raw);
  if (!command.Settings.Any() && !command.ScheduleGiven && command.ModeChanges.empty())
    throw TUsageError("\"rule set\" needs at least one setting to change (see --help)");
}

// The words after the name are locations, each parsed against currentFolder, and at least two are
// needed. Modes start as read-write for every location. Each --mode must name an existing location
// counted from 0, and a later --mode for the same location wins.
void ParseRuleAdd(const TRawArguments& raw, const std::filesystem::path& currentFolder, TCommand& command) {
  std::set<std::string> allowed = RuleSettingOptions;
  allowed.erase("name");  // the name is the first word
  allowed.insert({"schedule", "every", "unit", "mode"});
  RequireOnly(raw, "rule add", allowed);
  command.Settings = ParseRuleSettings(raw);  // before any location asks for a password
  if (raw.Words.size() < 3) throw TUsageError("\"rule add\" needs a NAME and at least two locations");
  command.Name = raw.Words[2];
  if (command.Name.empty()) throw TUsageError("the rule name must not be empty");
  for (std::size_t i = 3; i < raw.Words.size(); ++i)
    command.Locations.push_back(ParseLocationArgument(raw.Words[i], currentFolder));
  if (command.Locations.size() < 2)
    throw TUsageError("at least 2 locations are required to create a synchronisation rule");

  // The return value is not needed here; without a schedule option the schedule fields keep their
  // TCommand defaults.
  ParseSchedule(raw, command);
  std::vector<TLocationMode> modes(command.Locations.size(), TLocationMode::AllAccess);
  for (const auto& [index, mode] : ParseModes(raw)) {
    if (index < 0 || index >= static_cast<int>(command.Locations.size()))
      throw TUsageError("--mode " + std::to_string(index) + ": there is no location " + std::to_string(index) +
                        " (locations are numbered from 0)");
    modes[static_cast<std::size_t>(index)] = mode;
  }
  // The rule needs a location that is not write-only to read from and one that is not read-only to
  // write to. Two locations given 0:wo and 1:wo leave nothing to read from and throw.
  const bool readable = std::any_of(modes.begin(), modes.end(), [](TLocationMode m) { return m != TLocationMode::OnlyWriteTo; });
  const bool writable = std::any_of(modes.begin(), modes.end(), [](TLocationMode m) { return m != TLocationMode::OnlyReadFrom; });
  if (!readable || !writable) throw TUsageError("at least 1 write location and 1 read location are needed");
  command.Modes = std::move(modes);
}

}  // namespace

// An option given with an empty list still counts, because the optional then holds an empty
// vector, so "rule set R --exclude-file ''" is a change.
bool TRuleSettings::Any() const {
  return Name || Description || ExcludedFiles || ExcludedFolders || ExcludedExtensions || ContinueWhenUnavailable ||
         ClearIndexWhenUnavailable || RequireConfirmation || DeleteProtection || MaxRetries;
}

TCommand ParseArguments(const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder) {
  const TRawArguments raw = Split(arguments);
  TCommand command;
  // data-dir is read before help and version, so it is set even for them; an empty value throws.
  if (const auto dataDir = Value(raw, "data-dir")) {
    if (dataDir->empty()) throw TUsageError("--data-dir needs a folder");
    command.DataDir = *dataDir;
  }
  // --help returns before any command check, so the command's options and words are not checked
  // then.
  if (raw.Options.contains("help")) return command;
  if (raw.Options.contains("version")) {
    if (!raw.Words.empty()) throw TUsageError("--version takes no command");
    command.Kind = TCommandKind::Version;
    return command;
  }
  if (raw.Words.empty()) throw TUsageError("no command given (try --help)");

  const std::string& word = raw.Words[0];
  // The "help" word takes any further words and options without checking them.
  if (word == "help") {
    command.Kind = TCommandKind::Help;
  } else if (word == "rules") {
    command.Kind = TCommandKind::Rules;
    RequireOnly(raw, word, {"json"});
    RequireWords(raw, 1, word);
    command.Json = raw.Options.contains("json");
  } else if (word == "serve") {
    command.Kind = TCommandKind::Serve;
    RequireOnly(raw, word, {"yes"});
    RequireWords(raw, 1, word);
    command.Yes = raw.Options.contains("yes");
  } else if (word == "rule") {
    // A missing subcommand becomes the empty string and ends in the error naming the four
    // subcommands.
    const std::string sub = raw.Words.size() > 1 ? raw.Words[1] : std::string();
    if (sub == "add") {
      command.Kind = TCommandKind::RuleAdd;
      ParseRuleAdd(raw, currentFolder, command);
    } else if (sub == "remove") {
      command.Kind = TCommandKind::RuleRemove;
      RequireOnly(raw, "rule remove", {});
      if (raw.Words.size() < 3) throw TUsageError("\"rule remove\" needs the rule to remove");
      RequireWords(raw, 3, "rule remove");
      command.Rules.push_back(raw.Words[2]);
    } else if (sub == "show") {
      command.Kind = TCommandKind::RuleShow;
      RequireOnly(raw, "rule show", {});
      if (raw.Words.size() < 3) throw TUsageError("\"rule show\" needs the rule to show");
      RequireWords(raw, 3, "rule show");
      command.Rules.push_back(raw.Words[2]);
    } else if (sub == "set") {
      command.Kind = TCommandKind::RuleSet;
      ParseRuleSet(raw, command);
    } else {
      throw TUsageError(sub.empty() ? "\"rule\" needs \"add\", \"remove\", \"show\" or \"set\""
                                    : "unknown command \"rule " + sub + "\" (add, remove, show or set)");
    }
  } else if (word == "sync") {
    command.Kind = TCommandKind::Sync;
    RequireOnly(raw, word, {"force", "yes", "dry-run", "allow-mass-delete", "restore-missing"});
    // Every word after "sync" is taken as a rule; none at all leaves the list empty.
    command.Rules.assign(raw.Words.begin() + 1, raw.Words.end());
    command.Force = raw.Options.contains("force");
    command.Yes = raw.Options.contains("yes");
    command.DryRun = raw.Options.contains("dry-run");
    command.AllowMassDelete = raw.Options.contains("allow-mass-delete");
    command.RestoreMissing = raw.Options.contains("restore-missing");
    // These pairs of flags are rejected together. Each flag on its own is accepted.
    if (command.AllowMassDelete && command.RestoreMissing)
      throw TUsageError("--allow-mass-delete and --restore-missing exclude each other");
    if (command.DryRun && command.RestoreMissing) throw TUsageError("--dry-run changes nothing; leave out --restore-missing");
  } else if (word == "log") {
    command.Kind = TCommandKind::Log;
    RequireOnly(raw, word, {"rule", "since", "kind"});
    RequireWords(raw, 1, word);
    command.LogRule = Value(raw, "rule");
    if (const auto since = Value(raw, "since")) {
      // --since must match one of ParseLogDate's forms.
      command.Since = ParseLogDate(*since);
      if (!command.Since) throw TUsageError("--since needs a date as YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS]");
    }
    if (const auto kind = Value(raw, "kind")) {
      // The kind names must match exactly, in lower case.
      if (*kind == "error") command.LogKind = TLogMode::Error;
      else if (*kind == "warning") command.LogKind = TLogMode::Warning;
      else if (*kind == "information") command.LogKind = TLogMode::Information;
      else throw TUsageError("--kind needs error, warning or information");
    }
  } else if (word == "time") {
    command.Kind = TCommandKind::Time;
    RequireOnly(raw, word, {"server", "set"});
    RequireWords(raw, 1, word);
    command.Server = Value(raw, "server");
    // --server is optional, but an empty host throws.
    if (command.Server && command.Server->empty()) throw TUsageError("--server needs a host");
    command.Set = raw.Options.contains("set");
  } else {
    throw TUsageError("unknown command \"" + word + "\" (try --help)");
  }
  return command;
}

// The ranges it quotes, 1 to 500 for --every and 0 to 50 for --retries, match the checks in
// ParseSchedule and ParseRuleSettings.
std::string UsageText() {
  return R"(Usage: orvelsync-cli [--data-dir DIR] COMMAND [OPTIONS]

Commands:
  rules [--json]                 list the rules: identifier, name, locations, schedule, last sync;
                                 --json prints every setting of every rule as a JSON array
  rule add NAME LOCATION LOCATION... [--schedule manual|daily|weekly|monthly]
           [--every N --unit minutes|hours|days|weeks|months] [--mode N:rw|ro|wo]... [SETTING...]
                                 create a rule (default schedule daily) and print its identifier;
                                 --mode sets location N (from 0) to read-write, read-only or write-only
  rule show RULE                 every setting of a rule (passwords shown as ****)
  rule set RULE [--name NAME] [--schedule ...] [--every N --unit ...] [--mode N:rw|ro|wo]... [SETTING...]
                                 change the settings given; the others stay as they are
  rule remove RULE               delete a rule and its folder
  sync [--force] [--yes] [--dry-run] [--allow-mass-delete] [RULE...]
                                 run the rules (identifier or exact name; all when none) once;
                                 --force runs them whatever their schedule, --yes confirms every
                                 confirmation request without asking; --dry-run prints what each
                                 rule would copy, delete and create and changes nothing;
                                 --allow-mass-delete lets deletions beyond the configured share
                                 of a location's files go ahead; --restore-missing instead copies
                                 the files missing at a location back from the other locations
  serve [--yes]                  run the rules by their schedules until Ctrl+C or SIGTERM, printing
                                 the log; confirmation requests are asked on a terminal, else declined;
                                 SIGUSR1 pauses syncing, SIGUSR2 resumes it
  log [--rule RULE] [--since DATE] [--kind error|warning|information]
                                 print the log's history, oldest first, one entry per line: only
                                 the rule named RULE, entries from DATE on (YYYY-MM-DD[ HH:MM[:SS]]),
                                 entries of one kind (information includes success); works while
                                 OrvelSync or serve runs
  time [--server HOST[:PORT]] [--set]
                                 ask the time server for the clock's offset; --set sets the clock

Rule settings (rule add, rule set):
  --description TEXT
  --exclude-file NAME            exclude a file name ("*" or "*.*": every file); repeatable
  --exclude-folder NAME          exclude a folder name ("*": every folder); repeatable
  --exclude-ext .EXT             exclude an extension (with its dot, case-sensitive); repeatable
                                 (rule set: the names given replace the list; "" empties it)
  --continue-unavailable on|off  go on syncing when a location cannot be reached
  --clear-index-unavailable on|off
                                 clear the index of a location that cannot be reached
  --confirm on|off               a scheduled run waits for confirmation
  --delete-protection on|off     the rule never deletes anything
  --retries N                    failed attempts (0 to 50, default 10) before a run counts as done

Options:
  --data-dir DIR   use DIR as the data folder (its download cache is DIR/Cache, its log
                   history DIR/History)
  --help           show this text
  --version        show the program's version

Exit codes: 0 done, 1 a rule failed or the run was stopped (time: no answer or clock not set),
2 usage error, 3 the data folder is in use by another Orvel Sync process (sync, serve, rule
add/set/remove).
)";
}

}  // namespace orvel::cli
