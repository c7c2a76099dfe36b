// What a scene grows to through its templates: chains, cycles and fan-out are refused by what they would
// make, before any of it runs, and a copy made at run time never takes a scene past the same limits.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>

#include "app/app_test_support.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/scene_file.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines::testing {
namespace {

namespace fs = std::filesystem;

// Has no behaviour of its own; it only carries template references for the scene loader to count.
// A name in one weighs as a single copy, a name in fish as up to 200.
struct Spawn : Behaviour {
  TemplateRef one;
  TemplateRef fish;  // as the level's fish: one copy per saved fish
};

// The helpers write JSON templates into a temporary assets folder and build the text of a scene
// whose one object names the first of them. Each test then opens such a scene through the engine
// and looks at whether it loads or which SceneError it gives.
class TemplateExpansionTest : public ::testing::Test {
 public:
  TemplateExpansionTest() {
    // Copies(200) applies to the field registered just before it, fish. That is where the factor
    // in "200 x #Fish" comes from; what one names is counted without a factor.
    RegisterType<Spawn>("Spawn").Field("one", &Spawn::one).Field("fish", &Spawn::fish).Copies(200);
    options.assetsDir = dir.path();
    engine = std::make_unique<Engine>(options, store, events);
  }
  // The body is pasted straight after the name, so it must be empty or start with a comma.
  // Template("T1", "") writes {"name": "T1"}.
  void Template(const std::string& name, const std::string& body) {
    WriteFile(dir / "templates" / (name + ".json"), fmt::format(R"({{"name": "{}"{}}})", name, body));
  }
  // A chain T0 -> T1 -> ... of one-object templates, each naming the next; the last names `last`.
  void Chain(int links, const std::string& last = "") {
    for (int i = 0; i < links; ++i) {
      // An empty next gives a template without components, which ends the chain. Passing "T0" as
      // last closes a ring instead: Chain(3, "T0") writes T0 -> T1 -> T2 -> T0.
      std::string next = i + 1 < links ? fmt::format("T{}", i + 1) : last;
      Template(
          fmt::format("T{}", i),
          next.empty() ? "" : fmt::format(R"(, "components": [{{"type": "Spawn", "one": "#{}"}}])", next));
    }
  }
  // F1 .. F`levels`, each with ten children naming the next.
  void FanOut(int levels) {
    for (int i = 1; i <= levels; ++i) {
      std::string children;
      for (int c = 0; c < 10; ++c)
        children += fmt::format(R"({}{{"name": "c{}", "components": [{{"type": "Spawn", "one": "#F{}"}}]}})",
                                c ? ", " : "", c, i + 1);
      // The last level drops its children, so the name one past it never reaches a file. Each
      // child counts as itself plus its copy of the next level: with five levels F5 makes 1
      // object, F4 1 + 10 + 10 x 1 = 21, F3 221, F2 2,221 and F1 22,221.
      Template(fmt::format("F{}", i), i < levels ? R"(, "children": [)" + children + "]" : "");
    }
  }
  // A fish with `colliders` box colliders, named by a field that makes one copy per saved fish.
  void Fish(int colliders) {
    std::string list;
    for (int i = 0; i < colliders; ++i) list += fmt::format(R"({}{{"type": "BoxCollider"}})", i ? ", " : "");
    Template("Fish", R"(, "components": [)" + list + "]");
  }
  // The field name is a parameter because it decides the count: the same template named by fish
  // weighs 200 times what it does in one.
  static std::string SceneNaming(const std::string& field, const std::string& name) {
    return fmt::format(
        R"({{"objects": [{{"name": "o", "components": [{{"type": "Spawn", "{}": "#{}"}}]}}]}})", field, name);
  }
  // Both ends are included, so ChainText(0, 16) lists 17 names: the 16 allowed and the first one
  // too many.
  static std::string ChainText(int from, int to) {
    std::string text = fmt::format("#T{}", from);
    for (int i = from + 1; i <= to; ++i) text += fmt::format(" -> #T{}", i);
    return text;
  }

  TempDir dir;
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  std::unique_ptr<Engine> engine;
};

TEST_F(TemplateExpansionTest, WhatTemplatesWouldMakeIsRefusedWithTheFileTheChainAndTheLimit) {
  struct Case {
    const char* what;
    std::function<void(TemplateExpansionTest&)> write;
    std::string scene;
    std::string expected;  // the whole message, after the assets folder
  };
  // The chains of 10,000 and 17 and the ring of 5,000 expect the same text, because the depth
  // limit answers at the 17th name however much follows. A ring of 3 closes before that and is
  // reported as a cycle. In the fan-out of eight, F4 makes 22,221 objects and F3 222,221, so F3 is
  // the one named. 250 colliders fit in one fish, but 200 x 250 = 50,000 do not fit in the scene,
  // so there the scene file is named.
  const Case cases[] = {
      {"a chain of 10,000 templates", [](auto& t) { t.Chain(10000); }, SceneNaming("one", "T0"),
       "templates/T0.json: /components/0/one: a chain of templates deeper than 16: " + ChainText(0, 16)},
      {"a cycle of 5,000 templates", [](auto& t) { t.Chain(5000, "T0"); }, SceneNaming("one", "T0"),
       "templates/T0.json: /components/0/one: a chain of templates deeper than 16: " + ChainText(0, 16)},
      {"a cycle of 3", [](auto& t) { t.Chain(3, "T0"); }, SceneNaming("one", "T0"),
       "templates/T0.json: /components/0/one: a template cycle: #T0 -> #T1 -> #T2 -> #T0"},
      {"a chain of 17 templates", [](auto& t) { t.Chain(17); }, SceneNaming("one", "T0"),
       "templates/T0.json: /components/0/one: a chain of templates deeper than 16: " + ChainText(0, 16)},
      {"eight templates of ten children each naming the next", [](auto& t) { t.FanOut(8); },
       SceneNaming("one", "F1"),
       "templates/F3.json: /children/0/components/0/one: one copy of #F3 makes more than 50000 objects: "
       "#F3 -> 10 x #F4 -> 10 x #F5 -> 10 x #F6 -> 10 x #F7 -> 10 x #F8"},
      {"a fish of 250 box colliders at the most saved fish", [](auto& t) { t.Fish(250); },
       SceneNaming("fish", "Fish"),
       "scenes/s0.json: /objects/0/components/0/fish: the scene makes more than 2048 box colliders: "
       "200 x #Fish"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "templates");
    c.write(*this);
    try {
      // The scene comes from the string; the test writes no file at this path, which serves to
      // name the scene in the message.
      engine->OpenSceneText(c.scene, (dir / "scenes/s0.json").string());
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const SceneError& e) {
      EXPECT_EQ(e.what(), (dir / c.expected).string()) << c.what;
    }
    // The next case writes other content under the same names, such as T0, so templates already
    // read must be dropped. This also runs after a refusal, since the error is caught above.
    engine->assets().ForgetTemplates();
  }
}

TEST_F(TemplateExpansionTest, UpToTheLimitsEverythingLoads) {
  struct Case {
    const char* what;
    std::function<void(TemplateExpansionTest&)> write;
    std::string scene;
  };
  // The chain sits exactly on its limit of 16. The other two stay below theirs: one more level of
  // fan-out would make 222,221 objects against 50,000, and 200 x 10 = 2,000 colliders leave room
  // for 48 of the 2,048.
  const Case cases[] = {
      {"a chain of 16 templates", [](auto& t) { t.Chain(16); }, SceneNaming("one", "T0")},
      {"five templates of ten children each naming the next (22,221 objects)", [](auto& t) { t.FanOut(5); },
       SceneNaming("one", "F1")},
      {"a fish of 10 box colliders at the most saved fish (2,000)", [](auto& t) { t.Fish(10); },
       SceneNaming("fish", "Fish")},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir / "templates");
    c.write(*this);
    EXPECT_NO_THROW(engine->OpenSceneText(c.scene, (dir / "scenes/s0.json").string())) << c.what;
    engine->assets().ForgetTemplates();
  }
}

TEST_F(TemplateExpansionTest, CopiesMadeAtRunTimeStopAtTheSameLimits) {
  std::string children;
  for (int c = 0; c < 9; ++c) children += fmt::format(R"({}{{"name": "c{}"}})", c ? ", " : "", c);
  Template("Ten", R"(, "children": [)" + children + "]");
  Fish(2);
  engine->OpenSceneText(
      R"({"objects": [{"name": "o", "components": [{"type": "Spawn", "one": "#Ten", "fish": "#Fish"}]}]})",
      "s.json");
  Scene& scene = engine->scene();
  // The cases below keep references to this component's fields, so its object has to stay in the
  // scene until the loop is over.
  const Spawn& spawn = *scene.FindByName("o")->GetComponent<Spawn>();
  struct Case {
    const TemplateRef& what;
    std::string expected;
  };
  // The name "s" in the messages comes from the path "s.json". A fish has 2 colliders, so 1,024
  // copies fill the 2,048 and the next is refused. Those copies stay, and Ten then adds 10 objects
  // at a time (a root and nine children) until the object limit stops it.
  const Case cases[] = {
      {spawn.fish, (dir / "templates/Fish.json").string() +
                       ": a copy of #Fish would take the scene \"s\" past 2048 box colliders"},
      {spawn.one, (dir / "templates/Ten.json").string() +
                      ": a copy of #Ten would take the scene \"s\" past 50000 objects"},
  };
  for (const Case& c : cases) {
    try {
      // The bound only ends the test if no limit answers; both refusals come long before 100,000
      // copies.
      for (int i = 0; i < 100000; ++i) scene.Instantiate(c.what, Vec3{0.0f});
      ADD_FAILURE() << c.expected << ": never refused";
    } catch (const SceneError& e) {
      EXPECT_EQ(e.what(), c.expected);
    }
  }
  // A refused copy must not leave part of itself behind past the limit.
  EXPECT_LE(static_cast<int64_t>(scene.objects().size()), kMaxExpandedObjects);
}

}  // namespace
}  // namespace finlines::testing
