// How a fish gets back to its wanderer on the real levels, at the end of a drawn line (over the floor, at
// its edge, or over one of its holes: the shark's lane, the water round the drop point, the tutorial's
// pen) and at the end of a route: it never jumps, and swims onto the floor before it wanders again.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "platform/camera.h"
#include "platform/navigation.h"
#include "support/engine_fixture.h"

namespace finlines::testing {
namespace {

constexpr float kFloorY = -0.553f;
// The crowd's separation from other fish may add a little to an agent's own step.
constexpr float kStepMargin = 2e-3f;

class BackOnTheFloorTest : public PlayedLevelFixture {
 protected:
  SceneObject& FishAt(Vec3 at) {
    SceneObject* fish = scene().Instantiate(scene().FindTemplate("Fish1"), at);
    Frames(1);
    return *fish;
  }

  Vec3 At(const char* name) { return scene().FindByName(name)->transform().position(); }

  // What a fish's step may be: the faster of its follow speed and its agent's speed, over one frame.
  float LongestStep(const SceneObject& fish) {
    return std::max(Player::kFollowSpeed, fish.GetComponent<NavAgent>()->speed) * frameTime + kStepMargin;
  }

  // Presses on the fish, drags to `to` in even steps of one frame, lets go, and follows the fish for
  // `seconds`; answers its longest step of one frame, from the press on.
  float DrawAndWatch(SceneObject& fish, Vec3 to, double seconds) {
    ObjectRef ref(&fish);
    float longest = 0.0f;
    Vec3 last = fish.transform().position();
    auto step = [&] {
      Frames(1);
      if (!ref) return;
      longest = std::max(longest, glm::distance(last, fish.transform().position()));
      last = fish.transform().position();
    };
    PointerState& pointer = engine->input().pointer;
    const Vec3 from = last;
    PointAt(from);
    pointer.wentDown = pointer.held = true;
    step();
    pointer.wentDown = false;
    for (int i = 1; i <= 30; ++i) {
      PointAt(from + (to - from) * (float(i) / 30.0f));
      step();
    }
    pointer.held = false;
    pointer.wentUp = true;
    step();
    pointer.wentUp = false;
    for (double end = engine->time() + seconds; engine->time() < end && ref;) step();
    return longest;
  }

  // Follows the fish for `seconds`; answers its longest step of one frame.
  float Watch(SceneObject& fish, double seconds) {
    ObjectRef ref(&fish);
    float longest = 0.0f;
    for (double end = engine->time() + seconds; engine->time() < end && ref;) {
      const Vec3 last = fish.transform().position();
      Frames(1);
      if (ref) longest = std::max(longest, glm::distance(last, fish.transform().position()));
    }
    return longest;
  }

  bool Wandering(const SceneObject& fish) const {
    return fish.GetComponent<Ai>()->enabled() && fish.GetComponent<NavAgent>()->enabled();
  }
  std::optional<Vec3> FloorUnder(Vec3 p) { return scene().navigation().SamplePosition(p, 0.02f); }
};

struct LineEnd {
  const char* name;
  int level;
  Vec2 start;  // x, z on the floor
  Vec2 end;    // x, z where the line ends
};
void PrintTo(const LineEnd& c, std::ostream* os) {
  *os << c.name;
}

class LineEndTest : public BackOnTheFloorTest, public ::testing::WithParamInterface<LineEnd> {};

// The shark is taken out of the tank: these lines are about where the fish swims, not about its bites.
TEST_P(LineEndTest, TheFishNeverStepsFasterThanItSwimsAndEndsOnTheFloor) {
  const LineEnd& c = GetParam();
  Open(c.level);
  scene().FindByName("Shark")->SetActive(false);
  SceneObject& fish = FishAt(Vec3{c.start.x, kFloorY, c.start.y});
  const Vec3 end{c.end.x, fish.transform().position().y, c.end.y};
  const float longest = DrawAndWatch(fish, end, 6.0);
  EXPECT_LE(longest, LongestStep(fish)) << "a jump in one frame";
  const CharacterController& actor = *fish.GetComponent<CharacterController>();
  ASSERT_EQ(actor.setWayPoint, 0) << "the line met the drop point";
  EXPECT_TRUE(Wandering(fish));
  EXPECT_TRUE(FloorUnder(fish.transform().position()).has_value()) << "left off the floor";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LineEndTest,
    ::testing::Values(LineEnd{"OpenFloor", 2, {1.0f, -2.5f}, {-0.8f, -1.2f}},
                      LineEnd{"FloorEdgeBeforeTheLane", 2, {1.2f, -2.5f}, {1.2f, -0.25f}},
                      LineEnd{"JustOverTheLaneEdge", 2, {1.2f, -2.5f}, {1.2f, -0.1f}},
                      LineEnd{"MidLane", 2, {1.3f, -2.5f}, {1.3f, 0.7f}},
                      LineEnd{"LaneBesideTheDropPoint", 9, {-1.3f, -2.5f}, {-0.6f, 1.0f}},
                      LineEnd{"DropPointWaterBeyondTheLane", 2, {1.3f, 3.0f}, {0.7f, 2.1f}},
                      LineEnd{"DropPointWaterBesideIt", 1, {-1.3f, -0.5f}, {-0.7f, 0.8f}},
                      LineEnd{"TutorialPenNearSide", 1, {1.3f, 2.5f}, {0.9f, 3.2f}},
                      LineEnd{"TutorialPenFarEnd", 1, {1.3f, 2.5f}, {0.13f, 4.4f}}),
    [](const auto& info) { return std::string(info.param.name); });

// The way back to the floor is no shelter: a line that ends on the shark still loses its fish.
TEST_F(BackOnTheFloorTest, ALineEndingOnTheSharkLosesItsFishOnEveryLevel) {
  for (int level = 2; level <= 9; ++level) {
    SCOPED_TRACE(fmt::format("level {}", level));
    Open(level);
    const Vec3 shark = At("Shark");
    SceneObject& fish = FishAt(Vec3{shark.x, kFloorY, shark.z - 1.2f});
    ObjectRef ref(&fish);
    RunSeconds(1.6);  // no longer protected
    const Vec3 now = At("Shark");
    DrawAndWatch(fish, Vec3{now.x, fish.transform().position().y, now.z}, 5.0);
    EXPECT_FALSE(ref) << "the fish left at the shark got away";
  }
}

// Routes land their fish where their splash shows: a little above the floor, and on the tutorial level
// route 2 in the shark's pen, farther from the floor than the agent reaches.
TEST_F(BackOnTheFloorTest, EveryRouteHandsItsFishBackWithoutAJump) {
  for (int level = 1; level <= 9; ++level) {
    Open(level);
    scene().FindByName("Shark")->SetActive(false);
    const int routes = scene().FindFirst<GameManager>()->maxWaypoint - 1;
    for (int route = 1; route <= routes; ++route) {
      SCOPED_TRACE(fmt::format("level {} route {}", level, route));
      SceneObject* fish = scene().Instantiate(scene().FindTemplate("Fish1"), At("DropPoint"));
      CharacterController& actor = *fish->GetComponent<CharacterController>();
      actor.setWayPoint = route;  // before its first frame, so the drop point draws no other
      Frames(1);
      actor.isfollowPath = true;
      for (int frame = 0; frame < 300 && actor.setWayPoint != 0; ++frame) Frames(1);
      ASSERT_EQ(actor.setWayPoint, 0) << "the route did not end";
      EXPECT_LE(Watch(*fish, 3.0), fish->GetComponent<NavAgent>()->speed * frameTime + kStepMargin);
      EXPECT_TRUE(Wandering(*fish));
      EXPECT_TRUE(FloorUnder(fish->transform().position()).has_value()) << "left off the floor";
      scene().Remove(*fish);
      Frames(1);
    }
  }
}

}  // namespace
}  // namespace finlines::testing
