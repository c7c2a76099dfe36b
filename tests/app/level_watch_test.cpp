/*
 * Runs a LevelWatcher against a real engine and asset files in a temporary folder. The fixture
 * opens level 1, whose spawner refers to the Coin template, so a test can see a reload by reading
 * that template's scale. A test makes the watcher first, then rewrites a file and calls Poll,
 * which returns true when the level was reloaded. A version that cannot be loaded leaves the scene
 * alone and puts its reason in error().
 */
#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/game_types.h"
#include "app/tools/level_watch.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/scene_file.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines::testing {
namespace {

struct WatchSpawner : Behaviour {
  TemplateRef what;
};

// The position in the WriteAssets list gives the level number: kBoot becomes scenes/s0.json and
// kLevel scenes/s1.json.
const char* kBoot = R"({"objects": [{"name": "Loader"}]})";
const char* kLevel =
    R"({"objects": [{"name": "Spawner", "components": [{"type": "WatchSpawner", "what": "#Coin"}]}]})";

// Level 1 uses the Coin template file; the Other template file belongs to no level.
class LevelWatchTest : public ::testing::Test {
 protected:
  LevelWatchTest() {
    RegisterGameTypes();
    RegisterType<WatchSpawner>("WatchSpawner").Field("what", &WatchSpawner::what, "a template");
    WriteAssets(dir.path(), {kBoot, kLevel});
    WriteFile(dir / "templates/Coin.json", R"({"name": "Coin", "scale": 1})");
    WriteFile(dir / "templates/Other.json", R"({"name": "Other"})");
    options.assetsDir = dir.path();
    engine = std::make_unique<Engine>(options, store, events);
    engine->OpenScene(1);
    // Set after the level is open, so the value lives only in the store and shows whether a reload
    // keeps it.
    engine->settings().SetInt("money", 9);
  }
  // Looks the spawner up anew on each call, because a reload builds the level's objects again. Do
  // not keep the reference across a Poll that may reload, and call it only while level 1 is open,
  // since nothing here checks for null.
  const Blueprint& Coin() {
    return *engine->scene().FindByName("Spawner")->GetComponent<WatchSpawner>()->what;
  }

  TempDir dir;
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  std::unique_ptr<Engine> engine;
};

TEST_F(LevelWatchTest, WatchesTheSceneAndTheTemplatesItReaches) {
  LevelWatcher watcher(*engine);
  // Comparing vectors checks the order too: the scene comes first, then its template. Other.json
  // must be absent.
  EXPECT_EQ(watcher.LevelFiles(),
            (std::vector<std::filesystem::path>{dir / "scenes/s1.json", dir / "templates/Coin.json"}));
  EXPECT_FALSE(watcher.Poll()) << "nothing changed";
  WriteFile(dir / "templates/Other.json", R"({"name": "Other", "scale": 2})");
  EXPECT_FALSE(watcher.Poll()) << "not a file of the running level";
}

TEST_F(LevelWatchTest, AChangedFileReloadsTheLevelInPlaceWithTheStoreKept) {
  LevelWatcher watcher(*engine);
  WriteFile(dir / "templates/Coin.json", R"({"name": "Coin", "scale": 3})");
  ASSERT_TRUE(watcher.Poll());
  EXPECT_EQ(engine->scene().buildIndex(), 1);
  EXPECT_EQ(Coin().root.scale, Vec3{3.0f}) << "the template is read again, not taken from the cache";
  EXPECT_EQ(engine->settings().GetInt("money"), 9);

  WriteFile(dir / "scenes/s1.json", R"({"objects": [{"name": "Spawner", "components": [
      {"type": "WatchSpawner", "what": "#Coin"}]}, {"name": "Rock"}]})");
  // The same watcher has to catch this second change, so it must go on watching after its own
  // reload.
  ASSERT_TRUE(watcher.Poll());
  EXPECT_NE(engine->scene().FindByName("Rock"), nullptr);
  EXPECT_FALSE(watcher.Poll()) << "a reload happens once per change";
}

TEST_F(LevelWatchTest, ABrokenVersionKeepsTheLastGoodOneRunningAndShowsItsError) {
  LevelWatcher watcher(*engine);
  Scene* running = &engine->scene();
  WriteFile(dir / "templates/Coin.json", R"({"name": "Coin", "scale": "big"})");
  EXPECT_FALSE(watcher.Poll());
  EXPECT_EQ(&engine->scene(), running) << "the running level is left alone";
  // Scale 1 is the fixture's version, still in use although the file on disk is now broken.
  EXPECT_EQ(Coin().root.scale, Vec3{1.0f});
  EXPECT_NE(watcher.error().find((dir / "templates/Coin.json").string() + ": /scale"), std::string::npos)
      << watcher.error();

  WriteFile(dir / "templates/Coin.json", R"({"name": "Coin", "scale": 2})");
  // A good version both reloads the level and clears the earlier error.
  EXPECT_TRUE(watcher.Poll());
  EXPECT_EQ(watcher.error(), "");
  EXPECT_EQ(Coin().root.scale, Vec3{2.0f});
}

TEST_F(LevelWatchTest, AfterALevelChangeTheNewLevelIsWatchedWithoutAReload) {
  LevelWatcher watcher(*engine);
  engine->OpenScene(0);
  Scene* running = &engine->scene();
  // The watcher was made for level 1. This Poll takes over the files of level 0 without counting
  // the switch as a change, so the list below holds only s0.json and a later edit of that file
  // does reload.
  EXPECT_FALSE(watcher.Poll());
  EXPECT_EQ(&engine->scene(), running);
  EXPECT_EQ(watcher.LevelFiles(), (std::vector<std::filesystem::path>{dir / "scenes/s0.json"}));
  WriteFile(dir / "scenes/s0.json", R"({"objects": [{"name": "Loader2"}]})");
  EXPECT_TRUE(watcher.Poll());
  EXPECT_NE(engine->scene().FindByName("Loader2"), nullptr);
}

}  // namespace
}  // namespace finlines::testing
