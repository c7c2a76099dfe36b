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

// A line from the first fish to the drop point, drawn by a finger that moves, as on a phone: the press
// that starts the line leaves no fish selected.
void Drag(Json& steps, double at) {
  steps.push_back(
      {{"at", at}, {"drag", {{"tag", "fish"}, {"index", 0}, {"to", "@DropPoint"}, {"seconds", 1.0}}}});
  steps.push_back({{"at", at + 0.1}, {"touch", {{"phase", "moved"}, {"screen", {270, 480}}}}});
}
Json Click(double at, const std::string& button) {
  return {{"at", at}, {"click", button}};
}
Json Tap(double at, int index) {
  return {{"at", at}, {"tap", {{"tag", "fish"}, {"index", index}}}};
}

// The tutorial's course: one run earns the fish price, buy a fish, merge the two, one run of the merged
// fish earns the upgrade, buy it, two more runs earn 20, and go on to level 2. Each step leaves a second or
// two to spare.
Json TutorialScript() {
  Json steps = Json::array();
  Drag(steps, 4);
  steps.push_back(Click(9, "AddFishButton"));
  steps.push_back(Tap(14, 0));
  steps.push_back(Tap(14.5, 1));
  Drag(steps, 18);
  steps.push_back(Click(24, "IncomeButton"));
  for (double t : {31, 41}) Drag(steps, t);
  steps.push_back(Click(50, "NextButton"));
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
  Json atNext = Play("a.db", 49.5, TutorialScript());
  ASSERT_EQ(atNext["scene"], 1);
  EXPECT_TRUE(atNext["level"]["isGameComplete"]);
  EXPECT_EQ(atNext["labels"]["drawMsgUI"], "");
  EXPECT_EQ(atNext["shop"]["IncomeValue"], 4) << "three steps up from the start, one bought";
  EXPECT_EQ(CountFish(atNext, 2), 1) << "the merged fish";
  int money = atNext["level"]["Money"];
  EXPECT_GE(money, 20);

  Json offered = Play("d.db", 23.5, TutorialScript());
  EXPECT_EQ(offered["labels"]["drawMsgUI"], "UPGRADE INCOME");
  EXPECT_EQ(offered["shop"]["IncomeValue"], 3);
  EXPECT_EQ(offered["labels"]["IncomePriceTXT"], "$6") << "the upgrade asked for shows its price, not MAX";

  Json waiting = Play("c.db", 30.5, TutorialScript());
  EXPECT_EQ(waiting["shop"]["IncomeValue"], 4);
  EXPECT_EQ(waiting["labels"]["IncomePriceTXT"], "MAX") << "the one upgrade sold, the button says so";
  EXPECT_EQ(waiting["labels"]["drawMsgUI"], "");
  EXPECT_EQ(waiting["labels"]["HintText"], "DRAW AGAIN")
      << "after the upgrade, a player who waits is told what to do";

  Json level2 = Play("b.db", 53, TutorialScript());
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
