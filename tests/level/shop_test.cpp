/*
 * Checks how the shop's two purchases change money, prices, labels, stored values and the tank,
 * and when their buttons can be pressed. Tests that need a level call Shop first, which stores the
 * money, opens the level and runs its first frame; presses follow, mostly as direct calls to
 * AddFish or Income. Labels and button states are compared once a frame has run, while money and
 * prices are already up to date when the call returns.
 */
#include <limits>

#include "level/level_fixture.h"
#include "level/money.h"

namespace finlines::testing {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class ShopTest : public LevelFixture {
 protected:
  // The money must be stored before the first frame, because the level starts in that frame and
  // takes its money from the store. The fish is placed before it too, so the tank opens with one
  // fish, which later counts build on.
  void Shop(int32_t money, const LevelDesign& design) {
    store.SetInt("money", money);
    OpenLevel(design);
    PlaceFish(1);
    Frames(1);
  }
  // Steps whole frames until the clock reaches the given time; kTimeEpsilon keeps a rounding error
  // from costing an extra frame. A time already reached runs nothing.
  void RunTo(double time) {
    while (engine->time() + kTimeEpsilon < time) engine->Step(frameTime);
  }
};

enum class Press { None, Fish, Income };

struct PurchaseCase {
  const char* name;
  int32_t money;
  LevelDesign design;
  std::vector<Press> presses;
  int32_t moneyAfter;
  int32_t fishPriceAfter;
  int32_t incomePriceAfter;
  int32_t incomeValueAfter;
  int fishBought;
  const char* fishLabel;
  const char* incomeLabel;
};
void PrintTo(const PurchaseCase& c, std::ostream* os) {
  *os << c.name;
}

class PurchaseTest : public ShopTest, public ::testing::WithParamInterface<PurchaseCase> {};

TEST_P(PurchaseTest, PricesLabelsAndMoneyFollowThePurchases) {
  const PurchaseCase& c = GetParam();
  Shop(c.money, c.design);
  // Counted after the opening frame, so the difference below covers only bought fish.
  size_t fishBefore = LiveFish().size();
  for (Press press : c.presses) {
    if (press == Press::Fish) shop().AddFish();
    if (press == Press::Income) shop().Income();
    Frames(1);
  }
  EXPECT_EQ(game().Money, c.moneyAfter);
  EXPECT_EQ(store.GetInt("money"), c.presses.empty() ? c.money : c.moneyAfter);
  EXPECT_EQ(shop().AddFishPrice, c.fishPriceAfter);
  EXPECT_EQ(shop().IncomePrice, c.incomePriceAfter);
  EXPECT_EQ(shop().IncomeValue, c.incomeValueAfter);
  EXPECT_EQ(LiveFish().size() - fishBefore, size_t(c.fishBought));
  EXPECT_EQ(LabelText("Canvas/FishPrice"), c.fishLabel);
  EXPECT_EQ(LabelText("Canvas/IncomePrice"), c.incomeLabel);
}

// A sale takes the current price, then raises it by 10. In LevelFourShowsMaxButStillSells the
// upgrades cost 20 and 30, so 100 falls to 50 and the price ends at 40. The label turns to MAX at
// value 4, but the sale from 4 to 5 still goes through; at 5 a press changes nothing.
// FiveUpgradesFromZero pays 10 + 20 + 30 + 40 + 50 = 150, and its sixth press is refused.
INSTANTIATE_TEST_SUITE_P(
    Shop, PurchaseTest,
    ::testing::Values(
        PurchaseCase{"NothingBought", 0, {}, {}, 0, 10, 20, 0, 0, "$10", "$20"},
        PurchaseCase{"FishAtExactlyItsPrice", 10, {}, {Press::Fish}, 0, 20, 20, 0, 1, "$20", "$20"},
        PurchaseCase{
            "FishThenUpgrade", 100, {}, {Press::Fish, Press::Income}, 70, 20, 30, 1, 1, "$20", "$30"},
        PurchaseCase{"FishRefusedBelowItsPrice", 9, {}, {Press::Fish}, 9, 10, 20, 0, 0, "$10", "$20"},
        PurchaseCase{"UpgradeRefusedBelowItsPrice", 19, {}, {Press::Income}, 19, 10, 20, 0, 0, "$10", "$20"},
        PurchaseCase{"LevelThreeShowsThePrice", 0, {.incomeValue = 3}, {}, 0, 10, 20, 3, 0, "$10", "$20"},
        PurchaseCase{"LevelFourShowsMaxButStillSells",
                     100,
                     {.incomeValue = 3},
                     {Press::Income, Press::Income},
                     50,
                     10,
                     40,
                     5,
                     0,
                     "$10",
                     "MAX"},
        PurchaseCase{"LevelFiveSellsNoMore",
                     100,
                     {.incomeValue = 5},
                     {Press::Income},
                     100,
                     10,
                     20,
                     5,
                     0,
                     "$10",
                     "MAX"},
        PurchaseCase{
            "FiveUpgradesFromZero",
            1000,
            {.incomePrice = 10},
            {Press::Income, Press::Income, Press::Income, Press::Income, Press::Income, Press::Income},
            850,
            10,
            60,
            5,
            0,
            "$10",
            "MAX"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShopTest, ABoughtFishAppearsInTheTankAndFlagsThePurchase) {
  Shop(100, {});
  shop().AddFish();
  SceneObject& bought = *LiveFish().back();
  Vec3 p = bought.transform().position();
  EXPECT_TRUE(p.x >= -1.35f && p.x <= 1.61f && p.z >= -3.9f && p.z <= 4.37f);
  EXPECT_FLOAT_EQ(p.y, -0.553f);
  EXPECT_EQ(bought.GetComponent<MergeScripts>()->fishLevel, 1);
  EXPECT_TRUE(shop().isAddBTNClick);
  EXPECT_FALSE(shop().isIncomBTNClick);
}

// A copy of the engine's generator makes the two draws, x then z, that place a fish. If both
// generators then yield the same next number, the refused press used up the same draws, so later
// random results do not depend on whether the sale went through.
TEST_F(ShopTest, ARefusedFishPressStillDrawsItsPosition) {
  Shop(0, {});
  Random expected = engine->random();
  expected.Range(-1.35f, 1.61f);
  expected.Range(-3.9f, 4.37f);
  shop().AddFish();
  EXPECT_EQ(engine->random().Next(), expected.Next());
}

TEST_F(ShopTest, AnUpgradeShowsItsPopupSlidingAwayForOneSecond) {
  Shop(100, {});
  shop().Income();
  EXPECT_TRUE(shop().isIncomBTNClick);
  EXPECT_EQ(CountNamed("IncomePopup"), 1);
  RunSeconds(0.5);
  SceneObject* popup = scene().FindByName("IncomePopup");
  ASSERT_NE(popup, nullptr);
  EXPECT_GT(popup->transform().position().z, -1.93f);
  EXPECT_FLOAT_EQ(popup->transform().position().y, 0.45f);
  RunSeconds(0.5);
  EXPECT_EQ(CountNamed("IncomePopup"), 0);
}

// Integer division turns 25 into 12. No sale happens here, so the label has to be refreshed from
// AddFishPrice by the frame itself.
TEST_F(ShopTest, AHalvedFishPriceShowsInTheNextFrame) {
  Shop(0, {.addFishPrice = 25});
  shop().AddFishPrice /= 2;  // as the shark does
  Frames(1);
  EXPECT_EQ(LabelText("Canvas/FishPrice"), "$12");
}

struct GateCase {
  const char* name;
  int32_t money;
  int32_t incomeValue;
  bool fishPressable;
  bool incomePressable;
};
void PrintTo(const GateCase& c, std::ostream* os) {
  *os << c.name;
}

class GateTest : public ShopTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTest, EachButtonIsPressableExactlyWhileTheMoneyCoversItsPrice) {
  Shop(GetParam().money, {.addFishPrice = 10, .incomePrice = 20, .incomeValue = GetParam().incomeValue});
  EXPECT_EQ(Interactable("Canvas/AddFishButton"), GetParam().fishPressable);
  EXPECT_EQ(Interactable("Canvas/IncomeButton"), GetParam().incomePressable);
}

// The gate compares only money and price: with 20 against 20 it stays pressable at value 5,
// although Income refuses that sale, as LevelFiveSellsNoMore shows.
INSTANTIATE_TEST_SUITE_P(Shop, GateTest,
                         ::testing::Values(GateCase{"NoMoney", 0, 0, false, false},
                                           GateCase{"JustBelowTheFishPrice", 9, 0, false, false},
                                           GateCase{"ExactlyTheFishPrice", 10, 0, true, false},
                                           GateCase{"ExactlyTheIncomePrice", 20, 0, true, true},
                                           GateCase{"IncomeCapIsNotTheGatesConcern", 20, 5, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShopTest, GatesFollowTheMoneyFrameByFrame) {
  Shop(0, {});
  EXPECT_FALSE(Interactable("Canvas/AddFishButton"));
  game().Money = 10;
  Frames(1);
  EXPECT_TRUE(Interactable("Canvas/AddFishButton"));
  // Goes through the button's onClick binding to AddFish, wiring that the direct calls in other
  // tests skip.
  EXPECT_TRUE(scene().ClickButton("AddFishButton"));
  Frames(1);
  EXPECT_EQ(game().Money, 0);
  EXPECT_FALSE(Interactable("Canvas/AddFishButton"));
}

TEST_F(ShopTest, EachFishIsStoredWithItsMoneyAndThreeWithinAFifthOfASecondGetOneCensusSave) {
  Shop(100, {});
  size_t fishBefore = LiveFish().size();
  double first = engine->time();
  shop().AddFish();
  // The fish bought is stored with the money it cost, before any census save.
  EXPECT_EQ(store.GetInt("money"), 90);
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{int32_t(fishBefore) + 1, 0, 0, 0, 0, 0, 0}));
  RunSeconds(0.05);
  shop().AddFish();
  RunSeconds(0.05);
  shop().AddFish();
  EXPECT_EQ(StoredCounts()[0], int32_t(fishBefore) + 3);
  EXPECT_EQ(LiveFish().size() - fishBefore, 3u);
  EXPECT_EQ(game().Money, 100 - 10 - 20 - 30);
  EXPECT_EQ(store.GetInt("money"), 40);
  EXPECT_EQ(shop().AddFishPrice, 40);

  // A census save rewrites the count of level 7 as well, so a planted 99 shows whether one has
  // run. It survives until one frame before 0.2 s after the first purchase, then becomes 0, so the
  // later purchases do not push the save back. Planted again, it outlasts another second: there is
  // no second save.
  store.SetInt("lvl7Fish", 99);
  RunTo(first + 0.2 - frameTime);
  EXPECT_EQ(store.GetInt("lvl7Fish"), 99);
  RunTo(first + 0.2);
  EXPECT_EQ(StoredCounts(), (std::vector<int32_t>{4, 0, 0, 0, 0, 0, 0}));
  store.SetInt("lvl7Fish", 99);
  RunSeconds(1.0);
  EXPECT_EQ(store.GetInt("lvl7Fish"), 99);
}

struct OverflowCase {
  const char* name;
  int32_t money;
  int32_t price;
  int32_t moneyAfter;
  int32_t priceAfter;
};
void PrintTo(const OverflowCase& c, std::ostream* os) {
  *os << c.name;
}

class OverflowTest : public ShopTest, public ::testing::WithParamInterface<OverflowCase> {};

TEST_P(OverflowTest, MoneyAndPricesStopAtTheInt32Bounds) {
  const OverflowCase& c = GetParam();
  Shop(c.money, {.addFishPrice = c.price, .incomePrice = c.price});
  shop().AddFish();
  EXPECT_EQ(game().Money, c.moneyAfter);
  EXPECT_EQ(shop().AddFishPrice, c.priceAfter);

  // Opened afresh, because the fish purchase has already changed the stored money.
  Shop(c.money, {.addFishPrice = c.price, .incomePrice = c.price});
  shop().Income();
  EXPECT_EQ(game().Money, c.moneyAfter);
  EXPECT_EQ(shop().IncomePrice, c.priceAfter);
}

// In PriceNearTheTop, kMax - (kMax - 5) leaves 5, and raising kMax - 5 by 10 would pass the top,
// so the price stops at kMax. A price of -10 would add 10 to full money, which stays at kMax,
// while the price rises to 0.
INSTANTIATE_TEST_SUITE_P(Shop, OverflowTest,
                         ::testing::Values(OverflowCase{"PriceNearTheTop", kMax, kMax - 5, 5, kMax},
                                           OverflowCase{"NegativePriceAtTopMoney", kMax, -10, kMax, 0},
                                           OverflowCase{"PriceAtTheTop", kMax, kMax, 0, kMax}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Money, SumsStopAtTheBounds) {
  EXPECT_EQ(SaturatingAdd(kMax, 1), kMax);
  EXPECT_EQ(SaturatingAdd(kMax - 3, 2), kMax - 1);
  EXPECT_EQ(SaturatingAdd(std::numeric_limits<int32_t>::min(), -1), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(SaturatingSub(0, std::numeric_limits<int32_t>::min()), kMax);
  EXPECT_EQ(SaturatingSub(5, 7), -2);
}

}  // namespace
}  // namespace finlines::testing
