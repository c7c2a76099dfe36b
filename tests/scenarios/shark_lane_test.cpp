// The layout of the real levels with a shark: the shark guards the water just in front of the drop point,
// so a line drawn through it loses its fish and one drawn round it does not; a bite's popup shows over
// the shark; every route brings its fish back where its splash shows.
#include <fmt/format.h>

#include <string>
#include <vector>

#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"
#include "level/game_manager.h"
#include "platform/camera.h"
#include "platform/navigation.h"
#include "support/engine_fixture.h"
#include "tutorial/next_step_hint.h"

namespace finlines::testing {
namespace {

constexpr int kFirstSharkLevel = 2;
constexpr int kLastLevel = 9;

class SharkLaneTest : public PlayedLevelFixture {
 protected:
  // A level-1 fish, held where it appears until it is no longer protected.
  SceneObject& ExposedFishAt(Vec3 at) {
    SceneObject* fish = scene().Instantiate(scene().FindTemplate("Fish1"), at);
    Frames(1);
    fish->GetComponent<Ai>()->SetEnabled(false);
    fish->GetComponent<NavAgent>()->SetEnabled(false);
    fish->transform().SetPosition(at);
    RunSeconds(1.6);
    return *fish;
  }

  // Presses on the fish, drags through `via` in even steps of one frame, and lets go.
  void Draw(const SceneObject& fish, const std::vector<Vec3>& via) {
    PointerState& pointer = engine->input().pointer;
    Vec3 from = fish.transform().position();
    PointAt(from);
    pointer.wentDown = pointer.held = true;
    Frames(1);
    pointer.wentDown = false;
    for (Vec3 to : via) {
      for (int i = 1; i <= 6; ++i) {
        PointAt(from + (to - from) * (float(i) / 6.0f));
        Frames(1);
      }
      from = to;
    }
    pointer.held = false;
    pointer.wentUp = true;
    Frames(1);
    pointer.wentUp = false;
  }

  template <typename Done>
  bool RunUntil(Done done, double seconds) {
    double end = engine->time() + seconds;
    while (!done() && engine->time() < end) Frames(1);
    return done();
  }

  Vec3 At(const char* name) { return scene().FindByName(name)->transform().position(); }
  // Effects remove themselves after a while: found until then.
  const SceneObject* Found(const char* name) {
    for (const auto& o : scene().objects())
      if (o->name == name) return o.get();
    return nullptr;
  }
};

struct LineCase {
  const char* name;
  bool throughTheShark;  // else round the end of its lane, along the right-hand wall
};
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << c.name;
}

class SharkLineTest : public SharkLaneTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SharkLineTest, OnEveryLevelTheSharkTakesTheFishDrawnThroughItAndLetsTheOthersBy) {
  const LineCase& c = GetParam();
  for (int level = kFirstSharkLevel; level <= kLastLevel; ++level) {
    SCOPED_TRACE(fmt::format("level {}", level));
    Open(level);
    const Vec3 shark = At("Shark"), drop = At("DropPoint");
    // From the wide near water, below the shark (straight through it) or by the right-hand wall.
    const Vec3 start =
        c.throughTheShark ? Vec3{shark.x, -0.553f, shark.z - 0.9f} : Vec3{1.5f, -0.553f, -0.3f};
    SceneObject& fish = ExposedFishAt(start);
    ObjectRef fishRef(&fish);
    const Vec3 now = At("Shark");
    if (c.throughTheShark) {
      Draw(fish, {Vec3{now.x, start.y, now.z}, Vec3{drop.x, start.y, drop.z}});
    } else {
      Draw(fish, {Vec3{1.5f, start.y, drop.z}, Vec3{drop.x, start.y, drop.z}});
    }
    CharacterController& actor = *fish.GetComponent<CharacterController>();
    const bool eaten = RunUntil([&] { return !fishRef; }, 4.0);
    if (c.throughTheShark) {
      EXPECT_TRUE(eaten) << "the line through the shark kept its fish";
      continue;
    }
    ASSERT_FALSE(eaten) << "the shark took a fish drawn round it";
    EXPECT_NE(actor.setWayPoint, 0) << "the fish never reached the drop point";
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, SharkLineTest,
                         ::testing::Values(LineCase{"ThroughTheShark", true},
                                           LineCase{"RoundTheLaneEnd", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A player who copies the next-step hint's drawing, a moment after it shows, gets the fish past the shark
// wherever the shark is on its patrol and whichever way it turns meanwhile: the hint's way keeps out of
// reach of the whole patrol, not of where the shark happens to be.
TEST_F(SharkLaneTest, OnEveryLevelTheHintsWayGetsItsFishPastTheShark) {
  const Vec3 starts[] = {
      {-1.0f, -0.553f, -1.0f}, {0.1f, -0.553f, -0.7f}, {1.2f, -0.553f, -1.6f}, {-0.4f, -0.553f, -2.5f}};
  for (int level = kFirstSharkLevel; level <= kLastLevel; ++level) {
    for (int phase = 0; phase < 4; ++phase) {
      SCOPED_TRACE(fmt::format("level {}, shark {} s in, fish from ({}, {})", level, 2.5 * phase,
                               starts[phase].x, starts[phase].z));
      Open(level);
      RunSeconds(2.5 * phase);
      // The level's one fish, held at the start until the hint shows it.
      const std::vector<ObjectRef> tank = scene().FindActiveWithTag("fish");
      ASSERT_EQ(tank.size(), 1u);
      SceneObject& fish = *tank.front().get();
      fish.GetComponent<Ai>()->SetEnabled(false);
      fish.GetComponent<NavAgent>()->SetEnabled(false);
      fish.transform().SetPosition(starts[phase]);
      ObjectRef fishRef(&fish);
      const NextStepHint& hint = *scene().FindFirst<NextStepHint>();
      ASSERT_TRUE(RunUntil([&] { return hint.shownWay.size() >= 2; }, 5.0))
          << "no drawing shown: " << hint.message.get()->text;
      RunSeconds(1.2);  // the player's reaction
      ASSERT_GE(hint.shownWay.size(), 2u);
      EXPECT_LT(glm::distance(hint.shownWay.front(), fish.transform().position()), 0.05f) << "another fish";
      Draw(fish, std::vector<Vec3>(hint.shownWay.begin() + 1, hint.shownWay.end()));
      CharacterController& actor = *fish.GetComponent<CharacterController>();
      ASSERT_FALSE(RunUntil([&] { return !fishRef || actor.setWayPoint != 0; }, 10.0) && !fishRef)
          << "the shark took the fish";
      EXPECT_NE(actor.setWayPoint, 0) << "the fish never reached the drop point";
    }
  }
}

TEST_F(SharkLaneTest, ABitesPopupShowsOverTheShark) {
  Open(kLastLevel);
  SceneObject& fish = ExposedFishAt(At("Shark") + Vec3{0.0f, -0.17f, -0.9f});
  SceneObject& shark = *scene().FindByName("Shark");
  shark.transform().SetPosition(fish.transform().position());
  const SceneObject* popup = nullptr;
  ASSERT_TRUE(RunUntil(
      [&] { return (popup = Found("Comic1")) || (popup = Found("Comic2")) || (popup = Found("Comic3")); },
      1.0));
  const Vec3 p = popup->transform().position(), s = shark.transform().position();
  EXPECT_LT(glm::distance(Vec2{p.x, p.z}, Vec2{s.x, s.z}), 0.1f) << "the popup shows away from the shark";
}

// At the end of each route its fish is where the camera sees the route's splash, and it swims on from
// there without a jump onto the floor.
TEST_F(SharkLaneTest, EveryRouteBringsItsFishBackUnderItsSplash) {
  constexpr float kMostPixels = 6.0f;
  for (int level = 1; level <= kLastLevel; ++level) {
    Open(level);
    const int routes = scene().FindFirst<GameManager>()->maxWaypoint - 1;
    for (int route = 1; route <= routes; ++route) {
      SCOPED_TRACE(fmt::format("level {} route {}", level, route));
      SceneObject* fish = scene().Instantiate(scene().FindTemplate("Fish1"), At("DropPoint"));
      CharacterController& actor = *fish->GetComponent<CharacterController>();
      // Set before its first frame, the route keeps the drop point from drawing one at random.
      actor.setWayPoint = route;
      Frames(1);
      actor.isfollowPath = true;
      ASSERT_TRUE(RunUntil([&] { return actor.setWayPoint == 0; }, 4.5)) << "the route did not end";
      const SceneObject* splash = Found("Splash");
      ASSERT_NE(splash, nullptr);
      const Vec3 landed = fish->transform().position();
      const Vec3 seen = camera->WorldToScreenPoint(splash->transform().position());
      const Vec3 fishSeen = camera->WorldToScreenPoint(landed);
      EXPECT_LT(glm::distance(Vec2(seen), Vec2(fishSeen)), kMostPixels);
      Frames(2);
      EXPECT_LT(glm::distance(fish->transform().position(), landed), 0.2f) << "jumped onto the floor";
      scene().Remove(*fish);
      Frames(70);  // the splash is gone
    }
  }
}

}  // namespace
}  // namespace finlines::testing
