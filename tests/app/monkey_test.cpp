/*
 * Makes single changes to money, prices and fish by hand and asserts which of them MonkeyChecker
 * reports. Level() builds a scene with a level-1 fish and hands the checker the starting money.
 * Frame() then runs one engine frame and lets the checker compare the state with what it has seen
 * before. A test therefore makes its change between two frames and reads the verdict from
 * violation(), where an empty string means that nothing was found.
 */
#include "app/tools/monkey.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "support/engine_fixture.h"
#include "support/level_scene.h"

namespace finlines::testing {
namespace {

// A level whose behaviours stay switched off, so each test changes money, prices and fish by hand and
// the checker judges exactly that change.
class MonkeyCheckerTest : public EngineFixture {
 public:
  // Sets the starting point that the cases count from: a fish price of 10, an income price of 20
  // and one level-1 fish kept in `fish`, plus one fish for each entry of moreFish. The last line
  // already runs a checked frame, so stored counts that a test needs must be set before this call.
  void Level(int32_t money, const std::vector<int32_t>& moreFish = {}, MonkeyLimits limits = {}) {
    LevelScene level = NewLevelScene(*engine);
    game = &level.game;
    game->Money = money;
    shop = &level.shop;
    shop->AddFishPrice = 10;
    shop->IncomePrice = 20;
    fish = &Fish(1);
    for (int32_t level : moreFish) Fish(level);
    checker.emplace(money, limits);
    Frame();
  }
  // The components are there for the checker to read, but switched off so that they do not earn,
  // move or merge on their own.
  SceneObject& Fish(int32_t level) {
    SceneObject& f = scene().CreateObject("Fish");
    f.SetTag("fish");
    f.AddComponent<MergeScripts>().fishLevel = level;
    f.GetComponent<MergeScripts>()->SetEnabled(false);
    f.AddComponent<CharacterController>().SetEnabled(false);
    return f;
  }
  CharacterController& actor() { return *fish->GetComponent<CharacterController>(); }
  // The money cases pass 0.6 s to act out a bite and no delay to act out a removal at once, as in
  // a merge. The checker has to tell the two apart.
  void RemoveFish(float delay = 0.0f) { scene().Remove(*fish, delay); }
  void Frame() {
    Frames(1);
    checker->AfterFrame(*engine);
  }
  // Runs the checker after every single frame, not just at the end. The 0.5 rounds to the nearest
  // whole frame: 1.5 s gives 90.5, cut to 90 frames.
  void Seconds(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60.0 + 0.5); ++i) Frame();
  }
  std::string violation() const { return checker->violation().value_or(""); }

  GameManager* game = nullptr;
  ButtonManager* shop = nullptr;
  SceneObject* fish = nullptr;
  // Optional because it can be built only in Level(), once the starting money and limits are
  // known.
  std::optional<MonkeyChecker> checker;
};

struct MoneyCase {
  const char* name;
  // Runs between two checked frames. It gets the fixture itself, whose members are public so that
  // these lambdas can reach them.
  std::function<void(MonkeyCheckerTest&)> change;
  const char* violation;  // a part of the message; empty when the change is sound
};
// GoogleTest finds this function by argument type and prints the case's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const MoneyCase& c, std::ostream* os) {
  *os << c.name;
}

// Adds the parameter to the existing fixture, so the plain tests below can go on using
// MonkeyCheckerTest without one.
class MoneyFrameTest : public MonkeyCheckerTest, public ::testing::WithParamInterface<MoneyCase> {};

TEST_P(MoneyFrameTest, AFrameChangeIsJudgedByWhatWasSeen) {
  Level(100);
  // Stops here if the starting state is already faulted, so that the case's change is not blamed
  // for it.
  ASSERT_EQ(violation(), "");
  GetParam().change(*this);
  Frame();
  // Tests the first character: an empty string starts with the terminating zero, which selects the
  // branch that expects no violation.
  if (*GetParam().violation) {
    EXPECT_NE(violation().find(GetParam().violation), std::string::npos) << violation();
  } else {
    EXPECT_EQ(violation(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoneyFrameTest,
    ::testing::Values(MoneyCase{"AnEarningSeen",
                                [](MonkeyCheckerTest& t) {
                                  // MaxSpwanVal on the fish's actor is the earning the checker
                                  // sees. An amount of 3 accounts for the step from 100 to 103.
                                  t.actor().MaxSpwanVal = 3;
                                  t.game->Money += 3;
                                },
                                ""},
                      MoneyCase{"MoneyFromNowhere", [](MonkeyCheckerTest& t) { t.game->Money += 3; },
                                "money went from 100 to 103"},
                      MoneyCase{"AnEarningTwiceTheAmountSeen",
                                [](MonkeyCheckerTest& t) {
                                  // Only 3 was seen but 6 was added, so half of the money has no
                                  // source.
                                  t.actor().MaxSpwanVal = 3;
                                  t.game->Money += 6;
                                },
                                "earnings seen were 3"},
                      MoneyCase{"AFishBought",
                                [](MonkeyCheckerTest& t) {
                                  // A price rise from 10 to 20 stands for one fish bought at the
                                  // old price of 10.
                                  t.shop->AddFishPrice = 20;
                                  t.game->Money -= 10;
                                },
                                ""},
                      MoneyCase{"TwoFishBoughtInOneFrame",
                                [](MonkeyCheckerTest& t) {
                                  // Each purchase raises the price by 10, so a rise from 10 to 30
                                  // means two fish, paid at 10 and then 20: 30 in all.
                                  t.shop->AddFishPrice = 30;
                                  t.game->Money -= 30;
                                },
                                ""},
                      MoneyCase{"AFishChargedTooMuch",
                                [](MonkeyCheckerTest& t) {
                                  // One rise accounts for a payment of 10, which would leave 90.
                                  // Taking 15 leaves 85.
                                  t.shop->AddFishPrice = 20;
                                  t.game->Money -= 15;
                                },
                                "money went from 100 to 85"},
                      MoneyCase{"AnIncomeUpgrade",
                                [](MonkeyCheckerTest& t) {
                                  // All three values must move together: the level goes from 0 to
                                  // 1, the price from 20 to 30, and the charge is the old price of
                                  // 20.
                                  t.shop->IncomeValue = 1;
                                  t.shop->IncomePrice = 30;
                                  t.game->Money -= 20;
                                },
                                ""},
                      MoneyCase{"AnIncomePriceRiseWithoutAnUpgrade",
                                [](MonkeyCheckerTest& t) { t.shop->IncomePrice = 30; },
                                "income level went from 0 to 0 and its price from 20 to 30"},
                      MoneyCase{"ABiteHalvesTheFishPrice",
                                [](MonkeyCheckerTest& t) {
                                  // The delayed removal is the sign of a bite, and a bite explains
                                  // the drop of the fish price from 10 to 5.
                                  t.RemoveFish(0.6f);
                                  t.shop->AddFishPrice = 5;
                                },
                                ""},
                      MoneyCase{"ABiteOnAFishThatAMergeRemovesInTheSameFrame",
                                [](MonkeyCheckerTest& t) {
                                  // The second call removes the fish at once, so it is gone by the
                                  // time the checker looks. The bite must still be recognised and
                                  // the halving accepted.
                                  t.RemoveFish(0.6f);
                                  t.RemoveFish();
                                  t.shop->AddFishPrice = 5;
                                },
                                ""},
                      MoneyCase{"AHalvingWhenOnlyAProtectedFishVanished",
                                [](MonkeyCheckerTest& t) {
                                  // The flag is set one frame early so that the checker has seen
                                  // it on the fish before the fish vanishes. Losing such a fish
                                  // does not explain a halved price.
                                  t.actor().eatAible = true;
                                  t.Frame();
                                  t.RemoveFish();
                                  t.shop->AddFishPrice = 5;
                                },
                                "fish price went from 10 to 5"},
                      MoneyCase{"AHalvingWithoutABite",
                                [](MonkeyCheckerTest& t) { t.shop->AddFishPrice = 5; },
                                "fish price went from 10 to 5"},
                      MoneyCase{"ABiteThenAPurchaseAtTheHalvedPrice",
                                [](MonkeyCheckerTest& t) {
                                  // Both events fall in one frame: the bite halves 10 to 5, then a
                                  // fish is bought for 5 and the price rises by 10 to 15.
                                  t.RemoveFish(0.6f);
                                  t.shop->AddFishPrice = 15;
                                  t.game->Money -= 5;
                                },
                                ""},
                      MoneyCase{"AFishRemovedInTheFrameItCollects",
                                [](MonkeyCheckerTest& t) {
                                  t.actor().setWayPoint = 1;  // seen on its route before the frame below
                                  t.Frame();
                                  // The fish is gone before its earning can be read from it, so
                                  // the checker has to allow for what it could have collected. For
                                  // this level-1 fish on its route that is 1, and the next case
                                  // shows that 2 is too much.
                                  t.RemoveFish();
                                  t.game->Money += 1;
                                },
                                ""},
                      MoneyCase{"AFishRemovedWithMoreThanItCouldEarn",
                                [](MonkeyCheckerTest& t) {
                                  t.actor().setWayPoint = 1;
                                  t.Frame();
                                  t.RemoveFish();
                                  t.game->Money += 2;
                                },
                                "money went from 100 to 102"}),
    [](const ::testing::TestParamInfo<MoneyCase>& info) { return std::string(info.param.name); });

TEST_F(MonkeyCheckerTest, EarningsStopAtTheInt32Maximum) {
  Level(INT32_MAX - 1);
  // The full earning would pass the maximum by 4, so only 1 of the 5 is added. The checker must
  // accept the missing part and mark it in the summary.
  actor().MaxSpwanVal = 5;
  game->Money = INT32_MAX;
  Frame();
  EXPECT_EQ(violation(), "");
  EXPECT_NE(checker->Summary().find("(saturated)"), std::string::npos) << checker->Summary();
}

TEST_F(MonkeyCheckerTest, MoneyThatWrapsAroundIsCaught) {
  Level(INT32_MAX - 1);
  actor().MaxSpwanVal = 5;
  // This is what 32-bit wrapping would give: 2147483646 + 5 - 2^32 = -2147483645. It is written as
  // a constant because signed overflow is undefined in C++.
  game->Money = INT32_MIN + 3;
  Frame();
  EXPECT_NE(violation().find("money went from 2147483646 to -2147483645"), std::string::npos) << violation();
}

TEST_F(MonkeyCheckerTest, MoneyBelowZeroIsCaughtEvenWhenAccountedFor) {
  Level(5);
  // The price rise from 10 to 20 accounts for a payment of 10, so 5 - 10 = -5 adds up. The sign
  // alone has to trigger the violation.
  shop->AddFishPrice = 20;
  game->Money = -5;
  Frame();
  EXPECT_NE(violation().find("money is negative: -5"), std::string::npos) << violation();
}

TEST_F(MonkeyCheckerTest, ANewLevelMustStartWithTheMoneyTheLastOneEndedWith) {
  Level(100);
  // The money is set before the new scene's first checked frame, so the checker meets 40 as that
  // level's starting amount.
  NewLevelScene(*engine, 2, "next level").game.Money = 40;
  Frame();
  EXPECT_NE(violation().find("the level started with money 40, but the store held 100"), std::string::npos)
      << violation();
}

TEST_F(MonkeyCheckerTest, ALevelMustStartWithTheFishItsCountsDescribe) {
  // Set before Level(), whose first frame makes the comparison. The two wrong counts must appear
  // together in one message.
  store.SetInt("lvl1Fish", 3);
  store.SetInt("lvl2Fish", 1);
  Level(0);
  EXPECT_NE(
      violation().find("at the level start \"lvl1Fish\" is 3 but 1 such fish are live; \"lvl2Fish\" is 1 "
                       "but 0 such fish are live"),
      std::string::npos)
      << violation();
}

TEST_F(MonkeyCheckerTest, StoredCountsMustMatchTheFishOnceThingsSettle) {
  store.SetInt("lvl1Fish", 1);
  Level(0);
  Seconds(2.0);
  ASSERT_EQ(violation(), "");
  // The new fish starts the waiting time again. There must be no verdict 1.5 s later and there
  // must be one after 2.5 s, so the test fixes the moment only to within that second.
  Fish(2);  // made, but never counted by a save
  Seconds(1.5);
  EXPECT_EQ(violation(), "") << "a change needs a quiet second before it is judged";
  Seconds(1.0);
  EXPECT_NE(
      violation().find("after a second without fish changes \"lvl2Fish\" is 0 but 1 such fish are live"),
      std::string::npos)
      << violation();
}

TEST_F(MonkeyCheckerTest, APendingSaveDefersTheCountCheckAndSettlesIt) {
  Level(0);
  Fish(2);
  shop->Invoke("ResetData", 3.0f);  // the census save, 3 s from now
  // Runs 2 s past the save, so the count check gets its turn on the saved numbers as well as being
  // held back while the save is pending.
  Seconds(5.0);
  EXPECT_EQ(violation(), "");
  EXPECT_EQ(store.GetInt("lvl2Fish"), 1);
}

TEST_F(MonkeyCheckerTest, ALevelSevenMergeLeavesItsPairCountedUntilTheNextSave) {
  store.SetInt("lvl7Fish", 2);
  Level(0, {7, 7});
  Seconds(2.0);
  ASSERT_EQ(violation(), "");
  // Removed at once, as a merge removes its pair; no save follows a level-7 merge.
  for (MergeScripts* m : scene().FindAll<MergeScripts>()) {
    if (m->fishLevel == 7) scene().Remove(m->gameObject());
  }
  Seconds(3.0);
  // The store still says two level-7 fish while none is live, and this must be tolerated even
  // after things have been quiet for longer than a second.
  EXPECT_EQ(violation(), "");
}

TEST_F(MonkeyCheckerTest, ObjectsBeyondTheLimitsAreCaught) {
  MonkeyLimits limits;
  // With one fish the limit is 20 + 5 * 1 = 25 objects, which the 30 coins exceed by themselves.
  limits.objectsBase = 20;
  limits.objectsPerFish = 5;
  Level(0, {}, limits);
  for (int i = 0; i < 30; ++i) scene().CreateObject("Coin");
  Seconds(1.0);
  EXPECT_NE(violation().find("objects alive with 1 fish (at most 20 + 5 per fish expected)"),
            std::string::npos)
      << violation();
}

}  // namespace
}  // namespace finlines::testing
