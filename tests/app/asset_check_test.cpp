/*
 * Checks what CheckAssets finds in a folder of game data and how the check command reports it. The
 * fixture writes one scene file and two template files with known faults; two tests split the
 * findings for that folder into errors and warnings through Lines and compare each list whole, so
 * wording, count and order all matter. The command test then runs the executable on the same
 * folder and on one that earns only a warning, tying the exit code to errors.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/tools/asset_check.h"
#include "support/portable_test.h"

namespace finlines::testing {
namespace {

// Spelled exactly as the unknown-mesh message lists the names, order and separators included, so a
// change to that list has to be made here too.
const std::string kMeshes =
    "box, sphere, cylinder, cone, plane, ring, fish, shark, coin, hand, handle, water, glass, tube";

// Keeps the findings in the order CheckAssets returned them, because the callers compare the
// result with a whole expected list.
std::vector<std::string> Lines(const std::vector<CheckFinding>& findings, bool errors) {
  std::vector<std::string> out;
  for (const CheckFinding& f : findings)
    if (f.error == errors) out.push_back(f.text);
  return out;
}

// One scene and one template, each with several faults, and the likely mistakes the check warns about.
class AssetCheckTest : public ::testing::Test {
 protected:
  AssetCheckTest() {
    WriteAssets(dir.path(), {R"({"objects": [
        {"name": "Cam", "components": [{"type": "Camera", "fieldOfView": "wide"}]},
        {"name": "Box", "colour": 1, "components": [{"type": "NoSuchType"},
                                                     {"type": "BoxCollider", "size": [1, 2], "mass": 3}]},
        {"name": "Canvas", "children": [
          {"name": "Buy", "components": [{"type": "Button"}]},
          {"name": "Hidden", "active": false}]},
        {"name": "Sell", "components": [{"type": "Button", "onClick": {"target": "@Nowhere", "method": "Sell"}}]}
      ],
      "templates": [{"name": "Orphan"}]})"});
    // One file must yield five separate errors: text inside a number array, a misspelt mesh, two
    // fields of the wrong type and a level above 7.
    WriteFile(dir / "templates/Bad.json", R"({"name": "Bad", "position": [0, "up", 0],
      "components": [{"type": "MeshRenderer", "mesh": "fsh", "colors": 3, "thickness": true},
                     {"type": "FishLevelLook", "level": 9}]})");
    WriteFile(dir / "templates/Unused.json", R"({"name": "Unused"})");
  }
  TempDir dir;
};

// The order is part of the expectation: the template's errors come before the scene's, and within
// the scene unknown keys and types come before wrong values, with the unresolved button target
// last.
TEST_F(AssetCheckTest, ReportsEveryErrorWithFileAndPathNotOnlyTheFirst) {
  std::vector<CheckFinding> findings = CheckAssets(dir.path());
  std::string scene = (dir / "scenes/s0.json").string(), bad = (dir / "templates/Bad.json").string();
  std::vector<std::string> expected = {
      bad + ": /position/1: expected a number, got a string",
      bad + ": /components/0/colors: expected a list, got an integer",
      bad + ": /components/0/mesh: unknown mesh \"fsh\" (one of: " + kMeshes + ")",
      bad + ": /components/0/thickness: expected a number, got a boolean",
      bad + ": /components/1/level: fish level 9 is not one of 1 to 7",
      scene + ": /objects/1/colour: unknown key \"colour\" of an object",
      scene + ": /objects/1/components/0/type: unknown component type \"NoSuchType\"",
      scene + ": /objects/1/components/1/mass: unknown field \"mass\" of BoxCollider",
      scene + ": /objects/0/components/0/fieldOfView: expected a number, got a string",
      scene + ": /objects/1/components/1/size: expected an array of 3 numbers, got a list",
      scene + ": /objects/3/components/0/onClick/target: no object \"@Nowhere\" in the scene",
  };
  EXPECT_EQ(Lines(findings, true), expected);
}

// Sell also appears in the error list: its target does not exist, so the button counts as bound to
// nothing as well.
TEST_F(AssetCheckTest, WarnsOfHiddenUnreferencedObjectsUnboundButtonsAndUnusedTemplates) {
  std::string scene = (dir / "scenes/s0.json").string();
  EXPECT_EQ(Lines(CheckAssets(dir.path()), false),
            (std::vector<std::string>{
                scene + ": /templates/0: template \"Orphan\" is never used",
                scene + ": object \"Canvas/Hidden\" is switched off and nothing refers to it",
                scene + ": object \"Canvas/Buy\": the button is bound to nothing",
                scene + ": object \"Sell\": the button is bound to nothing",
                (dir / "templates/Bad.json").string() + ": template \"Bad\" is used by no scene",
                (dir / "templates/Unused.json").string() + ": template \"Unused\" is used by no scene",
            }));
}

TEST_F(AssetCheckTest, CommandExitsOneOnAnErrorAndZeroOnWarningsAlone) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  finlines::testing::Run broken = RunFinlines("check --assets " + Quote(dir.path()), dir.path());
  EXPECT_EQ(broken.code, 1) << broken.out << broken.err;
  EXPECT_NE(broken.out.find("error: " + (dir / "templates/Bad.json").string() + ": /position/1: "),
            std::string::npos)
      << broken.out;
  // The totals are the lengths of the two lists above, 5 + 6 errors and 6 warnings, so a fault
  // added to the fixture changes this line too.
  EXPECT_NE(broken.out.find(": 11 errors, 6 warnings\n"), std::string::npos) << broken.out;

  TempDir clean;
  WriteAssets(clean.path(), {R"({"objects": [{"name": "Off", "active": false}]})"});
  finlines::testing::Run warned = RunFinlines("check --assets " + Quote(clean.path()), clean.path());
  EXPECT_EQ(warned.code, 0) << warned.out << warned.err;
  EXPECT_NE(warned.out.find("warning: "), std::string::npos) << warned.out;
}

TEST_F(AssetCheckTest, MissingBuildListIsAnError) {
  TempDir empty;
  std::vector<CheckFinding> findings = CheckAssets(empty.path());
  // Stops the test here on an empty list, since findings[0] below would then be out of range.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_TRUE(findings[0].error);
  EXPECT_EQ(findings[0].text, (empty / "build.json").string() + ": no such file");
}

}  // namespace
}  // namespace finlines::testing
