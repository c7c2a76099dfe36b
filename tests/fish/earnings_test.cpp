/*
 * Sends fish on a route and checks what they earn, and what is shown for it, at set times after
 * the route start. At 0.3 s the whole amount goes to the level and the store; coins then follow
 * one at a time, and at 0.7 s a popup text and a splash appear for one second. The amount is the
 * fish level times a multiplier taken from the shop's IncomeValue. Each test starts a route first
 * and measures its moments from the time that StartRoute returned.
 */
#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "fish/fish_test_scene.h"

namespace finlines {
namespace {

using testing::FishParts;

class EarningsTest : public testing::FishSceneTest {
 protected:
  // Starts the fish's route 1; answers the time of the route start.
  double StartRoute(FishParts& f) {
    // The contact and the waypoint must both be set before the frame is run, because the time
    // answered is the clock after that frame and all later moments are counted from it.
    f.actor->OnTriggerEnter(Touching("dropPoint"));
    f.actor->setWayPoint = 1;
    Frames(1);
    return engine->time();
  }

  // Steps to `until`, noting the time of every frame in which a coin appeared (coins live 2 s, longer
  // than the windows counted here).
  std::vector<double> CoinTimes(double until) {
    std::vector<double> times;
    // Coins already in the scene are left out by starting from the present count.
    int seen = CountCoinsMade();
    // The tolerance avoids one frame too many when rounding leaves the clock just short of the
    // target.
    while (engine->time() + kTimeEpsilon < until) {
      Frames(1);
      int now = CountCoinsMade();
      // Two coins made in the same frame would give two equal times, which a check on the gaps
      // between them then catches.
      for (; seen < now; ++seen) times.push_back(engine->time());
    }
    return times;
  }
  int CountCoinsMade() {
    int n = 0;
    for (const auto& o : engine->scene().objects()) n += o->name == "Coin" ? 1 : 0;
    return n;
  }
};

TEST_F(EarningsTest, EarnsLevelTimesMultiplierAtThreeTenthsOfASecond) {
  struct Case {
    int32_t incomeValue;
    int32_t expected;  // for a level-3 fish
  };
  // The multiplier is IncomeValue + 1, held between 0 and 6: a value of 2 gives 3 * 3 = 9, while 5
  // and 9 both give 3 * 6 = 18, and -1 gives nothing.
  const Case cases[] = {{-1, 0}, {0, 3}, {1, 6}, {2, 9}, {3, 12}, {4, 15}, {5, 18}, {9, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.incomeValue);
    NewLevel();
    level->Money = 100;
    shop->IncomeValue = c.incomeValue;
    store.SetInt("money", 100);
    FishParts f = AddFish("Fish", 3);
    Frames(1);
    double start = StartRoute(f);
    // Stops one frame short of 0.3 s to show that nothing is paid early; the single frame after it
    // must bring the whole amount.
    RunUntil(start + 0.3 - frameTime);
    EXPECT_EQ(level->Money, 100);
    Frames(1);
    EXPECT_EQ(level->Money, 100 + c.expected);
    EXPECT_EQ(store.GetInt("money"), 100 + c.expected);
    EXPECT_EQ(plusText->text, c.expected ? fmt::format("${}", c.expected) : "$0");
    EXPECT_EQ(f.actor->MaxSpwanVal, c.expected);
  }
}

TEST_F(EarningsTest, TimelineOfOneRun) {
  shop->IncomeValue = 1;
  FishParts f = AddFish("Fish", 2);
  Frames(1);
  double start = StartRoute(f);
  RunUntil(start + 0.3);
  Frames(1);  // the 0.01 s shrink
  EXPECT_NEAR(f.object->transform().localScale.x, 0.65f, 1e-5f);
  EXPECT_EQ(plusText->text, "$4");
  RunUntil(start + 0.7 - frameTime);
  EXPECT_EQ(CountNamed("PlusText"), 1);  // only the original so far
  Frames(1);
  EXPECT_EQ(CountNamed("PlusText"), 2);
  SceneObject* popup = nullptr;
  for (const auto& o : engine->scene().objects()) {
    // The popup is a copy with the same name as the original text, so only the address tells them
    // apart.
    if (o->name == "PlusText" && o.get() != &plusText->gameObject()) popup = o.get();
  }
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetComponent<TextMesh>()->text, "$4");
  EXPECT_EQ(CountNamed("Splash"), 1);
  SceneObject& splashObject = *engine->scene().FindByName("Splash");
  EXPECT_NEAR(glm::distance(splashObject.transform().position(), Vec3(0.071f, -0.348f, 0.154f)), 0.0f, 1e-5f);
  // The money image swells to 1.5 in the first 0.15 s after the popup and is back at its normal
  // size after 0.3 s.
  RunUntil(start + 0.7 + 0.15);
  EXPECT_NEAR(level->MoneyImage->transform().localScale.x, 1.5f, 1e-4f);
  RunUntil(start + 0.7 + 0.3 + frameTime);
  EXPECT_NEAR(level->MoneyImage->transform().localScale.x, 1.0f, 1e-4f);
  RunUntil(start + 0.7 + 0.7);
  // The popup pointer may still be used here, at 1.4 s, because the object is removed only at
  // about 1.7 s.
  EXPECT_NEAR(glm::distance(popup->transform().position(), Vec3(0.06f, 0.178f, 1.0f)), 0.0f, 1e-4f);
  RunUntil(start + 1.7 + frameTime);
  EXPECT_EQ(CountNamed("PlusText"), 1);  // popup and splash are gone after 1 s
  EXPECT_EQ(CountNamed("Splash"), 0);
}

TEST_F(EarningsTest, CoinsComeNoFasterThanOnePerNinetyMilliseconds) {
  shop->IncomeValue = 0;
  FishParts f = AddFish("Fish", 7);
  Frames(1);
  double start = StartRoute(f);
  // Seven coins are owed (7 * 1). At 0.09 s apart from 0.3 s on, the last could come at 0.93 s,
  // which leaves slack for rounding up to whole frames.
  std::vector<double> times = CoinTimes(start + 1.5);
  ASSERT_EQ(times.size(), 7u);
  EXPECT_GE(times.front(), start + 0.3 + 0.09 - kTimeEpsilon);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.09 - 1e-6);
  SceneObject& first = *engine->scene().FindByName("Coin");
  // This ends 2.2 s after the start, while a coin made no sooner than 0.39 s and living 2 s is
  // still there to be looked at.
  RunSeconds(0.7);
  EXPECT_NEAR(glm::distance(first.transform().position(), Vec3(-1.71f, 0.249f, 4.2f)), 0.0f, 1e-4f);
  EXPECT_NEAR(first.transform().localScale.x, 0.07f, 1e-5f);
}

// 42 is the largest earning: the full amount is added, but the route ends before every coin is shown.
TEST_F(EarningsTest, LargestEarningDropsTheCoinsStillOwedAtTheRouteEnd) {
  // At 30 frames a second the 0.09 s gap takes three frames, or 0.1 s, so 42 coins would need at
  // least 4.1 s, more than the 4 s watched below.
  frameTime = 1.0f / 30.0f;
  shop->IncomeValue = 5;
  FishParts f = AddFish("Fish", 7);
  Frames(1);
  double start = StartRoute(f);
  int shown = 0;
  while (engine->time() + kTimeEpsilon < start + 4.0) {
    int before = CountNamed("Coin");
    Frames(1);
    // When a coin expires the count drops, and that must not be taken off the coins already shown.
    shown += std::max(0, CountNamed("Coin") - before);  // coins live 2 s: count appearances
  }
  EXPECT_EQ(level->Money, 42);
  // Both values are back at zero when the route ends, which is what drops the coins still owed.
  EXPECT_EQ(f.actor->MaxSpwanVal, 0);
  EXPECT_EQ(f.actor->MinSpwanValue, 0);
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, 42);
  EXPECT_LE(shown, 40);
  // Longer than a coin lives, so any coin found afterwards would have been made after the route.
  RunSeconds(2.5);
  EXPECT_EQ(CountNamed("Coin"), 0);  // none owed after the route
}

TEST_F(EarningsTest, MoneySaturatesAtTheInt32Maximum) {
  // The fish earns 7 with only 3 left to the limit: plain addition would overflow, so the sum must
  // stop at the maximum, in the level and in the store.
  level->Money = INT32_MAX - 3;
  shop->IncomeValue = 0;
  FishParts f = AddFish("Fish", 7);
  Frames(1);
  double start = StartRoute(f);
  RunUntil(start + 0.3);
  EXPECT_EQ(level->Money, INT32_MAX);
  EXPECT_EQ(store.GetInt("money"), INT32_MAX);
}

TEST_F(EarningsTest, EachFishEarnsItsOwnLevel) {
  shop->IncomeValue = 1;
  FishParts low = AddFish("Low", 1);
  FishParts high = AddFish("High", 7);
  Frames(1);
  // The fish added second runs first, so the amount must come from the fish on the route and not
  // from the order of creation: 7 * 2 = 14, then 1 * 2 more makes 16.
  double start = StartRoute(high);
  RunUntil(start + 0.3);
  EXPECT_EQ(level->Money, 14);
  start = StartRoute(low);
  RunUntil(start + 0.3);
  EXPECT_EQ(level->Money, 16);
}

TEST_F(EarningsTest, NegativeIncomeEarnsNothingButStillShowsTheRun) {
  // This makes the multiplier 0. The shrink, popup, splash and image pulse must run all the same;
  // only the coins stay away, as none are owed.
  shop->IncomeValue = -1;
  plusText->text = "$5";
  FishParts f = AddFish("Fish", 2);
  Frames(1);
  double start = StartRoute(f);
  RunUntil(start + 0.7);
  EXPECT_EQ(level->Money, 0);
  EXPECT_EQ(store.GetInt("money"), 0);
  EXPECT_EQ(f.actor->MaxSpwanVal, 0);
  EXPECT_NEAR(f.object->transform().localScale.x, 0.65f, 1e-5f);
  EXPECT_EQ(CountNamed("PlusText"), 2);
  EXPECT_EQ(CountNamed("Splash"), 1);
  EXPECT_EQ(CountNamed("Coin"), 0);
  RunUntil(start + 0.7 + 0.15);
  EXPECT_NEAR(level->MoneyImage->transform().localScale.x, 1.5f, 1e-4f);
}

}  // namespace
}  // namespace finlines
