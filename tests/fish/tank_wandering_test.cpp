/*
 * Checks how a GetPoint provider picks wander destinations and when a fish's Ai component takes a
 * new one. Without a mesh no point can be found, so the first group sees the fallback answers and
 * counts random draws. On a built floor the second group sees which search radius applies and how
 * the wanderer treats an existing path or a route request. Fish tests need the mesh and the
 * provider in place before their first frame, so the fixture's constructor makes both.
 */
#include "fish/fish_test_scene.h"
#include "platform/random.h"

namespace finlines {
namespace {

using testing::FishParts;

// A tank without a navigation mesh: every projection fails.
class WanderingWithoutMeshTest : public testing::FishSceneTest {
 protected:
  WanderingWithoutMeshTest() {
    SceneObject& providerObject = engine->scene().CreateObject("Points");
    // Away from the origin and from the caller, so an answer taken from the provider's own
    // position could not pass for one of the expected fallbacks.
    providerObject.transform().SetPosition(Vec3{5.0f, 5.0f, 5.0f});
    provider = &providerObject.AddComponent<GetPoint>();
    provider->Range = 2.0f;
  }

  // The engine's generator is where a fresh one of the same seed is after `draws` points.
  bool DrewPoints(int draws) {
    // Replays the draws on a second generator and compares the next number of both. This works
    // only while nothing else in the test has drawn from the engine's generator, and the
    // comparison itself advances it by one.
    Random reference(options.seed);
    for (int i = 0; i < draws; ++i) reference.InsideUnitSphere();
    return engine->random().Next() == reference.Next();
  }

  GetPoint* provider = nullptr;
};

TEST_F(WanderingWithoutMeshTest, ProviderIsTheInstanceFromItsCreation) {
  EXPECT_EQ(GetPoint::Instance.get(), provider);
}

TEST_F(WanderingWithoutMeshTest, ThirtyFailedAttemptsAnswerTheCallersPosition) {
  SceneObject& fish = engine->scene().CreateObject("Fish");
  fish.transform().SetPosition(Vec3{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(provider->GetRandomPoint(&fish, 0.0f), Vec3(1.0f, 2.0f, 3.0f));
  // Each attempt takes one point from the unit sphere, so exactly 30 draws also prove that the
  // search neither stops early nor runs on.
  EXPECT_TRUE(DrewPoints(30));
}

TEST_F(WanderingWithoutMeshTest, NoPointAndNothingFoundAnswersTheOrigin) {
  EXPECT_EQ(provider->GetRandomPoint(ObjectRef{}, 1.0f), Vec3(0.0f));
  // Starts at 7 so that the reset to zero by a failed search is visible.
  Vec3 result{7.0f};
  EXPECT_FALSE(provider->RandomPoint(Vec3{1.0f}, 1.0f, result));
  EXPECT_EQ(result, Vec3(0.0f));
}

}  // namespace
}  // namespace finlines

namespace finlines {
namespace {

using testing::FishParts;

// A tank floor of 10 x 10 whose walkable top lies at y = 0.05, with the provider in the scene.
class WanderingOnMeshTest : public testing::FishSceneTest {
 protected:
  static constexpr float kFloorTop = 0.05f;

  WanderingOnMeshTest() {
    SceneObject& floor = engine->scene().CreateObject("Floor");
    // Centred on the origin, a height of 0.1 puts the top at 0.05, which is kFloorTop.
    floor.AddComponent<NavMeshSurface>().size = Vec3{10.0f, 0.1f, 10.0f};
    engine->scene().navigation().Build(engine->scene().navSettings);
    provider = &engine->scene().CreateObject("Points").AddComponent<GetPoint>();
  }

  GetPoint* provider = nullptr;
};

TEST_F(WanderingOnMeshTest, RadiusZeroSearchesWithinTheProvidersRange) {
  struct Case {
    const char* name;
    float height;  // of the caller above the floor's top
    float radius;
    float range;
    bool onMesh;  // false: the caller's own position comes back
  };
  // A sampled point must lie within 1.0 of the mesh to count. From 1.55 above it, a radius of 0.01
  // still leaves at least 1.54, so every attempt fails, while a radius of 2 can bring samples
  // close enough. With radius and Range both 0 the sample is the caller's position itself, so only
  // the height of 0.6 succeeds.
  const Case cases[] = {
      {"radius 0 takes Range", 1.55f, 0.0f, 2.0f, true},
      {"a radius is used unchanged", 1.55f, 0.01f, 2.0f, false},
      {"radius and Range 0 beyond the reach of 1.0", 1.55f, 0.0f, 0.0f, false},
      {"radius and Range 0 within reach: the nearest mesh point", 0.6f, 0.0f, 0.0f, true},
      {"a radius without Range", 1.55f, 2.0f, 0.0f, true},
  };
  SceneObject& caller = engine->scene().CreateObject("Caller");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec3 at{1.0f, kFloorTop + c.height, -1.0f};
    caller.transform().SetPosition(at);
    provider->Range = c.range;
    Vec3 got = provider->GetRandomPoint(&caller, c.radius);
    if (!c.onMesh) {
      EXPECT_EQ(got, at);
      continue;
    }
    EXPECT_NEAR(got.y, kFloorTop, 0.05f);
    // The sample's spread plus the reach of 1.0 bounds the distance: with Range 2 the answer lies
    // at most 3 from the caller.
    EXPECT_LE(glm::distance(got, at), std::max(c.radius, c.range) + 1.0f + 1e-4f);
    if (c.radius == 0.0f && c.range == 0.0f) {
      EXPECT_NEAR(glm::distance(got, Vec3(at.x, kFloorTop, at.z)), 0.0f, 0.05f);
    }
  }
}

TEST_F(WanderingOnMeshTest, GivesANewDestinationOnlyWhenTheAgentHasNoPath) {
  provider->Range = 3.0f;
  FishParts fish = AddFish("Fish", 1, Vec3{0.0f, kFloorTop, 0.0f});
  fish.agent->speed = 4.0f;
  Frames(1);
  const Vec3 far{4.0f, kFloorTop, 4.0f};
  // Replaces whatever the wanderer chose in the first frame with a known, distant goal.
  ASSERT_TRUE(fish.agent->SetDestination(far));
  Frames(10);
  ASSERT_TRUE(fish.agent->hasPath());
  EXPECT_EQ(fish.agent->destination(), far);  // a path is never replaced, however long
  // Stops at the first change of destination, so the fish's position is read right when the
  // wanderer chose again; the cap of 300 frames ends the wait if it never does.
  for (int frame = 0; frame < 300 && fish.agent->destination() == far; ++frame) Frames(1);
  EXPECT_NE(fish.agent->destination(), far);
  EXPECT_LE(glm::distance(fish.object->transform().position(), far), 0.1f);  // it had arrived first
  EXPECT_TRUE(fish.agent->hasPath());
}

TEST_F(WanderingOnMeshTest, HoldsBackOnlyForItsOwnFishsRouteRequest) {
  provider->Range = 3.0f;
  FishParts first = AddFish("First", 1, Vec3{-2.0f, kFloorTop, 0.0f});
  FishParts second = AddFish("Second", 1, Vec3{2.0f, kFloorTop, 0.0f});
  for (FishParts* f : {&first, &second})
    f->actor->SetEnabled(false);  // their route tasks would clear the flag
  first.actor->isfollowPath = true;
  // Both fish share one provider and one scene, so the second getting a path shows that the flag
  // is read from the wanderer's own fish.
  Frames(2);
  EXPECT_FALSE(first.agent->hasPath());
  EXPECT_TRUE(second.agent->hasPath());
  first.actor->isfollowPath = false;
  Frames(1);
  EXPECT_TRUE(first.agent->hasPath());
}

}  // namespace
}  // namespace finlines
