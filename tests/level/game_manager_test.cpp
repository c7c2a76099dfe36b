/*
 * Checks the level controller from outside: a test seeds the settings store, opens the fixture
 * level, places fish and runs one frame, in which the controller starts and reads the store. Later
 * frames follow changes to money, the completion flag or the fish, and the results are read from
 * labels, stored values, log lines and recorded service events. Store values must therefore be set
 * before the first frame, and a placed fish keeps the automatic first fish out of the count.
 */
#include "level/game_manager.h"

#include "fish/fish_actor.h"
#include "level/level_fixture.h"

namespace finlines::testing {
namespace {

// Helpers for the two visible signs of a finished level: the Next button and the completion event.
class GameManagerTest : public LevelFixture {
 protected:
  bool NextShown() { return scene().FindByPath("Canvas/Next")->activeSelf(); }
  std::vector<ServiceEvent> CompletionEvents() {
    std::vector<ServiceEvent> out;
    for (const ServiceEvent& e : EventsOf("analytics", "progression")) {
      // Relies on the status being the first field of a progression event, ahead of the name.
      if (e.fields.front().second == "complete") out.push_back(e);
    }
    return out;
  }
};

TEST_F(GameManagerTest, FirstRunOnAnEmptyStoreStoresLevelOneAndReportsItsStart) {
  // The build index 3 comes back below as currentSavedLevelNumber, while the level number itself
  // starts from the empty store.
  OpenLevel({}, 3);
  PlaceFish(1);
  Frames(1);

  EXPECT_EQ(game().Money, 0);
  EXPECT_EQ(game().levelNumber, 1);
  EXPECT_EQ(LabelText("Canvas/LevelText"), "Level 1");
  EXPECT_EQ(store.GetInt("levelNumber"), 1);
  EXPECT_EQ(store.GetInt("SavedLevelNumber"), 1);
  EXPECT_EQ(store.GetInt("currentSavedLevelNumber"), 3);
  EXPECT_TRUE(Logged("1"));
  // The global handle must point at the controller of the scene just opened.
  EXPECT_EQ(GameManager::gManager.get(), &game());
  // The attribution event carries the number as read, before the first run's 0 became 1.
  ASSERT_EQ(EventsOf("attribution", "af_level").size(), 1u);
  EXPECT_EQ(EventsOf("attribution", "af_level")[0].fields, (ServiceFields{{"af_level", "0"}}));
  ASSERT_EQ(EventsOf("analytics", "initialize").size(), 1u);
  auto progression = EventsOf("analytics", "progression");
  ASSERT_EQ(progression.size(), 1u);
  EXPECT_EQ(progression[0].fields, (ServiceFields{{"status", "start"}, {"name", "1"}}));
}

TEST_F(GameManagerTest, StartReadsStoredMoneyAndLevelAndTheLabelsFollowEachFrame) {
  store.SetInt("money", 40);
  store.SetInt("levelNumber", 4);
  OpenLevel({.nextLvlPrice = 250});
  PlaceFish(1);
  Frames(1);

  EXPECT_EQ(LabelText("Canvas/LevelText"), "Level 4");
  EXPECT_EQ(EventsOf("attribution", "af_level")[0].fields, (ServiceFields{{"af_level", "4"}}));
  EXPECT_EQ(LabelText("Canvas/Money"), "$ 40");
  EXPECT_EQ(LabelText("Canvas/NextPrice"), "$ 250");
  // One below the price of 250, so the level must stay open; the exact price is covered by a later
  // test.
  game().Money = 249;
  Frames(1);
  EXPECT_EQ(LabelText("Canvas/Money"), "$ 249");
  EXPECT_FALSE(game().isGameComplete);
  EXPECT_FALSE(NextShown());
}

// An out-of-range level shows as 1, not 0: the stored value is first replaced by 0, and the
// first-run rule then turns that 0 into 1. Money has no such rule and stays 0.
TEST_F(GameManagerTest, StoredValuesTheGameNeverWritesAreBroughtIntoRangeWithALogLine) {
  struct Case {
    const char* key;
    int32_t stored;
    int32_t money, level;
    std::string line;
  };
  const Case cases[] = {
      {"money", -1, 0, 1, "money: stored value -1 is outside 0..2147483647; using 0"},
      {"money", INT32_MIN, 0, 1, "money: stored value -2147483648 is outside 0..2147483647; using 0"},
      {"levelNumber", INT32_MIN, 0, 1,
       "levelNumber: stored value -2147483648 is outside 0..2147483647; using 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} = {}", c.key, c.stored));
    // Clears what the previous case and its level start wrote, so that one bad key is tested at a
    // time.
    store.Reset();
    store.SetInt(c.key, c.stored);
    OpenLevel();
    PlaceFish(1);
    Frames(1);
    EXPECT_EQ(game().Money, c.money);
    EXPECT_EQ(game().levelNumber, c.level);
    EXPECT_EQ(LabelText("Canvas/Money"), fmt::format("$ {}", c.money));
    EXPECT_TRUE(Logged(c.line));
  }
}

// Completion needs money at or above the price, 100 against 100 here. Buying a fish at the
// fixture's price of 10 leaves 90, below the price, yet the completed state stays.
TEST_F(GameManagerTest, MoneyAtExactlyThePriceCompletesTheLevelAndSpendingDoesNotUndoIt) {
  store.SetInt("money", 100);
  OpenLevel({.nextLvlPrice = 100});
  PlaceFish(1);
  Frames(1);
  EXPECT_TRUE(game().isGameComplete);
  EXPECT_TRUE(NextShown());

  shop().AddFish();
  Frames(30);
  EXPECT_EQ(game().Money, 90);
  EXPECT_TRUE(game().isGameComplete);
  EXPECT_TRUE(NextShown());
}

TEST_F(GameManagerTest, CompletionIsReportedOnceInTheFrameItHappensWhileTheButtonStaysShown) {
  OpenLevel({.nextLvlPrice = 100});
  PlaceFish(1);
  Frames(10);
  EXPECT_TRUE(CompletionEvents().empty());

  game().Money = 100;  // as an earning would
  Frames(1);
  // Time of the frame that saw the money; both events must carry it, and the 120 frames after it
  // must add no more.
  double completedAt = engine->time();
  Frames(120);

  auto complete = CompletionEvents();
  ASSERT_EQ(complete.size(), 1u);
  EXPECT_DOUBLE_EQ(complete[0].time, completedAt);
  EXPECT_EQ(complete[0].fields, (ServiceFields{{"status", "complete"}, {"name", "1"}}));
  auto attribution = EventsOf("attribution", "af_level");
  ASSERT_EQ(attribution.size(), 2u);  // level start, completion
  EXPECT_DOUBLE_EQ(attribution[1].time, completedAt);
  EXPECT_EQ(attribution[1].fields, (ServiceFields{{"af_level", "1"}}));
  EXPECT_TRUE(NextShown());
}

TEST_F(GameManagerTest, CompletionDeclaredByTheTutorialIsReportedOnce) {
  OpenLevel({.nextLvlPrice = 100});
  PlaceFish(1);
  Frames(1);
  // Money is still 0, far below the price of 100, so the flag alone has to trigger the report and
  // the button.
  game().isGameComplete = true;
  Frames(60);
  EXPECT_EQ(CompletionEvents().size(), 1u);
  EXPECT_TRUE(NextShown());
}

// Spawn area of the tank: x and z may vary within these bounds, while the height is fixed and the
// fish is not rotated.
void ExpectInTank(const SceneObject& fish) {
  Vec3 p = fish.transform().position();
  EXPECT_GE(p.x, -1.35f);
  EXPECT_LE(p.x, 1.61f);
  EXPECT_GE(p.z, -3.9f);
  EXPECT_LE(p.z, 4.37f);
  EXPECT_FLOAT_EQ(p.y, -0.553f);
  EXPECT_EQ(fish.transform().rotation(), kIdentity);
}

// No fish is placed here, so the one found after the first frame was added by the controller.
TEST_F(GameManagerTest, AnEmptySceneGetsALevelOneFishAtStartInTheTank) {
  OpenLevel();
  Frames(1);
  auto fish = LiveFish();
  ASSERT_EQ(fish.size(), 1u);
  EXPECT_EQ(fish[0]->GetComponent<MergeScripts>()->fishLevel, 1);
  ExpectInTank(*fish[0]);
}

TEST_F(GameManagerTest, TheLastFishRemovedIsReplacedWithinThreeAndAHalfSeconds) {
  OpenLevel();
  SceneObject& only = PlaceFish(1);
  Frames(1);
  RunSeconds(1.0);
  scene().Remove(only);
  // Removal takes effect with this frame; the wait for a replacement is measured from here.
  Frames(1);
  ASSERT_TRUE(LiveFish().empty());

  RunSeconds(3.5);
  auto fish = LiveFish();
  ASSERT_EQ(fish.size(), 1u);
  ExpectInTank(*fish[0]);
}

TEST_F(GameManagerTest, NoFishIsAddedWhileOneIsInTheScene) {
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  // Twelve seconds span three of the 3.5 s periods in which an empty tank would have been
  // refilled.
  RunSeconds(12.0);
  EXPECT_EQ(LiveFish().size(), 1u);
}

// The two routed fish have their actor switched off, so the route values set here stay put. The
// fish named merging is a plain level-2 fish with its collider off, and the refresh turns that
// back on too.
TEST_F(GameManagerTest, ColliderRefreshSparesOnlyFishOnTheirWayToOrOnARoute) {
  OpenLevel();
  SceneObject& wandering = PlaceFish(1);
  SceneObject& routed = PlaceTemplate("RoutedFish");
  SceneObject& onRoute = PlaceTemplate("RoutedFish");
  SceneObject& merging = PlaceFish(2);
  Frames(1);
  routed.GetComponent<CharacterController>()->isfollowPath = true;
  // A fish running its route: a collider back on would let a second drop-point contact start it again.
  onRoute.GetComponent<CharacterController>()->setWayPoint = 2;
  for (SceneObject* f : {&wandering, &routed, &onRoute, &merging})
    f->GetComponent<BoxCollider>()->SetEnabled(false);

  // The refresh comes 10 s after the first frame: nothing at 9.9 s, colliders back 0.1 s later.
  RunSeconds(9.9);
  EXPECT_FALSE(wandering.GetComponent<BoxCollider>()->enabled());
  RunSeconds(0.1);
  EXPECT_TRUE(wandering.GetComponent<BoxCollider>()->enabled());
  EXPECT_TRUE(merging.GetComponent<BoxCollider>()->enabled());
  EXPECT_FALSE(routed.GetComponent<BoxCollider>()->enabled());
  EXPECT_FALSE(onRoute.GetComponent<BoxCollider>()->enabled());
}

// The count taken in the first frame stands until the next census, so a fish added right after it
// is missing at 0.45 s and counted at 0.5 s.
TEST_F(GameManagerTest, CensusIsRetakenEveryHalfSecond) {
  OpenLevel();
  PlaceFish(1);
  Frames(1);
  EXPECT_EQ(game().fishCount, 1);
  PlaceFish(3);
  RunSeconds(0.45);
  EXPECT_EQ(game().fishCount, 1);
  RunSeconds(0.05);
  EXPECT_EQ(game().fishCount, 2);
  EXPECT_EQ(game().objectOnscreen.size(), 2u);
}

}  // namespace
}  // namespace finlines::testing
