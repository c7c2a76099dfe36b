/*
 * Follows a merge from the taps to the stored fish counts. Tapping fills the controller's
 * SelectedFish list, and the next frame compares its first two entries; that frame's time, t, is
 * the zero point of the tests. An equal pair freezes at t, jumps from t + 0.5, gives way to the
 * new fish, glow and icon at t + 1.0, and the tank is saved at t + 2.6. Other tests disturb this
 * sequence by a third fish, a drag or a lost fish.
 */
#include <glm/gtc/quaternion.hpp>

#include <cmath>

#include "fish/tank_wandering.h"
#include "level/level_fixture.h"

namespace finlines::testing {
namespace {

// Shared steps and state checks for the merge tests. Times are compared one frame before and at or
// just after an expected event.
class MergeTest : public LevelFixture {
 protected:
  // Opens the level with the given fish and lets everything start.
  std::vector<SceneObject*> Level(const std::vector<int>& levels) {
    // Fish are placed 0.7 apart from x = -1 and returned in the order given. The pointers dangle
    // once a merge removes the fish, so tests that look later hold an ObjectRef.
    OpenLevel();
    std::vector<SceneObject*> fish;
    float x = -1.0f;
    for (int level : levels) {
      fish.push_back(&PlaceFish(level, Vec3{x, -0.553f, 1.0f}));
      x += 0.7f;
    }
    Frames(1);
    return fish;
  }
  // Taps the fish, then runs the frame whose tick checks the pair; answers that frame's time.
  double TapAndCheck(const std::vector<SceneObject*>& fish) {
    // The order of taps is the order in the selection list, which decides the two fish compared.
    for (SceneObject* f : fish) Tap(*f);
    Frames(1);
    return engine->time();
  }
  // Steps whole frames until the time is reached, and not at all if it has passed. The epsilon
  // lets a frame that lands on the time with a rounding error count as there, instead of running
  // one more.
  void RunTo(double time) {
    while (engine->time() + kTimeEpsilon < time) engine->Step(frameTime);
  }
  // Not the opposite of Free: a fish with its collider back but its wanderer still off is neither.
  static bool Frozen(const SceneObject& fish) {
    return !fish.GetComponent<Ai>()->enabled() && !fish.GetComponent<NavAgent>()->enabled() &&
           !fish.GetComponent<BoxCollider>()->enabled();
  }
  static bool Free(const SceneObject& fish) {
    return fish.GetComponent<Ai>()->enabled() && fish.GetComponent<NavAgent>()->enabled() &&
           fish.GetComponent<BoxCollider>()->enabled();
  }
  // A fish counts as selected by its flag or by a visible marker, so a deselection must clear
  // both. The marker may not exist yet.
  static bool Selected(const SceneObject& fish) {
    const MergeScripts* s = fish.GetComponent<MergeScripts>();
    return s->isSelected || (s->newSelection && s->newSelection->activeSelf());
  }
  // Answers null for several matches as well as for none, so a non-null result also proves there
  // is no duplicate.
  SceneObject* Only(const std::string& name) {
    SceneObject* found = nullptr;
    int count = 0;
    for (const auto& o : scene().objects()) {
      if (o->name == name) {
        found = o.get();
        ++count;
      }
    }
    return count == 1 ? found : nullptr;
  }
  static void ExpectNear(Vec3 actual, Vec3 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
  }
  // A sentinel in a count key shows whether a census save ran since it was written.
  void MarkStore() { store.SetInt("lvl7Fish", 99); }
  // No test has 99 level-7 fish, so a save must replace the sentinel with another number.
  bool SavedSinceMark() { return store.GetInt("lvl7Fish") != 99; }

  double frame() const { return frameTime; }
};

TEST_F(MergeTest, TwoLevelOneFishMergeOnTheirTimeline) {
  auto fish = Level({1, 1});
  SceneObject& a = *fish[0];
  SceneObject& b = *fish[1];
  // The references a and b are invalid after the removal at t + 1.0; these handles turn false then
  // and can still be asked.
  ObjectRef aRef(&a), bRef(&b);
  Vec3 aStart = a.transform().position();
  MarkStore();
  double t = TapAndCheck({&a, &b});

  EXPECT_TRUE(Logged("Same Fish.........."));
  EXPECT_TRUE(Frozen(a));
  EXPECT_TRUE(Frozen(b));
  EXPECT_TRUE(game().isMerged);
  ASSERT_EQ(game().SelectedFish.size(), 2u);  // emptied by the glow-and-remove, not the check

  RunTo(t + 0.5 - frame());
  ExpectNear(a.transform().position(), aStart);
  RunTo(t + 0.5 + 3 * frame());
  EXPECT_GT(a.transform().position().y, aStart.y);  // jumping toward the merge point

  RunTo(t + 1.0 - frame());
  EXPECT_EQ(LiveFishOfLevel(2), 0);
  // The new fish takes the place of the second tapped fish, whose position has to be read while it
  // still exists.
  Vec3 bNow = b.transform().position();
  Frames(1);
  ASSERT_EQ(LiveFishOfLevel(2), 1);
  // Live fish come in creation order, so the newest is last.
  SceneObject& newFish = *LiveFish().back();
  ExpectNear(newFish.transform().position(), bNow);
  EXPECT_EQ(newFish.transform().rotation(), kIdentity);
  SceneObject* glow = Only("Glow");
  ASSERT_NE(glow, nullptr);
  ExpectNear(glow->transform().position(), bNow);
  SceneObject* icon = Only("Icon2");
  ASSERT_NE(icon, nullptr);
  ExpectNear(icon->transform().position(), Vec3{0.0f, 2.0f, -1.0f});
  // A quaternion and its negative are the same rotation, so the absolute dot product is compared;
  // near 1 means equal.
  EXPECT_GT(std::abs(glm::dot(icon->transform().rotation(), AngleAxis(90.0f, Vec3{1.0f, 0.0f, 0.0f}))),
            0.9999f);
  EXPECT_FALSE(aRef);  // removed at the end of that frame
  EXPECT_FALSE(bRef);
  EXPECT_TRUE(game().SelectedFish.empty());

  double iconMade = engine->time();  // the icon's tweens count from here
  // The icon swells to 1.3 at 0.3 s, is back to 1 at 0.6 s, reaches its end point at 1.1 s and is
  // removed at 1.5 s.
  RunTo(iconMade + 0.3);
  EXPECT_NEAR(icon->transform().localScale.x, 1.3f, 1e-4f);
  RunTo(iconMade + 0.6);
  EXPECT_NEAR(icon->transform().localScale.x, 1.0f, 1e-4f);
  RunTo(iconMade + 1.1);
  ExpectNear(icon->transform().position(), Vec3{0.0f, 0.0f, 3.0f});
  RunTo(iconMade + 1.5 - frame());
  EXPECT_EQ(CountNamed("Icon2"), 1);
  RunTo(iconMade + 1.5);
  EXPECT_EQ(CountNamed("Icon2"), 0);

  // The save is due 1.6 s after the new fish appears. It must find one level-2 fish and no level-1
  // fish.
  RunTo(t + 2.6 - frame());
  EXPECT_FALSE(SavedSinceMark());
  RunTo(t + 2.6 + frame());
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0}));
  MarkStore();
  RunSeconds(3.0);
  EXPECT_FALSE(SavedSinceMark());  // one save per merge
}

// Level 7 is the highest, so the pair freezes and leaves on the usual schedule, but there is no
// jump, icon, new fish or save.
TEST_F(MergeTest, TwoLevelSevenFishGlowAndVanishWithoutANewFish) {
  auto fish = Level({7, 7});
  ObjectRef aRef(fish[0]), bRef(fish[1]);
  Vec3 aStart = fish[0]->transform().position();
  Vec3 bStart = fish[1]->transform().position();
  MarkStore();
  double t = TapAndCheck(fish);
  EXPECT_TRUE(Frozen(*fish[0]));
  EXPECT_FALSE(game().isMerged);

  RunTo(t + 1.0 - frame());
  ExpectNear(fish[0]->transform().position(), aStart);  // nothing jumps
  Frames(1);
  SceneObject* glow = Only("Glow");
  ASSERT_NE(glow, nullptr);
  ExpectNear(glow->transform().position(), bStart);
  EXPECT_FALSE(aRef);
  EXPECT_FALSE(bRef);
  RunSeconds(3.0);
  EXPECT_EQ(LiveFishOfLevel(7), 0);
  for (int level = 2; level <= 7; ++level) EXPECT_EQ(CountNamed(fmt::format("Icon{}", level)), 0);
  EXPECT_FALSE(SavedSinceMark());
}

TEST_F(MergeTest, EachLevelMakesTheFishAndIconOfTheNextLevel) {
  for (int level = 1; level <= 6; ++level) {
    SCOPED_TRACE(level);
    // Keeps counts saved in one round from reaching the next.
    store.Reset();
    auto fish = Level({level, level});
    double t = TapAndCheck(fish);
    RunTo(t + 1.0);
    EXPECT_EQ(LiveFishOfLevel(level + 1), 1);
    EXPECT_EQ(CountNamed(fmt::format("Icon{}", level + 1)), 1);
    // The flag is raised by a merge of level-1 fish and by no higher level.
    EXPECT_EQ(game().isMerged, level == 1);
  }
}

TEST_F(MergeTest, AnUnequalPairIsReleasedAndEveryListedFishDeselected) {
  auto fish = Level({2, 3});
  // Switched off beforehand, so that Free below proves the rejection turns the colliders on. Tap
  // calls the handler directly and needs no collider.
  for (SceneObject* f : fish) f->GetComponent<BoxCollider>()->SetEnabled(false);
  TapAndCheck(fish);

  EXPECT_TRUE(game().SelectedFish.empty());
  for (SceneObject* f : fish) {
    EXPECT_TRUE(Free(*f));
    EXPECT_FALSE(Selected(*f));
  }
  EXPECT_FALSE(Logged("Same Fish.........."));
  // So the next tap selects again instead of deselecting a fish the list no longer holds.
  Tap(*fish[1]);
  ASSERT_EQ(game().SelectedFish.size(), 1u);
  EXPECT_EQ(game().SelectedFish[0].get(), fish[1]);
}

TEST_F(MergeTest, ARejectionWithoutAnySelectionComponentAtStartStillReleasesThePair) {
  OpenLevel();
  Frames(1);  // no fish at start: the reference selection component stays empty
  // The controller put a fish into the empty tank in the first frame; it goes, so that the unequal
  // pair is alone.
  for (SceneObject* f : LiveFish()) scene().Remove(*f);
  SceneObject& a = PlaceFish(2);
  SceneObject& b = PlaceFish(4);
  Frames(1);
  TapAndCheck({&a, &b});
  EXPECT_TRUE(game().SelectedFish.empty());
  EXPECT_TRUE(Free(a) && Free(b));
}

// Levels are in tap order; merges is the outcome expected for the whole list of three.
struct ThirdFishCase {
  const char* name;
  std::vector<int> levels;
  bool merges;
};
void PrintTo(const ThirdFishCase& c, std::ostream* os) {
  *os << c.name;
}

class ThirdFishTest : public MergeTest, public ::testing::WithParamInterface<ThirdFishCase> {};

TEST_P(ThirdFishTest, OnlyTheFirstTwoAreComparedAndAllThreeShareTheOutcome) {
  auto fish = Level(GetParam().levels);
  std::vector<ObjectRef> refs(fish.begin(), fish.end());
  int nextLevel = GetParam().levels[0] + 1;
  // The rejected case already holds a level-2 fish, so new ones are counted as a difference: 1 - 1
  // = 0 there, 1 - 0 = 1 for the merge.
  int before = LiveFishOfLevel(nextLevel);
  double t = TapAndCheck(fish);
  for (SceneObject* f : fish) EXPECT_EQ(Frozen(*f), GetParam().merges);
  RunTo(t + 1.0);
  for (const ObjectRef& f : refs) EXPECT_EQ(!f, GetParam().merges);
  EXPECT_EQ(LiveFishOfLevel(nextLevel) - before, GetParam().merges ? 1 : 0);
  EXPECT_TRUE(game().SelectedFish.empty());
}

// In the second case the first and third fish match, yet 1 against 2 decides and nothing merges.
INSTANTIATE_TEST_SUITE_P(Pairs, ThirdFishTest,
                         ::testing::Values(ThirdFishCase{"EqualPairMerges", {1, 1, 3}, true},
                                           ThirdFishCase{"UnequalPairIsRejected", {1, 2, 1}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The pair was checked at t, so a tap at t + 0.4 adds to the list without freezing the fish. The
// removal at t + 1.0 takes whatever the list then holds, here a level-5 fish too.
TEST_F(MergeTest, AFishTappedDuringAMergeJoinsItUnfrozenAndLeavesWithThePair) {
  auto fish = Level({1, 1, 5});
  ObjectRef late(fish[2]);
  double t = TapAndCheck({fish[0], fish[1]});
  RunTo(t + 0.4);
  Tap(*fish[2]);
  Frames(1);
  EXPECT_TRUE(Free(*fish[2]));
  EXPECT_EQ(game().SelectedFish.size(), 3u);
  RunTo(t + 1.0);
  EXPECT_FALSE(late);
  EXPECT_EQ(LiveFishOfLevel(2), 1);
}

TEST_F(MergeTest, AListEmptiedMidMergeLeavesNoNewFishAndTheFishFrozenUntilTheRefresh) {
  auto fish = Level({1, 1});
  MarkStore();
  double t = TapAndCheck(fish);
  RunTo(t + 0.3);
  // A moving touch empties the selection list, and the step at t + 1.0 then finds no pair to work
  // with. The touch is cleared afterwards so that the drag lasts one frame.
  engine->input().touches = {Touch{0, TouchPhase::Moved, Vec2{10.0f, 10.0f}}};  // a finger drags
  Frames(1);
  engine->input().touches.clear();
  ASSERT_TRUE(game().SelectedFish.empty());

  RunTo(t + 3.0);
  EXPECT_EQ(LiveFishOfLevel(2), 0);
  EXPECT_EQ(CountNamed("Glow"), 0);
  EXPECT_EQ(CountNamed("Icon2"), 0);
  EXPECT_FALSE(game().IsInvoking("SaveOnScreenFishNumber"));
  EXPECT_FALSE(SavedSinceMark());
  for (SceneObject* f : fish) {
    EXPECT_FALSE(f->removalPending());
    EXPECT_TRUE(Frozen(*f));
  }
  // The refresh restores the collider but not the wanderer, so these fish can be tapped again
  // while they stay still.
  RunTo(10.0 + 2 * frame());  // the collider refresh gives the taps back
  for (SceneObject* f : fish) EXPECT_TRUE(f->GetComponent<BoxCollider>()->enabled());
  EXPECT_FALSE(fish[0]->GetComponent<Ai>()->enabled());
}

TEST_F(MergeTest, TheSameFishSelectedAgainAfterAnAbandonedMergeCanMerge) {
  auto fish = Level({1, 1});
  double t = TapAndCheck(fish);
  game().SelectedFish.clear();  // emptied by a drag
  // With the flag still set, the next tap would deselect the fish instead of listing it again.
  for (SceneObject* f : fish) f->GetComponent<MergeScripts>()->isSelected = false;
  // Waits past t + 1.0, when the abandoned merge would have finished, so that the new fish can
  // come only from the second attempt.
  RunTo(t + 1.5);
  double again = TapAndCheck(fish);
  RunTo(again + 1.0);
  EXPECT_EQ(LiveFishOfLevel(2), 1);
}

TEST_F(MergeTest, TwoMergesApartKeepTheirOwnIconsAndTheFirstSaveStoresBoth) {
  auto fish = Level({1, 1, 1, 1});
  double t = TapAndCheck({fish[0], fish[1]});
  // One frame early, because TapAndCheck runs a frame: second is t + 1.2.
  RunTo(t + 1.2 - frame());
  double second = TapAndCheck({fish[2], fish[3]});

  RunTo(second + 1.0);
  ASSERT_EQ(CountNamed("Icon2"), 2);
  // This is t + 2.4. The first icon, made at t + 1.0, has been at its end point since t + 2.1 and
  // goes at t + 2.5; the second, made at t + 2.2, is 0.2 s into its growth.
  RunTo(second + 1.2);  // the second icon grows while the first waits at its end point
  std::vector<SceneObject*> icons;
  for (const auto& o : scene().objects()) {
    if (o->name == "Icon2") icons.push_back(o.get());
  }
  ASSERT_EQ(icons.size(), 2u);
  ExpectNear(icons[0]->transform().position(), Vec3{0.0f, 0.0f, 3.0f});
  ExpectNear(icons[1]->transform().position(), Vec3{0.0f, 2.0f, -1.0f});
  EXPECT_GT(icons[1]->transform().localScale.x, 1.0f);

  // The first merge's save cancels the second's, yet counts its result, because it looks at the tank.
  RunTo(t + 2.6 + frame());
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{0, 2, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(game().IsInvoking("SaveOnScreenFishNumber"));
  // The second icon is 1.1 s old here and still exists. The first is already removed, so icons[0]
  // must not be used any more.
  RunTo(second + 2.1 + frame());
  ExpectNear(icons[1]->transform().position(), Vec3{0.0f, 0.0f, 3.0f});
}

// One entry makes no pair, so the check leaves the fish moving and the selection waiting for a
// second tap.
TEST_F(MergeTest, ASingleSelectedFishIsLeftAlone) {
  auto fish = Level({1, 1});
  TapAndCheck({fish[0]});
  RunSeconds(2.0);
  EXPECT_EQ(game().SelectedFish.size(), 1u);
  EXPECT_TRUE(Free(*fish[0]));
  EXPECT_TRUE(Selected(*fish[0]));
}

// The parameter is the index of the fish that disappears, so both positions in the pair are
// covered.
class BrokenMergeTest : public MergeTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(BrokenMergeTest, AMergeThatLostAFishMakesNothingAndReleasesTheOther) {
  auto fish = Level({1, 1});
  size_t eaten = GetParam();
  // The partner's index: 1 - 0 = 1 and 1 - 1 = 0.
  SceneObject& left = *fish[1 - eaten];
  double t = TapAndCheck(fish);
  RunTo(t + 0.5);
  // Halfway between the check and the creation step, when both fish are frozen. The survivor must
  // not stay that way.
  scene().Remove(*fish[eaten]);
  RunTo(t + 1.0 + 2 * frame());
  EXPECT_EQ(LiveFishOfLevel(2), 0);
  EXPECT_TRUE(game().SelectedFish.empty());
  EXPECT_TRUE(Free(left));
  EXPECT_FALSE(Selected(left));
}

INSTANTIATE_TEST_SUITE_P(EatenFish, BrokenMergeTest, ::testing::Values(size_t{0}, size_t{1}),
                         [](const auto& info) { return info.param == 0 ? "First" : "Second"; });

}  // namespace
}  // namespace finlines::testing
