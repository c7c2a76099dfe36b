// What the level scenes as generated lay out for the player's hands: where a line can be drawn.

#include <gtest/gtest.h>

#include <string>

#include "level/game_manager.h"
#include "platform/camera.h"
#include "platform/render_data.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

constexpr int kLevels = 9;

class LevelLayoutTest : public testing::EngineFixture {
 protected:
  struct Footprint {
    float minX, maxX, minZ, maxZ;
    bool Holds(Vec3 p, float margin = 1e-3f) const {
      return p.x >= minX - margin && p.x <= maxX + margin && p.z >= minZ - margin && p.z <= maxZ + margin;
    }
  };
  Footprint Water() {
    const Transform& water = scene().FindByPath("Tank/Water")->transform();
    const Vec3 centre = water.position(), half = water.lossyScale() * 0.5f;
    return {centre.x - half.x, centre.x + half.x, centre.z - half.z, centre.z + half.z};
  }
  // Where the line's sample under a screen point lands, as the path drawer finds it.
  std::optional<Vec3> SampleUnder(Vec2 screen) {
    const Ray ray = scene().mainCamera()->ScreenPointToRay(screen);
    std::optional<RaycastHit> hit = scene().physics().Raycast(ray.origin, ray.direction, 100.0f);
    if (!hit) return std::nullopt;
    return hit->point;
  }
  std::optional<Vec2> OnScreen(Vec3 world) {
    const Vec3 at = scene().mainCamera()->WorldToScreenPoint(world);
    if (at.z <= 0.0f) return std::nullopt;
    return Vec2{at.x, at.y};
  }
};

// A fish follows its line wherever the line goes; a line that leaves the water would lead it out, and
// the tank would then put it back on its floor in one jump.
TEST_F(LevelLayoutTest, ALineCanBeDrawnOverAllOfTheWaterAndNowhereElse) {
  for (int level = 1; level <= kLevels; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    engine->OpenScene(level);
    Frames(1);
    const Footprint water = Water();
    int outside = 0;
    for (float x = 0; x <= engine->screenSize.x; x += 12.0f) {
      for (float y = 0; y <= engine->screenSize.y; y += 12.0f) {
        if (std::optional<Vec3> sample = SampleUnder({x, y}); sample && !water.Holds(*sample)) ++outside;
      }
    }
    EXPECT_EQ(outside, 0) << "screen points whose sample lies outside the water";
    const float floorY = scene().FindByPath("Tank/Sand")->transform().position().y;
    const float in = 0.25f;  // the ray meets the surface a little beyond where it passes the sand
    for (Vec3 corner :
         {Vec3{water.minX + in, floorY, water.minZ + in}, Vec3{water.maxX - in, floorY, water.minZ + in},
          Vec3{water.minX + in, floorY, water.maxZ - in}, Vec3{water.maxX - in, floorY, water.maxZ - in}}) {
      std::optional<Vec2> screen = OnScreen(corner);
      ASSERT_TRUE(screen.has_value());
      EXPECT_TRUE(SampleUnder(*screen).has_value()) << "nothing to draw on at a corner of the water";
    }
  }
}

// The "LEVEL 2!" of a merge slides up the screen from the tank's middle; all the way it stays under the
// money counter and under the tutorial's message, which reads "UPGRADE INCOME" right after a merge.
TEST_F(LevelLayoutTest, TheLevelUpCaptionSlidesUpUnderTheMoneyAndTheMessage) {
  store.SetInt("lvl1Fish", 2);
  engine->OpenScene(1);
  Frames(2);
  std::vector<ObjectRef> fish = scene().FindActiveWithTag("fish");
  ASSERT_GE(fish.size(), 2u);
  GameManager& game = *scene().FindFirst<GameManager>();
  game.SelectedFish = {fish[0], fish[1]};
  float highest = engine->screenSize.y;
  int framesShown = 0;
  const finlines::Camera& camera = *scene().mainCamera();
  for (int frame = 0; frame < 240; ++frame) {
    Frames(1);
    for (const auto& object : scene().objects()) {
      const TextMesh* text = object->GetComponent<TextMesh>();
      if (!text || text->text != "LEVEL 2!" || !object->activeInHierarchy()) continue;
      const Vec3 at = camera.WorldToScreenPoint(object->transform().position());
      const float halfTan = std::tan(glm::radians(camera.VerticalFieldOfView()) * 0.5f);
      const float halfHeight = 0.5f * text->size * object->transform().lossyScale().y / (halfTan * at.z) *
                               0.5f * engine->screenSize.y;
      highest = std::min(highest, at.y - halfHeight);
      ++framesShown;
    }
  }
  ASSERT_GT(framesShown, 60) << "a merge shows its caption";
  auto bottomOf = [&](const char* path) {
    return scene().FindByPath(path)->GetComponent<UiRect>()->ScreenRect(engine->screenSize).max.y;
  };
  EXPECT_GT(highest, bottomOf("Canvas/MoneyBacking"));
  EXPECT_GT(highest, bottomOf("Canvas/drawMsgUI"));
}

// An earning's coins are seen all the way from the fish to the money icon: the same size as the fish's
// level number or bigger, never specks.
TEST_F(LevelLayoutTest, AnEarningsCoinsAreSeenAllTheWayToTheMoneyIcon) {
  engine->OpenScene(2);
  Frames(2);
  std::vector<ObjectRef> fish = scene().FindActiveWithTag("fish");
  ASSERT_FALSE(fish.empty());
  fish[0]->transform().SetPosition(scene().FindByName("DropPoint")->transform().position());
  const finlines::Camera& camera = *scene().mainCamera();
  const float halfTan = std::tan(glm::radians(camera.VerticalFieldOfView()) * 0.5f);
  float smallest = 1e9f, largest = 0.0f;
  for (int frame = 0; frame < 150; ++frame) {
    Frames(1);
    for (MeshRenderer* mesh : scene().FindAll<MeshRenderer>()) {
      const SceneObject& object = mesh->gameObject();
      const Transform* root = &object.transform();
      while (root->parent()) root = &root->parent()->transform();
      if (mesh->mesh != MeshKind::Coin || root->gameObject().name != "Coin" || !object.activeInHierarchy())
        continue;
      const Vec3 at = camera.WorldToScreenPoint(object.transform().position());
      const float pixels = object.transform().lossyScale().x / (2.0f * halfTan * at.z) * engine->screenSize.y;
      smallest = std::min(smallest, pixels);
      largest = std::max(largest, pixels);
    }
  }
  ASSERT_GT(largest, 0.0f) << "the run shows coins";
  EXPECT_GE(smallest, 20.0f);
  EXPECT_LE(largest, 45.0f) << "no bigger than the money icon";
}

}  // namespace
}  // namespace finlines
