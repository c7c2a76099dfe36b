// How many fish the shark eats from a full tank the player leaves alone, on the real levels: a threat
// that grows level by level, never one that empties the tank by itself.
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

constexpr int kFish = 13;

// Thirteen fish of mixed levels, the biggest (level 7) included, idle for 20 s; answers the fish left.
int FishLeftAfterIdling(int level, int seed) {
  TempDir dir;
  const fs::path save = dir / "save.db";
  for (auto [fishLevel, count] : std::vector<std::pair<int, int>>{{1, 6}, {2, 3}, {3, 2}, {4, 1}, {7, 1}}) {
    auto set = RunFinlines("store set lvl" + std::to_string(fishLevel) + "Fish " + std::to_string(count) +
                               " --save " + Quote(save),
                           dir.path());
    EXPECT_EQ(set.code, 0) << set.err;
  }
  const fs::path dump = dir / "dump.json";
  auto run = RunFinlines("--headless --seconds 20 --assets " + Quote(FINLINES_SOURCE_DIR "/assets") +
                             " --level " + std::to_string(level) + " --seed " + std::to_string(seed) +
                             " --save " + Quote(save) + " --dump " + Quote(dump),
                         dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  std::ifstream in(dump);
  return static_cast<int>(Json::parse(in)["fish"].size());
}

TEST(IdleShark, TutorialPenHoldsEvenTheBiggestFish) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  for (int seed = 1; seed <= 8; ++seed) EXPECT_EQ(FishLeftAfterIdling(1, seed), kFish) << "seed " << seed;
}

TEST(IdleShark, LaterLevelsLoseAFewFishNotTheTank) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  int bitesInAll = 0;
  for (int level = 2; level <= 9; ++level) {
    for (int seed = 1; seed <= 3; ++seed) {
      const int bites = kFish - FishLeftAfterIdling(level, seed);
      EXPECT_LE(bites, 5) << "level " << level << " seed " << seed;
      bitesInAll += bites;
    }
  }
  EXPECT_GT(bitesInAll, 0) << "the shark is still a threat";
}

}  // namespace
}  // namespace finlines
