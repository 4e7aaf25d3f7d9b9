/*
 * Checks that THashPool hashes items 0 to n-1 on several workers and hands each result to the
 * receiver strictly in index order. A failing hash does not escape Run: its exception is stored in
 * that item's result. The run ends early when the receiver returns false or throws. The fixture
 * writes 300 files of different sizes but leaves out file 17, so its error has to show up at its
 * own position in the order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "engine/location/HashPool.h"
#include "platform/FileSystem.h"
#include "testsupport/TempDir.h"

namespace orvel {
namespace {

using testing::TempDir;
using testing::WriteFile;

class HashPool : public ::testing::Test {
protected:
  void SetUp() override {
    // File i holds i * 37 bytes of one letter, so file 0 is empty and no two files have the same
    // size.
    for (int i = 0; i < 300; ++i) {
      paths.push_back((dir / ("f" + std::to_string(i))).string());
      // File 17 is missing: its error arrives in its place and the rest go on.
      if (i != 17) WriteFile(paths.back(), std::string(static_cast<std::size_t>(i * 37), static_cast<char>('a' + i % 26)));
    }
  }
  TempDir dir;
  std::vector<std::string> paths;
};

TEST_F(HashPool, ResultsArriveInListOrder) {
  // A single worker and eight workers must give the same order; with several workers, items finish
  // out of order and the pool has to hold them back until their turn.
  for (const unsigned workers : {1u, 3u, 8u}) {
    std::vector<std::size_t> order;
    const std::size_t delivered = THashPool(workers).Run(
        paths.size(), [&](std::size_t i) { return platform::FileHashMD5(paths[i]); },
        [&](std::size_t i, THashPool::TResult& result) {
          order.push_back(i);
          if (i == 17) {
            EXPECT_TRUE(result.Error);
            EXPECT_TRUE(result.MD5.empty());
            // The stored exception is the one the hash function threw, here the std::system_error
            // from hashing a file that does not exist.
            EXPECT_THROW(std::rethrow_exception(result.Error), std::system_error);
          } else {
            EXPECT_FALSE(result.Error) << i;
            EXPECT_EQ(result.MD5, platform::FileHashMD5(paths[i])) << i;
          }
          return true;
        });
    // Run returns how many results it delivered, counting item 17's error result.
    EXPECT_EQ(delivered, paths.size()) << workers;
    ASSERT_EQ(order.size(), paths.size()) << workers;
    for (std::size_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i) << workers;
  }
}

TEST_F(HashPool, StopsEarly) {
  std::atomic<std::size_t> hashed = 0;
  const auto hash = [&](std::size_t i) {
    ++hashed;
    return std::to_string(i);
  };
  // The receiver accepts items 0 to 8 and returns false at item 9, so 10 results are delivered,
  // including the one that stopped the run.
  EXPECT_EQ(THashPool(4).Run(paths.size(), hash, [](std::size_t i, THashPool::TResult&) { return i < 9; }), 10u);
  // Workers run on several threads, so the counter is atomic; a count below 300 shows the pool
  // stops handing out work after the stop.
  EXPECT_LT(hashed.load(), paths.size()) << "workers ran on after the stop";

  // An exception from the receiver ends the run as well and reaches the caller.
  EXPECT_THROW(THashPool(4).Run(
                   paths.size(), hash,
                   [](std::size_t i, THashPool::TResult&) -> bool {
                     if (i == 5) throw std::runtime_error("full");
                     return true;
                   }),
               std::runtime_error);
  // With zero items the receiver is never called and Run returns 0.
  EXPECT_EQ(THashPool(2).Run(0, hash, [](std::size_t, THashPool::TResult&) { return true; }), 0u);
}

}  // namespace
}  // namespace orvel
