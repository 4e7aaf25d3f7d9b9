#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/RuleRun.h"
#include "engine/service/SyncService.h"
#include "engine/store/RuleStore.h"
#include "engine/tests/EngineFixture.h"

namespace orvel::testing {

// Real folder trees under a throwaway folder and a rule over them.
class SyncFixture : public EngineFixture {
protected:
  std::string Folder(const std::string& name) const { return (dir / name).string() + "/"; }

  TSyncItem& MakeRule(const std::vector<std::string>& folders, const std::string& name = "Test rule") {
    TSyncItem rule;
    rule.Name = name;
    for (const auto& folder : folders) {
      std::filesystem::create_directories(dir / folder);
      rule.AddLocation(Folder(folder), TFolderType::Directory, {});
    }
    TRuleStore(*service).GenerateNewIdentifier(rule);  // as a rule made in the program gets one
    service->AddRule(rule);
    return service->Rules().back();
  }

  void Put(const std::string& path, const std::string& content) { WriteFile(dir / path, content); }
  bool Has(const std::string& path) const { return std::filesystem::exists(std::filesystem::symlink_status(dir / path)); }
  std::string Get(const std::string& path) const { return ReadFile(dir / path); }
  void SetMTime(const std::string& path, int secondsSinceEpoch) {
    std::filesystem::last_write_time(
        dir / path, std::filesystem::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(secondsSinceEpoch))));
  }

  // Blocks until the clock has entered a later second: a file written before then counts as
  // settled for a run that reads it after.
  static void WaitForNextSecond() {
    const auto second = [] { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); };
    const auto now = second();
    while (second() == now) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Runs the rule once with a clean log; returns the log oldest entry first.
  std::vector<TLog> Sync(TSyncItem& rule) {
    service->ClearLogs();
    TRuleRun(*service).Syncronise(rule);
    auto log = service->Log();
    return {log.rbegin(), log.rend()};
  }

  static std::vector<std::string> Titles(const std::vector<TLog>& log) {
    std::vector<std::string> titles;
    for (const auto& entry : log) titles.push_back(entry.Title);
    return titles;
  }
  static int Count(const std::vector<TLog>& log, const std::string& title) {
    int n = 0;
    for (const auto& entry : log) n += entry.Title == title;
    return n;
  }
  static const TLog* Find(const std::vector<TLog>& log, const std::string& title) {
    for (const auto& entry : log)
      if (entry.Title == title) return &entry;
    return nullptr;
  }
};

}  // namespace orvel::testing
