// Every JSON example in docs/ is run as what its section says it is, so an example that no longer loads,
// names a button that does not exist or shows fields the game no longer writes fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/headless_runner.h"
#include "app/options.h"
#include "app_test_support.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using finlines::testing::ReadFile;
using finlines::testing::TempDir;
using finlines::testing::WriteAssets;
using finlines::testing::WriteFile;

const fs::path kDocs = FINLINES_SOURCE_DIR "/docs";
const fs::path kAssets = FINLINES_SOURCE_DIR "/assets";

// Chooses the check an example gets. A new value needs its own case in the switch of the test
// below.
enum class ExampleKind { BuildList, Scene, Script, DumpObject, Dump };

// What each section's example is; a new example needs its section here.
const std::map<std::pair<std::string, std::string>, ExampleKind> kSections = {
    {{"scene-files.md", "# Scene files"}, ExampleKind::BuildList},
    {{"scene-files.md", "## A complete example"}, ExampleKind::Scene},
    {{"command-line.md", "## Scripts"}, ExampleKind::Script},
    {{"command-line.md", "### Objects"}, ExampleKind::DumpObject},
    {{"command-line.md", "## The dump"}, ExampleKind::Dump},
};

// The line is that of the opening fence, counted from 1. It serves only to point at the example
// when a check fails.
struct Example {
  std::string doc, heading, text;
  int line = 0;
};

// Reads each Markdown file line by line. While `open` holds an example, lines are its text, so a
// "#" inside the block is not taken for a heading. An example is kept once its closing fence is
// met. Files come in whatever order the directory gives, so callers must not rely on it.
std::vector<Example> JsonExamples() {
  std::vector<Example> found;
  for (const auto& entry : fs::directory_iterator(kDocs)) {
    if (entry.path().extension() != ".md") continue;
    std::istringstream in(ReadFile(entry.path()));
    std::string line, heading;
    std::optional<Example> open;
    for (int number = 1; std::getline(in, line); ++number) {
      if (open) {
        // Finding the text at position 0 with rfind is a starts-with test, so it need not search
        // the rest of the line.
        if (line.rfind("```", 0) == 0) {
          found.push_back(*open);
          open.reset();
        } else {
          open->text += line + "\n";
        }
      } else if (line == "```json") {
        open = Example{entry.path().filename().string(), heading, "", number};
      } else if (line.rfind("#", 0) == 0) {
        // The "#" marks stay in the heading because the section table is keyed on the whole line:
        // "## Scripts" and "# Scripts" would be different keys.
        heading = line;
      }
    }
  }
  return found;
}

// Names only, as a set: an example may show other values and another order than the game writes,
// but not other fields.
std::set<std::string> Keys(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// A headless run, as `finlines --headless` makes it; answers its dump.
Json RunAndDump(const fs::path& assets, int level, double seconds, const std::string& script = "") {
  // Save, script and dump live in a directory of this run's own, so one example's progress can't
  // leak into the next.
  TempDir dir;
  AppOptions options;
  options.command = AppCommand::Headless;
  options.assets = assets;
  options.level = level;
  options.seconds = seconds;
  options.save = dir / "save.db";
  options.dump = dir / "dump.json";
  if (!script.empty()) {
    options.script = dir / "script.json";
    WriteFile(*options.script, script);
  }
  std::ostringstream err;
  // An EXPECT, since gtest's ASSERT macros return nothing and so can't be used in a function that
  // returns a value.
  EXPECT_EQ(RunHeadless(options, err), kExitOk) << err.str();
  return Json::parse(ReadFile(*options.dump));
}

// The run happens at the first call and is kept, so the checks that compare against level 1 share
// one simulation.
const Json& RealLevelDump() {
  static const Json dump = RunAndDump(kAssets, 1, 1.0);
  return dump;
}

// The result points into `dump`, which must outlive it. It is null when no object has that path.
const Json* ObjectAt(const Json& dump, const Json& path) {
  for (const Json& object : dump["objects"])
    if (object["path"] == path) return &object;
  return nullptr;
}

void CheckBuildList(const Json& example) {
  for (const Json& scene : example.at("scenes"))
    EXPECT_TRUE(fs::is_regular_file(kAssets / scene.get<std::string>())) << scene;
}

void CheckScene(const Example& example) {
  TempDir dir;
  // The example becomes the only scene of a fresh assets directory, hence index 0.
  Json dump = RunAndDump(WriteAssets(dir / "assets", {example.text}), 0, 0.5);
  EXPECT_FALSE(dump["objects"].empty());
}

// Played on level 1, every step finds what it names: a step that misses logs "script: ..." and is skipped.
void CheckScript(const Json& example) {
  // The run goes on one second past the latest step, whatever their order: steps at 2.0 and 0.5
  // give 3.0 simulated seconds, so the last step is reached.
  double end = 0.0;
  for (const Json& step : example.at("steps")) end = std::max(end, step.at("at").get<double>());
  Json dump = RunAndDump(kAssets, 1, end + 1.0, example.dump());
  for (const Json& line : dump["log"]) EXPECT_NE(line.get<std::string>().rfind("script:", 0), 0u) << line;
}

// The example shows what the game writes for that object: its keys and each component's fields.
void CheckDumpObject(const Json& example) {
  const Json* real = ObjectAt(RealLevelDump(), example.at("path"));
  ASSERT_NE(real, nullptr) << example["path"];
  EXPECT_EQ(Keys(example), Keys(*real));
  for (const Json& component : example.at("components")) {
    SCOPED_TRACE(component["type"].dump());
    const Json& components = real->at("components");
    // Components are paired by type, not by position, so the example may leave some out.
    auto same = std::find_if(components.begin(), components.end(),
                             [&](const Json& c) { return c["type"] == component["type"]; });
    ASSERT_TRUE(same != components.end()) << "no such component on the object";
    EXPECT_EQ(Keys(component.at("fields")), Keys(same->at("fields")));
  }
}

void CheckDump(const Json& example) {
  const Json& real = RealLevelDump();
  EXPECT_EQ(Keys(example), Keys(real));
  for (const char* part : {"level", "shop"}) EXPECT_EQ(Keys(example.at(part)), Keys(real.at(part))) << part;
  for (const char* list : {"events", "fish", "objects"}) {
    // Guards the [0] below: the first real entry is the model for all the example's entries, and
    // an empty list has none.
    ASSERT_FALSE(real.at(list).empty()) << list;
    for (const Json& entry : example.at(list)) EXPECT_EQ(Keys(entry), Keys(real.at(list)[0])) << list;
  }
}

TEST(DocsExamplesTest, EveryJsonExampleRunsAsWhatItsSectionSays) {
  const std::vector<Example> examples = JsonExamples();
  // Catches examples that vanish, which the loop alone would not notice. The lookup in the loop
  // catches those added under an unlisted heading.
  EXPECT_GE(examples.size(), kSections.size()) << "every listed section still has its example";
  for (const Example& example : examples) {
    SCOPED_TRACE(example.doc + ":" + std::to_string(example.line) + " (" + example.heading + ")");
    auto kind = kSections.find({example.doc, example.heading});
    // Must stop the test here, because the switch reads through `kind`.
    ASSERT_NE(kind, kSections.end()) << "an example in a section this test does not know: add it above";
    Json json;
    ASSERT_NO_THROW(json = Json::parse(example.text));
    switch (kind->second) {
      case ExampleKind::BuildList:
        CheckBuildList(json);
        break;
      case ExampleKind::Scene:
        CheckScene(example);
        break;
      case ExampleKind::Script:
        CheckScript(json);
        break;
      case ExampleKind::DumpObject:
        CheckDumpObject(json);
        break;
      case ExampleKind::Dump:
        CheckDump(json);
        break;
    }
  }
}

}  // namespace
}  // namespace finlines
