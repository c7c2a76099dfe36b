/*
 * Builds small scenes by hand, dumps them to JSON and compares the result with literal JSON, or
 * with exact text where number formatting matters. DumpScene turns a scene into one object with
 * scene, labels, objects, level, shop and fish sections; AddServiceState adds time, store, events
 * and log to an existing object; FormatDump gives the text and WriteDump puts it in a file. Most
 * expectations index the objects array by creation order, so creating the objects in another order
 * changes what the indices mean.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include <cstdio>

#include "app/tools/state_dump.h"
#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/render_data.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

using Json = nlohmann::json;

class StateDumpTest : public finlines::testing::EngineFixture {};

// The expected label keys show the naming order: the plain name if free, then the path, then a
// numbered name. The first Text takes "Text"; the second is at the root, so its path is "Text" too
// and it becomes "Text#2"; the third finds its path "Canvas/Text" still free. The label on the
// inactive object is listed as well.
TEST_F(StateDumpTest, SceneSectionsListObjectsLabelsInCreationOrder) {
  Scene& s = NewScene("dump", 3);
  SceneObject& canvas = s.CreateObject("Canvas");
  SceneObject& money = s.CreateObject("Text", &canvas);
  money.AddComponent<Label>().text = "$ 12";
  SceneObject& other = s.CreateObject("Text");
  other.AddComponent<Label>().text = "Level 2";
  other.SetActive(false);
  SceneObject& third = s.CreateObject("Text", &canvas);
  third.AddComponent<Label>().text = "third";
  // 0.1f is not exactly 0.1 once widened to double, and the tiny negative y would round to minus
  // zero, so both need cleaning before they are written.
  canvas.transform().SetPosition(Vec3{0.1f, -0.00001f, 2.5f});
  canvas.SetTag("UI");

  Json dump = DumpScene(s);
  EXPECT_EQ(dump["scene"], 3);
  EXPECT_EQ(dump["labels"], Json::parse(R"({"Text": "$ 12", "Text#2": "Level 2", "Canvas/Text": "third"})"))
      << dump["labels"].dump();
  ASSERT_EQ(dump["objects"].size(), 4u);
  EXPECT_EQ(dump["objects"][0], Json::parse(R"({"name": "Canvas", "path": "Canvas", "tag": "UI", "layer": 0,
      "active": true, "position": [0.1, 0, 2.5], "rotation": [0, 0, 0], "scale": [1, 1, 1],
      "components": []})"));
  EXPECT_EQ(dump["objects"][2]["active"], false);
  // Compared as text because JSON equality takes -0.0, 0.0 and 0 as the same number, so the object
  // comparison above would let a minus zero pass.
  EXPECT_EQ(FormatDump(dump["objects"][0]["position"]), "[\n  0.1,\n  0.0,\n  2.5\n]\n")
      << "rounded, no float noise, no -0";
  // A scene without the game's managers gives null for level and shop, while fish stays an empty
  // array that a reader can loop over.
  EXPECT_TRUE(dump["level"].is_null());
  EXPECT_TRUE(dump["shop"].is_null());
  EXPECT_EQ(dump["fish"], Json::array());
}

// A type the dump has no code for: its record must come from its descriptor alone.
struct DumpProbe : Behaviour {
  ObjectRef target;
  std::vector<float> weights{0.1f, 1.0f / 3.0f};
  std::string note = "hi";
};

TEST_F(StateDumpTest, ObjectsCarryPlacementLayerAndEveryDescribedField) {
  RegisterType<DumpProbe>("DumpProbe")
      .Field("target", &DumpProbe::target, "an object")
      .Field("weights", &DumpProbe::weights, "some numbers")
      .Field("note", &DumpProbe::note, "a text");
  Scene& s = NewScene();
  SceneObject& parent = s.CreateObject("Tank");
  // The parent's scale makes world and local values differ: 2 times the handle's (1, 0.25, 1)
  // gives the (2, 0.5, 2) expected below, so the dump must write world scale.
  parent.transform().localScale = Vec3{2.0f};
  SceneObject& handle = s.CreateObject("Handle", &parent);
  handle.layer = kUiLayer;
  handle.transform().localRotation = QuatFromEuler(Vec3{0.0f, 90.0f, 30.0f});
  handle.transform().localScale = Vec3{1.0f, 0.25f, 1.0f};
  handle.AddComponent<MeshRenderer>().colors = {Color{1.0f, 0.5f, 0.1f, 0.3f}};
  LineRenderer& line = handle.AddComponent<LineRenderer>();
  line.positions = {Vec3{0.0f, 1.0f, 2.0f}, Vec3{-0.00001f, 0.5f, 0.0f}};
  line.SetEnabled(false);
  handle.AddComponent<Animator>().SetBool("isEat", true);
  SceneObject& gone = s.CreateObject("Gone");
  DumpProbe& probe = handle.AddComponent<DumpProbe>();
  // This target is removed before the dump, so the reference must come out as null and not as the
  // path of an object that has gone.
  probe.target = &gone;
  SceneObject& kept = s.CreateObject("Kept");
  kept.AddComponent<DumpProbe>().target = &handle;
  s.Remove(gone);
  Frames(1);

  Json dump = DumpScene(s);
  // Tank, Handle and Kept remain. With Gone removed, Kept moves up to index 2.
  ASSERT_EQ(dump["objects"].size(), 3u);
  EXPECT_EQ(dump["objects"][1], Json::parse(R"({"name": "Handle", "path": "Tank/Handle", "tag": "Untagged",
      "layer": 5, "active": true, "position": [0, 0, 0], "rotation": [0, 90, 30], "scale": [2, 0.5, 2],
      "components": [
        {"type": "MeshRenderer", "enabled": true, "fields": {"mesh": "box", "colors": [[1, 0.5, 0.1, 0.3]],
                                                             "transparent": false, "thickness": 0, "radius": 0}},
        {"type": "LineRenderer", "enabled": false, "fields": {"width": 0.05, "color": [1, 1, 1, 1],
                                                              "positions": [[0, 1, 2], [0, 0.5, 0]]}},
        {"type": "Animator", "enabled": true, "fields": {"parameters": {"isEat": true}}},
        {"type": "DumpProbe", "enabled": true, "fields": {"target": null, "weights": [0.1, 0.3333],
                                                          "note": "hi"}}]})"))
      << dump["objects"][1].dump();
  // A live reference is written as "@" and the target's path, which tells it apart from a plain
  // text field such as note.
  EXPECT_EQ(dump["objects"][2]["components"][0]["fields"]["target"], "@Tank/Handle");
  EXPECT_EQ(FormatDump(dump), FormatDump(DumpScene(s))) << "the same state gives the same bytes";
}

TEST_F(StateDumpTest, GameSectionsReadTheLevelShopAndEveryFish) {
  // A type without a create function has not been registered, and its components could not be
  // dumped, so the test skips instead of failing.
  if (!TypeOf<GameManager>().create || !TypeOf<ButtonManager>().create || !TypeOf<MergeScripts>().create ||
      !TypeOf<CharacterController>().create)
    GTEST_SKIP() << "the game's types are not registered yet";
  Scene& s = NewScene();
  // Not stepped: the behaviours never start, the dump reads the values set here.
  GameManager& gm = s.CreateObject("GameManager").AddComponent<GameManager>();
  gm.Money = 120;
  gm.levelNumber = 2;
  gm.nextLvlPrice = 500;
  gm.isGameComplete = true;
  gm.attemptNum = 4;
  ButtonManager& shop = s.CreateObject("Shop").AddComponent<ButtonManager>();
  shop.AddFishPrice = 10;
  shop.IncomePrice = 20;
  shop.IncomeValue = 3;
  // The tag alone puts an object in the fish section. This one has neither fish component, so its
  // record stops at name, active and position.
  SceneObject& plain = s.CreateObject("plain fish");
  plain.SetTag("fish");
  SceneObject& full = s.CreateObject("full fish");
  full.SetTag("fish");
  full.transform().SetPosition(Vec3{1.0f, 2.0f, 3.0f});
  MergeScripts& merge = full.AddComponent<MergeScripts>();
  merge.fishLevel = 5;
  merge.isSelected = true;
  CharacterController& actor = full.AddComponent<CharacterController>();
  actor.setWayPoint = 2;
  actor.eatAible = true;
  // Carries another tag, so the fish section must still hold two entries.
  s.CreateObject("shark").SetTag("shark");

  Json dump = DumpScene(s);
  EXPECT_EQ(dump["level"], Json::parse(R"({"Money": 120, "levelNumber": 2, "nextLvlPrice": 500,
                                          "isGameComplete": true, "attemptNum": 4})"));
  EXPECT_EQ(dump["shop"], Json::parse(R"({"AddFishPrice": 10, "IncomePrice": 20, "IncomeValue": 3})"));
  ASSERT_EQ(dump["fish"].size(), 2u);
  EXPECT_EQ(dump["fish"][0], Json::parse(R"({"name": "plain fish", "active": true, "position": [0, 0, 0]})"));
  EXPECT_EQ(dump["fish"][1], Json::parse(R"({"name": "full fish", "active": true, "position": [1, 2, 3],
      "fishLevel": 5, "isSelected": true, "setWayPoint": 2, "eatAible": true})"));
}

TEST_F(StateDumpTest, ServiceStateHasStoreEventsAndLogInOrder) {
  // Written as b then a, yet expected as a then b: JSON object keys come out sorted, while the
  // events and log arrays keep the order of recording.
  store.SetInt("b", 2);
  store.SetInt("a", -1);
  std::vector<ServiceEvent> recorded = {
      {0.1000000001, "analytics", "progression", {{"status", "start"}, {"name", "1"}}},
      {0.5, "attribution", "af_level", {{"af_level", "1"}}},
  };
  engine->log().Write("first");
  engine->log().Write("second");
  Json dump = Json::object();
  // Times keep six decimals, so 1/3 becomes 0.333333 and 0.1000000001 becomes 0.1; the scene's
  // float fields above keep four, as in 0.3333.
  AddServiceState(dump, 1.0 / 3.0, store, recorded, engine->log());
  EXPECT_EQ(FormatDump(dump), R"({
  "events": [
    {
      "fields": {
        "name": "1",
        "status": "start"
      },
      "kind": "progression",
      "service": "analytics",
      "time": 0.1
    },
    {
      "fields": {
        "af_level": "1"
      },
      "kind": "af_level",
      "service": "attribution",
      "time": 0.5
    }
  ],
  "log": [
    "first",
    "second"
  ],
  "store": {
    "a": -1,
    "b": 2
  },
  "time": 0.333333
}
)");
}

TEST_F(StateDumpTest, ADumpIsPrivateToItsOwnerLikeTheStoreNewOrOld) {
  const std::string path = ::testing::TempDir() + "private-dump.json";
  for (bool existing : {false, true}) {
    // Clears what an earlier run or pass left, so that the first pass really creates the file.
    std::remove(path.c_str());
    if (existing) {
      std::ofstream(path) << "{}";
      ::chmod(path.c_str(), 0666);
    }
    // With a mask of 0 the system takes no permission bits away, so the 0600 below can only come
    // from WriteDump. The old mask is put back at once because it belongs to the whole process.
    const mode_t oldMask = ::umask(0);
    WriteDump(Json::object(), path);
    ::umask(oldMask);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask 0777 drops the file type bits that st_mode also holds. In the second pass the file
    // starts at 0666, so its mode has to be narrowed, not just set on creation.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << (existing ? "an old dump" : "a new dump");
  }
  std::remove(path.c_str());
}

TEST_F(StateDumpTest, WriteDumpNamesAFileItCannotWrite) {
  // Caught by hand instead of with EXPECT_THROW because the message must name the path;
  // ADD_FAILURE is reached only if nothing was thrown.
  try {
    WriteDump(Json::object(), "/nonexistent-dir/dump.json");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot write the dump \"/nonexistent-dir/dump.json\""),
              std::string::npos);
  }
}

}  // namespace
}  // namespace finlines
