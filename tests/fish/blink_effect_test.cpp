/*
 * Loads a scene with one blinking object, steps the engine by a chosen time and reads the colour
 * back from the renderer. The blend must follow a triangle wave of speed times time, and the
 * renderer's other colour must stay untouched. Settings that cannot work, a bad material index or
 * no renderer at all, must be refused while the scene loads, with an error that can point to the
 * exact JSON value.
 */
#include <fmt/format.h>

#include "fish/blink_effect.h"
#include "platform/scene_file.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

class BlinkEffectTest : public testing::EngineFixture {
 protected:
  // A pulsing object whose second material (index 1) blinks.
  static std::string Scene(float speed, int matIndex = 1) {
    // Doubled braces are fmt's way to write a literal one; the two single pairs take the speed and
    // the index.
    return fmt::format(R"({{"objects": [{{"name": "Glow", "components": [
      {{"type": "MeshRenderer", "colors": [[0, 0, 1, 1], [0, 0, 0, 1]]}},
      {{"type": "BlinkEffect", "speed": {}, "mat_Index": {},
        "StartColor": [0.2, 0.4, 0.6, 0.0], "endColor": [1, 0.8, 0.6, 1]}}]}}]}})",
                       speed, matIndex);
  }
};

TEST_F(BlinkEffectTest, PulsesBetweenItsColoursOnTheGameClock) {
  struct Case {
    float speed;
    float time;
    float blend;  // 0: StartColor, 1: endColor
  };
  // The blend climbs from 0 to 1 while speed times time goes from 0 to 1, and falls back by 2. At
  // speed 1 and 1.25 s it is 2 - 1.25 = 0.75. A negative speed gives the same values as a positive
  // one, and speed 0 stays at StartColor.
  const Case cases[] = {{1, 0, 0},       {1, 1, 1},         {1, 2, 0},  {1, 3, 1},
                        {1, 0.5f, 0.5f}, {1, 1.25f, 0.75f}, {0, 1, 0},  {0, 2.5f, 0},
                        {-1, 1, 1},      {-1, 0.5f, 0.5f},  {-1, 2, 0}, {2, 0.5f, 1}};
  const Color start{0.2f, 0.4f, 0.6f, 0.0f}, end{1.0f, 0.8f, 0.6f, 1.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("speed {} at {} s", c.speed, c.time));
    // Time adds up over an engine's steps, so without a new engine the case's time would not be
    // the whole time elapsed.
    engine = std::make_unique<Engine>(options, store, events);  // a fresh game clock
    OpenSceneText(Scene(c.speed));
    engine->Step(c.time);
    const MeshRenderer& r = *engine->scene().FindByName("Glow")->GetComponent<MeshRenderer>();
    Color expected = start + (end - start) * c.blend;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.colors[1][i], expected[i], 1e-5f) << "channel " << i;
    EXPECT_EQ(r.colors[0], Color(0, 0, 1, 1));  // other materials keep their colour
  }
}

TEST_F(BlinkEffectTest, MaterialIndexOutsideTheRendererIsASceneError) {
  // The renderer has two colours, so 2 is the first index past the end and -1 lies just before the
  // beginning.
  for (int index : {2, -1}) {
    try {
      OpenSceneText(Scene(1.0f, index));
      ADD_FAILURE() << "loaded with mat_Index " << index;
    } catch (const SceneError& e) {
      EXPECT_EQ(e.file(), "test-scene.json");
      // Components are counted from 0 in the order of the scene text, so the effect is number 1,
      // after the renderer.
      EXPECT_EQ(e.jsonPath(), "/objects/0/components/1/mat_Index");
      EXPECT_NE(e.reason().find("mat_Index"), std::string::npos) << e.reason();
    }
  }
}

TEST_F(BlinkEffectTest, NeedsAMeshRenderer) {
  EXPECT_THROW(OpenSceneText(R"({"objects": [{"name": "Glow", "components": [{"type": "BlinkEffect"}]}]})"),
               SceneError);
}

}  // namespace
}  // namespace finlines
