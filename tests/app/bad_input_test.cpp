// Bad input given to the real executable: each case must end with one message that names the flag or file
// and the problem, a non-zero exit code, and the saved progress exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "platform/settings_store.h"
#include "support/portable_test.h"

namespace finlines::testing {
namespace {

namespace fs = std::filesystem;

// One command line and the failure it must produce. The name does double duty as the test's name
// suffix and its scratch folder, so it has to be unique and hold only letters, digits or
// underscores.
struct BadInput {
  const char* name;
  // Expand fills in the placeholders when the test runs, because the temporary folder does not
  // exist yet when the cases are listed.
  std::string args;  // {dir}, {save} and {assets} stand for this test's folder, store and the real assets
  int code;
  // Goes through Expand as well, and is searched for only in the first line of the error output.
  std::string message;      // part of the message, after "finlines: "
  bool needsModes = false;  // relies on file modes, which root ignores
};

// GoogleTest finds this overload by argument-dependent lookup and uses it wherever it prints a
// parameter; without it a failing case would show up as raw bytes.
void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.name;
}

// The data every case may point at, made once.
class BadInputTest : public ::testing::TestWithParam<BadInput> {
 protected:
  // Runs once before the first case, so the cases share these files and none may depend on another
  // having changed them. Most entries are named after their fault, and the case list below refers
  // to them by those names.
  static void SetUpTestSuite() {
    dir = new TempDir;
    const fs::path& d = dir->path();
    {
      // The store lives in a block of its own so that it is destroyed before the file's bytes are
      // copied at the end of this function. The two values give the save some progress that a
      // faulty run could damage.
      auto store = SqliteSettingsStore::Open(d / "save" / "save.db", nullptr);
      store->SetInt("money", 70);
      store->SetInt("levelNumber", 4);
    }
    // Each case requires save.db to be the only entry in this folder after its run, so anything
    // else has to go first. Removing a file that is not there is no error for fs::remove.
    fs::remove(d / "save" / "events.jsonl");
    // The text is 11 characters long and stops inside the list, so the parser gives up one past
    // the end, at the column 12 that the ScriptCutShort case expects.
    WriteFile(d / "truncated.json", R"({"steps": [)");
    WriteFile(d / "steps-object.json", R"({"steps": {}})");
    WriteFile(d / "tag-number.json", R"({"steps": [{"at": 1, "tap": {"tag": 5}}]})");
    WriteFile(d / "time-text.json", R"({"steps": [{"at": "soon", "release": {}}]})");
    WriteFile(d / "unknown-action.json", R"({"steps": [{"at": 1, "jump": {}}]})");
    // The content is a valid empty script; only the mode 0 set on the next line makes it fail.
    // Root can read it anyway, hence needsModes on that case.
    WriteFile(d / "unreadable.json", R"({"steps": []})");
    ::chmod((d / "unreadable.json").c_str(), 0);
    fs::create_directories(d / "a-directory");
    ::mkfifo((d / "a-fifo").c_str(), 0600);
    // Reached through a link, so a run that replaced the path with a new file would leave no link
    // behind, which the test checks for at its end.
    fs::create_symlink("/dev/null", d / "a-device");
    // Mode 0555 lets the folder be listed and entered but allows no new file in it, so a save
    // cannot be created there.
    fs::create_directories(d / "read-only");
    ::chmod((d / "read-only").c_str(), 0555);
    Scene("position-text", R"({"objects": [{"name": "x", "position": "here"}]})");
    Scene("field-text",
          R"({"objects": [{"name": "x", "components": [{"type": "Camera", "fieldOfView": "wide"}]}]})");
    Scene("no-template",
          R"({"objects": [{"name": "x", "components": [{"type": "GameManager", "FishPrefabs": "#Nope"}]}]})");
    // 3000000000 is above 2147483647, the largest 32-bit signed integer, so it is valid JSON but
    // too large for the field.
    Scene("money-too-big",
          R"({"objects": [{"name": "x", "components": [{"type": "GameManager", "Money": 3000000000}]}]})");
    Scene("unknown-type", R"({"objects": [{"name": "x", "components": [{"type": "Fsh"}]}]})");
    // The build list itself is valid here; the fault only shows when the scene it names is looked
    // up.
    WriteFile(d / "missing-scene" / "build.json", R"({"scenes": ["scenes/none.json"]})");
    WriteFile(d / "broken-list" / "build.json", R"({"scenes": [)");
    WriteFile(d / "scene-is-a-folder" / "build.json", R"({"scenes": ["scenes"]})");
    fs::create_directories(d / "scene-is-a-folder" / "scenes");
    // Scene is called with empty text just to get the folder and its build list. The scene file
    // has to be removed again, because mkfifo fails on a path that already exists. The same
    // pattern serves the two link cases below.
    Scene("scene-fifo", "");
    fs::remove(d / "scene-fifo" / "scenes" / "s.json");
    ::mkfifo((d / "scene-fifo" / "scenes" / "s.json").c_str(), 0600);
    Scene("scene-zero", "");
    fs::remove(d / "scene-zero" / "scenes" / "s.json");
    // Reading this device never reaches an end, so the run has to reject the link instead of
    // trying to load the scene.
    fs::create_symlink("/dev/zero", d / "scene-zero" / "scenes" / "s.json");
    Scene("scene-loop", "");
    fs::remove(d / "scene-loop" / "scenes" / "s.json");
    // A relative link target is resolved from the link's own folder, so this link points at
    // itself.
    fs::create_symlink("s.json", d / "scene-loop" / "scenes" / "s.json");
    // The scene only gives the loader a way in; the cycle is in the template, whose WaterDrop
    // names the template itself.
    Scene(
        "self-template",
        R"({"objects": [{"name": "x", "components": [{"type": "CharacterController", "WaterDrop": "#Fish1"}]}]})");
    WriteFile(d / "self-template" / "templates" / "Fish1.json",
              R"({"name": "Fish1", "components": [{"type": "CharacterController", "WaterDrop": "#Fish1"}]})");
    // The cycle takes two steps: Ping names Pong in a field of its own component, and Pong names
    // Ping in a component of its child Drop. It therefore goes unnoticed if only a template's root
    // object is followed.
    Scene(
        "mutual-templates",
        R"({"objects": [{"name": "x", "components": [{"type": "CharacterController", "WaterDrop": "#Ping"}]}]})");
    WriteFile(d / "mutual-templates" / "templates" / "Ping.json",
              R"({"name": "Ping", "components": [{"type": "CharacterController", "WaterDrop": "#Pong"}]})");
    WriteFile(
        d / "mutual-templates" / "templates" / "Pong.json",
        R"({"name": "Pong", "children": [{"name": "Drop", "components": [{"type": "CharacterController", "aquariumWater": "#Ping"}]}]})");
    // The first loop opens 100 objects, each inside the children of the one before, and the second
    // closes them all, which leaves the innermost with an empty list. 100 levels are well past the
    // limit of 64 in the expected message.
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += R"({"name": "o", "children": [)";
    for (int i = 0; i < 100; ++i) deep += "]}";
    Scene("deep-objects", R"({"objects": [)" + deep + "]}");
    std::string colliders;
    // The comma goes before every entry but the first, since JSON allows no trailing one. With a
    // limit of 256 the error falls on index 256, the 257th collider, long before the 4000th.
    for (int i = 0; i < 4000; ++i)
      colliders += std::string(i ? "," : "") + R"({"name": "box", "components": [{"type": "BoxCollider"}]})";
    Scene("many-colliders", R"({"objects": [)" + colliders + "]}");
    Scene("nav-huge", R"({"navigation": {"agentHeight": 1e30}})");
    // The first scene is an empty but valid object and the second is broken. The case starts at
    // level 0 and still expects the error of the second, so all scenes must be checked before play
    // begins.
    WriteAssets(d / "later-scene-broken", {"{}", R"({"objects": [{"name": "x", "position": "here"}]})"});
    // A second name for the save, for the case where comparing path text alone would miss that the
    // dump would overwrite it.
    fs::create_symlink(d / "save" / "save.db", d / "link-to-save.db");
    // Valid on its own, so the case using it can fail only because the dump names the same file.
    WriteFile(d / "empty-script.json", R"({"steps": []})");
    // Taken after the store is closed and before any case runs; every case compares the save with
    // these bytes.
    saved = new std::string(ReadFile(d / "save" / "save.db"));
  }
  // Restores write permission while dir still names the folder, since an entry left inside could
  // not be deleted without it. dir is deleted last because the path comes from it.
  static void TearDownTestSuite() {
    ::chmod((dir->path() / "read-only").c_str(), 0755);
    delete saved;
    delete dir;
  }
  // Writes a one-scene assets folder named after the case's fault. The text is not checked, so it
  // may be broken JSON or empty.
  static void Scene(const std::string& name, const std::string& text) {
    WriteFile(dir->path() / name / "scenes" / "s.json", text);
    WriteFile(dir->path() / name / "build.json", R"({"scenes": ["scenes/s.json"]})");
  }
  // Used on both the arguments and the expected message, so a case can demand the full path in the
  // error: {dir}/none.json becomes the same real path in both.
  static std::string Expand(std::string text) {
    const std::pair<std::string, std::string> names[] = {
        {"{save}", (dir->path() / "save" / "save.db").string()},
        {"{dir}", dir->path().string()},
        {"{assets}", FINLINES_SOURCE_DIR "/assets"}};
    for (const auto& [name, value] : names) {
      // Each search starts again from the beginning until the name is gone, so a name may occur
      // several times, as {dir} does in DumpIsTheTrace. A value that contained its own placeholder
      // would keep this loop from ending.
      for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
    }
    return text;
  }

  // Pointers, so that the folder is created and deleted by the suite's set-up and tear-down and
  // not during static initialisation.
  static TempDir* dir;
  static std::string* saved;
};
TempDir* BadInputTest::dir = nullptr;
std::string* BadInputTest::saved = nullptr;

TEST_P(BadInputTest, OneMessageNamingTheProblemAndTheSaveUntouched) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  const BadInput& c = GetParam();
  // File modes do not bind root, so these cases would succeed in opening the file and report a
  // false failure.
  if (c.needsModes && ::geteuid() == 0) GTEST_SKIP() << "root reads and writes whatever the file modes";
  fs::path scratch = dir->path() / "runs" / c.name;
  // A folder per case keeps whatever a run leaves behind away from the other cases and from the
  // save folder.
  fs::create_directories(scratch);
  finlines::testing::Run run = RunFinlines(Expand(c.args), scratch);

  EXPECT_EQ(run.code, c.code) << run.err;
  // Nothing may reach standard output, so a script reading it never takes an error for a result.
  EXPECT_EQ(run.out, "");
  // Without a newline find returns npos and the whole text becomes the first line.
  std::string first = run.err.substr(0, run.err.find('\n'));
  // Skips the newline as well. The minimum covers output that has none: for 10 characters,
  // first.size() + 1 is 11, and substr would throw for a start beyond the end, while 10 gives an
  // empty rest.
  std::string rest = run.err.substr(std::min(run.err.size(), first.size() + 1));
  EXPECT_EQ(first.rfind("finlines: ", 0), 0u) << run.err;
  EXPECT_NE(first.find(Expand(c.message)), std::string::npos) << run.err;
  // The usage hint is the one extra line allowed; it is optional, so the same check serves cases
  // with and without it.
  EXPECT_TRUE(rest.empty() || rest == "Run 'finlines --help' for usage.\n") << "more than one message:\n"
                                                                            << run.err;

  // Compares bytes, not stored values, so even a rewrite that kept the same progress would fail.
  EXPECT_EQ(ReadFile(dir->path() / "save" / "save.db"), *saved);
  // Catches files such as save.db-wal, save.db-shm or a log, which would show that the run had
  // opened the store before it noticed the bad input.
  for (const auto& entry : fs::directory_iterator(dir->path() / "save"))
    EXPECT_EQ(entry.path().filename(), "save.db") << "left beside the save: " << entry.path();
  // These paths are passed as --save in some cases; a run that deleted or replaced them with a
  // regular file would be caught here.
  EXPECT_TRUE(fs::is_fifo(dir->path() / "a-fifo"));
  EXPECT_TRUE(fs::is_symlink(dir->path() / "a-device"));
}

// The common start of a valid headless run, ending in a space so that flags can be appended. It
// already holds --seconds, so FlagGivenTwice needs only one more, and cases about a bad --seconds
// value spell out their own start.
const std::string kRun = "--headless --seconds 1 --save {save} ";

// Code 2 goes with a bad command line, script or save path, code 1 with faults inside the game
// data; DumpInsideTheGameData uses a broken scene yet expects 2, so outputs are checked before
// scenes. Several values sit just past a limit: 2147483648 is 2^31 and 18446744073709551616 is
// 2^64. The limits on seconds keep the frame count within 63 bits: 2^63 is about 9.22337e+18,
// which gives 1.53723e+17 seconds at 60 frames a second and 9.22337e+15 at 1000, so 1e16 is too
// much there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        // Flags.
        BadInput{"UnknownFlag", kRun + "--speed 3", 2, "--speed"},
        BadInput{"RunFlagGivenToTheStoreTool", "store list --save {save} --fps 3", 2,
                 "store: --fps does not apply (the store tool takes only --save)"},
        BadInput{"FlagWithoutItsValue", "--headless --save {save} --seconds", 2, "--seconds"},
        BadInput{"FlagGivenTwice", kRun + "--seconds 2", 2, "--seconds"},
        BadInput{"FpsNotANumber", kRun + "--fps abc", 2,
                 "--fps: expected a whole number from 1 to 1000, got \"abc\""},
        BadInput{"FpsTooHigh", kRun + "--fps 1001", 2,
                 "--fps: expected a whole number from 1 to 1000, got \"1001\""},
        BadInput{"SecondsNegative", "--headless --save {save} --seconds -1", 2,
                 "--seconds: expected a number of seconds, 0 or more, got \"-1\""},
        BadInput{"SecondsNotFinite", "--headless --save {save} --seconds inf", 2,
                 "--seconds: expected a number of seconds, 0 or more, got \"inf\""},
        BadInput{"SecondsHexadecimal", "--headless --save {save} --seconds 0x10", 2,
                 "--seconds: expected a number of seconds, 0 or more, got \"0x10\""},
        BadInput{"SecondsBeyondCountableFrames", "--headless --save {save} --seconds 1e300", 2,
                 "--seconds: expected at most 1.53723e+17 seconds at 60 frames a second, got \"1e300\""},
        BadInput{"SecondsBeyondCountableFramesAtTheFps", "--headless --save {save} --fps 1000 --seconds 1e16",
                 2, "--seconds: expected at most 9.22337e+15 seconds at 1000 frames a second, got \"1e16\""},
        BadInput{"SeedNegative", kRun + "--seed -3", 2,
                 "--seed: expected a whole number, 0 or more, got \"-3\""},
        BadInput{"SeedBeyond64Bits", kRun + "--seed 18446744073709551616", 2,
                 "--seed: expected a whole number, 0 or more, got \"18446744073709551616\""},
        BadInput{"LevelNegative", kRun + "--level -1", 2, "--level: expected a build index"},
        BadInput{"LevelNotInTheBuildList", kRun + "--level 99", 2,
                 "--level 99: no scene with that build index"},
        BadInput{"MonkeySeedNotANumber", kRun + "--monkey x", 2, "--monkey: expected a seed"},
        BadInput{"MonkeyWithoutHeadless", "--monkey 3 --save {save}", 2, "--monkey needs --headless"},
        BadInput{"MonkeyWithAScript", kRun + "--monkey 3 --script {dir}/truncated.json", 2,
                 "--monkey cannot be combined with --script"},
        BadInput{"ScreenshotHeadless", kRun + "--screenshot {dir}/shot.png", 2,
                 "--screenshot needs a window"},
        BadInput{"StoreValueNotAnInteger", "store set money abc --save {save}", 2,
                 "store set VALUE: expected a 32-bit integer"},
        BadInput{
            "StoreValueBeyond32Bits", "store set money 2147483648 --save {save}", 2,
            "store set VALUE: expected a 32-bit integer (-2147483648 to 2147483647), got \"2147483648\""},
        BadInput{"StoreActionUnknown", "store frobnicate --save {save}", 2,
                 "store: unknown action \"frobnicate\""},
        BadInput{"StoreKeyMissing", "store get --save {save}", 2, "store get: expected exactly one KEY"},
        // Scripts.
        BadInput{"ScriptMissing", kRun + "--script {dir}/none.json", 2,
                 "script {dir}/none.json: no such file"},
        BadInput{"ScriptIsADirectory", kRun + "--script {dir}/a-directory", 2,
                 "script {dir}/a-directory: is a directory"},
        BadInput{"ScriptUnreadable", kRun + "--script {dir}/unreadable.json", 2,
                 "script {dir}/unreadable.json: cannot be read", true},
        BadInput{"ScriptCutShort", kRun + "--script {dir}/truncated.json", 2,
                 "script {dir}/truncated.json: not valid JSON at line 1, column 12"},
        BadInput{"ScriptStepsNotAList", kRun + "--script {dir}/steps-object.json", 2,
                 "/steps: expected a list of steps, got an object"},
        BadInput{"ScriptTagNotAName", kRun + "--script {dir}/tag-number.json", 2,
                 "tag-number.json: /steps/0/tap/tag: expected a tag name, got a number"},
        BadInput{"ScriptTimeNotANumber", kRun + "--script {dir}/time-text.json", 2,
                 "time-text.json: /steps/0/at: expected a time in seconds"},
        BadInput{"ScriptActionUnknown", kRun + "--script {dir}/unknown-action.json", 2,
                 "unknown-action.json: /steps/0/jump: unknown action"},
        // Game data.
        BadInput{"AssetsMissing", kRun + "--assets {dir}/nowhere", 2,
                 "assets \"{dir}/nowhere\": there is no build list"},
        BadInput{"BuildListBroken", kRun + "--assets {dir}/broken-list", 1,
                 "{dir}/broken-list/build.json: malformed JSON at line 1"},
        BadInput{"SceneFileMissing", kRun + "--assets {dir}/missing-scene", 1,
                 "{dir}/missing-scene/scenes/none.json: no such file"},
        BadInput{"SceneFileIsADirectory", kRun + "--assets {dir}/scene-is-a-folder", 1,
                 "{dir}/scene-is-a-folder/scenes: is a directory"},
        BadInput{"ScenePositionNotAPoint", kRun + "--assets {dir}/position-text", 1,
                 "s.json: /objects/0/position: expected [x, y, z], got a string"},
        BadInput{"SceneFieldOfTheWrongType", kRun + "--assets {dir}/field-text", 1,
                 "s.json: /objects/0/components/0/fieldOfView: expected a number, got a string"},
        BadInput{"SceneTemplateMissing", kRun + "--assets {dir}/no-template", 1,
                 "s.json: /objects/0/components/0/FishPrefabs: no template \"#Nope\""},
        BadInput{"SceneIntegerBeyond32Bits", kRun + "--assets {dir}/money-too-big", 1,
                 "s.json: /objects/0/components/0/Money: integer 3000000000 does not fit in 32 bits"},
        BadInput{"SceneComponentTypeUnknown", kRun + "--assets {dir}/unknown-type", 1,
                 "s.json: /objects/0/components/0/type: unknown component type \"Fsh\""},
        BadInput{"SceneIsAFifo", kRun + "--assets {dir}/scene-fifo", 1,
                 "{dir}/scene-fifo/scenes/s.json: is not a regular file (a FIFO, device or socket)"},
        BadInput{"SceneLinksToADevice", kRun + "--assets {dir}/scene-zero", 1,
                 "{dir}/scene-zero/scenes/s.json: leads to \"/dev/zero\", outside the assets folder"},
        BadInput{"SceneIsALinkLoop", kRun + "--assets {dir}/scene-loop", 1,
                 "{dir}/scene-loop/scenes/s.json: is a symbolic link loop"},
        BadInput{"TemplateNamesItself", kRun + "--assets {dir}/self-template", 1,
                 "templates/Fish1.json: /components/0/WaterDrop: a template cycle: #Fish1 -> #Fish1"},
        BadInput{"TemplatesNameEachOther", kRun + "--assets {dir}/mutual-templates", 1,
                 "templates/Ping.json: /components/0/WaterDrop: a template cycle: #Ping -> #Pong -> #Ping"},
        BadInput{"SceneObjectsNestedTooDeep", kRun + "--assets {dir}/deep-objects", 1,
                 ": objects are nested deeper than 64 levels"},
        BadInput{"SceneWithThousandsOfColliders", kRun + "--assets {dir}/many-colliders", 1,
                 "s.json: /objects/256/components/0: more than 256 box colliders in one file"},
        BadInput{"SceneNavigationBeyondRange", kRun + "--assets {dir}/nav-huge", 1,
                 "s.json: /navigation/agentHeight: expected a number above 0 to 10, got 1e+30"},
        BadInput{
            "LaterSceneBrokenFoundBeforeTheStoreOpens", kRun + "--level 0 --assets {dir}/later-scene-broken",
            1,
            "{dir}/later-scene-broken/scenes/s1.json: /objects/0/position: expected [x, y, z], got a string"},
        // Where the progress and the dump go.
        BadInput{"SaveInAMissingDirectory", "--headless --seconds 1 --save {dir}/nowhere/save.db", 2,
                 "--save \"{dir}/nowhere/save.db\": the directory \"{dir}/nowhere\" does not exist"},
        BadInput{"SaveIsADirectory", "--headless --seconds 1 --save {dir}/a-directory", 2,
                 "--save \"{dir}/a-directory\": is a directory"},
        BadInput{"SaveIsAFifo", "--headless --seconds 1 --save {dir}/a-fifo", 2,
                 "--save \"{dir}/a-fifo\": is not a regular file"},
        BadInput{"SaveIsADevice", "--headless --seconds 1 --save {dir}/a-device", 2,
                 "--save \"{dir}/a-device\": is not a regular file"},
        BadInput{"StoreListOnAFifo", "store list --save {dir}/a-fifo", 2,
                 "--save \"{dir}/a-fifo\": is not a regular file"},
        BadInput{"StoreGetOnADevice", "store get money --save {dir}/a-device", 2,
                 "--save \"{dir}/a-device\": is not a regular file"},
        BadInput{"SaveInAReadOnlyDirectory", "--headless --seconds 1 --save {dir}/read-only/save.db", 2,
                 "--save \"{dir}/read-only/save.db\"", true},
        // Outputs that name what the run reads or keeps.
        BadInput{"DumpIsTheSave", kRun + "--dump {save}", 2,
                 "--dump: \"{save}\" is the save \"{save}\"; choose another file"},
        BadInput{"DumpIsALinkToTheSave", kRun + "--dump {dir}/link-to-save.db", 2,
                 "--dump: \"{dir}/link-to-save.db\" is the save \"{save}\""},
        BadInput{"TraceIsTheSavesLog", kRun + "--trace {save}-wal", 2,
                 "--trace: \"{save}-wal\" is the save's -wal file \"{save}-wal\""},
        BadInput{"TraceIsTheSavesSharedMemory", kRun + "--trace {dir}/save/../save/save.db-shm", 2,
                 "--trace: \"{dir}/save/../save/save.db-shm\" is the save's -shm file"},
        BadInput{"DumpIsTheTrace", kRun + "--dump {dir}/out.json --trace {dir}/out.json", 2,
                 "--dump: \"{dir}/out.json\" is the --trace file \"{dir}/out.json\""},
        BadInput{"DumpIsTheScript", kRun + "--script {dir}/empty-script.json --dump {dir}/empty-script.json",
                 2, "--dump: \"{dir}/empty-script.json\" is the --script file"},
        BadInput{
            "DumpInsideTheGameData", kRun + "--assets {dir}/nav-huge --dump {dir}/nav-huge/scenes/s.json", 2,
            "--dump: \"{dir}/nav-huge/scenes/s.json\" is inside the game's data folder \"{dir}/nav-huge\""},
        BadInput{"DumpInAMissingDirectory", kRun + "--dump {dir}/nowhere/dump.json", 2,
                 "--dump \"{dir}/nowhere/dump.json\": the directory \"{dir}/nowhere\" does not exist"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace finlines::testing
