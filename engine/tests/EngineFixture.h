#pragma once

#include <memory>

#include "engine/service/SyncService.h"
#include "testsupport/TempDir.h"

namespace orvel::testing {

// A service whose data and cache folders live in a throwaway folder.
class EngineFixture : public ::testing::Test {
protected:
  EngineFixture() : service(std::make_unique<TSyncService>(Folders())) {}

  TSyncService::Folders Folders() const { return {(dir / "data").string(), (dir / "cache").string()}; }
  std::filesystem::path RuleFolder(const std::string& id) const { return dir / "data" / "Rules" / id; }

  TempDir dir;
  std::unique_ptr<TSyncService> service;
};

}  // namespace orvel::testing
