/*
 * Runs the boot, fade and level-change code of the two loader components, `Load_Level` and
 * `Loading`, on small games written to temporary directories. A test first calls `UseGame`, which
 * swaps the fixture's engine for one on such a game, then opens or builds a scene and steps it
 * frame by frame. Results are read from the engine's log lines, the shared `store`,
 * `GameManager::gManager` and the build index of the scene that is open. A successful level change
 * writes its numbers at once but replaces the scene only in a later frame, so references into the
 * old scene must not be used after that frame.
 */
#include "scenes/level_loader.h"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "level/game_manager.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"
#include "support/level_scene.h"
#include "support/pointer_script.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;

// The unnamed stream closes at the end of its statement, so the whole text is on disk before an
// engine reads the file.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A game of a boot scene holding `loader` and `levels` empty level scenes.
fs::path WriteGame(int levels, const std::string& loader) {
  fs::path root = finlines::testing::MakeTempDir("finlines-scenes-");
  // The boot scene goes first in the list, which gives it build index 0 and makes the build index
  // of level k equal to k.
  std::string list = "\"scenes/boot.json\"";
  for (int k = 1; k <= levels; ++k) {
    list += fmt::format(", \"scenes/level{}.json\"", k);
    WriteFile(root / fmt::format("scenes/level{}.json", k), fmt::format(R"({{"name": "level{}"}})", k));
  }
  WriteFile(root / "build.json", fmt::format(R"({{"scenes": [{}]}})", list));
  // Doubled braces come out of `fmt::format` as single ones; the only placeholder is the loader's
  // component type. The loading screen starts inactive so that a test can see the loader switch it
  // on.
  WriteFile(root / "scenes/boot.json", fmt::format(R"({{
    "name": "boot",
    "objects": [
      {{"name": "LoadingScreen", "active": false, "components": [{{"type": "UiRect"}}, {{"type": "Image"}}]}},
      {{"name": "LoadingText", "components": [{{"type": "UiRect"}}, {{"type": "Label", "text": "keep"}}]}},
      {{"name": "Loader", "components": [
        {{"type": "{}", "loadingScreen": "@LoadingScreen", "loadingText": "@LoadingText"}}]}}
    ]}})",
                                                   loader));
  return root;
}

class LoaderTest : public testing::EngineFixture {
 protected:
  // Replaces the fixture's engine by one on a game of `levels` level scenes.
  void UseGame(int levels, const std::string& loader = "Load_Level") {
    // The old engine is destroyed before the new one is built, so two never exist side by side.
    // `store` is handed on to the new engine, so values set before or after this call reach the
    // loader.
    engine.reset();
    options.assetsDir = WriteGame(levels, loader);
    // A test may call `UseGame` once per table row, so every directory is remembered, not just the
    // last.
    games_.push_back(options.assetsDir);
    engine = std::make_unique<Engine>(options, store, events);
  }
  void TearDown() override {
    // The engine goes before the asset directories it was opened on. The `error_code` overload
    // keeps a failed removal from throwing out of the teardown.
    engine.reset();
    std::error_code ec;
    for (const fs::path& game : games_) fs::remove_all(game, ec);
  }

  std::vector<std::string> Lines() const { return engine->log().lines(); }

  // A level scene (controller and shop switched off, so only their fields count) and a loader.
  template <class L>
  L& LevelWithLoader(int buildIndex, int32_t levelNumber, int32_t attemptNum = 0) {
    // Build index and level number are set independently, so a case can play level 41 in scene 5.
    testing::LevelScene level = testing::NewLevelScene(*engine, buildIndex);
    level.game.levelNumber = levelNumber;
    level.game.attemptNum = attemptNum;
    return level.scene.CreateObject("Loader").AddComponent<L>();
  }

  int activeBuildIndex() { return engine->scene().buildIndex(); }

 private:
  std::vector<fs::path> games_;  // written by UseGame, removed after the test
};

// --- boot ---------------------------------------------------------------------------------------------

struct BootCase {
  const char* loader;
  int levels;
  int32_t stored;  // "currentSavedLevelNumber"; 0 leaves the store empty
  // Seconds from the first frame during which the boot scene must still be open.
  double openingSeconds;
  int opened;
  // The complete log in order; an additional line fails the case too.
  std::vector<std::string> lines;
};

TEST_F(LoaderTest, BootOpensTheSavedLevelAfterTheOpeningFade) {
  // With nothing stored the loader falls back to level 1 and logs the number without a space
  // before it; a stored number is logged with one. The two INT32 limits check that the search for
  // a lower level copes with the ends of the range.
  const BootCase cases[] = {
      {"Load_Level", 9, 0, 3.0, 1, {"currentSavedLevelNumber1"}},
      {"Load_Level", 9, 4, 3.0, 4, {"currentSavedLevelNumber 4"}},
      {"Loading", 3, 0, 1.0, 1, {"currentSavedLevelNumber1"}},
      {"Loading", 4, 4, 1.0, 4, {"currentSavedLevelNumber 4"}},
      // An old save or a hand-edited store: the highest level below it, at least level 1.
      {"Load_Level",
       9,
       12,
       3.0,
       9,
       {"currentSavedLevelNumber 12", "no scene with build index 12; opening build index 9 instead"}},
      {"Load_Level",
       3,
       -5,
       3.0,
       1,
       {"currentSavedLevelNumber -5", "no scene with build index -5; opening build index 1 instead"}},
      {"Load_Level",
       9,
       INT32_MIN,
       3.0,
       1,
       {"currentSavedLevelNumber -2147483648",
        "no scene with build index -2147483648; opening build index 1 instead"}},
      {"Load_Level",
       9,
       INT32_MAX,
       3.0,
       9,
       {"currentSavedLevelNumber 2147483647",
        "no scene with build index 2147483647; opening build index 9 instead"}},
  };
  for (const BootCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} with {} stored", c.loader, c.stored));
    // Without this the number stored by the previous row would still be there for a row that
    // stores none.
    store.Reset();
    UseGame(c.levels, c.loader);
    if (c.stored != 0) store.SetInt("currentSavedLevelNumber", c.stored);
    engine->OpenScene(0);
    ObjectRef screen = scene().FindByName("LoadingScreen");

    // The first frame already logs everything, including the choice of a replacement scene, well
    // before the fade is over.
    Frames(1);
    EXPECT_EQ(Lines(), c.lines);
    EXPECT_TRUE(screen->activeSelf()) << "the loading screen shows from the start";
    // One frame has already run, so this brings the total to exactly `openingSeconds`.
    RunSeconds(c.openingSeconds - frameTime);
    EXPECT_EQ(activeBuildIndex(), 0) << "still fading in";
    // Leaves a few frames for the load that follows the fade.
    RunSeconds(0.1);
    EXPECT_EQ(activeBuildIndex(), c.opened);
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(LoaderTest, BootWithoutAnyLevelSceneStaysOnTheLoadingScreen) {
  // Only the boot scene is in the list. It is not a level, so the fallback must not pick it, and
  // five seconds outlast the three-second opening.
  UseGame(0);
  engine->OpenScene(0);
  EXPECT_NO_THROW(RunSeconds(5.0));
  EXPECT_EQ(activeBuildIndex(), 0);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"currentSavedLevelNumber1",
                                      "no scene with build index 1 and no level scene to open instead"}));
}

TEST_F(LoaderTest, InALevelSceneTheLoaderDoesNothingAtStart) {
  UseGame(3);
  // A stored 2 makes a read visible: `currentSaveLevelNumber` stays 0 below only if the loader
  // never looked at the store.
  store.SetInt("currentSavedLevelNumber", 2);
  Scene& s = NewScene("level", 2);
  SceneObject& screen = s.CreateObject("LoadingScreen");
  screen.SetActive(false);
  Load_Level& loader = s.CreateObject("Loader").AddComponent<Load_Level>();
  loader.loadingScreen = &screen;
  RunSeconds(5.0);
  EXPECT_FALSE(screen.activeSelf());
  EXPECT_TRUE(Lines().empty());
  EXPECT_EQ(loader.currentSaveLevelNumber, 0);
  EXPECT_EQ(activeBuildIndex(), 2);
}

// --- fades --------------------------------------------------------------------------------------------

struct Pass {
  int index;  // 0 is the pass that runs when the fade starts, k the one in the k-th frame after
  float fill;
  std::string label;
};

struct FadeCase {
  const char* name;
  float target;
  float duration;
  int lastPass;  // the pass that sets the target and ends the fade
  // Must be in ascending order of index, because the test walks the list with a single cursor.
  std::vector<Pass> passes;
  float finalFill;
  // May lag behind the bar: the last pass sets only the fill, so a one-second fade to 1 ends full
  // with the label at "94%".
  std::string finalLabel;
};

TEST_F(LoaderTest, FadeSetsBarAndLabelOncePerFrame) {
  frameTime = 1.0f / 16.0f;  // exact in binary, so the table's times are exact too
  // The fills fit target * elapsed / duration, held between 0 and 1. In the first row pass 12 is
  // at 0.75 s, giving 2 * 0.75 / 3 = 0.5, and pass 23 at 1.4375 s gives 23/24. The last pass is
  // duration * 16, so 3 s ends at pass 48.
  const FadeCase cases[] = {
      {"Load_Level opening",
       2.0f,
       3.0f,
       48,
       // Full at 1.5 s: the label stops at 100 rather than reading 101.
       {{0, 0.0f, "0%"},
        {12, 0.5f, "50%"},
        {23, 23.0f / 24.0f, "96%"},
        {24, 1.0f, "100%"},
        {47, 1.0f, "100%"}},
       1.0f,
       "100%"},
      {"Loading opening",
       1.0f,
       1.0f,
       16,
       {{0, 0.0f, "0%"}, {8, 0.5f, "50%"}, {15, 15.0f / 16.0f, "94%"}},
       1.0f,
       "94%"},
      {"closing", 0.0f, 1.0f, 16, {{0, 0.0f, "0%"}, {8, 0.0f, "0%"}, {15, 0.0f, "0%"}}, 0.0f, "0%"},
      {"duration 0", 1.0f, 0.0f, 0, {}, 1.0f, "keep"},
      {"negative target", -1.0f, 1.0f, 16, {{8, 0.0f, "0%"}}, 0.0f, "0%"},
  };
  for (const FadeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A build index other than 0 keeps the loader's own boot fade from running, so the one started
    // by hand is the only one.
    Scene& s = NewScene("level", 1);
    SceneObject& screen = s.CreateObject("LoadingScreen");
    Image& bar = screen.AddComponent<Image>();
    bar.SetFillAmount(0.7f);  // every fade starts from 0 whatever the bar shows
    Label& label = s.CreateObject("LoadingText").AddComponent<Label>();
    label.text = "keep";
    Load_Level& loader = s.CreateObject("Loader").AddComponent<Load_Level>();
    loader.loadingScreen = &screen;
    loader.loadingText = &label;
    Frames(1);

    // `Start` runs pass 0 before it returns, which is why the loop steps no frame for it. A fade
    // of duration 0 is finished here already and leaves the label at "keep".
    std::shared_ptr<bool> done = s.tasks().Start(loader.FadeLoadingScreen(c.target, c.duration), loader);
    size_t next = 0;
    for (int pass = 0; pass < c.lastPass; ++pass) {
      if (pass > 0) Frames(1);
      ASSERT_FALSE(*done) << "pass " << pass;
      if (next < c.passes.size() && c.passes[next].index == pass) {
        EXPECT_NEAR(bar.fillAmount(), c.passes[next].fill, 1e-6f) << "pass " << pass;
        EXPECT_EQ(label.text, c.passes[next].label) << "pass " << pass;
        ++next;
      }
    }
    // Catches a table row whose passes were never reached, which the loop alone would let through.
    EXPECT_EQ(next, c.passes.size());
    if (c.lastPass > 0) Frames(1);
    EXPECT_TRUE(*done);
    EXPECT_FLOAT_EQ(bar.fillAmount(), c.finalFill);
    EXPECT_EQ(label.text, c.finalLabel) << "the last pass leaves the label alone";
  }
}

TEST_F(LoaderTest, BootFadesInThenShowsTheClosingFadeUntilTheLevelReplacesIt) {
  frameTime = 1.0f / 16.0f;
  UseGame(2, "Loading");
  engine->OpenScene(0);
  // Both references point into the boot scene, so they are not read after the frame that replaces
  // it.
  Image& bar = *scene().FindByName("LoadingScreen")->GetComponent<Image>();
  Label& label = *scene().FindByName("LoadingText")->GetComponent<Label>();
  Frames(1);
  EXPECT_EQ(label.text, "0%");
  EXPECT_EQ(bar.fillAmount(), 0.0f);
  Frames(16);  // the opening fade's last pass fills the bar
  EXPECT_EQ(bar.fillAmount(), 1.0f);
  EXPECT_EQ(label.text, "94%");
  Frames(1);  // the load begins
  EXPECT_EQ(activeBuildIndex(), 0);
  Frames(1);  // done: the closing fade's first pass, then the level replaces the boot scene
  EXPECT_EQ(activeBuildIndex(), 1);
}

// --- transitions --------------------------------------------------------------------------------------

struct NextCase {
  const char* loader;
  int32_t levelNumber;
  // The level number expected both in the store and in the controller, which goes on counting past
  // the last scene.
  int32_t written;
  int lowest, highest;  // the scene opened lies in this range
};

TEST_F(LoaderTest, NextLevelCountsOnAndWrapsOnlyTheChoiceOfScene) {
  UseGame(9);
  // For `Load_Level`, level 8 moves to 9 and opens scene 9, while level 9 moves to 10 and opens
  // one of scenes 1 to 8. For `Loading`, 3 moves to 4 but opens scene 2. INT32_MAX stays as it is
  // instead of overflowing.
  const NextCase cases[] = {
      {"Load_Level", 8, 9, 9, 9},
      {"Load_Level", 9, 10, 1, 8},
      {"Load_Level", 41, 42, 1, 8},
      {"Loading", 2, 3, 3, 3},
      {"Loading", 3, 4, 2, 2},
      {"Loading", 0, 1, 1, 1},
      {"Load_Level", INT32_MAX, INT32_MAX, 1, 8},
  };
  for (const NextCase& c : cases) {
    // Scenes past the wrap are drawn from a range, so one trial would say little about its bounds.
    for (int trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(fmt::format("{} at level {}, trial {}", c.loader, c.levelNumber, trial));
      store.Reset();
      // Scene 5 is none of the single scenes expected in the table, so reaching one of those
      // proves a switch.
      LevelLoader& loader = std::string(c.loader) == "Loading"
                                ? static_cast<LevelLoader&>(LevelWithLoader<Loading>(5, c.levelNumber, 3))
                                : LevelWithLoader<Load_Level>(5, c.levelNumber, 3);
      GameManager& game = *GameManager::gManager;
      // The numbers are checked before the next frame, while `game` still belongs to the open
      // scene.
      loader.NextLevel();
      EXPECT_EQ(store.GetInt("levelNumber"), c.written);
      EXPECT_EQ(game.levelNumber, c.written);
      EXPECT_EQ(store.GetInt("Attempt"), 0);
      EXPECT_EQ(game.attemptNum, 3) << "kept in memory";
      Frames(1);
      EXPECT_GE(activeBuildIndex(), c.lowest);
      EXPECT_LE(activeBuildIndex(), c.highest);
    }
  }
}

// The pack rewritten under the running game: Next into a scene that no longer opens stores nothing and
// leaves the running level as it is; the error names the file.
TEST_F(LoaderTest, NextIntoASceneThatDoesNotOpenStoresNothing) {
  UseGame(3);
  // A string where a position belongs makes the scene fail to load; the file is still present and
  // listed.
  WriteFile(options.assetsDir / "scenes/level3.json", R"({"objects": [{"name": "x", "position": "here"}]})");
  store.SetInt("levelNumber", 2);
  Load_Level& loader = LevelWithLoader<Load_Level>(2, 2, 4);
  // The helper sets only the controller's field, so the stored count needs its own value to show
  // that it is not reset to 0.
  store.SetInt("Attempt", 4);
  Scene* running = &scene();
  try {
    // The error comes straight out of this call, so the next scene has to be read before anything
    // is stored.
    loader.NextLevel();
    ADD_FAILURE() << "the broken scene opened";
  } catch (const SceneError& e) {
    EXPECT_NE(std::string(e.what()).find("level3.json: /objects/0/position"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store.GetInt("levelNumber"), 2);
  EXPECT_EQ(store.GetInt("Attempt"), 4);
  EXPECT_EQ(GameManager::gManager->levelNumber, 2);
  // Gives a switch that was wrongly left pending the chance to happen before the scene's address
  // is compared.
  Frames(1);
  EXPECT_EQ(&scene(), running);
}

TEST_F(LoaderTest, NextLevelIsBoundToAButtonByName) {
  UseGame(9);
  Load_Level& loader = LevelWithLoader<Load_Level>(2, 2);
  SceneObject& next = scene().CreateObject("NextButton");
  Button& button = next.AddComponent<Button>();
  // The method is bound by its name as text, so renaming `NextLevel` would break the button
  // without a compile error here.
  button.onClick = ButtonBinding{&loader.gameObject(), "NextLevel"};
  EXPECT_TRUE(scene().ClickButton("NextButton"));
  Frames(1);
  EXPECT_EQ(activeBuildIndex(), 3);
}

TEST_F(LoaderTest, ReloadLevelCountsTheAttemptAndReopensTheSameScene) {
  UseGame(9);
  store.SetInt("levelNumber", 6);
  Load_Level& loader = LevelWithLoader<Load_Level>(6, 6, 0);
  GameManager& game = *GameManager::gManager;
  // The reopened scene has the same build index, so only this reference, which turns false when
  // its object is gone, can tell a reload from no action.
  ObjectRef before = &loader.gameObject();
  loader.ReloadLevel();
  EXPECT_EQ(store.GetInt("Attempt"), 1);
  EXPECT_EQ(game.attemptNum, 1);
  EXPECT_EQ(store.GetInt("levelNumber"), 6);
  EXPECT_EQ(game.levelNumber, 6);
  Frames(1);
  EXPECT_FALSE(before) << "the scene was replaced";
  EXPECT_EQ(activeBuildIndex(), 6);
}

// RETRY on the real level acts when the finger comes up on it, not while it rests there; a finger that
// slides off first leaves the level as it is.
TEST_F(LoaderTest, RetryReloadsOnReleaseAndNotWhileHeld) {
  using testing::PointerStep;
  engine->OpenScene(1);
  Frames(2);
  const UiRect& retry = *scene().FindByPath("Canvas/ReplayButton")->GetComponent<UiRect>();
  const UiRect::Rect box = retry.ScreenRect(engine->screenSize);
  // `off` keeps the button's x and lies 200 pixels beyond its `max.y` edge.
  const Vec2 on = (box.min + box.max) * 0.5f, off{on.x, box.max.y + 200.0f};
  struct Case {
    const char* what;
    Vec2 releasedAt;
    int attempts;
  };
  // The order matters: the slide-off case leaves the count at 0, which the second case also
  // expects while the button is held.
  for (const Case c : {Case{"slid off", off, 0}, Case{"released on it", on, 1}}) {
    SCOPED_TRACE(c.what);
    ObjectRef level = scene().FindByName("GameManager");
    std::vector<PointerStep> steps{{PointerStep::Down, on}};
    // Fills up to 60 steps: the press and 59 rests. With the last move and the release there are
    // 62, so 61 frames stop just short of the release and two more cover it and the scene change.
    steps.resize(60, {PointerStep::Move, on});  // a second's rest on the button
    steps.push_back({PointerStep::Move, c.releasedAt});
    steps.push_back({PointerStep::Up, c.releasedAt});
    testing::PointerScript pointer(steps);
    engine->SetInputSource(&pointer);
    Frames(61);
    EXPECT_TRUE(level) << "still the same level while held";
    EXPECT_EQ(store.GetInt("Attempt"), 0);
    Frames(2);
    // The script is local to this pass of the loop, so the engine must let go of it before it is
    // destroyed.
    engine->SetInputSource(nullptr);
    EXPECT_EQ(store.GetInt("Attempt"), c.attempts);
    EXPECT_EQ(static_cast<bool>(level), c.attempts == 0) << "replaced only by a release on the button";
  }
}

TEST_F(LoaderTest, TransitionsDoNothingWithoutALevelController) {
  UseGame(9);
  for (bool previousLevel : {false, true}) {
    SCOPED_TRACE(previousLevel ? "controller of the previous level" : "no controller yet");
    store.Reset();
    GameManager::gManager.reset();
    // `NewScene` below replaces this level, so its controller is gone by the time the loader asks
    // for one.
    if (previousLevel) LevelWithLoader<Load_Level>(3, 3);
    Scene& s = NewScene("level", 4);
    Load_Level& loader = s.CreateObject("Loader").AddComponent<Load_Level>();
    ObjectRef kept = &loader.gameObject();
    loader.NextLevel();
    loader.ReloadLevel();
    Frames(1);
    EXPECT_TRUE(kept) << "no scene switch";
    EXPECT_TRUE(store.All().empty());
  }
}

struct MissingCase {
  const char* name;
  int levels;
  bool reload;
  int buildIndex;
  int32_t levelNumber;
  // The highest build index allowed; the wrapped draw may also land on a lower one.
  int opened;
  std::string line;
};

TEST_F(LoaderTest, TransitionToASceneTheGameDoesNotHaveOpensTheHighestLevelBelowIt) {
  // Level 4 asks for scene 5 in a game of four levels and gets 4. Level 20 moves to 21, which
  // draws from 1 to 8 in a game of two: a draw of 1 or 2 opens directly and logs nothing, a higher
  // one falls back to 2 with a line. That is why this row leaves its line empty.
  const MissingCase cases[] = {
      {"next past the last scene", 4, false, 4, 4, 4,
       "no scene with build index 5; opening build index 4 instead"},
      {"wrapped draw of a missing scene", 2, false, 2, 20, 2, ""},
      {"reload of a scene not in the list", 3, true, 7, 7, 3,
       "no scene with build index 7; opening build index 3 instead"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    store.Reset();
    UseGame(c.levels);
    Load_Level& loader = LevelWithLoader<Load_Level>(c.buildIndex, c.levelNumber);
    EXPECT_NO_THROW(c.reload ? loader.ReloadLevel() : loader.NextLevel());
    Frames(1);
    EXPECT_LE(activeBuildIndex(), c.opened);
    EXPECT_GE(activeBuildIndex(), 1);
    // Stops the test here if a fallback is reported more than once.
    ASSERT_LE(Lines().size(), 1u) << "one line at most";
    if (!c.line.empty()) {
      EXPECT_EQ(Lines(), std::vector<std::string>{c.line});
    }
  }
}

}  // namespace
}  // namespace finlines
