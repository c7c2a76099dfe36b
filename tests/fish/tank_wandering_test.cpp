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
    providerObject.transform().SetPosition(Vec3{5.0f, 5.0f, 5.0f});
    provider = &providerObject.AddComponent<GetPoint>();
    provider->Range = 2.0f;
  }

  // The engine's generator is where a fresh one of the same seed is after `draws` points.
  bool DrewPoints(int draws) {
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
  EXPECT_TRUE(DrewPoints(30));
}

TEST_F(WanderingWithoutMeshTest, NoPointAndNothingFoundAnswersTheOrigin) {
  EXPECT_EQ(provider->GetRandomPoint(ObjectRef{}, 1.0f), Vec3(0.0f));
  Vec3 result{7.0f};
  EXPECT_FALSE(provider->RandomPoint(Vec3{1.0f}, 1.0f, result));
  EXPECT_EQ(result, Vec3(0.0f));
}

}  // namespace
}  // namespace finlines
