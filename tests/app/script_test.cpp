/*
 * Covers scripted input from JSON text to its effect in the engine. The reader tests parse text
 * into timed steps and check that each fault is reported with its place and reason. The player
 * tests install a ScriptPlayer as the engine's input source, advance the engine by frames of 1/60
 * s and then look at the pointer, touches, clicks and log. The fixture's camera makes world points
 * and screen points comparable.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/tools/script.h"
#include "app_test_support.h"
#include "platform/physics.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

TEST(ScriptReaderTest, ReadsEveryActionInTimeOrder) {
  // The steps are out of time order on purpose. The release at 2 s comes first in the file but
  // must land at position 5, behind the steps at 0.5 s and 1 s, while steps of equal time keep
  // their file order.
  Script s = ParseScript(R"({"steps": [
      {"at": 2, "release": {}},
      {"at": 0.5, "press": {"world": [1, 2, 3]}},
      {"at": 0.5, "move": {"screen": [10, 20]}},
      {"at": 1, "tap": {"tag": "fish", "index": 2}},
      {"at": 1, "drag": {"tag": "fish", "to": "@Goal", "seconds": 0.5}},
      {"at": 1, "drag": {"tag": "fish", "index": 1, "to": [4, 5, 6], "seconds": 0}},
      {"at": 3, "click": "NextButton"},
      {"at": 3, "touch": {"phase": "moved", "screen": [7, 8], "id": 4}}]})",
                         "s.json");
  // An ASSERT, since the lines below index up to steps[7].
  ASSERT_EQ(s.steps.size(), 8u);
  EXPECT_EQ(s.steps[0].action, ScriptAction::Press);
  EXPECT_TRUE(s.steps[0].point.world);
  EXPECT_EQ(s.steps[0].point.value, Vec3(1, 2, 3));
  EXPECT_EQ(s.steps[1].action, ScriptAction::Move);  // same time: file order kept
  EXPECT_FALSE(s.steps[1].point.world);
  EXPECT_EQ(s.steps[2].action, ScriptAction::Tap);
  EXPECT_EQ(s.steps[2].index, 2);
  // The "@" marks an object name and is not part of the stored name. A list of three numbers goes
  // into toWorld instead, as the next drag shows.
  EXPECT_EQ(s.steps[3].toObject, "Goal");
  // This drag gives no index, so it falls back to 0.
  EXPECT_EQ(s.steps[3].index, 0);
  EXPECT_EQ(s.steps[3].seconds, 0.5);
  EXPECT_EQ(s.steps[4].toWorld, Vec3(4, 5, 6));
  EXPECT_EQ(s.steps[5].action, ScriptAction::Release);
  // The path keeps the position in the file, not the one after sorting, so a message about the
  // step points to the place where its author wrote it.
  EXPECT_EQ(s.steps[5].jsonPath, "/steps/0");
  EXPECT_EQ(s.steps[6].button, "NextButton");
  EXPECT_EQ(s.steps[7].phase, TouchPhase::Moved);
  EXPECT_EQ(s.steps[7].touchId, 4);
}

TEST(ScriptReaderTest, FaultsNameTheJsonPathAndReason) {
  struct Case {
    const char* text;
    const char* path;
    const char* reason;
  };
  // An empty path means that the fault belongs to the whole document. In the first case the text
  // is 11 characters long, so column 12 is the place just past its end, where the parser ran out
  // of input.
  const Case cases[] = {
      {"{\"steps\": [", "", "not valid JSON at line 1, column 12"},
      {"[]", "", "expected an object"},
      {"{}", "", "missing \"steps\""},
      {R"({"steps": 3})", "/steps", "expected a list of steps"},
      {R"({"steps": [], "speed": 2})", "/speed", "unknown key"},
      {R"({"steps": [5]})", "/steps/0", "expected a step"},
      {R"({"steps": [{"release": {}}]})", "/steps/0", "missing \"at\""},
      {R"({"steps": [{"at": -1, "release": {}}]})", "/steps/0/at", "expected a time in seconds, 0 or more"},
      {R"({"steps": [{"at": "soon", "release": {}}]})", "/steps/0/at", "expected a time in seconds"},
      {R"({"steps": [{"at": 0}]})", "/steps/0", "missing the action"},
      {R"({"steps": [{"at": 0, "release": {}}, {"at": 1, "jump": {}}]})", "/steps/1/jump", "unknown action"},
      {R"({"steps": [{"at": 0, "release": {}, "click": "B"}]})", "/steps/0", "one action"},
      {R"({"steps": [{"at": 0, "press": {}}]})", "/steps/0/press", "exactly one of \"world\""},
      {R"({"steps": [{"at": 0, "press": {"world": [1, 2, 3], "screen": [1, 2]}}]})", "/steps/0/press",
       "exactly one of"},
      {R"({"steps": [{"at": 0, "press": {"screen": [1]}}]})", "/steps/0/press/screen", "expected [x, y]"},
      {R"({"steps": [{"at": 0, "move": {"world": ["a", 1, 2]}}]})", "/steps/0/move/world",
       "expected [x, y, z]"},
      {R"({"steps": [{"at": 0, "press": {"wrld": [1, 2, 3]}}]})", "/steps/0/press/wrld", "unknown key"},
      {R"({"steps": [{"at": 0, "release": {"now": true}}]})", "/steps/0/release", "expected {}"},
      {R"({"steps": [{"at": 0, "tap": {"index": 1}}]})", "/steps/0/tap", "missing \"tag\""},
      {R"({"steps": [{"at": 0, "tap": {"tag": 3}}]})", "/steps/0/tap/tag", "expected a tag name"},
      {R"({"steps": [{"at": 0, "tap": {"tag": "fish", "index": -1}}]})", "/steps/0/tap/index",
       "expected a whole number"},
      {R"({"steps": [{"at": 0, "tap": {"tag": "fish", "index": 1.5}}]})", "/steps/0/tap/index",
       "whole number"},
      {R"({"steps": [{"at": 0, "drag": {"tag": "fish", "seconds": 1}}]})", "/steps/0/drag", "missing \"to\""},
      {R"({"steps": [{"at": 0, "drag": {"tag": "fish", "to": "Goal", "seconds": 1}}]})", "/steps/0/drag/to",
       "expected \"@ObjectName\""},
      {R"({"steps": [{"at": 0, "drag": {"tag": "fish", "to": [1, 2], "seconds": 1}}]})", "/steps/0/drag/to",
       "expected [x, y, z]"},
      {R"({"steps": [{"at": 0, "drag": {"tag": "fish", "to": "@Goal"}}]})", "/steps/0/drag",
       "missing \"seconds\""},
      {R"({"steps": [{"at": 0, "click": 5}]})", "/steps/0/click", "expected the button object's name"},
      {R"({"steps": [{"at": 0, "click": ""}]})", "/steps/0/click", "expected the button object's name"},
      {R"({"steps": [{"at": 0, "touch": {"screen": [1, 2]}}]})", "/steps/0/touch", "missing \"phase\""},
      {R"({"steps": [{"at": 0, "touch": {"phase": "wiggle", "screen": [1, 2]}}]})", "/steps/0/touch/phase",
       "expected began, moved, stationary, ended or cancelled"},
  };
  for (const Case& c : cases) {
    // Adds the script text to failures from this round, as the assertions are shared by all the
    // cases.
    SCOPED_TRACE(c.text);
    try {
      ParseScript(c.text, "bad.json");
      ADD_FAILURE() << "no error";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.file(), "bad.json");
      // The path must match exactly, but for the reason a part is enough, so wording around it can
      // change without touching the table.
      EXPECT_EQ(e.jsonPath(), c.path);
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
      EXPECT_NE(std::string(e.what()).find("bad.json: "), std::string::npos);
    }
  }
}

TEST(ScriptReaderTest, AMissingFileIsNamed) {
  try {
    ReadScriptFile("/nonexistent/steps.json");
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    // With no JSON path to report, the message is just the file and the reason. EXPECT_STREQ
    // compares the characters and not the two pointers.
    EXPECT_STREQ(e.what(), "/nonexistent/steps.json: no such file");
  }
}

// Counts presses and clicks, so a test sees which object a scripted gesture reached.
struct ScriptProbe : Behaviour {
  int downs = 0;
  int clicks = 0;
  // Counts a press that reaches the object through its collider, while Hit counts calls through a
  // button's binding. Keeping the two apart shows which way a gesture came.
  void OnMouseDown() { ++downs; }
  void Hit() { ++clicks; }
};

class ScriptPlayerTest : public finlines::testing::EngineFixture {
 protected:
  ScriptPlayerTest() {
    // A ButtonBinding names its method by a string, so "Hit" must be registered before a click can
    // call it.
    RegisterType<ScriptProbe>("ScriptProbe").Method("Hit", &ScriptProbe::Hit);
    Scene& s = NewScene();
    SceneObject& camera = s.CreateObject("Main Camera");
    camera.SetTag("MainCamera");
    // From z = -10 the camera looks towards the origin, so the world point (0, 0, 0) falls on the
    // screen centre and a point at z = -20 lies behind it.
    camera.transform().SetPosition(Vec3{0.0f, 0.0f, -10.0f});
    camera.AddComponent<Camera>();
  }

  // The order of these calls matters: a tap or drag picks its target by tag and index, and the
  // index counts the objects in creation order. With colliderOn false the object can still be
  // aimed at but takes no press.
  ScriptProbe& AddFish(const std::string& name, Vec3 at, bool colliderOn = true) {
    SceneObject& fish = scene().CreateObject(name);
    fish.SetTag("fish");
    fish.transform().SetPosition(at);
    fish.AddComponent<BoxCollider>().SetEnabled(colliderOn);
    return fish.AddComponent<ScriptProbe>();
  }

  // The engine gets a plain pointer while the fixture keeps ownership, so the player has to stay
  // alive for as long as frames run with it.
  void Play(const std::string& json) {
    player = std::make_unique<ScriptPlayer>(ParseScript(json, "test-script.json"));
    engine->SetInputSource(player.get());
  }

  const PointerState& pointer() const { return engine->input().pointer; }
  // Uses the main camera as it stands at the time of the call and drops the depth, which the
  // pointer has no use for.
  Vec2 ScreenOf(Vec3 world) const {
    Vec3 p = scene().mainCamera()->WorldToScreenPoint(world);
    return Vec2{p.x, p.y};
  }
  Scene& scene() const { return engine->scene(); }

  std::unique_ptr<ScriptPlayer> player;
};

TEST_F(ScriptPlayerTest, PressMoveReleaseDriveThePointerFrameByFrame) {
  Play(R"({"steps": [{"at": 0, "press": {"screen": [100, 200]}},
                     {"at": 0.05, "move": {"world": [0, 0, 0]}},
                     {"at": 0.1, "release": {}}]})");
  // Time has already moved on by one frame when the first input is read, so frame n stands at n/60
  // s. A step at 0 runs in frame 1, one at 0.05 in frame 3 and one at 0.1 in frame 6.
  Frames(1);  // t = 1/60: the press
  EXPECT_TRUE(pointer().wentDown);
  EXPECT_TRUE(pointer().held);
  EXPECT_EQ(pointer().position, Vec2(100, 200));
  Frames(1);
  // wentDown and wentUp hold for a single frame, while held stays true from the press to the
  // release.
  EXPECT_FALSE(pointer().wentDown);
  EXPECT_TRUE(pointer().held);
  Frames(1);  // t = 3/60 = 0.05: the move, to the screen centre where the camera looks
  EXPECT_TRUE(pointer().held);
  // The screen centre is (270, 480), half of 540 by 960.
  EXPECT_NEAR(pointer().position.x, 270.0f, 1e-3f);
  EXPECT_NEAR(pointer().position.y, 480.0f, 1e-3f);
  Frames(2);
  EXPECT_FALSE(pointer().wentUp);
  Frames(1);  // t = 0.1: the release
  EXPECT_TRUE(pointer().wentUp);
  EXPECT_FALSE(pointer().held);
  EXPECT_TRUE(player->finished());
  Frames(1);
  EXPECT_FALSE(pointer().wentUp);
}

TEST_F(ScriptPlayerTest, TapPressesTheTaggedObjectAndReleasesNextFrame) {
  ScriptProbe& first = AddFish("A", Vec3{0.0f});
  ScriptProbe& second = AddFish("B", Vec3{3.0f, 0.0f, 0.0f}, /*colliderOn=*/false);
  Play(R"({"steps": [{"at": 0.1, "tap": {"tag": "fish", "index": 0}},
                     {"at": 0.2, "tap": {"tag": "fish", "index": 1}}]})");
  // 0.1 s is six frames, which ends exactly on the frame of the first tap. The release comes one
  // frame later, so a tap spans two frames.
  RunSeconds(0.1);
  EXPECT_TRUE(pointer().wentDown);
  EXPECT_EQ(pointer().position, ScreenOf(Vec3{0.0f}));
  EXPECT_EQ(first.downs, 1);
  Frames(1);
  EXPECT_TRUE(pointer().wentUp);
  EXPECT_FALSE(pointer().held);
  RunSeconds(0.2);
  // By now the second tap has been released as well, but the pointer stays where it last was. The
  // target was found by its tag, without needing a collider.
  EXPECT_EQ(pointer().position, ScreenOf(Vec3{3.0f, 0.0f, 0.0f}));
  EXPECT_EQ(second.downs, 0) << "a switched-off collider takes no press";
  EXPECT_EQ(first.downs, 1);
}

TEST_F(ScriptPlayerTest, TapCountsOnlyActiveObjectsInCreationOrder) {
  // Created first, yet it must not take index 0, because inactive objects are left out of the
  // count.
  AddFish("hidden", Vec3{-3.0f, 0.0f, 0.0f}).gameObject().SetActive(false);
  ScriptProbe& visible = AddFish("visible", Vec3{0.0f});
  Play(R"({"steps": [{"at": 0, "tap": {"tag": "fish", "index": 0}}]})");
  Frames(1);
  EXPECT_EQ(visible.downs, 1);
}

TEST_F(ScriptPlayerTest, DragMovesInAStraightLineAndReleasesAfterArriving) {
  AddFish("A", Vec3{0.0f});
  scene().CreateObject("Goal").transform().SetPosition(Vec3{2.0f, 1.0f, 0.0f});
  Play(R"({"steps": [{"at": 0, "drag": {"tag": "fish", "to": "@Goal", "seconds": 0.5}}]})");
  // The expected ends are worked out up front from the positions of the fish and Goal,
  // independently of the player.
  Vec2 from = ScreenOf(Vec3{0.0f}), to = ScreenOf(Vec3{2.0f, 1.0f, 0.0f});
  Frames(1);
  EXPECT_TRUE(pointer().wentDown);
  EXPECT_EQ(pointer().position, from);
  // The drag is timed from the frame of its press, so 15 frames are 0.25 s of 0.5 s and the
  // pointer must be halfway.
  Frames(15);  // 0.25 s after the press
  EXPECT_TRUE(pointer().held);
  EXPECT_NEAR(pointer().position.x, (from.x + to.x) / 2, 1e-2f);
  EXPECT_NEAR(pointer().position.y, (from.y + to.y) / 2, 1e-2f);
  Frames(15);  // 0.5 s: arrived, still held
  EXPECT_TRUE(pointer().held);
  EXPECT_FALSE(pointer().wentUp);
  EXPECT_NEAR(pointer().position.x, to.x, 1e-3f);
  EXPECT_NEAR(pointer().position.y, to.y, 1e-3f);
  // Arrival and release are separate frames: frame 31 holds the pointer at the goal and frame 32
  // lets go there.
  Frames(1);
  EXPECT_TRUE(pointer().wentUp);
  EXPECT_NEAR(pointer().position.x, to.x, 1e-3f);
  EXPECT_TRUE(player->finished());
}

TEST_F(ScriptPlayerTest, ClickCallsTheBoundMethodOnlyWhenInteractable) {
  ScriptProbe& probe = AddFish("Target", Vec3{0.0f});
  for (const char* name : {"Go", "Locked"}) {
    SceneObject& o = scene().CreateObject(name);
    o.AddComponent<UiRect>();
    Button& b = o.AddComponent<Button>();
    // Both buttons call the same probe, so a click that got through on the locked one would raise
    // the count to 2.
    b.onClick = ButtonBinding{&probe.gameObject(), "Hit"};
    b.interactable = std::string(name) == "Go";
  }
  Play(R"({"steps": [{"at": 0, "click": "Go"}, {"at": 0.1, "click": "Locked"}]})");
  RunSeconds(0.2);
  EXPECT_EQ(probe.clicks, 1);
  // A click goes straight to the button and does not pass through a pointer press, even though the
  // probe has a collider.
  EXPECT_EQ(probe.downs, 0);
}

TEST_F(ScriptPlayerTest, TouchesLastOneFrameAndLeaveThePointerAlone) {
  Play(R"({"steps": [{"at": 0, "touch": {"phase": "moved", "screen": [5, 6]}}]})");
  Frames(1);
  // An ASSERT, because the next lines read touches[0].
  ASSERT_EQ(engine->input().touches.size(), 1u);
  EXPECT_EQ(engine->input().touches[0].phase, TouchPhase::Moved);
  EXPECT_EQ(engine->input().touches[0].position, Vec2(5, 6));
  EXPECT_FALSE(pointer().wentDown);
  EXPECT_FALSE(pointer().held);
  Frames(1);
  // The player must supply a touch only in its own frame. One left in the list would be handled
  // again in the next.
  EXPECT_TRUE(engine->input().touches.empty());
}

TEST_F(ScriptPlayerTest, StepsNamingNothingAreLoggedAndSkipped) {
  AddFish("A", Vec3{0.0f});
  // All five steps fall due in the same frame, and each fails for a different cause. Every one
  // must log its own line, which shows that a skipped step does not stop those after it.
  Play(R"({"steps": [{"at": 0, "tap": {"tag": "fish", "index": 4}},
                     {"at": 0, "tap": {"tag": "shark", "index": 0}},
                     {"at": 0, "drag": {"tag": "fish", "to": "@Nowhere", "seconds": 1}},
                     {"at": 0, "click": "NoSuchButton"},
                     {"at": 0, "press": {"world": [0, 0, -20]}}]})");
  Frames(1);
  EXPECT_TRUE(Logged("script: /steps/0 tap: no active object tagged \"fish\" with index 4 (1 active)"));
  EXPECT_TRUE(Logged("script: /steps/1 tap: no active object tagged \"shark\" with index 0 (0 active)"));
  EXPECT_TRUE(Logged("script: /steps/2 drag: no object named \"Nowhere\" to drag to"));
  EXPECT_TRUE(Logged("script: /steps/3 click: no button named \"NoSuchButton\""));
  EXPECT_TRUE(Logged("script: /steps/4 press: world point [0, 0, -20] is behind the main camera"));
  // The failed tap, drag and press must not leave the pointer down, as no release would follow.
  EXPECT_FALSE(pointer().wentDown);
  EXPECT_TRUE(engine->input().buttonClicks.empty());
  // Skipped steps count as done, so a script with wrong names still comes to its end.
  EXPECT_TRUE(player->finished());
}

TEST_F(ScriptPlayerTest, WorldPointsNeedAMainCamera) {
  // This scene replaces the one from the fixture, and its camera goes with it.
  NewScene("no camera");
  Play(R"({"steps": [{"at": 0, "press": {"world": [0, 0, 0]}}]})");
  Frames(1);
  EXPECT_TRUE(Logged("script: /steps/0 press: no main camera to place a world point"));
  EXPECT_FALSE(pointer().wentDown);
}

}  // namespace
}  // namespace finlines
