/*
 * Drives one fish through its stages in the tank: the protected, blinking start, the drop-point
 * contact that requests a route, the four-second ride that turns a handle, and the bite of a
 * shark. Most tests call OnTriggerEnter directly with a made-up Collision and, where the route
 * matters, overwrite the drawn number before the next frame uses it; one test lets the physics
 * step produce the contact. Times count from clock readings taken when the fish or a route starts,
 * so checks can sit one frame before and after a boundary. A second group loads small scene texts
 * and checks which maxWaypoint values are refused.
 */
#include <fmt/format.h>

#include <cmath>
#include <set>

#include "fish/fish_test_scene.h"

namespace finlines {
namespace {

using testing::FishParts;

// Angle in degrees between two orientations.
float AngleBetween(Quat a, Quat b) {
  // The absolute value treats q and -q as the same orientation, and the cap at 1 keeps rounding
  // from handing acos a value outside its domain, which would give NaN. The dot is the cosine of
  // half the angle: 0.7071 gives 45 degrees, doubled to 90.
  float d = std::min(1.0f, std::abs(glm::dot(glm::normalize(a), glm::normalize(b))));
  return glm::degrees(2.0f * std::acos(d));
}

class FishActorTest : public testing::FishSceneTest {
 protected:
  FishActorTest() {
    fish = AddFish("Fish");
    Frames(1);  // the fish starts
    // Read after the first frame, because the protection window counts from the fish's start and
    // not from its construction.
    started = engine->time();
  }

  // The drop point is met, with the route fixed to `route` instead of the random draw.
  void ReachDropPoint(int route) {
    fish.actor->OnTriggerEnter(Touching("dropPoint"));
    // Has to come after the contact, which writes its own draw, and before the next frame, in
    // which the route task reads the number.
    fish.actor->setWayPoint = route;
  }

  bool Protected() const { return fish.actor->eatAible; }
  bool Blinking() const { return fish.blinkLook->activeSelf() && !fish.normalLook->activeSelf(); }
  bool LooksNormal() const { return !fish.blinkLook->activeSelf() && fish.normalLook->activeSelf(); }
  bool Wandering() const {
    return fish.collider->enabled() && fish.wanderer->enabled() && fish.agent->enabled();
  }

  FishParts fish;
  double started = 0.0;
};

TEST_F(FishActorTest, IsProtectedAndBlinksForItsFirstSecondAndAHalf) {
  EXPECT_TRUE(Protected());
  EXPECT_TRUE(Blinking());
  // Stops one frame short of the window's end, so the single frame below is the one that crosses
  // 1.5 s.
  RunUntil(started + 1.5 - frameTime);
  EXPECT_TRUE(Protected());
  EXPECT_TRUE(Blinking());
  Frames(1);
  EXPECT_FALSE(Protected());
  EXPECT_TRUE(LooksNormal());
}

TEST_F(FishActorTest, CarriesItsDangerRadiusAsAChild) {
  SceneObject* radiusObject = engine->scene().FindByName("Radius");
  ASSERT_NE(radiusObject, nullptr);
  EXPECT_EQ(radiusObject->transform().parent(), fish.object);
}

TEST_F(FishActorTest, DropPointRequestsARouteAndSwitchesTheFishOff) {
  fish.actor->OnTriggerEnter(Touching("dropPoint"));
  EXPECT_TRUE(fish.actor->isfollowPath);
  // The scene sets maxWaypoint to 4 and the draw stays below it, which leaves routes 1 to 3.
  EXPECT_GE(fish.actor->setWayPoint, 1);
  EXPECT_LE(fish.actor->setWayPoint, 3);
  EXPECT_FALSE(fish.collider->enabled());
  EXPECT_FALSE(fish.wanderer->enabled());
  EXPECT_FALSE(fish.agent->enabled());
  EXPECT_TRUE(Logged("Collide With DropBox........."));
  SceneObject* water = engine->scene().FindByName("TankWater");
  ASSERT_NE(water, nullptr);
  EXPECT_NEAR(glm::distance(water->transform().position(), Vec3(0.05f, 0.02f, 1.36f)), 0.0f, 1e-5f);
  EXPECT_NEAR(AngleBetween(water->transform().rotation(), AngleAxis(-90.0f, {1, 0, 0})), 0.0f, 0.1f);
  RunSeconds(1.0);
  EXPECT_EQ(CountNamed("TankWater"), 0);
}

TEST_F(FishActorTest, RouteNumberStaysBelowMaxWaypoint) {
  struct Case {
    int32_t maxWaypoint;
    std::set<int32_t> expected;
  };
  for (const Case& c : {Case{2, {1}}, Case{3, {1, 2}}, Case{4, {1, 2, 3}}}) {
    level->maxWaypoint = c.maxWaypoint;
    std::set<int32_t> seen;
    // If the draw is even, 60 rounds miss a given one of three routes with a chance of (2/3)^60,
    // about 3 in 10^11, so the exact comparison of sets holds.
    for (int i = 0; i < 60; ++i) {
      // Cleared so that a contact which draws nothing would show up as a 0 in the set.
      fish.actor->setWayPoint = 0;
      fish.actor->OnTriggerEnter(Touching("dropPoint"));
      seen.insert(fish.actor->setWayPoint);
    }
    EXPECT_EQ(seen, c.expected) << "maxWaypoint " << c.maxWaypoint;
  }
}

TEST_F(FishActorTest, RunsEachRouteForFourSecondsAndComesBackProtected) {
  struct Case {
    int route;
    Vec3 end;
    // Pointers to members let one loop body check the flag that belongs to each route.
    bool CharacterController::*flag;
    ObjectRef GameManager::*handle;
    Vec3 splashPoint;
  };
  const Case cases[] = {
      {1, {0, 0, 3}, &CharacterController::isHandel1, &GameManager::handel1, {-0.707f, -0.3f, -3.351f}},
      {2, {3, 0, 0}, &CharacterController::isHandel2, &GameManager::handel2, {0.497f, 1.304f, 2.779f}},
      {3, {-3, 0, 0}, &CharacterController::ishandel3, &GameManager::handel3, {0.497f, 1.304f, -2.2f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    // Each route's points lie 1, 2 and 3 units from the origin, so starting there makes the ride 3
    // units long and the same distances hold for all three cases.
    fish.object->transform().SetPosition(Vec3{0.0f});
    RunUntil(engine->time() + 1.6);  // exposed again after the previous route
    ReachDropPoint(c.route);
    Frames(1);  // the route task starts the route
    double routeStart = engine->time();
    EXPECT_FALSE(fish.actor->isfollowPath);
    EXPECT_TRUE(fish.actor->*c.flag);
    EXPECT_TRUE(Protected());

    // Half of the four seconds covers half of the 3 units, hence the length of 1.5.
    RunUntil(routeStart + 2.0);
    Vec3 halfway = fish.object->transform().position();
    EXPECT_NEAR(glm::length(halfway), 1.5f, 0.05f);
    EXPECT_GT(glm::dot(fish.object->transform().forward(), glm::normalize(c.end)), 0.99f);  // faces ahead
    EXPECT_FALSE(Wandering());

    // The route number must still be set one frame before the end; the next frame lands the fish,
    // clears the number and the flag, and hands control back to the wanderer.
    RunUntil(routeStart + 4.0 - frameTime);
    EXPECT_EQ(fish.actor->setWayPoint, c.route);
    Frames(1);
    EXPECT_NEAR(glm::distance(fish.object->transform().position(), c.end), 0.0f, 1e-4f);
    EXPECT_EQ(fish.actor->setWayPoint, 0);
    EXPECT_FALSE(fish.actor->*c.flag);
    EXPECT_TRUE(Wandering());
    EXPECT_TRUE(Protected());
    EXPECT_TRUE(Blinking());
    SceneObject* splashObject = engine->scene().FindByName("Splash");
    ASSERT_NE(splashObject, nullptr);
    EXPECT_NEAR(glm::distance(splashObject->transform().position(), c.splashPoint), 0.0f, 1e-5f);
    Frames(1);
    EXPECT_NEAR(fish.object->transform().localScale.x, 0.75279f, 1e-5f);
    // The return opens a new protection window of 1.5 s, and the extra frame puts the check just
    // past its end.
    RunUntil(routeStart + 4.0 + 1.5 + frameTime);
    EXPECT_FALSE(Protected());
    EXPECT_TRUE(LooksNormal());
  }
}

// The handle is shared by the fish on its route, and each adds its own ten degrees per frame: one
// fish gives 10, then both together bring it to 30. Handle 1 must stay at rest, since no fish here
// rides route 1.
TEST_F(FishActorTest, HandleTurnsTenDegreesPerStepOfEveryFishOnItsRoute) {
  FishParts second = AddFish("Second");
  Frames(1);
  SceneObject& handle = *level->handel2.get();
  ReachDropPoint(2);
  Frames(1);  // one step of the first fish's route turns the handle once
  EXPECT_NEAR(AngleBetween(handle.transform().rotation(), AngleAxis(10.0f, {0, 0, 1})), 0.0f, 0.01f);
  second.actor->OnTriggerEnter(Touching("dropPoint"));
  second.actor->setWayPoint = 2;
  Frames(1);  // both fish step: 20 degrees more
  EXPECT_NEAR(AngleBetween(handle.transform().rotation(), AngleAxis(30.0f, {0, 0, 1})), 0.0f, 0.01f);
  EXPECT_NEAR(AngleBetween(level->handel1->transform().rotation(), kIdentity), 0.0f, 0.01f);
}

TEST_F(FishActorTest, AFishOnARouteDoesNotStartASecondRoute) {
  // With IncomeValue at 0 one earning comes to exactly 1, so a second route would show in Money.
  shop->IncomeValue = 0;
  ReachDropPoint(1);
  Frames(1);
  RunSeconds(0.5);  // earned once
  int32_t money = level->Money;
  EXPECT_EQ(money, 1);
  fish.collider->SetEnabled(true);  // as a collider refresh during the route would
  // The repeated contact must neither raise a request nor draw a new number, or the ride in
  // progress would be counted twice.
  fish.actor->OnTriggerEnter(Touching("dropPoint"));
  EXPECT_FALSE(fish.actor->isfollowPath);
  EXPECT_EQ(fish.actor->setWayPoint, 1);
  RunSeconds(1.0);
  EXPECT_EQ(level->Money, money);
}

TEST_F(FishActorTest, SharkEatsOnlyAnUnprotectedFish) {
  // Only one frame has passed since the fish was added, so it is still protected and the contact
  // leaves no splash and no pending removal.
  fish.actor->OnTriggerEnter(Touching("shark"));
  Frames(1);
  EXPECT_FALSE(fish.object->removalPending());
  EXPECT_EQ(CountNamed("Splash"), 0);

  RunUntil(started + 1.6);
  Vec3 at = fish.object->transform().position();
  fish.actor->OnTriggerEnter(Touching("shark"));
  double bitten = engine->time();
  SceneObject* splashObject = engine->scene().FindByName("Splash");
  ASSERT_NE(splashObject, nullptr);
  EXPECT_EQ(splashObject->transform().position(), at);
  // The reference turns false once the object is gone, which the raw pointer in fish.object cannot
  // show.
  ObjectRef fishRef(fish.object);
  // The splash goes first: after 0.5 s it has vanished while the fish still exists, and by 0.6 s
  // the fish is gone too.
  RunUntil(bitten + 0.5);
  EXPECT_EQ(CountNamed("Splash"), 0);
  EXPECT_TRUE(fishRef);
  RunUntil(bitten + 0.6);
  EXPECT_FALSE(fishRef);
}

TEST_F(FishActorTest, OtherTagsDoNothing) {
  fish.actor->OnTriggerEnter(Touching("Untagged"));
  EXPECT_FALSE(fish.actor->isfollowPath);
  EXPECT_TRUE(Wandering());
}

TEST_F(FishActorTest, FishRemovedOnItsRouteStopsTurningTheHandle) {
  ReachDropPoint(1);
  Frames(1);
  SceneObject& handle = *level->handel1.get();
  engine->scene().Remove(*fish.object);
  Frames(1);
  // Read a frame after the removal, so the comparison starts from the handle's resting angle. The
  // 4.5 s that follow outlast a whole route of 4 s.
  Quat after = handle.transform().rotation();
  RunSeconds(4.5);
  EXPECT_NEAR(AngleBetween(handle.transform().rotation(), after), 0.0f, 0.01f);
}

// A real contact: the fish's trigger meets a drop-point box in the physics step.
TEST_F(FishActorTest, PhysicsContactWithTheDropPointStartsTheRoute) {
  // A limit of 2 leaves route 1 as the only possible draw, so the number need not be overwritten.
  level->maxWaypoint = 2;
  SceneObject& drop = engine->scene().CreateObject("Drop");
  drop.SetTag("dropPoint");
  drop.transform().SetPosition(Vec3{2.0f, 0.0f, 0.0f});
  drop.AddComponent<BoxCollider>().isTrigger = true;
  Frames(1);
  EXPECT_EQ(fish.actor->setWayPoint, 0);
  fish.object->transform().SetPosition(Vec3{2.0f, 0.0f, 0.0f});
  // This one frame covers both the contact and the start of the route, as the flag checked below
  // is set by the route and not by the request.
  Frames(1);
  EXPECT_EQ(fish.actor->setWayPoint, 1);
  EXPECT_TRUE(fish.actor->isHandel1);
  EXPECT_TRUE(Logged("Collide With DropBox........."));
}

}  // namespace
}  // namespace finlines

namespace finlines {
namespace {

class RouteNumbersTest : public testing::EngineFixture {};

// Only maxWaypoint 2 to 4 name routes that exist (1 to 3); anything else stops the scene from loading.
TEST_F(RouteNumbersTest, MaxWaypointOutsideTwoToFourIsASceneLoadError) {
  // Includes 1 and 5, the values right next to the accepted range, where an off-by-one check would
  // fail.
  for (int value : {-1, 0, 1, 5, 100}) {
    SCOPED_TRACE(value);
    // Doubled braces are fmt's escape for literal ones; the single empty pair takes the value.
    std::string scene = fmt::format(
        R"({{"objects": [{{"name": "Level", "components": [{{"type": "GameManager", "maxWaypoint": {}}}]}}]}})",
        value);
    try {
      OpenSceneText(scene);
      // Records the failure without leaving the function, so the remaining values are still tried.
      ADD_FAILURE() << "loaded";
    } catch (const SceneError& e) {
      EXPECT_EQ(e.file(), "test-scene.json");
      EXPECT_EQ(e.jsonPath(), "/objects/0/components/0/maxWaypoint");
    }
  }
  // An accepted value may load or fail on something else; the test only demands that an error does
  // not point at maxWaypoint.
  for (int value : {2, 3, 4}) {
    std::string scene = fmt::format(
        R"({{"objects": [{{"name": "Level", "components": [{{"type": "GameManager", "maxWaypoint": {}}}]}}]}})",
        value);
    try {
      OpenSceneText(scene);
    } catch (const SceneError& e) {
      EXPECT_EQ(e.jsonPath().find("maxWaypoint"), std::string::npos)
          << e.what();  // other fields may be missing
    }
  }
}

}  // namespace
}  // namespace finlines
