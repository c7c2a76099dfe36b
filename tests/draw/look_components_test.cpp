/*
 * Writes one-object scenes as JSON text, opens them through the engine fixture and checks which
 * look values the loader takes. Refused values must raise a SceneError whose whole message
 * matches, so the file name, the path to the field and the reason are fixed together. A second
 * test loads the ends of the same ranges, which shows that the limits are inclusive.
 */
#include "draw/look_components.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/scene_file.h"
#include "support/engine_fixture.h"

namespace finlines::render {
namespace {

// Looks as a designer writes them in a scene file, beside the MeshRenderer they belong to, loaded with
// every type the game registers.
class LookComponentsTest : public finlines::testing::EngineFixture {
 protected:
  // A scene of one object "Look" with a MeshRenderer of `mesh` and then `look`, a component's JSON.
  static std::string SceneWith(const std::string& mesh, const std::string& look) {
    // MeshRenderer comes first, so errors about the look point at components/1. `mesh` is pasted
    // in without escaping, so it must hold nothing that JSON would need escaped.
    return R"({"objects": [{"name": "Look", "components": [{"type": "MeshRenderer", "mesh": ")" + mesh +
           R"("}, )" + look + "]}]}";
  }
};

TEST_F(LookComponentsTest, AValueALookCannotTakeIsRefusedWithTheFileAndItsPath) {
  struct Case {
    const char* what;
    std::string scene;
    std::string error;
  };
  const Case cases[] = {
      {"no fish level 0", SceneWith("fish", R"({"type": "FishLevelLook", "level": 0})"),
       "/objects/0/components/1/level: fish level 0 is not one of 1 to 7"},
      {"no fish level 8", SceneWith("fish", R"({"type": "FishLevelLook", "level": 8})"),
       "/objects/0/components/1/level: fish level 8 is not one of 1 to 7"},
      {"a level in words", SceneWith("fish", R"({"type": "FishLevelLook", "level": "three"})"),
       "/objects/0/components/1/level: expected an integer, got a string"},
      {"a jaw shut past closed", SceneWith("shark", R"({"type": "SharkJawLook", "opening": -5})"),
       "/objects/0/components/1/opening: jaw opening -5 is not 0 to 90 degrees"},
      {"a jaw past a right angle", SceneWith("shark", R"({"type": "SharkJawLook", "opening": 120.5})"),
       "/objects/0/components/1/opening: jaw opening 120.5 is not 0 to 90 degrees"},
      {"the level on the MeshRenderer, where it no longer is",
       R"({"objects": [{"name": "Look", "components": [{"type": "MeshRenderer", "mesh": "fish", "fishLevel": 3}]}]})",
       "/objects/0/components/0/fishLevel: unknown field \"fishLevel\" of MeshRenderer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Reaching the next line means that the bad value was accepted. Without the explicit failure
      // there, a loader that threw nothing would pass.
      OpenSceneText(c.scene);
      ADD_FAILURE() << "loaded";
    } catch (const SceneError& e) {
      EXPECT_EQ(std::string(e.what()), "test-scene.json: " + c.error);
    }
  }
}

TEST_F(LookComponentsTest, ValuesAtTheEndsOfTheirRangesLoad) {
  for (const std::string& scene : {SceneWith("fish", R"({"type": "FishLevelLook", "level": 1})"),
                                   SceneWith("fish", R"({"type": "FishLevelLook", "level": 7})"),
                                   SceneWith("shark", R"({"type": "SharkJawLook", "opening": 0})"),
                                   SceneWith("shark", R"({"type": "SharkJawLook", "opening": 90})")}) {
    // Printing the scene names the failing value, since these cases carry no label of their own.
    EXPECT_NO_THROW(OpenSceneText(scene)) << scene;
  }
}

}  // namespace
}  // namespace finlines::render
