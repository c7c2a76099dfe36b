// What the level scenes as generated lay out for the player's hands: where a line can be drawn.

#include <gtest/gtest.h>

#include <string>

#include "platform/camera.h"
#include "platform/scene.h"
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

}  // namespace
}  // namespace finlines
