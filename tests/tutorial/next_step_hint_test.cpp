#include "tutorial/next_step_hint.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "level/game_manager.h"
#include "level/shop.h"
#include "tutorial/tutorial_scene.h"

namespace finlines {
namespace {

// The hint with its label and hand, a tutorial message and hand it keeps quiet for, and fish made by
// the test.
class NextStepHintTest : public testing::TutorialSceneTest {
 public:
  NextStepHintTest() {
    drop = &DropPoint({0.0f, -0.5f, 2.0f});
    tutorialMessage = &scene().CreateObject("TutorialMessage").AddComponent<Label>();
    tutorialHand = &scene().CreateObject("TutorialHand");
    // Must start hidden: it is listed in quietWhileShown, and an active object there silences the
    // hint, as the case TheTutorialShowsAHand checks.
    tutorialHand->SetActive(false);
    hand = &scene().CreateObject("HintHand");
    NextStepHint& h = scene().CreateObject("Hint").AddComponent<NextStepHint>();
    h.message = &scene().CreateObject("HintText").AddComponent<Label>();
    h.hand = hand;
    h.dropPos = drop;
    h.quietWhileText = tutorialMessage;
    h.quietWhileShown = {tutorialHand};
    h.idleSeconds = 3.0f;
    hint = &h;
  }

  // A disabled collider is how these tests put a fish out on a route; its position plays no part
  // in that.
  static void OnRoute(SceneObject& fish) { fish.GetComponent<BoxCollider>()->SetEnabled(false); }
  static void Walking(SceneObject& fish) { fish.GetComponent<Player>()->move = true; }

  // Sets held without wentDown and leaves it set, so the hint must stay quiet because of the hold
  // itself and not because of a fresh press.
  void HoldFinger() { engine->input().pointer.held = true; }
  std::string Says() const { return hint->message.get()->text; }
  bool HandShown() const { return hand->activeSelf(); }
  Vec3 HandAt() const { return hand->transform().position(); }
  // Steps until the hint shows and answers the time it showed.
  double WaitForHint() {
    // At 0.05 s a frame the cap is 10 s, well past the 3 s wait. If the hint never comes, the loop
    // still ends and the caller's check of the text fails instead of the test hanging.
    for (int i = 0; i < 200 && Says().empty(); ++i) Frames(1);
    return engine->time();
  }

  SceneObject* drop = nullptr;
  Label* tutorialMessage = nullptr;
  SceneObject* tutorialHand = nullptr;
  SceneObject* hand = nullptr;
  NextStepHint* hint = nullptr;
};

TEST_F(NextStepHintTest, SaysWhatToDrawOnlyAfterThePlayerHasDoneNothingForAWhile) {
  Fish({1.0f, -0.55f, -1.0f});
  Frames(1);
  EXPECT_FALSE(HandShown());
  RunSeconds(2.9);
  EXPECT_EQ(Says(), "");
  EXPECT_FALSE(HandShown());
  RunSeconds(0.2);
  EXPECT_EQ(Says(), "DRAW AND EARN");
  EXPECT_TRUE(HandShown());

  Press();
  EXPECT_EQ(Says(), "") << "a press hides it at once";
  EXPECT_FALSE(HandShown());
  RunSeconds(2.9);
  EXPECT_EQ(Says(), "") << "and the wait starts again";
  RunSeconds(0.2);
  EXPECT_EQ(Says(), "DRAW AND EARN");
}

// Each case: what is on screen or in the tank once the player has been idle long enough, and what the
// hint says then (never with its hand).
struct IdleCase {
  const char* name;
  void (*set)(NextStepHintTest&, SceneObject& fish);
  const char* says;
};

void PrintTo(const IdleCase& c, std::ostream* os) {
  *os << c.name;
}

class NextStepHintIdle : public NextStepHintTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(NextStepHintIdle, SaysNothingOrToWait) {
  SceneObject& fish = Fish({1.0f, -0.55f, -1.0f});
  GetParam().set(*this, fish);
  RunSeconds(5.0);
  EXPECT_EQ(Says(), GetParam().says);
  EXPECT_FALSE(HandShown());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextStepHintIdle,
    ::testing::Values(
        IdleCase{"TheTutorialShowsAMessage",
                 [](NextStepHintTest& t, SceneObject&) { t.tutorialMessage->text = "ADD FISH"; }, ""},
        IdleCase{"TheTutorialShowsAHand",
                 [](NextStepHintTest& t, SceneObject&) { t.tutorialHand->SetActive(true); }, ""},
        IdleCase{"TheFingerIsHeldDown", [](NextStepHintTest& t, SceneObject&) { t.HoldFinger(); }, ""},
        IdleCase{"TheLevelIsComplete",
                 [](NextStepHintTest& t, SceneObject&) { t.game->isGameComplete = true; }, ""},
        IdleCase{"TheOnlyFishIsOutOnARoute",
                 [](NextStepHintTest&, SceneObject& f) { NextStepHintTest::OnRoute(f); },
                 "WAIT FOR YOUR FISH"},
        IdleCase{"TheOnlyFishIsWalkingItsLine",
                 [](NextStepHintTest&, SceneObject& f) { NextStepHintTest::Walking(f); },
                 "WAIT FOR YOUR FISH"}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

TEST_F(NextStepHintTest, WhileOneFishWalksItsLineTheHintPointsAtAnother) {
  Walking(Fish({-1.0f, -0.55f, 1.5f}));  // nearer the drop point
  Fish({1.0f, -0.55f, -1.0f});
  WaitForHint();
  EXPECT_EQ(Says(), "DRAW AGAIN");
  EXPECT_EQ(HandAt(), Vec3(1.0f, 0.4f, -1.0f));
}

TEST_F(NextStepHintTest, ADrawHintSlidesTheHandFromTheNearestFishInTheTankToTheDropPoint) {
  Fish({1.0f, -0.55f, -3.0f}, 1);
  SceneObject& near = Fish({-1.0f, -0.55f, 0.5f}, 2);
  OnRoute(Fish({0.0f, 1.0f, 1.5f}, 3));  // nearer, but out on a route
  const double shownAt = WaitForHint();
  ASSERT_EQ(Says(), "DRAW AND EARN");
  auto at = [&](double t) { RunSeconds(shownAt + t - engine->time()); };
  EXPECT_EQ(HandAt(), Vec3(-1.0f, 0.4f, 0.5f)) << "resting on the fish";
  at(0.2 * NextStepHint::kDrawCycle + 0.25 * NextStepHint::kDrawCycle);
  EXPECT_NEAR(HandAt().z, 1.25f, 0.1f) << "half way, within a frame";
  at(0.8 * NextStepHint::kDrawCycle);
  EXPECT_EQ(HandAt(), Vec3(0.0f, 0.4f, 2.0f)) << "at the drop point";
  at(NextStepHint::kDrawCycle + 0.05);
  EXPECT_EQ(HandAt(), Vec3(-1.0f, 0.4f, 0.5f)) << "and again";

  near.transform().SetPosition({-0.5f, -0.55f, 0.0f});
  Frames(1);
  EXPECT_NEAR(HandAt().x, -0.5f, 0.01f) << "the hand follows the fish as it swims";
}

TEST_F(NextStepHintTest, TwoFishOfOneLevelInTheTankGetAMergeHintThatTapsEachInTurn) {
  Fish({1.0f, -0.55f, 0.0f}, 2);
  Fish({-1.0f, -0.55f, 0.0f}, 1);
  OnRoute(Fish({0.0f, 1.0f, 1.5f}, 2));  // a level-2 pair, but one is out on a route
  SceneObject& b = Fish({-1.0f, -0.55f, 3.0f}, 1);
  WaitForHint();
  ASSERT_EQ(Says(), "TAP 2 FISH TO MERGE");
  const Vec3 first = Vec3(-1.0f, 0.4f, 0.0f);
  const Vec3 second = Vec3(-1.0f, 0.4f, 3.0f);
  EXPECT_EQ(HandAt(), first);
  RunSeconds(NextStepHint::kMergeCycle / 2);
  EXPECT_EQ(HandAt(), second);
  RunSeconds(NextStepHint::kMergeCycle / 2);
  EXPECT_EQ(HandAt(), first);

  OnRoute(b);
  Frames(1);
  EXPECT_EQ(Says(), "DRAW AND EARN") << "no pair left in the tank";
}

// The drop point is at (0, 2); a shark sits in front of it at (0, 1).
class NextStepHintShark : public NextStepHintTest {
 public:
  NextStepHintShark() {
    SceneObject& shark = scene().CreateObject("Shark");
    shark.transform().SetPosition({0.0f, -0.4f, 1.0f});
    game->SharkObject = &shark;
  }
  // The hand's least distance to the shark over one drawing gesture.
  float HandPassesShark() {
    float least = 1e9f;
    for (int i = 0; i < int(NextStepHint::kDrawCycle / frameTime); ++i) {
      least = std::min(least, std::hypot(HandAt().x, HandAt().z - 1.0f));
      Frames(1);
    }
    return least;
  }
};

TEST_F(NextStepHintShark, PointsAtAFishWithAClearWayRatherThanANearerOneBehindTheShark) {
  Fish({0.0f, -0.55f, 0.0f}, 1);   // nearer, straight through the shark
  Fish({-1.2f, -0.55f, 5.0f}, 2);  // farther, clear
  WaitForHint();
  ASSERT_EQ(Says(), "DRAW AND EARN");
  EXPECT_EQ(HandAt(), Vec3(-1.2f, 0.4f, 5.0f));
}

TEST_F(NextStepHintShark, ShowsTheOnlyFishBehindTheSharkALineRoundIt) {
  Fish({0.3f, -0.55f, -0.5f});
  WaitForHint();
  ASSERT_EQ(Says(), "DRAW AND EARN");
  EXPECT_GE(HandPassesShark(), hint->sharkClearance);
  RunSeconds(NextStepHint::kDrawCycle * 0.75);
  EXPECT_NEAR(HandAt().z, 2.0f, 0.01f) << "and still ends at the drop point";
}

struct ButtonCase {
  const char* name;
  int32_t ButtonManager::*price;
  ObjectRef NextStepHint::*button;
  const char* says;
};
void PrintTo(const ButtonCase& c, std::ostream* os) {
  *os << c.name;
}

class NextStepHintButton : public NextStepHintTest, public ::testing::WithParamInterface<ButtonCase> {};

// Named once each time it becomes affordable, then the hint goes back to drawing.
TEST_P(NextStepHintButton, NamesAButtonThatHasJustBecomeAffordable) {
  const ButtonCase& c = GetParam();
  shop->AddFishPrice = 10;
  shop->IncomePrice = 20;
  SceneObject& button = scene().CreateObject(c.name);
  hint->*c.button = &button;
  Fish({1.0f, -0.55f, -1.0f});
  WaitForHint();
  ASSERT_EQ(Says(), "DRAW AND EARN") << "nothing affordable yet";
  game->Money = shop->*c.price;
  Frames(1);
  EXPECT_EQ(Says(), c.says);
  EXPECT_FALSE(HandShown());
  RunSeconds(0.35);
  EXPECT_LT(button.transform().localScale.x, 1.0f) << "the button pulses";

  Press();
  WaitForHint();
  EXPECT_EQ(Says(), "DRAW AND EARN") << "told once";
  game->Money = 0;
  Frames(1);
  game->Money = shop->*c.price;
  Frames(1);
  EXPECT_EQ(Says(), c.says) << "affordable anew";
  button.SetActive(false);
  Frames(1);
  EXPECT_EQ(Says(), "DRAW AND EARN") << "a hidden button is not named";
}

INSTANTIATE_TEST_SUITE_P(Buttons, NextStepHintButton,
                         ::testing::Values(ButtonCase{"AddFish", &ButtonManager::AddFishPrice,
                                                      &NextStepHint::addFishButton, "ADD FISH"},
                                           ButtonCase{"Income", &ButtonManager::IncomePrice,
                                                      &NextStepHint::incomeButton, "UPGRADE INCOME"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NextStepHintTest, ALineThatEndsShortOfTheDropPointIsPromptedAgainSooner) {
  SceneObject& fish = Fish({1.0f, -0.55f, -1.0f});
  Press();  // the line is drawn and let go
  const double released = engine->time();
  Walking(fish);
  RunSeconds(0.3);
  fish.GetComponent<Player>()->move = false;  // it ends in the tank
  EXPECT_NEAR(WaitForHint() - released, hint->missedLineSeconds, 0.06);
  EXPECT_EQ(Says(), "DRAW AGAIN");
}

// Before the first line of the scene the hint says what drawing is for; once a line has been drawn, even by
// a fish that is gone since (merged or eaten), it says to draw again.
TEST_F(NextStepHintTest, SaysDrawAndEarnUntilTheFirstLineIsDrawn) {
  SceneObject& first = Fish({1.0f, -0.55f, -1.0f});
  WaitForHint();
  EXPECT_EQ(Says(), "DRAW AND EARN");

  Press();
  Walking(first);
  Frames(1);
  first.GetComponent<Player>()->move = false;
  OnRoute(first);  // it reached the drop point
  Fish({-1.0f, -0.55f, 0.5f});
  scene().Remove(first);
  WaitForHint();
  EXPECT_EQ(Says(), "DRAW AGAIN");
}

// The income label says "MAX" from the step before the last upgrade: the hint does not offer it.
TEST_F(NextStepHintTest, DoesNotOfferAnIncomeButtonThatSaysMax) {
  shop->AddFishPrice = 100;
  shop->IncomePrice = 10;
  shop->IncomeValue = ButtonManager::kIncomeShownAsMax;
  hint->incomeButton = &scene().CreateObject("Income");
  Fish({1.0f, -0.55f, -1.0f});
  game->Money = 10;
  WaitForHint();
  EXPECT_EQ(Says(), "DRAW AND EARN");
  shop->IncomeValue = ButtonManager::kIncomeShownAsMax - 1;
  Frames(1);
  EXPECT_EQ(Says(), "UPGRADE INCOME") << "one step lower it is offered";
}

}  // namespace
}  // namespace finlines
