/*
 * Checks both directions of saved progress: a level that opens rebuilds its tank from seven stored
 * fish counts, and a census of the live fish writes those counts back. A test that seeds counts
 * does so before OpenLevel, then places the scene's fish and steps a frame before it looks at the
 * tank. The later tests cover when the save runs: called directly, from pending Invoke calls, or
 * because the level closes. The store outlives the level, so it is where the closing tests look
 * for the result.
 */
#include "level/level_fixture.h"

namespace finlines::testing {
namespace {

class SavedProgressTest : public LevelFixture {};

struct RespawnCase {
  const char* name;
  std::vector<int32_t> stored;     // "lvl1Fish" .. "lvl7Fish"
  // The scene's fish is one of the stored level-1 fish, not an extra: a stored 3 gives 3 live
  // ones, so two are added, while a stored 0 still leaves the 1 that was placed.
  std::vector<int> expected;       // live fish of levels 1 .. 7, with the scene's own level-1 fish
  // Left empty, the controller must hold exactly what was stored. The rows with negative counts
  // fill it with zeros.
  std::vector<int32_t> read = {};  // the counts the controller holds when they differ from `stored`
};
void PrintTo(const RespawnCase& c, std::ostream* os) {
  *os << c.name;
}

class RespawnTest : public SavedProgressTest, public ::testing::WithParamInterface<RespawnCase> {};

TEST_P(RespawnTest, RebuildsTheFishFromTheStoredCounts) {
  StoreCounts(GetParam().stored);
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  std::vector<int> live;
  for (int level = 1; level <= 7; ++level) live.push_back(LiveFishOfLevel(level));
  EXPECT_EQ(live, GetParam().expected);
  // Both arms are lvalues inside the test parameter, so the reference binds without copying either
  // vector. Levels count from 1, hence the index level - 1 below.
  const std::vector<int32_t>& read = GetParam().read.empty() ? GetParam().stored : GetParam().read;
  for (int level = 1; level <= 7; ++level) EXPECT_EQ(game().storedFishCount(level), read[level - 1]);
}

// INT32_MIN has its own row because it has no positive counterpart and subtracting one from it
// overflows. It must still read as 0, just like -4.
INSTANTIATE_TEST_SUITE_P(
    Counts, RespawnTest,
    ::testing::Values(
        RespawnCase{"EmptyStore", {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}},
        RespawnCase{"ThreeOfLevelOneTwoOfLevelFour", {3, 0, 0, 2, 0, 0, 0}, {3, 0, 0, 2, 0, 0, 0}},
        RespawnCase{"OneOfLevelOne", {1, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}},
        RespawnCase{"NegativeCounts", {-4, -1, 0, 0, 0, 0, -9}, {1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}},
        RespawnCase{"LowestCount",
                    {INT32_MIN, INT32_MIN, 0, 0, 0, 0, 0},
                    {1, 0, 0, 0, 0, 0, 0},
                    {0, 0, 0, 0, 0, 0, 0}},
        RespawnCase{"EveryLevel", {2, 1, 2, 1, 1, 3, 1}, {2, 1, 2, 1, 1, 3, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SavedProgressTest, RespawnedFishAppearInTheTankSpawnArea) {
  StoreCounts({3, 2});
  OpenLevel();
  // Height 5 sets the scene's own fish apart from respawned ones, which must lie at -0.553.
  PlaceFish(1, Vec3{0.0f, 5.0f, 0.0f});
  Frames(1);
  auto fish = LiveFish();
  // Three of level 1, the placed fish among them, plus two of level 2 make 5. Stopping here on a
  // mismatch keeps the loop from checking the wrong fish.
  ASSERT_EQ(fish.size(), 5u);
  // Index 0 is the placed fish, so the checks start behind it.
  for (size_t i = 1; i < fish.size(); ++i) {
    Vec3 p = fish[i]->transform().position();
    EXPECT_TRUE(p.x >= -1.35f && p.x <= 1.61f && p.z >= -3.9f && p.z <= 4.37f) << i;
    EXPECT_FLOAT_EQ(p.y, -0.553f);
  }
}

// Without an upper limit the level would try to create two billion fish before its first frame
// ended. The count is cut to 200 and the log names the key, the bad value and the value used.
TEST_F(SavedProgressTest, ADamagedCountDoesNotHangTheLevelStart) {
  StoreCounts({0, 2000000000});
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  EXPECT_EQ(LiveFishOfLevel(2), 200);
  EXPECT_TRUE(Logged("lvl2Fish: stored value 2000000000 is outside 0..200; using 200"));
}

TEST_F(SavedProgressTest, CensusSaveCountsEveryLevelAndRewritesAllSevenKeys) {
  // Nines everywhere make a key that the save skips visible: levels 3 to 7 have no fish at the end
  // and must be written as 0, not left at 9.
  StoreCounts({9, 9, 9, 9, 9, 9, 9});
  OpenLevel();
  Frames(1);  // respawns plenty; start over with a known tank
  for (SceneObject* f : LiveFish()) scene().Remove(*f);
  for (int level : {1, 1, 2, 1}) PlaceFish(level);
  Frames(1);
  game().SaveOnScreenFishNumber();
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{3, 1, 0, 0, 0, 0, 0}));
  // The save also refreshes the controller's own counts, so they agree with the store without
  // reopening the level.
  EXPECT_EQ(game().storedFishCount(1), 3);
  EXPECT_EQ(game().storedFishCount(2), 1);
}

TEST_F(SavedProgressTest, CensusSaveLeavesOutFishOfUnknownLevels) {
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  // 0 and 8 are the nearest values outside levels 1 to 7. Each level has one slot at level - 1, so
  // counting these two would touch slots -1 and 7 of a seven-entry list.
  PlaceFish(1).GetComponent<MergeScripts>()->fishLevel = 0;
  PlaceFish(2).GetComponent<MergeScripts>()->fishLevel = 8;
  game().SaveOnScreenFishNumber();
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(SavedProgressTest, CensusSaveCountsTheTankAsItIsWhenTheSaveRuns) {
  OpenLevel();
  SceneObject& eaten = PlaceFish(1);
  PlaceFish(2);
  Frames(1);
  RunSeconds(0.1);              // the periodic census holds the two fish above
  // The delay has not run out when the save comes, yet a fish already marked for removal must not
  // count. A save that reused the last census would store 1, 1, 0 for the first three levels
  // instead of 0, 1, 1.
  scene().Remove(eaten, 0.6f);  // caught by the shark: removed after its splash
  PlaceFish(3);                 // made after the last census
  game().SaveOnScreenFishNumber();
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{0, 1, 1, 0, 0, 0, 0}));
}

TEST_F(SavedProgressTest, TheFirstSaveToRunCancelsEveryPendingOne) {
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  // The later call is queued first, so the result depends on the due times and not on the order of
  // the requests.
  game().Invoke("SaveOnScreenFishNumber", 1.6f);
  game().Invoke("SaveOnScreenFishNumber", 0.7f);
  RunSeconds(0.7);
  EXPECT_EQ(StoredCounts()[0], 1);
  EXPECT_FALSE(game().IsInvoking("SaveOnScreenFishNumber"));
  // 42 is a marker: the clock reaches 2.2 s, past the 1.6 s of the other call, and a save still
  // pending would overwrite it with 1.
  store.SetInt("lvl1Fish", 42);
  RunSeconds(1.5);
  EXPECT_EQ(store.GetInt("lvl1Fish"), 42);
}

// How the level scene closes: the next level or a replay replaces it, or the game quits.
enum class Closing { ReplacedByAnotherScene, GameQuits };
const char* NameOf(Closing way) {
  return way == Closing::GameQuits ? "GameQuits" : "ReplacedByAnotherScene";
}
void PrintTo(Closing way, std::ostream* os) {
  *os << NameOf(way);
}

class ClosingTest : public SavedProgressTest, public ::testing::WithParamInterface<Closing> {
 protected:
  // After this call a test may read only the store, since the level's objects may be gone.
  void CloseLevel() {
    if (GetParam() == Closing::ReplacedByAnotherScene) {
      NewScene("next-level", 4);
    } else {
      engine->Shutdown();
    }
  }
};

TEST_P(ClosingTest, AFishBoughtJustBeforeTheLevelClosesIsStored) {
  store.SetInt("money", 100);
  OpenLevel({.addFishPrice = 10});
  PlaceFish(1);
  Frames(1);
  shop().AddFish();
  Frames(3);  // its save is still 0.15 s away
  CloseLevel();
  // 100 less the price of 10. The two fish below are the placed one and the bought one.
  EXPECT_EQ(store.GetInt("money"), 90);
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{2, 0, 0, 0, 0, 0, 0}));
}

TEST_P(ClosingTest, AMergeWhoseSaveIsPendingIsStoredWhenTheLevelCloses) {
  OpenLevel();
  SceneObject& a = PlaceFish(1);
  SceneObject& b = PlaceFish(1);
  Frames(1);
  Tap(a);
  Tap(b);
  Frames(1);
  RunSeconds(2.0);  // the new fish exists; its save would run 0.6 s later
  // Guards the meaning of the test: had the save already run, the final check would pass without
  // closing the level doing anything.
  ASSERT_TRUE(game().IsInvoking("SaveOnScreenFishNumber"));
  CloseLevel();
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0}));
}

TEST_P(ClosingTest, ClosingWithoutAPendingSaveLeavesTheStoreAlone) {
  StoreCounts({1, 5});
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  // The tank is empty at closing while the store says 1 and 5. A save made on every closing would
  // wipe both counts, so closing may only bring forward a save that is pending.
  for (SceneObject* f : LiveFish()) scene().Remove(*f);
  Frames(1);
  CloseLevel();
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{1, 5, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Ways, ClosingTest,
                         ::testing::Values(Closing::ReplacedByAnotherScene, Closing::GameQuits),
                         [](const auto& info) { return std::string(NameOf(info.param)); });

}  // namespace
}  // namespace finlines::testing
