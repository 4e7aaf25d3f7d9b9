#include "cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

#include "cli/Cli.h"

namespace orvel::cli {
namespace {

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
    {"server", true, false},   {"set", false, true},    {"dry-run", false, true},  {"allow-mass-delete", false, true},
};

const TOptionSpec* FindOption(const std::string& name) {
  for (const auto& option : Options)
    if (name == option.Name) return &option;
  return nullptr;
}

struct TRawArguments {
  std::vector<std::string> Words;
  std::multimap<std::string, std::string> Options;  // name without "--" -> value ("" for flags)
};

TRawArguments Split(const std::vector<std::string>& arguments) {
  TRawArguments raw;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      raw.Words.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "-h") {
      raw.Options.emplace("help", "");
      continue;
    }
    if (!argument.starts_with("--")) throw TUsageError("unknown option " + argument);
    std::string name = argument.substr(2);
    std::optional<std::string> value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    const TOptionSpec* option = FindOption(name);
    if (!option) throw TUsageError("unknown option --" + name);
    if (!option->TakesValue && value) throw TUsageError("--" + name + " takes no value");
    if (option->TakesValue && !value) {
      if (i + 1 >= arguments.size()) throw TUsageError("--" + name + " needs a value");
      value = arguments[++i];
    }
    if (!option->Repeatable && raw.Options.contains(name)) throw TUsageError("--" + name + " may be given only once");
    raw.Options.emplace(name, value.value_or(""));
  }
  return raw;
}

std::optional<std::string> Value(const TRawArguments& raw, const std::string& name) {
  const auto found = raw.Options.find(name);
  if (found == raw.Options.end()) return std::nullopt;
  return found->second;
}

void RequireOnly(const TRawArguments& raw, const std::string& command, std::set<std::string> allowed) {
  allowed.insert({"data-dir", "help"});
  for (const auto& [name, value] : raw.Options)
    if (!allowed.contains(name)) throw TUsageError("--" + name + " is not an option of \"" + command + "\"");
}

void RequireWords(const TRawArguments& raw, std::size_t count, const std::string& command) {
  if (raw.Words.size() > count) throw TUsageError("unexpected argument \"" + raw.Words[count] + "\" for \"" + command + "\"");
}

int ParseInteger(const std::string& text, const std::string& what) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw TUsageError(what + " must be a whole number, not \"" + text + "\"");
  return value;
}

template <typename E> E ParseChoice(const std::string& text, const std::string& what,
                                    std::initializer_list<std::pair<const char*, E>> choices) {
  std::string names;
  for (const auto& [name, value] : choices) {
    if (text == name) return value;
    names += names.empty() ? name : std::string("|") + name;
  }
  throw TUsageError(what + " must be one of " + names + ", not \"" + text + "\"");
}

void ParseRuleAdd(const TRawArguments& raw, const std::filesystem::path& currentFolder, TCommand& command) {
  RequireOnly(raw, "rule add", {"schedule", "every", "unit", "mode"});
  if (raw.Words.size() < 3) throw TUsageError("\"rule add\" needs a NAME and at least two locations");
  command.Name = raw.Words[2];
  if (command.Name.empty()) throw TUsageError("the rule name must not be empty");
  for (std::size_t i = 3; i < raw.Words.size(); ++i)
    command.Locations.push_back(ParseLocationArgument(raw.Words[i], currentFolder));
  if (command.Locations.size() < 2)
    throw TUsageError("at least 2 locations are required to create a synchronisation rule");

  const auto schedule = Value(raw, "schedule");
  const auto every = Value(raw, "every");
  const auto unit = Value(raw, "unit");
  if (every.has_value() != unit.has_value()) throw TUsageError("--every and --unit must be given together");
  if (schedule && every) throw TUsageError("--schedule cannot be combined with --every/--unit");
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

  const auto [first, last] = raw.Options.equal_range("mode");
  std::vector<TLocationMode> modes(command.Locations.size(), TLocationMode::AllAccess);
  for (auto it = first; it != last; ++it) {
    const std::string& text = it->second;
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw TUsageError("--mode takes N:rw, N:ro or N:wo, not \"" + text + "\"");
    const int index = ParseInteger(text.substr(0, colon), "the location number of --mode");
    if (index < 0 || index >= static_cast<int>(command.Locations.size()))
      throw TUsageError("--mode " + text + ": there is no location " + text.substr(0, colon) +
                        " (locations are numbered from 0)");
    modes[static_cast<std::size_t>(index)] = ParseChoice<TLocationMode>(text.substr(colon + 1), "the access of --mode",
                                           {{"rw", TLocationMode::AllAccess},
                                            {"ro", TLocationMode::OnlyReadFrom},
                                            {"wo", TLocationMode::OnlyWriteTo}});
  }
  const bool readable = std::any_of(modes.begin(), modes.end(), [](TLocationMode m) { return m != TLocationMode::OnlyWriteTo; });
  const bool writable = std::any_of(modes.begin(), modes.end(), [](TLocationMode m) { return m != TLocationMode::OnlyReadFrom; });
  if (!readable || !writable) throw TUsageError("at least 1 write location and 1 read location are needed");
  command.Modes = std::move(modes);
}

}  // namespace

TCommand ParseArguments(const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder) {
  const TRawArguments raw = Split(arguments);
  TCommand command;
  if (const auto dataDir = Value(raw, "data-dir")) {
    if (dataDir->empty()) throw TUsageError("--data-dir needs a folder");
    command.DataDir = *dataDir;
  }
  if (raw.Options.contains("help")) return command;
  if (raw.Words.empty()) throw TUsageError("no command given (try --help)");

  const std::string& word = raw.Words[0];
  if (word == "help") {
    command.Kind = TCommandKind::Help;
  } else if (word == "rules") {
    command.Kind = TCommandKind::Rules;
    RequireOnly(raw, word, {});
    RequireWords(raw, 1, word);
  } else if (word == "rule") {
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
    } else {
      throw TUsageError(sub.empty() ? "\"rule\" needs \"add\" or \"remove\""
                                    : "unknown command \"rule " + sub + "\" (\"rule add\" or \"rule remove\")");
    }
  } else if (word == "sync") {
    command.Kind = TCommandKind::Sync;
    RequireOnly(raw, word, {"force", "yes", "dry-run", "allow-mass-delete"});
    command.Rules.assign(raw.Words.begin() + 1, raw.Words.end());
    command.Force = raw.Options.contains("force");
    command.Yes = raw.Options.contains("yes");
    command.DryRun = raw.Options.contains("dry-run");
    command.AllowMassDelete = raw.Options.contains("allow-mass-delete");
  } else if (word == "time") {
    command.Kind = TCommandKind::Time;
    RequireOnly(raw, word, {"server", "set"});
    RequireWords(raw, 1, word);
    command.Server = Value(raw, "server");
    if (command.Server && command.Server->empty()) throw TUsageError("--server needs a host");
    command.Set = raw.Options.contains("set");
  } else {
    throw TUsageError("unknown command \"" + word + "\" (try --help)");
  }
  return command;
}

std::string UsageText() {
  return R"(Usage: orvelsync-cli [--data-dir DIR] COMMAND [OPTIONS]

Commands:
  rules                          list the rules: identifier, name, locations, schedule, last sync
  rule add NAME LOCATION LOCATION... [--schedule manual|daily|weekly|monthly]
           [--every N --unit minutes|hours|days|weeks|months] [--mode N:rw|ro|wo]...
                                 create a rule (default schedule daily) and print its identifier;
                                 --mode sets location N (from 0) to read-write, read-only or write-only
  rule remove RULE               delete a rule and its folder
  sync [--force] [--yes] [--dry-run] [--allow-mass-delete] [RULE...]
                                 run the rules (identifier or exact name; all when none) once;
                                 --force runs them whatever their schedule, --yes confirms every
                                 confirmation request without asking; --dry-run prints what each
                                 rule would copy, delete and create and changes nothing;
                                 --allow-mass-delete lets deletions beyond the configured share
                                 of a location's files go ahead
  time [--server HOST[:PORT]] [--set]
                                 ask the time server for the clock's offset; --set sets the clock

Options:
  --data-dir DIR   use DIR as the data folder (its download cache is DIR/Cache)
  --help           show this text

Exit codes: 0 done, 1 a rule failed or the run was stopped (time: no answer or clock not set),
2 usage error, 3 the data folder is in use by another Orvel Sync process.
)";
}

}  // namespace orvel::cli
