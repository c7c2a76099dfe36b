// Play on a level scene of the game, with fish made from the game's own templates and driven by pointer
// presses the way a player's finger or mouse drives them.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "platform/camera.h"
#include "platform/physics.h"
#include "support/engine_fixture.h"

namespace finlines::testing {
namespace {

constexpr int kPlainLevel = 2;  // a level scene without the tutorial

class TankPlayTest : public EngineFixture {
 protected:
  void SetUp() override {
    engine->OpenScene(kPlainLevel);
    Frames(1);
    camera = scene().FindFirst<Camera>();
    ASSERT_NE(camera, nullptr);
  }

  // A fish of the given level appears at a point of the tank; it starts in the next frame.
  SceneObject& AddFish(int level, Vec3 at) {
    SceneObject* fish = scene().Instantiate(scene().FindTemplate(fmt::format("Fish{}", level)), at);
    EXPECT_NE(fish, nullptr);
    return *fish;
  }

  // Pointer gestures at world points, one frame per step.
  PointerState& pointer() { return engine->input().pointer; }
  void PointAt(Vec3 world) { pointer().position = Vec2(camera->WorldToScreenPoint(world)); }
  void Press(Vec3 world) {
    PointAt(world);
    pointer().wentDown = true;
    pointer().held = true;
    Frames(1);
    pointer().wentDown = false;
  }
  void DragTo(Vec3 world) {
    PointAt(world);
    Frames(1);
  }
  void Release() {
    pointer().held = false;
    pointer().wentUp = true;
    Frames(1);
    pointer().wentUp = false;
  }
  void Tap(const SceneObject& fish) {
    Press(fish.transform().position());
    Release();
  }
  // Presses on the fish and drags to `to` in `frames` even steps, still holding.
  void DrawFrom(const SceneObject& fish, Vec3 to, int frames) {
    Vec3 from = fish.transform().position();
    Press(from);
    for (int i = 1; i <= frames; ++i) DragTo(from + (to - from) * (float(i) / float(frames)));
  }

  // The shark swims onto the fish; it bites once the fish is no longer protected.
  void SharkMeets(const SceneObject& fish) {
    SceneObject* shark = scene().FindByName("Shark");
    ASSERT_NE(shark, nullptr);
    shark->transform().SetPosition(fish.transform().position());
    Frames(1);
  }

  static bool Swimming(const SceneObject& fish) {
    return fish.GetComponent<Ai>()->enabled() || fish.GetComponent<NavAgent>()->enabled();
  }
  static const Player& Drawer(const SceneObject& fish) { return *fish.GetComponent<Player>(); }
  static CharacterController& Actor(const SceneObject& fish) {
    return *fish.GetComponent<CharacterController>();
  }
  GameManager& game() { return *scene().FindFirst<GameManager>(); }
  Vec3 DropPoint() { return scene().FindByName("DropPoint")->transform().position(); }
  int Markers() {
    int n = 0;
    for (const auto& o : scene().objects()) n += o->name == "WayPoint" && !o->removalPending() ? 1 : 0;
    return n;
  }
  // Runs frames until `done` holds or `seconds` have passed; answers whether it held.
  template <typename Done>
  bool RunUntil(Done done, double seconds) {
    double end = engine->time() + seconds;
    while (!done() && engine->time() < end) Frames(1);
    return done();
  }

  Camera* camera = nullptr;
};

// Two fish in the tank's large part, away from the shark's water and the drop point.
constexpr Vec3 kLeft{-0.6f, -0.553f, -1.5f};
constexpr Vec3 kRight{0.6f, -0.553f, -1.5f};
// Beyond the drop point, the side no shark guards: a line from here meets only the drop point.
constexpr Vec3 kBeyondDropPoint{0.05f, -0.553f, 2.6f};

struct MergeCase {
  const char* name;
  int level;
  double stillFor;  // up to the jump (levels 1 to 6) or the removal (level 7)
  bool secondIsDragged;
};
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

class FrozenMergeTest : public TankPlayTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(FrozenMergeTest, BothFishOfAnAcceptedPairStayWhereTheyAre) {
  const MergeCase& c = GetParam();
  SceneObject& a = AddFish(c.level, kLeft);
  SceneObject& b = AddFish(c.level, kRight);
  RunSeconds(0.5);  // both swim about
  Tap(a);
  Press(b.transform().position());
  ASSERT_TRUE(Logged("Same Fish..........")) << "the press on the second fish makes the pair";
  double checked = engine->time();
  Vec3 aAt = a.transform().position();
  Vec3 bAt = b.transform().position();
  if (c.secondIsDragged) {
    for (int i = 1; i <= 8; ++i) DragTo(bAt + Vec3{0.0f, 0.0f, 0.125f * float(i)});  // a mouse drag
  }
  Release();
  while (engine->time() + kTimeEpsilon < checked + c.stillFor) Frames(1);
  EXPECT_LT(glm::distance(a.transform().position(), aAt), 1e-4f);
  EXPECT_LT(glm::distance(b.transform().position(), bAt), 1e-4f);
  EXPECT_FALSE(Swimming(a));
  EXPECT_FALSE(Swimming(b));
  EXPECT_EQ(Markers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, FrozenMergeTest,
                         ::testing::Values(MergeCase{"LevelOneTapped", 1, 0.45, false},
                                           MergeCase{"LevelSevenTapped", 7, 0.9, false},
                                           MergeCase{"LevelOneSecondDragged", 1, 0.45, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EarlierSelectionCase {
  const char* name;
  int earlierLevel;  // the fish selected before the drawn one
  bool earlierIsEaten;
  size_t selectedWhileDrawing;  // only the drawn fish, or none after a rejected pair
};
void PrintTo(const EarlierSelectionCase& c, std::ostream* os) {
  *os << c.name;
}

class EarlierSelectionTest : public TankPlayTest,
                             public ::testing::WithParamInterface<EarlierSelectionCase> {};

TEST_P(EarlierSelectionTest, TheNextFishDrawnFollowsItsLineToTheDropPoint) {
  const EarlierSelectionCase& c = GetParam();
  SceneObject& earlier = AddFish(c.earlierLevel, kLeft);
  SceneObject& drawn = AddFish(1, kBeyondDropPoint);
  RunSeconds(1.6);  // neither is protected any longer
  Tap(earlier);
  ASSERT_EQ(game().SelectedFish.size(), 1u);
  if (c.earlierIsEaten) {
    ObjectRef eatenRef(&earlier);
    SharkMeets(earlier);
    ASSERT_TRUE(RunUntil([&] { return !eatenRef; }, 1.0)) << "the shark did not eat the selected fish";
  }

  DrawFrom(drawn, DropPoint(), 6);
  ASSERT_EQ(game().SelectedFish.size(), c.selectedWhileDrawing);
  if (c.selectedWhileDrawing == 1) {
    EXPECT_EQ(game().SelectedFish[0].get(), &drawn);
  }
  EXPECT_FALSE(Swimming(drawn)) << "the drawing holds the fish";
  Release();
  EXPECT_TRUE(RunUntil([&] { return Actor(drawn).setWayPoint != 0; }, 3.0)) << "never reached the drop point";
  EXPECT_FALSE(Drawer(drawn).steering());
  EXPECT_EQ(Markers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Selections, EarlierSelectionTest,
                         ::testing::Values(EarlierSelectionCase{"EatenWhileSelected", 1, true, 1},
                                           EarlierSelectionCase{"OfAnotherLevel", 2, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EatenDrawingCase {
  const char* name;
  bool released;  // following its markers when eaten, or still drawing
};
void PrintTo(const EatenDrawingCase& c, std::ostream* os) {
  *os << c.name;
}

class EatenDrawingTest : public TankPlayTest, public ::testing::WithParamInterface<EatenDrawingCase> {};

TEST_P(EatenDrawingTest, TheMarkersOfADrawingGoWithItsFish) {
  SceneObject& fish = AddFish(1, kLeft);
  RunSeconds(1.6);
  DrawFrom(fish, kLeft + Vec3{0.0f, 0.0f, -2.0f}, 10);
  if (GetParam().released) Release();
  ASSERT_GE(Markers(), 3);
  ObjectRef fishRef(&fish);
  SharkMeets(fish);
  ASSERT_TRUE(RunUntil([&] { return !fishRef; }, 1.0)) << "the shark did not eat the fish";
  Frames(1);
  EXPECT_EQ(Markers(), 0);
  if (!GetParam().released) Release();
}

INSTANTIATE_TEST_SUITE_P(Drawings, EatenDrawingTest,
                         ::testing::Values(EatenDrawingCase{"WhileDrawing", false},
                                           EatenDrawingCase{"WhileFollowing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ReturnCase {
  const char* name;
  double ageAtDrawing;  // seconds since the fish appeared
};
void PrintTo(const ReturnCase& c, std::ostream* os) {
  *os << c.name;
}

class ReturnProtectionTest : public TankPlayTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnProtectionTest, AReturningFishIsProtectedForAsLongAsItBlinks) {
  SceneObject& fish = AddFish(1, kBeyondDropPoint);
  Frames(1);
  double appeared = engine->time();
  RunSeconds(GetParam().ageAtDrawing);
  DrawFrom(fish, DropPoint(), 4);
  Release();
  CharacterController& actor = Actor(fish);
  ASSERT_TRUE(RunUntil([&] { return actor.setWayPoint != 0; }, 2.0));
  if (GetParam().ageAtDrawing == 0.0) {
    ASSERT_LT(engine->time() - appeared, 1.5) << "the route began too late";
  }
  ASSERT_TRUE(RunUntil([&] { return actor.setWayPoint == 0; }, 5.0)) << "the route did not end";

  SceneObject& blinkLook = *actor.Blink_Obj.get();
  int blinkingFrames = 0;
  int edibleFrames = 0;
  while (blinkLook.activeSelf()) {
    edibleFrames += actor.eatAible ? 0 : 1;
    ++blinkingFrames;
    Frames(1);
  }
  EXPECT_EQ(edibleFrames, 0) << "of " << blinkingFrames << " blinking frames";
  EXPECT_NEAR(blinkingFrames * frameTime, 1.5, 2 * frameTime);
  EXPECT_FALSE(actor.eatAible);
}

INSTANTIATE_TEST_SUITE_P(Ages, ReturnProtectionTest,
                         ::testing::Values(ReturnCase{"RouteWithinTheStartUpProtection", 0.0},
                                           ReturnCase{"RouteAfterIt", 2.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace finlines::testing
