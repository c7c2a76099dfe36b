// Whole-game runs of the real binary on the real assets.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/portable_test.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class PlaythroughTest : public ::testing::Test {
 protected:
  PlaythroughTest() {
    dir = fs::path(::testing::TempDir()) / ("playthrough-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~PlaythroughTest() override { fs::remove_all(dir); }

  // Runs the game headless on this test's save and answers the dump.
  Json Play(const std::string& save, double seconds, const Json& script) {
    fs::path scriptFile = dir / "script.json";
    std::ofstream(scriptFile) << script.dump(1);
    fs::path dump = dir / "dump.json";
    fs::remove(dump);
    std::string command = std::string(FINLINES_BINARY_DIR "/src/app/finlines") + " --headless --seed 1" +
                          " --assets " FINLINES_SOURCE_DIR "/assets --seconds " + std::to_string(seconds) +
                          " --save " + (dir / save).string() + " --script " + scriptFile.string() +
                          " --dump " + dump.string() + " > " + (dir / "out.txt").string() + " 2>&1";
    int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    std::ifstream in(dump);
    return Json::parse(in);
  }

  fs::path dir;
};

Json Drag(double at) {
  return {{"at", at}, {"drag", {{"tag", "fish"}, {"index", 0}, {"to", "@DropPoint"}, {"seconds", 1.0}}}};
}
Json Click(double at, const std::string& button) {
  return {{"at", at}, {"click", button}};
}
Json Tap(double at, int index) {
  return {{"at", at}, {"tap", {{"tag", "fish"}, {"index", index}}}};
}

// The tutorial's course: draw to the drop point until the fish price is earned, buy a fish, merge the two,
// earn the upgrade, buy it, earn 20, and go on to level 2.
Json TutorialScript() {
  Json steps = Json::array();
  for (double t : {4, 13, 22, 31, 40, 49}) steps.push_back(Drag(t));
  steps.push_back(Click(58, "AddFishButton"));
  steps.push_back(Tap(60, 0));
  steps.push_back(Tap(60.5, 1));
  for (double t : {64, 73, 82}) steps.push_back(Drag(t));
  steps.push_back(Click(91, "IncomeButton"));
  for (double t : {92, 101, 110, 119, 128}) steps.push_back(Drag(t));
  steps.push_back(Click(137, "NextButton"));
  return {{"steps", steps}};
}

int CountFish(const Json& dump, int level) {
  int n = 0;
  for (const Json& fish : dump["fish"]) n += fish["fishLevel"] == level ? 1 : 0;
  return n;
}

TEST_F(PlaythroughTest, TutorialLevelLeadsToLevelTwoWithMoneyAndFishCarriedOver) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  // The same seed and script replay the same game, so one run stops before Next and one goes on.
  Json atNext = Play("a.db", 136.5, TutorialScript());
  ASSERT_EQ(atNext["scene"], 1);
  EXPECT_TRUE(atNext["level"]["isGameComplete"]);
  EXPECT_EQ(atNext["labels"]["drawMsgUI"], "");
  EXPECT_EQ(atNext["shop"]["IncomeValue"], 1);
  EXPECT_EQ(CountFish(atNext, 2), 1) << "the merged fish";
  int money = atNext["level"]["Money"];
  EXPECT_GE(money, 20);

  Json level2 = Play("b.db", 140, TutorialScript());
  ASSERT_EQ(level2["scene"], 2);
  EXPECT_EQ(level2["level"]["levelNumber"], 2);
  EXPECT_EQ(level2["level"]["Money"], money);
  EXPECT_EQ(level2["store"]["lvl2Fish"], 1);
  EXPECT_EQ(CountFish(level2, 2), 1) << "the level-2 fish is respawned in the next level";

  Json reopened = Play("b.db", 5, Json{{"steps", Json::array()}});
  EXPECT_EQ(reopened["scene"], 2) << "a new process on the same save opens level 2 again";
  EXPECT_EQ(reopened["level"]["Money"], money);
}

}  // namespace
}  // namespace finlines
