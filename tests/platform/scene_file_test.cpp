/*
 * Checks how a scene written as JSON becomes live objects, and how bad input is refused. The
 * fixture registers a small component whose fields cover several kinds of value, then each test
 * hands text or a path to the engine. Good text must give working references, templates and
 * copies; bad text must raise a SceneError with one short line that names the source and, for most
 * faults, the place in the JSON. Helpers build oversized inputs just past a limit, and a later
 * test loads inputs that sit on the limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/render_data.h"
#include "platform/ui.h"
#include "support/engine_fixture.h"

namespace finlines {
namespace {

// Has a field for each kind of value under test: numbers, an object, a component on an object, one
// template and a list of them.
class Holder : public Behaviour {
 public:
  int32_t count = 0;
  float speed = 1.0f;
  ObjectRef target;
  // Stricter than target: the named object must carry a Label, or loading fails.
  Handle<Label> label;
  TemplateRef prefab;
  std::vector<TemplateRef> prefabs;
  // Not registered below, so a scene file cannot set it; it turns true only through Awake.
  bool awoken = false;
  void Awake() { awoken = true; }
};

class SceneFileTest : public testing::EngineFixture {
 protected:
  SceneFileTest() {
    // Must run before a scene is opened, since the loader looks up types and fields by these
    // strings. The same names appear in the JSON and in the error messages.
    RegisterType<Holder>("Holder")
        .Field("count", &Holder::count)
        .Field("speed", &Holder::speed)
        .Field("target", &Holder::target)
        .Field("label", &Holder::label)
        .Field("prefab", &Holder::prefab)
        .Field("prefabs", &Holder::prefabs);
  }
};

// "@" refers to an object by its path and "#" to a template by its name. Inside the template,
// "@Shine" means the template's own child, not an object of the scene.
constexpr const char* kGoodScene = R"({
  "name": "good",
  "templates": [
    {"name": "Coin", "components": [{"type": "Holder", "target": "@Shine"}],
     "children": [{"name": "Shine", "position": [0, 1, 0]}]}
  ],
  "objects": [
    {"name": "Canvas", "children": [{"name": "Money", "components": [{"type": "Label", "text": "$ 0"}]}]},
    {"name": "Boss", "tag": "boss", "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2,
     "components": [{"type": "Holder", "count": 7, "speed": 2.5, "target": "@Canvas/Money",
                     "label": "@Canvas/Money", "prefab": "#Coin", "prefabs": ["#Coin", null]}]}
  ]
})";

TEST_F(SceneFileTest, ValuesReferencesAndTemplatesApplyByFieldName) {
  Scene& s = OpenSceneText(kGoodScene);
  SceneObject* boss = s.FindByName("Boss");
  ASSERT_TRUE(boss);
  auto* h = boss->GetComponent<Holder>();
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->awoken);
  EXPECT_EQ(h->count, 7);
  EXPECT_FLOAT_EQ(h->speed, 2.5f);
  // Money is a child, so the reference gives the path from the root, and both lookups must end at
  // the same object.
  EXPECT_EQ(h->target.get(), s.FindByPath("Canvas/Money"));
  ASSERT_TRUE(h->label);
  EXPECT_EQ(h->label->text, "$ 0");
  EXPECT_EQ(boss->tag(), "boss");
  // A single number for the scale fills all three axes.
  EXPECT_EQ(boss->transform().localScale, Vec3{2.0f});
  // A null in the list keeps its place as an empty reference, so the size is 2 and not 1.
  ASSERT_EQ(h->prefabs.size(), 2u);
  EXPECT_FALSE(h->prefabs[1]);

  // A copy's references point into the copy itself.
  SceneObject* coin = s.Instantiate(h->prefab, Vec3{5, 0, 0});
  ASSERT_TRUE(coin);
  auto* coinHolder = coin->GetComponent<Holder>();
  // Each copy must refer to its own Shine. A reference left on the template's child would pass a
  // null check but fail this comparison.
  EXPECT_EQ(coinHolder->target.get(), coin->FindChild("Shine"));
  EXPECT_TRUE(coinHolder->awoken);
  EXPECT_NEAR(coin->FindChild("Shine")->transform().position().y, 1.0f, 1e-6f);
}

struct BrokenCase {
  const char* what;
  std::string json;
  std::string expected;  // part of the message
};

// {"objects": [{"name": "o", "children": [{"name": "o", ...}]}]}, `depth` objects deep.
std::string NestedObjects(int depth) {
  std::string text = R"({"objects": [)";
  for (int i = 0; i < depth; ++i) text += R"({"name": "o", "children": [)";
  // Closes each level in turn: a depth of 1 gives one object with an empty children list.
  for (int i = 0; i < depth; ++i) text += "]}";
  return text + "]}";
}

// `count` root objects, each with the given components.
std::string ManyObjects(int count, const std::string& components = "[]") {
  std::string text = R"({"objects": [)";
  for (int i = 0; i < count; ++i)
    text += (i ? "," : "") + std::string(R"({"name": "o", "components": )") + components + "}";
  return text + "]}";
}

// Nested(2) gives [[0]]. Parentheses, not braces, pick the string constructor that repeats a
// character. An empty inner text leaves the innermost list empty.
std::string Nested(int depth, const std::string& inner = "0") {
  return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

TEST_F(SceneFileTest, EachKindOfFaultHasItsOwnClearMessage) {
  // In the 300-deep case the text before the brackets is 36 characters long and already opens 3
  // levels, so bracket 254 opens level 257 at column 36 + 254 = 290. The case that is read and
  // then checked opens 5 levels before its list, hence kMaxJsonDepth - 5. The NUL case passes its
  // length, 17, because a plain C string would end at the NUL. Indexes in paths count from 0, so
  // /objects/10000 is the 10001st object and /objects/256 holds the 257th collider.
  const BrokenCase cases[] = {
      {"malformed", "{\n  \"objects\": [\n    {\"name\": \"a\",,}\n  ]\n}",
       "malformed JSON at line 3, column"},
      {"unknown type", R"({"objects": [{"name": "a", "components": [{"type": "Nope"}]}]})",
       "/objects/0/components/0/type: unknown component type \"Nope\""},
      {"unknown field", R"({"objects": [{"name": "a", "components": [{"type": "Holder", "cuont": 1}]}]})",
       "/objects/0/components/0/cuont: unknown field \"cuont\" of Holder"},
      {"wrong value type",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "count": "7"}]}]})",
       "/objects/0/components/0/count: expected an integer, got a string"},
      {"int overflow",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "count": 4294967296}]}]})",
       "does not fit in 32 bits"},
      {"missing object",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "target": "@Nowhere"}]}]})",
       "/objects/0/components/0/target: no object \"@Nowhere\" in the scene"},
      {"missing template",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "prefab": "#Ghost"}]}]})",
       "/objects/0/components/0/prefab: no template \"#Ghost\""},
      {"missing template in a list",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "prefabs": [null, "#Ghost"]}]}]})",
       "/objects/0/components/0/prefabs/1: no template"},
      {"wrong component on object",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "label": "@a"}]}]})",
       "object @a has no Label component"},
      {"unknown object key", R"({"objects": [{"name": "a", "colour": 1}]})",
       "/objects/0/colour: unknown key"},
      {"object without name", R"({"objects": [{"tag": "x"}]})", "/objects/0: object has no \"name\""},
      {"bad vector", R"({"objects": [{"name": "a", "position": [1, 2]}]})",
       "/objects/0/position: expected [x, y, z]"},
      {"bad template inside",
       R"({"templates": [{"name": "T", "components": [{"type": "Holder", "count": true}]}]})",
       "/templates/0/components/0/count: expected an integer"},
      {"unknown physics setting", R"({"physics": {"gravity": 9.8}})",
       "/physics/gravity: unknown physics setting \"gravity\""},
      {"layer pair of one", R"({"physics": {"ignoreLayerCollisions": [[8]]}})",
       "/physics/ignoreLayerCollisions/0: expected a pair of layers [a, b]"},
      {"layer out of range", R"({"physics": {"ignoreLayerCollisions": [[8, 40]]}})",
       "/physics/ignoreLayerCollisions/0/1: expected a layer 0..31"},
      {"template naming itself",
       R"({"templates": [{"name": "Fish1", "components": [{"type": "Holder", "prefab": "#Fish1"}]}]})",
       "broken.json: /templates/0/components/0/prefab: a template cycle: #Fish1 -> #Fish1"},
      {"templates naming each other",
       R"({"templates": [{"name": "A", "components": [{"type": "Holder", "prefab": "#B"}]},
                         {"name": "B", "components": [{"type": "Holder", "prefabs": ["#A"]}]}]})",
       "broken.json: /templates/0/components/0/prefab: a template cycle: #A -> #B -> #A"},
      {"a cycle through a child",
       R"({"templates": [{"name": "A", "children": [{"name": "c", "components": [{"type": "Holder", "prefab": "#B"}]}]},
                         {"name": "B", "components": [{"type": "Holder", "prefab": "#C"}]},
                         {"name": "C", "components": [{"type": "Holder", "prefabs": [null, "#A"]}]}]})",
       "broken.json: /templates/0/children/0/components/0/prefab: a template cycle: #A -> #B -> #C -> #A"},
      // Input made to exhaust the loader: each is refused with one short line.
      {"objects nested too deep", NestedObjects(kMaxObjectDepth + 1),
       "/objects/0" +
           [] {
             // Builds the path to the first object over the limit: the root is level 1, so 64
             // steps down lead to level 65.
             std::string path;
             for (int i = 0; i < kMaxObjectDepth; ++i) path += "/children/0";
             return path;
           }() +
           ": objects are nested deeper than 64 levels"},
      {"JSON nested too deep", R"({"objects": [{"name": "a", "layer": )" + Nested(300) + "}]}",
       "malformed JSON at line 1, column 290: nested deeper than 256 levels"},
      {"JSON nested 100000 deep", R"({"objects": [{"name": "a", "layer": )" + Nested(100000) + "}]}",
       "nested deeper than 256 levels"},
      {"JSON 256 deep is read, then checked",
       R"({"objects": [{"name": "a", "components": [{"type": "Holder", "prefabs": )" +
           Nested(kMaxJsonDepth - 5, "") + "}]}]}",
       "/objects/0/components/0/prefabs/0: expected a template reference"},
      {"NUL after the JSON", std::string("{}\0{\"objects\": 5}", 17),
       "malformed JSON at line 1, column 3: a NUL byte"},
      {"bytes after the JSON", "{} {}",
       "malformed JSON at line 1, column 5: syntax error while parsing value - unexpected '{'; expected end "
       "of input"},
      {"long bad layer", R"({"objects": [{"name": "a", "layer": ")" + std::string(1 << 20, 'x') + "\"}]}",
       "expected a layer 0..31, \"Default\", \"IgnoreRaycast\" or \"UI\", got "
       "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
      {"long bad value in a deep list",
       R"({"objects": [{"name": "a", "layer": )" + Nested(200, "\"" + std::string(100000, 'y') + "\"") +
           "}]}",
       "got [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[..."},
      {"long unknown key", R"({"objects": [{"name": "a", ")" + std::string(100000, 'k') + R"(": 1}]})",
       "/objects/0/" + std::string(40, 'k') + "...: unknown key \"" + std::string(40, 'k') +
           "...\" of an object"},
      {"agent height beyond int cells", R"({"navigation": {"agentHeight": 1e30}})",
       "/navigation/agentHeight: expected a number above 0 to 10, got 1e+30"},
      {"agent radius beyond int cells", R"({"navigation": {"agentRadius": 1e30}})",
       "/navigation/agentRadius: expected a number above 0 to 10, got 1e+30"},
      {"agent climb negative", R"({"navigation": {"agentClimb": -1}})",
       "/navigation/agentClimb: expected a number above 0 to 10, got -1"},
      {"cell size too fine", R"({"navigation": {"cellSize": 0.001}})",
       "/navigation/cellSize: expected a number from 0.01 to 1, got 0.001"},
      {"unknown mesh",
       R"({"objects": [{"name": "a", "components": [{"type": "MeshRenderer", "mesh": "fsh"}]}]})",
       "/objects/0/components/0/mesh: unknown mesh \"fsh\" (one of: box, sphere, cylinder, cone, plane, "
       "ring, "
       "fish, shark, coin, hand, handle, water, glass, tube)"},
      {"enum of another kind",
       R"({"objects": [{"name": "a", "components": [{"type": "Label", "align": "Middle"}]}]})",
       "/objects/0/components/0/align: expected one of"},
      {"navigation setting not a number", R"({"navigation": {"cellSize": "fine"}})",
       "/navigation/cellSize: expected a number from 0.01 to 1, got \"fine\""},
      {"too many objects", ManyObjects(kMaxSceneObjects + 1),
       "/objects/10000: more than 10000 objects in one file"},
      {"too many box colliders", ManyObjects(kMaxSceneColliders + 1, R"([{"type": "BoxCollider"}])"),
       "/objects/256/components/0: more than 256 box colliders in one file"},
  };
  for (const BrokenCase& c : cases) {
    try {
      engine->OpenSceneText(c.json, "broken.json");
      // Records the failure and goes on, so one run shows each case that wrongly loads.
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const SceneError& e) {
      std::string message = e.what();
      // The message must start with the name given to OpenSceneText, so position 0 is asked for
      // and not just any match.
      EXPECT_EQ(message.rfind("broken.json: ", 0), 0u) << c.what << ": " << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
      // Holds even for the malformed case, whose own text spans several lines.
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.what << ": " << message;
      // Shows that long input is cut before it is quoted: one case has a value of a million
      // characters. The bound still leaves room for the deepest object path, 10 + 64 * 11 = 714
      // characters.
      EXPECT_LT(message.size(), 1000u) << c.what << ": " << message.substr(0, 1000);
    }
  }
}

// These sit on the limits that the cases above step over by one, so a check that is off by one
// fails here. In the shared template case, C is reached from A both directly and through B, but no
// chain leads back to its start, so it is not a cycle.
TEST_F(SceneFileTest, FilesWithinTheLimitsLoad) {
  const std::pair<const char*, std::string> cases[] = {
      {"objects 64 deep", NestedObjects(kMaxObjectDepth)},
      {"templates sharing a template without a cycle",
       R"({"templates": [{"name": "A", "components": [{"type": "Holder", "prefabs": ["#B", "#C"]}]},
                         {"name": "B", "components": [{"type": "Holder", "prefab": "#C"}]},
                         {"name": "C"}],
           "objects": [{"name": "o", "components": [{"type": "Holder", "prefabs": ["#A", "#A"]}]}]})"},
      {"as many box colliders as allowed",
       ManyObjects(kMaxSceneColliders, R"([{"type": "BoxCollider", "isTrigger": true}])")},
      {"navigation at its bounds",
       R"({"navigation": {"agentRadius": 10, "agentHeight": 10, "agentClimb": 10, "cellSize": 0.01}})"},
  };
  for (const auto& [what, json] : cases) {
    EXPECT_NO_THROW(engine->OpenSceneText(json, "limit.json")) << what;
  }
}

// The faulty text must be rejected before the current scene is touched. Comparing addresses shows
// that the engine still holds the same scene object, not an equal one loaded again.
TEST_F(SceneFileTest, ABrokenSceneStartsNothingAndKeepsTheRunningOne) {
  Scene& running = OpenSceneText(kGoodScene);
  EXPECT_THROW(
      engine->OpenSceneText(R"({"objects": [{"name": "x", "components": [{"type": "Nope"}]}]})", "b.json"),
      SceneError);
  EXPECT_EQ(&engine->scene(), &running);
}

TEST_F(SceneFileTest, MissingFilesAreNamed) {
  try {
    engine->OpenSceneFile("/nonexistent/level.json");
    // Reached only if the call did not throw.
    FAIL();
  } catch (const SceneError& e) {
    // Compares the whole message, so the path must appear just as it was passed in, with nothing
    // after the reason.
    EXPECT_EQ(std::string(e.what()), "/nonexistent/level.json: no such file");
  }
}

}  // namespace
}  // namespace finlines
