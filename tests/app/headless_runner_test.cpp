/*
 * Runs the game without a window and checks what it leaves behind: the exit code, the error text,
 * the JSON dump, the save and the event log. One fixture calls RunHeadless inside the test
 * process, where a probe behaviour can be registered and options changed field by field. The other
 * starts the real executable with command-line flags and scenes of engine types. Both write their
 * assets, script and save into a temporary directory. The level number cases use the game's own
 * assets instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <fmt/format.h>

#include "app/headless_runner.h"
#include "app/save_location.h"
#include "app/tools/state_dump.h"
#include "app_test_support.h"
#include "platform/behaviour.h"
#include "platform/settings_store.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

using Json = nlohmann::json;
using finlines::testing::Quote;
using finlines::testing::ReadFile;
using finlines::testing::RunFinlines;
using finlines::testing::TempDir;
using finlines::testing::WriteAssets;
using finlines::testing::WriteFile;

// Leaves traces of every kind the dump collects: an event, random draws in the log, a press, a save
// made while the scene closes.
struct RunProbe : Behaviour {
  void Start() {
    engine().analytics().Progression(ProgressionStatus::Start, "1");
    // The draw goes into the log, and so into the dump, which makes a change of seed visible
    // there.
    Log(fmt::format("draw {}", random().Range(0, 1000000)));
  }
  void OnMouseDown() {
    Log("pressed");
    // Counts on top of what the save already holds, so a run on a kept save ends with a higher
    // number than one on a fresh save.
    settings().SetInt("presses", settings().GetInt("presses") + 1);
  }
  // This value can reach the dump only if the dump is written after the scene has closed.
  void OnDestroy() { settings().SetInt("closed", 1); }
};

// Scene 0 has a probe only in builds that know its type (this test program); the real executable gets
// scenes made of engine types.
const char* kProbeScene = R"({"name": "tank", "objects": [
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
  {"name": "Fish", "tag": "fish", "components": [{"type": "BoxCollider"}, {"type": "RunProbe"}]},
  {"name": "Money", "components": [{"type": "UiRect"}, {"type": "Label", "text": "$ 5"}]}]})";
const char* kPlainScene = R"({"name": "plain", "objects": [
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
  {"name": "Fish", "tag": "fish", "position": [1, 0.5, 0], "components": [{"type": "BoxCollider"}]},
  {"name": "Goal", "position": [-2, 1, 3]}]})";
// The first step hits the one object tagged "fish". The second asks for index 9, which does not
// exist, so it must log a line and leave the run going.
const char* kTapScript = R"({"steps": [{"at": 0.5, "tap": {"tag": "fish", "index": 0}},
                                     {"at": 0.6, "tap": {"tag": "fish", "index": 9}}]})";

// Sets up options for a good run of the probe scene. Each test changes just the fields it is about
// and then calls Run.
class HeadlessRunnerTest : public ::testing::Test {
 protected:
  HeadlessRunnerTest() {
    // Has to come before a run loads the probe scene, since an unknown component type makes the
    // load fail.
    RegisterType<RunProbe>("RunProbe");
    // The order gives the build index: the probe scene is 0, the plain scene 1.
    assets = WriteAssets(dir / "assets", {kProbeScene, kPlainScene});
    WriteFile(dir / "tap.json", kTapScript);
    // The runner refuses a save whose directory is missing instead of creating it, so the fixture
    // makes it.
    std::filesystem::create_directories(dir / "save");
    options.command = AppCommand::Headless;
    options.assets = assets;
    options.save = dir / "save" / "save.db";
    options.dump = dir / "dump.json";
    options.script = dir / "tap.json";
    options.seconds = 1.0;
    options.seed = 7;
  }

  int Run() {
    // Drops the text of an earlier run, so a test that runs several times sees only the latest
    // messages.
    err.str("");
    return RunHeadless(options, err);
  }
  Json Dump() const { return Json::parse(ReadFile(*options.dump)); }

  TempDir dir;
  std::filesystem::path assets;
  AppOptions options;
  std::ostringstream err;
};

TEST_F(HeadlessRunnerTest, RunsTheScriptForTheSimulatedTimeAndQuitsCleanly) {
  // Sets the length of a frame to 1/30 s, on which the event time expected below depends.
  options.fps = 30;
  ASSERT_EQ(Run(), kExitOk) << err.str();
  Json dump = Dump();
  EXPECT_EQ(dump["scene"], 0);
  EXPECT_EQ(dump["time"], 1.0);
  EXPECT_EQ(dump["store"], Json::parse(R"({"closed": 1, "presses": 1})")) << "saves made while closing count";
  EXPECT_EQ(dump["labels"], Json::parse(R"({"Money": "$ 5"})"));
  ASSERT_EQ(dump["events"].size(), 1u);
  // Start runs in the first frame, when the clock already stands at 1/30 s, written with six
  // decimals as 0.033333.
  EXPECT_EQ(dump["events"][0],
            Json::parse(R"({"service": "analytics", "kind": "progression", "time": 0.033333,
                                             "fields": {"status": "start", "name": "1"}})"));
  std::vector<std::string> log = dump["log"];
  ASSERT_EQ(log.size(), 3u);
  // Only the prefix is compared, as the number drawn depends on the seed.
  EXPECT_EQ(log[0].rfind("draw ", 0), 0u);
  EXPECT_EQ(log[1], "pressed");
  EXPECT_EQ(log[2], "script: /steps/1 tap: no active object tagged \"fish\" with index 9 (1 active)");
  std::string events = ReadFile(dir / "save" / "events.jsonl");
  EXPECT_NE(events.find("\"kind\":\"progression\""), std::string::npos) << events;

  // Reads the save back from disk: the dump alone would not show that the value written during
  // closing was stored.
  auto store = SqliteSettingsStore::Open(*options.save, nullptr);
  EXPECT_EQ(store->GetInt("closed"), 1);
}

TEST_F(HeadlessRunnerTest, SameSeedAndScriptGiveTheSameBytes) {
  ASSERT_EQ(Run(), kExitOk) << err.str();
  std::string first = ReadFile(*options.dump);
  // The second run must begin from the same state. With the old save, "presses" would go from 1 to
  // 2 and the dumps would differ for a reason other than the seed.
  std::filesystem::remove_all(dir / "save");
  std::filesystem::create_directories(dir / "save");
  ASSERT_EQ(Run(), kExitOk) << err.str();
  EXPECT_EQ(ReadFile(*options.dump), first);

  std::filesystem::remove_all(dir / "save");
  std::filesystem::create_directories(dir / "save");
  // The save is cleared here too, so the seed is the only thing that differs from the first run.
  options.seed = 8;
  ASSERT_EQ(Run(), kExitOk) << err.str();
  EXPECT_NE(ReadFile(*options.dump), first) << "the seed reaches the game's random numbers";
}

TEST_F(HeadlessRunnerTest, LevelOpensThatBuildIndex) {
  options.level = 1;
  options.script.reset();
  // With no simulated time the dump shows the scene as it was opened.
  options.seconds = 0.0;
  ASSERT_EQ(Run(), kExitOk) << err.str();
  Json dump = Dump();
  EXPECT_EQ(dump["scene"], 1);
  EXPECT_EQ(dump["time"], 0.0);
  // Comparing the whole object also holds the defaults: the scene text gives no layer, rotation,
  // scale or collider fields, yet the dump writes them out.
  EXPECT_EQ(dump["objects"][1], Json::parse(R"({"name": "Fish", "path": "Fish", "tag": "fish", "layer": 0,
      "active": true, "position": [1, 0.5, 0], "rotation": [0, 0, 0], "scale": [1, 1, 1],
      "components": [{"type": "BoxCollider", "enabled": true,
                      "fields": {"center": [0, 0, 0], "isTrigger": false, "size": [1, 1, 1]}}]})"));
}

struct LevelNumberCase {
  const char* name;
  int level;         // --level
  int32_t saved;     // the save's "levelNumber" before the run; 0: a fresh save
  int32_t expected;  // the level number the game runs with; 0: none stored
};

// gtest finds this by argument lookup and prints the case's name in failures instead of its raw
// bytes.
void PrintTo(const LevelNumberCase& c, std::ostream* os) {
  *os << c.name;
}

class LevelNumberTest : public HeadlessRunnerTest, public ::testing::WithParamInterface<LevelNumberCase> {};

TEST_P(LevelNumberTest, TheTopBarNamesTheLevelThatIsPlayed) {
  const LevelNumberCase& c = GetParam();
  // The number and its label come from the game's own scenes, which the fixture's small ones do
  // not contain.
  options.assets = FINLINES_SOURCE_DIR "/assets";
  options.level = c.level;
  options.script.reset();
  options.seconds = 0.5;
  // Written before the run, so the game meets it as an existing save. For 0 nothing is written and
  // the save stays fresh.
  if (c.saved != 0) SqliteSettingsStore::Open(*options.save, nullptr)->SetInt("levelNumber", c.saved);
  ASSERT_EQ(Run(), kExitOk) << err.str();
  Json dump = Dump();
  if (c.expected == 0) {
    EXPECT_FALSE(dump["store"].contains("levelNumber"))
        << "the boot scene opens the saved level as it always did";
    // With no number stored there is no value to compare the label with.
    return;
  }
  EXPECT_EQ(dump["store"]["levelNumber"], c.expected);
  EXPECT_EQ(dump["labels"]["levelText"], fmt::format("Level {}", c.expected));
}

// With a fresh save the level opened sets the number, so index 3 gives "Level 3". A save that
// already holds 7 keeps it, and opening index 3 shows "Level 7".
INSTANTIATE_TEST_SUITE_P(Cases, LevelNumberTest,
                         ::testing::Values(LevelNumberCase{"FreshSaveOnLevelThree", 3, 0, 3},
                                           LevelNumberCase{"FreshSaveOnLevelOne", 1, 0, 1},
                                           LevelNumberCase{"FreshSaveThroughTheBootScene", 0, 0, 0},
                                           LevelNumberCase{"ASaveKeepsItsLevelNumber", 3, 7, 7}),
                         [](const ::testing::TestParamInfo<LevelNumberCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // made of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// Every usage fault stops before the store is opened: its bytes stay, and no event log appears.
TEST_F(HeadlessRunnerTest, UsageFaultsExitWithTwoAndLeaveTheSaveAlone) {
  {
    // The store lives only inside this block, so it is gone before the file's bytes are taken as
    // the reference.
    auto store = SqliteSettingsStore::Open(*options.save, nullptr);
    store->SetInt("keep", 7);
  }
  std::string saved = ReadFile(*options.save);
  std::filesystem::path root = dir.path();
  WriteFile(dir / "bad-script.json", R"({"steps": [{"at": "later", "release": {}}]})");
  std::filesystem::create_directories(dir / "a-directory");
  std::filesystem::create_directories(dir / "empty-assets");
  // Each case puts one fault into otherwise good options. The message need only occur somewhere in
  // the error text, so a case may give just its telling part.
  struct Case {
    std::string name;
    std::function<void(AppOptions&)> change;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"level", [](AppOptions& o) { o.level = 5; },
       fmt::format("--level 5: no scene with that build index (\"{}\" lists 2 scenes)",
                   (assets / "build.json").string())},
      {"script missing", [&](AppOptions& o) { o.script = root / "missing.json"; },
       fmt::format("script {}: no such file", (root / "missing.json").string())},
      {"script malformed", [&](AppOptions& o) { o.script = root / "bad-script.json"; },
       fmt::format("script {}: /steps/0/at: expected a time in seconds",
                   (root / "bad-script.json").string())},
      {"dump directory", [&](AppOptions& o) { o.dump = root / "no" / "dump.json"; },
       fmt::format("--dump \"{}\": the directory \"{}\" does not exist", (root / "no" / "dump.json").string(),
                   (root / "no").string())},
      {"dump is a directory", [&](AppOptions& o) { o.dump = root / "a-directory"; }, "is a directory"},
      {"no build list", [&](AppOptions& o) { o.assets = root / "empty-assets"; }, "there is no build list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options are put back at the end of each round. Otherwise the faults would add up and a later
    // case could fail because of an earlier one.
    AppOptions saved_options = options;
    c.change(options);
    EXPECT_EQ(Run(), kExitUsage);
    EXPECT_EQ(err.str().rfind("finlines: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // Read through the saved copy, since the case has been free to change the options.
    EXPECT_EQ(ReadFile(*saved_options.save), saved);
    EXPECT_FALSE(std::filesystem::exists(dir / "save" / "events.jsonl"));
    EXPECT_FALSE(std::filesystem::exists(root / "dump.json"));
    options = saved_options;
  }
}

TEST_F(HeadlessRunnerTest, UnusableSavePathsExitWithTwo) {
  std::filesystem::create_directories(dir / "a-directory");
  WriteFile(dir / "a-file", "x");
  struct Case {
    std::filesystem::path save;
    std::string message;
  };
  // Three ways a path can be unusable: its directory is missing, it is itself a directory, or its
  // parent is a plain file.
  const Case cases[] = {
      {dir / "missing" / "save.db", "the directory \"" + (dir / "missing").string() + "\" does not exist"},
      {dir / "a-directory", "is a directory"},
      {dir / "a-file" / "save.db", "\"" + (dir / "a-file").string() + "\" is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save.string());
    options.save = c.save;
    EXPECT_EQ(Run(), kExitUsage);
    EXPECT_NE(err.str().find("finlines: --save \"" + c.save.string() + "\": " + c.message), std::string::npos)
        << err.str();
  }
  // Refusing the path must not create the missing directory as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(HeadlessRunnerTest, ABrokenSceneExitsWithOneNamingFileAndPath) {
  // Overwrites scene 0 in the fixture's assets with one whose component type is not registered.
  WriteAssets(assets, {R"({"objects": [{"name": "x", "components": [{"type": "Nonsense"}]}]})"});
  EXPECT_EQ(Run(), kExitFailure);
  std::string scene = (assets / "scenes" / "s0.json").string();
  // The message joins the file with the path of the faulty value inside it: first object, first
  // component, its type.
  EXPECT_NE(err.str().find(scene + ": /objects/0/components/0/type: unknown component type \"Nonsense\""),
            std::string::npos)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(*options.save)) << "the scene is checked before the store opens";

  // A build list that exists but has the wrong shape is broken data and exits with 1, whereas an
  // absent one counts as a usage fault and exits with 2.
  WriteFile(assets / "build.json", "{\"scenes\": 3}");
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_NE(err.str().find((assets / "build.json").string() + ": expected {\"scenes\""), std::string::npos)
      << err.str();
}

TEST(AssetsDirTest, FlagThenEnvironmentThenSourceTree) {
  const char* before = std::getenv("FINLINES_ASSETS");
  // Copied at once, because the pointer from getenv may no longer be valid after the variable is
  // changed.
  std::string kept = before ? before : "";
  AppOptions options;
  options.assets = "/flag/assets";
  ::setenv("FINLINES_ASSETS", "/env/assets", 1);
  EXPECT_EQ(ResolveAssetsDir(options), "/flag/assets");
  options.assets.reset();
  EXPECT_EQ(ResolveAssetsDir(options), "/env/assets");
  ::unsetenv("FINLINES_ASSETS");
  EXPECT_EQ(ResolveAssetsDir(options), std::filesystem::path(FINLINES_SOURCE_DIR "/assets"));
  // Puts the variable back for later tests in the same process. If it was not set before, the
  // unsetenv above has already restored that.
  if (before) ::setenv("FINLINES_ASSETS", kept.c_str(), 1);
}

TEST(SaveLocationTest, EventsLiveBesideTheSaveFile) {
  // Only the path is worked out, so neither file has to exist: the last part is replaced and the
  // directory kept.
  EXPECT_EQ(EventLogPath("/data/finlines/save.db"), "/data/finlines/events.jsonl");
}

// The real executable, end to end.
class ExecutableTest : public ::testing::Test {
 protected:
  ExecutableTest() {
    assets = WriteAssets(dir / "assets", {kPlainScene});
    // The click names a button the plain scene lacks, so a run logs one known script line. The
    // drag should log nothing.
    WriteFile(dir / "drag.json",
              R"({"steps": [{"at": 0.1, "drag": {"tag": "fish", "to": "@Goal", "seconds": 0.3}},
                                              {"at": 0.2, "click": "Nothing"}]})");
    std::filesystem::create_directories(dir / "save");
  }
  // The seed, script and save path are the same for each call, so two runs differ only in where
  // they write the dump.
  std::string RunArgs(const std::string& dump) const {
    return fmt::format("--headless --seconds 1 --seed 3 --assets {} --save {} --script {} --dump {}",
                       Quote(assets), Quote(dir / "save" / "save.db"), Quote(dir / "drag.json"),
                       Quote(dir / dump));
  }

  TempDir dir;
  std::filesystem::path assets;
};

TEST_F(ExecutableTest, RunsTwiceToTheSameDumpBytes) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  finlines::testing::Run first = RunFinlines(RunArgs("one.json"), dir.path());
  // An ASSERT, because the dump read further down is of use only after a successful run.
  ASSERT_EQ(first.code, 0) << first.err;
  finlines::testing::Run second = RunFinlines(RunArgs("two.json"), dir.path());
  ASSERT_EQ(second.code, 0) << second.err;
  std::string one = ReadFile(dir / "one.json");
  // The save is not cleared in between, so the bytes must match even with what the first run left
  // there.
  EXPECT_EQ(one, ReadFile(dir / "two.json"));
  Json dump = Json::parse(one);
  // Exactly one line is expected, so this also shows that the drag step found both its object and
  // its goal.
  EXPECT_EQ(dump["log"], Json::parse(R"(["script: /steps/1 click: no button named \"Nothing\""])"));
}

TEST_F(ExecutableTest, LogFlagPrintsTheDebugLog) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  finlines::testing::Run run = RunFinlines(RunArgs("d.json") + " --log", dir.path());
  EXPECT_EQ(run.code, 0);
  EXPECT_NE(run.err.find("script: /steps/1 click: no button named \"Nothing\""), std::string::npos)
      << run.err;
  // The same run without the flag must leave the error stream empty, although its script step
  // misses just as before.
  finlines::testing::Run quiet = RunFinlines(RunArgs("d.json"), dir.path());
  EXPECT_EQ(quiet.err, "");
}

// Tells the two failing exit codes apart: 2 for a command line that can't be used, 1 for assets
// that can't be loaded.
TEST_F(ExecutableTest, BadFlagsAndDataGiveExitCodes) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  finlines::testing::Run unknown = RunFinlines("--headless --speed 3", dir.path());
  EXPECT_EQ(unknown.code, 2);
  EXPECT_NE(unknown.err.find("--speed"), std::string::npos) << unknown.err;
  finlines::testing::Run fps = RunFinlines("--headless --fps 0", dir.path());
  EXPECT_EQ(fps.code, 2);
  EXPECT_NE(fps.err.find("--fps: expected a whole number from 1 to 1000, got \"0\""), std::string::npos);

  // The object's name is a number where the loader wants a string, so the flags are good and only
  // the data is at fault.
  WriteAssets(dir / "broken", {"{\"objects\": [{\"name\": 5}]}"});
  finlines::testing::Run broken =
      RunFinlines(fmt::format("--headless --seconds 1 --assets {} --save {}", Quote(dir / "broken"),
                              Quote(dir / "save" / "s.db")),
                  dir.path());
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("s0.json: /objects/0/name: expected a string"), std::string::npos) << broken.err;
}

TEST_F(ExecutableTest, PlayWithoutAWindowSaysSoAndRunsHeadless) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  // How the executable was configured can't be asked of it here, so the answer is read from the
  // CMake cache in the build directory.
  bool headlessBuild =
      ReadFile(FINLINES_BINARY_DIR "/CMakeCache.txt").find("FINLINES_HEADLESS:BOOL=ON") != std::string::npos;
  // Skips only if the build was not set to headless and the window source is there. In that case
  // the command below would open a window.
  if (!headlessBuild && std::filesystem::exists(FINLINES_SOURCE_DIR "/src/app/window/window_app.cpp"))
    GTEST_SKIP() << "this build plays in a window";
  // No --headless flag is given: falling back to a headless run is what is being checked.
  finlines::testing::Run run =
      RunFinlines(fmt::format("--seconds 0.5 --assets {} --save {} --dump {}", Quote(assets),
                              Quote(dir / "save" / "save.db"), Quote(dir / "play.json")),
                  dir.path());
  EXPECT_EQ(run.code, 0) << run.err;
  // Compares the whole error stream, so any further line would fail the test.
  EXPECT_EQ(run.err, "finlines: this build has no window; running headless for 0.5 simulated seconds\n");
  // Shows that the fallback run still obeys --seconds and --dump.
  EXPECT_EQ(Json::parse(ReadFile(dir / "play.json"))["time"], 0.5);
}

}  // namespace
}  // namespace finlines
