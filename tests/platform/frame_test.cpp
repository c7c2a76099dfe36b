/*
 * Drives whole frames and reads their effects from a journal that Witness components write:
 * contacts, ticks, resumed tasks and button calls, in the order they happened. Further tests cover
 * when a requested scene replaces the running one, how a run's seconds become a frame count, and
 * what a tick may change in the list of objects being ticked. Most tests settle the scene with a
 * frame or two, clear the journal, and then compare only the frame of interest.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/physics.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

// Global because the engine creates Witness components, also from scene text, with no way to hand
// them a vector. FrameTest sets it and clears it; a Witness that writes while it is null would
// crash.
std::vector<std::string>* gJournal = nullptr;

// Writes what the engine asks of it into one journal, so a test reads a frame's order.
class Witness : public Behaviour {
 public:
  void Start() { StartTask(Watch()); }
  void Update() { gJournal->push_back("tick " + gameObject().name); }
  void OnTriggerEnter(const Collision& other) {
    gJournal->push_back("trigger " + gameObject().name + "<-" + other.name);
  }
  void Poke() { gJournal->push_back("poke " + gameObject().name); }
  // Waits before it writes, so starting the task leaves no line; each later resume adds one. The
  // loop has no end of its own.
  Task Watch() {
    for (;;) {
      co_await NextFrame{};
      gJournal->push_back("task " + gameObject().name);
    }
  }
};

// Its last work at the scene's close fails, as a save on a full disk does.
class FailsAtClose : public Behaviour {
 public:
  void OnDestroy() { throw std::runtime_error("no room to save"); }
};

// Does what a test gives it once, from inside its frame tick.
class ActOnce : public Behaviour {
 public:
  std::function<void()> action;
  int ticks = 0;
  void Update() {
    ++ticks;
    // The exchange empties `action` before the call, so it runs once even if it throws, and the
    // callable lives in a temporary until it returns.
    if (action) std::exchange(action, nullptr)();
  }
};

class FrameTest : public testing::EngineFixture {
 protected:
  FrameTest() {
    RegisterType<ActOnce>("ActOnce");
    // The registered names are what scene text refers to: "Witness" as a component type, "Poke" as
    // a method an onClick may bind.
    RegisterType<Witness>("Witness").Method("Poke", &Witness::Poke);
    RegisterType<FailsAtClose>("FailsAtClose");
    gJournal = &journal;
  }
  // Runs before the base fixture's members are destroyed, the engine among them, so no Witness may
  // write during that teardown.
  ~FrameTest() override { gJournal = nullptr; }

  SceneObject& Box(const std::string& name, Vec3 at) {
    SceneObject& o = scene().CreateObject(name);
    o.transform().localPosition = at;
    o.AddComponent<BoxCollider>().isTrigger = true;
    o.AddComponent<Witness>();
    return o;
  }
  std::vector<std::string> Ticks() const {
    std::vector<std::string> ticks;
    for (const std::string& line : journal) {
      // rfind at position 0 tests for the prefix, and substr(5) drops it: "tick a" gives "a",
      // while "task a" is passed over.
      if (line.rfind("tick ", 0) == 0) ticks.push_back(line.substr(5));
    }
    return ticks;
  }
  std::vector<std::string> journal;
};

TEST_F(FrameTest, OneFrameDeliversContactsThenTicksThenResumedTasks) {
  NewScene();
  Box("a", {0, 0, 0});
  SceneObject& b = Box("b", {5, 0, 0});
  // Lets both objects start and their tasks reach the wait. Five units apart, the boxes do not
  // touch yet.
  Frames(2);
  journal.clear();
  // Moves b from 5 to 0.5 so that the boxes overlap; each side then hears of the other once.
  b.transform().localPosition = {0.5f, 0, 0};
  Frames(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"trigger a<-b", "trigger b<-a", "tick a", "tick b", "task a",
                                               "task b"}));
  journal.clear();
  Frames(1);  // the overlap goes on: no new entry
  EXPECT_EQ(journal, (std::vector<std::string>{"tick a", "tick b", "task a", "task b"}));
}

TEST_F(FrameTest, ClickCallsTheBoundMethodOnlyWhileTheButtonIsInteractable) {
  OpenSceneText(R"({"objects": [
    {"name": "Target", "components": [{"type": "Witness"}]},
    {"name": "Go", "components": [{"type": "UiRect"}, {"type": "Button", "onClick": {"target": "@Target", "method": "Poke"}}]}
  ]})");
  EXPECT_TRUE(scene().ClickButton("Go"));
  EXPECT_EQ(journal, (std::vector<std::string>{"poke Target"}));
  scene().FindByName("Go")->GetComponent<Button>()->interactable = false;
  EXPECT_FALSE(scene().ClickButton("Go"));
  // Still the one line from the first click: the refused click did not reach Poke.
  EXPECT_EQ(journal.size(), 1u);
}

TEST_F(FrameTest, ABindingToAMissingMethodIsASceneError) {
  EXPECT_THROW(OpenSceneText(R"({"objects": [
    {"name": "Target", "components": [{"type": "Witness"}]},
    {"name": "Go", "components": [{"type": "Button", "onClick": {"target": "@Target", "method": "Nope"}}]}
  ]})"),
               SceneError);
}

// Gives the engine a folder of its own with a build list of two scenes, index 0 holding "old" and
// index 1 holding "new", so that the journal shows which scene is running.
class SceneSwitchTest : public FrameTest {
 protected:
  SceneSwitchTest() {
    dir = finlines::testing::MakeTempDir("switch-");
    std::filesystem::create_directories(dir / "scenes");
    Write("build.json", R"({"scenes": ["scenes/zero.json", "scenes/one.json"]})");
    Write("scenes/zero.json", R"({"objects": [{"name": "old", "components": [{"type": "Witness"}]}]})");
    Write("scenes/one.json", R"({"objects": [{"name": "new", "components": [{"type": "Witness"}]}]})");
    options.assetsDir = dir;
    // The engine made by the base fixture was built with the earlier options, so it is replaced
    // once the files and assetsDir are in place.
    engine = std::make_unique<Engine>(options, store, events);
  }
  ~SceneSwitchTest() override { std::filesystem::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // engine reads it. The folder must already exist.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  std::filesystem::path dir;
};

TEST_F(SceneSwitchTest, BackgroundLoadReportsDoneAndReplacesTheSceneAtTheEndOfThatFrame) {
  engine->OpenScene(0);
  Frames(1);
  auto load = engine->LoadSceneAsync(1);
  EXPECT_FALSE(load->done);
  Frames(1);  // the load is done in this frame; the old scene still runs it to its end
  EXPECT_TRUE(load->done);
  EXPECT_EQ(engine->scene().buildIndex(), 1);
  journal.clear();
  Frames(2);
  // From the frame after the switch on, nothing of the old scene may tick or resume a task; the
  // check below makes sure that something did run.
  for (const std::string& line : journal) EXPECT_EQ(line.find("old"), std::string::npos) << line;
  EXPECT_FALSE(journal.empty());
}

TEST_F(SceneSwitchTest, LoadSceneReplacesAtTheEndOfTheFrameAndUnknownIndexesAreRefused) {
  engine->OpenScene(0);
  engine->LoadScene(1);
  EXPECT_EQ(engine->scene().buildIndex(), 0);
  Frames(1);
  EXPECT_EQ(engine->scene().buildIndex(), 1);
  // An index outside the two-scene list throws at the call itself, not in a later frame.
  EXPECT_THROW(engine->LoadScene(7), SceneError);
}

TEST_F(SceneSwitchTest, AFailureOfTheOldSceneAtItsCloseReachesTheCallerOfTheFrame) {
  engine->OpenScene(0);
  engine->scene().CreateObject("saver").AddComponent<FailsAtClose>();
  // An ordinary frame passes; only the switch in the next one closes the scene and runs the
  // OnDestroy that throws.
  Frames(1);
  engine->LoadScene(1);
  EXPECT_THROW(Frames(1), std::runtime_error);
}

// A run's length is a frame count: 1/fps steps, as many as the seconds hold, rounded to the nearest.
class FixedStepTest : public testing::EngineFixture {};

TEST_F(FixedStepTest, RunsTakeTheirFramesByCountAndStopWhenAskedAfterAFrame) {
  struct Case {
    double seconds;
    int fps;
    long long frames;
  };
  // 136.5 s at 60 fps is 8190 steps, and 0.004 s is 0.24 of a step, which rounds to none.
  for (const Case& c : {Case{10, 60, 600}, Case{0.1, 30, 3}, Case{136.5, 60, 8190}, Case{1.0 / 3.0, 60, 20},
                        Case{0.004, 60, 0}, Case{0.5, 1000, 500}})
    EXPECT_EQ(FramesIn(c.seconds, c.fps), c.frames) << c.seconds << " s at " << c.fps;

  NewScene();
  int frames = 0;
  // The callback runs after each frame and answers whether to go on. It answers false at the
  // fourth, so four of the ten frames run and the clock stands at 4 * 0.02 = 0.08 s.
  FixedStepRunner::AtFps(*engine, 50).Frames(10, [&] { return ++frames < 4; });
  EXPECT_EQ(frames, 4) << "the frame that says stop is the last";
  EXPECT_NEAR(engine->time(), 4 * 0.02, 1e-6);
}

}  // namespace
}  // namespace finlines

namespace finlines {
namespace {

// A tick that switches others on or off: whoever comes after it in creation order follows at once, whoever
// came before (it has ticked already) from the next frame on; nothing ticks twice or is skipped.
TEST_F(FrameTest, SwitchingObjectsFromATickTakesEffectInCreationOrder) {
  struct Objects {
    SceneObject *a, *b, *c, *shelf;
  };
  struct Case {
    const char* what;
    std::function<void(Objects&)> before;  // between frames
    std::function<void(Objects&)> act;     // from b's tick, after b's own
    std::vector<std::string> thisFrame, nextFrame;
  };
  using Names = std::vector<std::string>;
  // Take "a and c swapped": c is off beforehand, a and b tick, then b's action turns a off and c
  // on. c comes later in the order and still ticks, giving a, b, c; the next frame gives b, c.
  const Case cases[] = {
      {"c off", nullptr, [](Objects& o) { o.c->SetActive(false); }, Names{"a", "b"}, Names{"a", "b"}},
      {"a off", nullptr, [](Objects& o) { o.a->SetActive(false); }, Names{"a", "b", "c"}, Names{"b", "c"}},
      {"a back on", [](Objects& o) { o.a->SetActive(false); }, [](Objects& o) { o.a->SetActive(true); },
       Names{"b", "c"}, Names{"a", "b", "c"}},
      {"c back on", [](Objects& o) { o.c->SetActive(false); }, [](Objects& o) { o.c->SetActive(true); },
       Names{"a", "b", "c"}, Names{"a", "b", "c"}},
      {"c's tick disabled", nullptr, [](Objects& o) { o.c->GetComponent<Witness>()->SetEnabled(false); },
       Names{"a", "b"}, Names{"a", "b"}},
      {"c under a switched-off parent", nullptr, [](Objects& o) { o.c->transform().SetParent(o.shelf); },
       Names{"a", "b"}, Names{"a", "b"}},
      {"c out from under it", [](Objects& o) { o.c->transform().SetParent(o.shelf); },
       [](Objects& o) { o.c->transform().SetParent(nullptr); }, Names{"a", "b", "c"}, Names{"a", "b", "c"}},
      {"b off and on again", nullptr,
       [](Objects& o) {
         // b has already ticked in this frame, so coming back on must not earn it a second tick.
         o.b->SetActive(false);
         o.b->SetActive(true);
       },
       Names{"a", "b", "c"}, Names{"a", "b", "c"}},
      {"a and c swapped", [](Objects& o) { o.c->SetActive(false); },
       [](Objects& o) {
         o.a->SetActive(false);
         o.c->SetActive(true);
       },
       Names{"a", "b", "c"}, Names{"b", "c"}},
      // Both lost their places when the list was compacted: they are listed anew around the running tick.
      {"a and c back on after the list was compacted",
       [](Objects& o) {
         o.a->SetActive(false);
         o.c->SetActive(false);
       },
       [](Objects& o) {
         o.a->SetActive(true);
         o.c->SetActive(true);
       },
       Names{"b", "c"}, Names{"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NewScene();
    Objects o{};
    ActOnce* actor = nullptr;
    for (SceneObject** slot : {&o.a, &o.b, &o.c}) {
      *slot = &scene().CreateObject(std::string(1, char('a' + (slot - &o.a))));
      (*slot)->AddComponent<Witness>();
      // Added after b's Witness, so "tick b" is already written when the action runs.
      if (*slot == o.b) actor = &o.b->AddComponent<ActOnce>();
    }
    o.shelf = &scene().CreateObject("shelf");
    // An inactive parent: c stops ticking while it hangs under the shelf, though c itself was not
    // switched off.
    o.shelf->SetActive(false);
    // Starts all the components and gives the actor its first tick, with no action set yet.
    Frames(1);
    if (c.before) c.before(o);
    actor->action = [&] { c.act(o); };
    journal.clear();
    Frames(1);
    EXPECT_EQ(Ticks(), c.thisFrame);
    journal.clear();
    Frames(1);
    EXPECT_EQ(Ticks(), c.nextFrame);
    // The settling frame, the frame of the action and the one after it.
    EXPECT_EQ(actor->ticks, 3);  // once a frame, however the list moved under it
  }
}

}  // namespace
}  // namespace finlines
