/*
 * Checks what a level scene must satisfy to load. The table-driven test takes the fixture's valid
 * scene text, swaps one fragment for a faulty one and expects a SceneError with the exact file,
 * JSON path and reason. The remaining tests cover the curve type field and load the game's own
 * scenes, so a stricter check that breaks a real level shows up here.
 */
#include "level/level_fixture.h"
#include "platform/scene_file.h"

namespace finlines::testing {
namespace {

// The level controller's checks at scene load: the level-up lists and the fish templates' levels.
struct LoadCase {
  // Becomes the suffix of the test name, so it must be unique and made of letters and digits.
  const char* name;
  // Must occur in the fixture's scene text; its first occurrence is the one replaced.
  const char* replace;
  const char* with;
  const char* jsonPath;  // below the GameManager component
  // Compared in full, so rewording a message in the loader means changing it here.
  const char* reason;
};
// GoogleTest finds this overload by name lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class SceneLoadCheckTest : public LevelFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SceneLoadCheckTest, NamesTheFieldAndTheProblem) {
  const LoadCase& c = GetParam();
  std::string json = SceneJson({});
  size_t at = json.find(c.replace);
  // Without this stop, a fragment that no longer matches the fixture would make the replace below
  // throw std::out_of_range.
  ASSERT_NE(at, std::string::npos);
  json.replace(at, std::string(c.replace).size(), c.with);
  try {
    OpenSceneText(json);
    // A load that succeeds must fail the test; otherwise the checks in the handler would be
    // skipped silently.
    FAIL() << "the scene loaded";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.file(), "test-scene.json");
    // The controller is the first component of the first object, hence the fixed prefix.
    EXPECT_EQ(e.jsonPath(), std::string("/objects/0/components/0/") + c.jsonPath);
    EXPECT_EQ(e.reason(), c.reason);
  }
}

// Entry i of the level-up lists belongs to level i + 2, so LevelUpFish/2 expects level 4 and
// LevelUpFish/5 level 7. The maxWaypoint cases sit just outside the accepted 2 to 4. The
// FishPrefabs fragment includes GlowFX because the shop has a FishPrefabs field with the same
// value.
INSTANTIATE_TEST_SUITE_P(
    GameManager, SceneLoadCheckTest,
    ::testing::Values(LoadCase{"FiveLevelUpFish",
                               R"("#Fish2", "#Fish3", "#Fish4", "#Fish5", "#Fish6", "#Fish7")",
                               R"("#Fish2", "#Fish3", "#Fish4", "#Fish5", "#Fish6")", "LevelUpFish",
                               "expected 6 entries (levels 2 to 7), got 5"},
                      LoadCase{"SevenIcons", R"("#Icon7"])", R"("#Icon7", "#Icon7"])", "LvlUpFishIcon",
                               "expected 6 entries (levels 2 to 7), got 7"},
                      LoadCase{"LevelUpFishOutOfOrder", R"("#Fish4", "#Fish5")", R"("#Fish5", "#Fish4")",
                               "LevelUpFish/2", "template \"#Fish5\" is a level-5 fish, expected level 4"},
                      LoadCase{"LevelUpFishWithoutSelection", R"("#Fish7"])", R"("#Glow"])", "LevelUpFish/5",
                               "template \"#Glow\" has no MergeScripts, so it is no level-7 fish"},
                      LoadCase{"EmptyLevelUpFish", R"("#Fish3", "#Fish4")", R"(null, "#Fish4")",
                               "LevelUpFish/1", "expected the level-3 fish template, got none"},
                      LoadCase{"EmptyIcon", R"(["#Icon2")", R"([null)", "LvlUpFishIcon/0",
                               "expected the level-2 icon template, got none"},
                      LoadCase{"NoRouteBelowMaxWaypoint", R"("maxWaypoint": 4)", R"("maxWaypoint": 1)",
                               "maxWaypoint", "expected 2, 3 or 4 (routes 1 to maxWaypoint - 1), got 1"},
                      LoadCase{"MaxWaypointBeyondTheRoutes", R"("maxWaypoint": 4)", R"("maxWaypoint": 5)",
                               "maxWaypoint", "expected 2, 3 or 4 (routes 1 to maxWaypoint - 1), got 5"},
                      LoadCase{"FishPrefabsNotLevelOne", R"("FishPrefabs": "#Fish1", "GlowFX")",
                               R"("FishPrefabs": "#Fish2", "GlowFX")", "FishPrefabs",
                               "template \"#Fish2\" is a level-2 fish, expected level 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// TEST_F works on this parameterised fixture as long as the body does not call GetParam.
TEST_F(SceneLoadCheckTest, AWellFormedLevelLoadsWithItsCurveType) {
  std::string json = SceneJson({});
  std::string anchor = R"("maxWaypoint": 4,)";
  // The anchor is written back with the new field behind it, which places pathsystem inside the
  // controller component.
  json.replace(json.find(anchor), anchor.size(), anchor + R"( "pathsystem": "Linear",)");
  OpenSceneText(json);
  EXPECT_EQ(game().pathsystem, PathType::Linear);
  EXPECT_EQ(game().LevelUpFish.size(), 6u);
}

TEST_F(SceneLoadCheckTest, AnUnknownCurveTypeIsRefused) {
  std::string json = SceneJson({});
  std::string anchor = R"("maxWaypoint": 4,)";
  json.replace(json.find(anchor), anchor.size(), anchor + R"( "pathsystem": "Wiggly",)");
  try {
    OpenSceneText(json);
    FAIL() << "the scene loaded";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.jsonPath(), "/objects/0/components/0/pathsystem");
    EXPECT_EQ(e.reason(), "expected one of Linear, CatmullRom, CubicBezier, got \"Wiggly\"");
  }
}

TEST_F(SceneLoadCheckTest, EveryLevelSceneOfTheGamePassesTheChecks) {
  // With a single scene the loop below would run zero times and pass without checking anything.
  ASSERT_GT(engine->sceneCount(), 1);
  // Scene 0 is left out; the scenes from 1 on must contain a level controller.
  for (int index = 1; index < engine->sceneCount(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_NO_THROW(engine->OpenScene(index));
    EXPECT_NE(scene().FindFirst<GameManager>(), nullptr);
  }
}

}  // namespace
}  // namespace finlines::testing
