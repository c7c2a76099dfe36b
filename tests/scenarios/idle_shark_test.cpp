// How many fish the shark eats from a full tank the player leaves alone, on the real levels: the danger
// lies where lines are drawn, so an idle tank keeps nearly all its fish, also for minutes.
// scripts/idle-survival measures the whole table (every seed 1-8) that docs/levels.md shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using finlines::testing::Quote;
using finlines::testing::RunFinlines;
using finlines::testing::TempDir;

using Save = std::vector<std::pair<int, int>>;  // fish level, count

// Answers the fish left after `seconds` of a run with no input on level `level`.
int FishLeftAfterIdling(const Save& save, int level, int seed, int seconds) {
  TempDir dir;
  const fs::path store = dir / "save.db";
  for (auto [fishLevel, count] : save) {
    auto set = RunFinlines("store set lvl" + std::to_string(fishLevel) + "Fish " + std::to_string(count) +
                               " --save " + Quote(store),
                           dir.path());
    EXPECT_EQ(set.code, 0) << set.err;
  }
  const fs::path dump = dir / "dump.json";
  auto run = RunFinlines("--headless --seconds " + std::to_string(seconds) + " --assets " +
                             Quote(FINLINES_SOURCE_DIR "/assets") + " --level " + std::to_string(level) +
                             " --seed " + std::to_string(seed) + " --save " + Quote(store) + " --dump " +
                             Quote(dump),
                         dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  std::ifstream in(dump);
  return static_cast<int>(Json::parse(in)["fish"].size());
}

TEST(IdleShark, TutorialPenHoldsEvenTheBiggestFish) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  const Save save{{1, 6}, {2, 3}, {3, 2}, {4, 1}, {7, 1}};
  for (int seed = 1; seed <= 8; ++seed)
    EXPECT_EQ(FishLeftAfterIdling(save, 1, seed, 20), 13) << "seed " << seed;
}

// Thirteen fish of the first three levels; after each time idle, the mean left over the seeds and the
// least any run keeps. Two seeds of the eight keep the test short.
TEST(IdleShark, EveryLevelKeepsAnIdleTankNearlyFull) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  const Save save{{1, 7}, {2, 4}, {3, 2}};
  struct Floor {
    int seconds;
    double mean;
    int least;
  };
  const Floor floors[] = {{30, 11.0, 9}, {300, 10.0, 7}};
  const int seeds[] = {1, 2};
  for (int level = 2; level <= 9; ++level) {
    for (const Floor& floor : floors) {
      int sum = 0;
      for (int seed : seeds) {
        const int left = FishLeftAfterIdling(save, level, seed, floor.seconds);
        EXPECT_GE(left, floor.least) << "level " << level << " seed " << seed << " after " << floor.seconds
                                     << " s";
        sum += left;
      }
      EXPECT_GE(double(sum) / std::size(seeds), floor.mean)
          << "level " << level << " after " << floor.seconds << " s";
    }
  }
}

}  // namespace
}  // namespace finlines
