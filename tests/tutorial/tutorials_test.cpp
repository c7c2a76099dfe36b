/*
 * Drives the tutorial through a first level and checks its messages, hands, buttons and hold on
 * the fish after each change. The tests play the game's part: they set Money and the click and
 * merge flags by hand, add or remove fish, and press at world points through the camera. A change
 * shows only once a frame has run, and a change in the number of fish only once the tutorial's
 * census has been retaken, so the order of setting, stepping and checking matters.
 */
#include "tutorial/tutorials.h"

#include <string>
#include <vector>

#include "platform/camera.h"
#include "tutorial/tutorial_scene.h"

namespace finlines {
namespace {

// A tutorial level: a camera looking down at the tank, the tutorial's icons and buttons, and one
// level-1 fish.
class TutorialTest : public testing::TutorialSceneTest {
 protected:
  // Builds the whole scene but runs no frame, so a test can still change it before the tutorial
  // first runs, as the test without fish does by removing the first one.
  TutorialTest() {
    Scene& s = scene();
    SceneObject& cam = s.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.transform().SetPosition({0.0f, 10.0f, 0.0f});
    cam.transform().SetRotation(LookRotation({0.0f, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}));
    camera = &cam.AddComponent<Camera>();

    // Has a collider like a fish but is not given the "fish" tag, so a press on it is a press on
    // something that is not a fish.
    SceneObject& rock = s.CreateObject("rock");
    rock.transform().SetPosition({-2.0f, 0.0f, -2.0f});
    rock.AddComponent<BoxCollider>();
    drop = &DropPoint({3.0f, 1.0f, 2.0f});
    SceneObject& label = s.CreateObject("Message");
    message = &label.AddComponent<Label>();

    Tutorials& t = s.CreateObject("Tutorial").AddComponent<Tutorials>();
    t.fristHandIcon = Icon("FirstHand");
    t.AddFishHandIcon = Icon("AddFishHand");
    t.IncomBTNClickIcon = Icon("IncomeHand");
    t.M_Hand1 = Icon("MergeHand1");
    t.M_Hand2 = Icon("MergeHand2");
    // The order counts: Buttons() answers in the same order, and a scene file must list exactly
    // three.
    t.Game_Buttons = {Icon("AddFishButton"), Icon("IncomeButton"), Icon("EndButton")};
    t.drawMsgUI = message;
    t.dropPos = drop;
    tutorial = &t;
    first = &Fish({1.0f, 0.0f, -1.0f});
  }

  // A bare object is enough, since the tests read only its active flag, position and scale.
  SceneObject* Icon(const std::string& name) { return &scene().CreateObject(name); }
  // The name must exist in the scene, because the result is dereferenced directly. Hidden objects
  // have to be found as well, since Shown() asks about them.
  SceneObject& Named(const std::string& name) { return *scene().FindByName(name); }
  bool Shown(const std::string& name) { return Named(name).activeSelf(); }
  std::vector<bool> Buttons() { return {Shown("AddFishButton"), Shown("IncomeButton"), Shown("EndButton")}; }

  // True only with both behaviours on; false says that at least one of them is off.
  bool Wandering(SceneObject& fish) {
    return fish.GetComponent<Ai>()->enabled() && fish.GetComponent<NavAgent>()->enabled();
  }

  // One frame with the pointer going down over a world point.
  void PressAt(Vec3 world) {
    const Vec3 screen = camera->WorldToScreenPoint(world);
    // The qualified name is needed: the Press(SceneObject&) below hides the base class's
    // Press(Vec2).
    TutorialSceneTest::Press(Vec2{screen.x, screen.y});
  }
  void Press(SceneObject& object) { PressAt(object.transform().position()); }
  // Lets the tutorial's census (every 0.5 s) see the fish as they are now.
  void Census() { RunSeconds(0.5); }

  Camera* camera = nullptr;
  SceneObject* drop = nullptr;
  Label* message = nullptr;
  Tutorials* tutorial = nullptr;
  SceneObject* first = nullptr;
};

TEST_F(TutorialTest, OpensOnDrawAndEarnWithTheFirstHandShuttling) {
  Frames(1);
  const double t0 = engine->time();
  EXPECT_EQ(message->text, "DRAW AND EARN");
  EXPECT_EQ(Buttons(), (std::vector<bool>{true, false, false}));
  for (const char* hidden : {"AddFishHand", "IncomeHand", "MergeHand1", "MergeHand2"}) {
    EXPECT_FALSE(Shown(hidden)) << hidden;
  }
  SceneObject& hand = Named("FirstHand");
  // Steps to t seconds after t0 by running only the time still missing, so calls must go forward
  // in time.
  auto at = [&](double t) { RunSeconds(t0 + t - engine->time()); };
  at(0.5);
  EXPECT_EQ(hand.transform().position(), Vec3(3.0f, 0.4f, 2.0f)) << "over the drop point";
  at(1.0);
  EXPECT_EQ(hand.transform().position(), Vec3(1.0f, 0.4f, -1.0f)) << "over the first fish";
  // 1.6 is 0.5 plus one cycle of 1.1 s, so the hand is back where it was at 0.5.
  at(1.6);
  EXPECT_EQ(hand.transform().position(), Vec3(3.0f, 0.4f, 2.0f)) << "once every 1.1 s";
  EXPECT_EQ(message->text, "DRAW AND EARN");
}

TEST_F(TutorialTest, WithNoFishTheFirstHandStaysAtTheDropPoint) {
  scene().Remove(*first);
  Frames(1);
  RunSeconds(1.0);
  EXPECT_EQ(Named("FirstHand").transform().position(), Vec3(3.0f, 0.4f, 2.0f));
}

TEST_F(TutorialTest, NothingHappensBeforeThePlayerFirstPressesOnAFish) {
  Frames(1);
  // Far more than the 5 that brings up ADD FISH in the tests below, so only the missing press on a
  // fish holds the prompt back.
  game->Money = 50;
  Frames(5);
  PressAt({-2.0f, 0.5f, -2.0f});  // the rock
  PressAt({0.0f, 0.0f, 4.0f});    // nothing at all
  Frames(5);
  EXPECT_EQ(message->text, "DRAW AND EARN");
  EXPECT_FALSE(Shown("AddFishHand"));
  EXPECT_TRUE(Shown("FirstHand"));
  // A press on a fish logs a "Clicked on" line, so an empty log shows that neither press counted
  // as one.
  EXPECT_TRUE(engine->log().lines().empty());
}

TEST_F(TutorialTest, APressOnAFishStartsItAndLaterPressesClearTheMessage) {
  Frames(1);
  Press(*first);
  // The fixture's fish is the first one made, and Fish() numbers names from 1.
  EXPECT_EQ(engine->log().lines(), std::vector<std::string>{"Clicked on fish1"});
  EXPECT_FALSE(Shown("FirstHand"));
  EXPECT_EQ(message->text, "");
  RunSeconds(1.0);  // moves under way finish
  Vec3 hand = Named("FirstHand").transform().position();
  RunSeconds(2.5);
  EXPECT_EQ(Named("FirstHand").transform().position(), hand) << "the first hand rests once started";

  game->Money = 5;
  Frames(1);
  EXPECT_EQ(message->text, "ADD FISH");
  PressAt({0.0f, 0.0f, 4.0f});
  EXPECT_EQ(message->text, "") << "a press elsewhere clears what is shown";
  EXPECT_TRUE(Shown("AddFishHand"));
}

TEST_F(TutorialTest, ThePressAndThePromptOfOneFrameShowThePrompt) {
  Frames(1);
  // Has to come before Press, which runs the frame itself; set afterwards, the money would only be
  // seen a frame later.
  game->Money = 7;
  Press(*first);  // step 1 clears, step 3 of the same frame writes
  EXPECT_EQ(message->text, "ADD FISH");
  EXPECT_TRUE(Shown("AddFishHand"));
}

// Course of a first level, phase by phase.
TEST_F(TutorialTest, LeadsThroughDrawBuyMergeUpgradeAndCompletion) {
  SceneObject& addFish = Named("AddFishButton");
  // Keeps the smallest scale seen over 24 frames, 1.2 s at 0.05 s a frame, so a pulse is caught
  // wherever in its swing it starts. Each call also moves the level on by that time, which is more
  // than two census intervals.
  auto pulses = [&](SceneObject& button) {
    float least = 1.0f;
    for (int i = 0; i < 24; ++i) {
      Frames(1);
      least = std::min(least, button.transform().localScale.x);
    }
    return least < 0.95f;
  };
  Frames(1);
  // Drawn.
  Press(*first);
  // Below the 5 that brings the prompt, so the press has started the tutorial but nothing is
  // offered yet.
  game->Money = 3;
  Frames(2);
  EXPECT_EQ(message->text, "");
  EXPECT_FALSE(Shown("AddFishHand"));
  // Buy a fish.
  game->Money = 5;
  Frames(1);
  EXPECT_EQ(message->text, "ADD FISH");
  EXPECT_TRUE(Shown("AddFishHand"));
  EXPECT_TRUE(pulses(addFish));
  EXPECT_FALSE(Shown("MergeHand1")) << "one fish: nothing to merge";
  // Fish bought: a second level-1 fish.
  shop->isAddBTNClick = true;
  // Money stays at 0 through the merge phase, so the merge prompt further down appears without any
  // money in hand.
  game->Money = 0;
  SceneObject& second = Fish({-1.0f, 0.0f, 2.0f});
  Frames(1);
  EXPECT_FALSE(Shown("AddFishHand"));
  EXPECT_EQ(message->text, "");
  Frames(12);  // a pass that began while the flag was on finishes its moves
  EXPECT_FALSE(pulses(addFish)) << "the pulse stops";
  // Merge.
  Census();
  EXPECT_EQ(message->text, "TAP TO SELECT & MERGE");
  EXPECT_TRUE(Shown("MergeHand1"));
  EXPECT_TRUE(Shown("MergeHand2"));
  // The hands go to the fish in the order they were made: the first hand to the fixture's fish,
  // the second to the one just bought.
  EXPECT_EQ(Named("MergeHand1").transform().position(), Vec3(1.0f, 0.0f, -1.0f));
  EXPECT_EQ(Named("MergeHand2").transform().position(), Vec3(-1.0f, 0.0f, 2.0f));
  EXPECT_FALSE(Wandering(*first));
  EXPECT_FALSE(Wandering(second));
  // Upgrade: the pair became one level-2 fish.
  scene().Remove(*first);
  scene().Remove(second);
  Fish({0.0f, 0.0f, 0.0f}, 2);
  game->isMerged = true;
  game->Money = 6;
  Census();
  EXPECT_FALSE(Shown("MergeHand1")) << "hidden in the frame of the merge, before the fish were gone";
  EXPECT_EQ(message->text, "UPGRADE INCOME") << "one fish: the tick ends before the merge step";
  EXPECT_TRUE(Shown("IncomeButton"));
  EXPECT_TRUE(Shown("IncomeHand"));
  EXPECT_TRUE(pulses(Named("IncomeButton")));
  // Upgraded.
  shop->isIncomBTNClick = true;
  game->Money = 0;
  Frames(1);
  EXPECT_FALSE(Shown("IncomeHand"));
  EXPECT_EQ(message->text, "");
  Frames(12);
  EXPECT_FALSE(pulses(Named("IncomeButton")));
  EXPECT_FALSE(game->isGameComplete);
  // Done.
  game->Money = 19;
  Frames(1);
  EXPECT_FALSE(game->isGameComplete);
  game->Money = 20;
  Frames(1);
  EXPECT_TRUE(game->isGameComplete);
  // Step 5 shows the income button again in the frame in which step 2 hides it.
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, true, true}));
  game->Money = 2;
  game->isGameComplete = false;
  Frames(1);
  EXPECT_FALSE(game->isGameComplete) << "the tutorial sets completion only while the money holds";
}

TEST_F(TutorialTest, CompletionIsNeverUndoneByTheTutorial) {
  Frames(1);
  // No fish has been pressed in this test, yet completion follows: it needs the upgrade flag and
  // the money, not a started tutorial.
  shop->isIncomBTNClick = true;
  game->Money = 25;
  Frames(1);
  EXPECT_TRUE(game->isGameComplete);
  game->Money = 3;
  Frames(10);
  EXPECT_TRUE(game->isGameComplete);
  EXPECT_EQ(Buttons(), (std::vector<bool>{false, false, true})) << "no merge yet: no income button";
}

TEST_F(TutorialTest, WithTwoFishLeftAfterTheMergeTheUpgradeMessageIsClearedInTheSameFrame) {
  Frames(1);
  Press(*first);
  game->Money = 5;
  // Level 2 beside level 1 is no pair to merge, but it makes two fish, enough for the tick to get
  // past the merge step and reach the one that clears the message.
  Fish({-1.0f, 0.0f, 2.0f}, 2);
  Census();
  game->isMerged = true;
  Frames(1);
  EXPECT_TRUE(Shown("IncomeHand"));
  EXPECT_EQ(message->text, "");
  PressAt({0.0f, 0.0f, 4.0f});
  EXPECT_EQ(message->text, "");
}

TEST_F(TutorialTest, TooFewFishEndTheTickAtTheMergeStep) {
  Frames(1);
  Press(*first);
  game->Money = 5;
  Frames(1);
  game->isMerged = true;
  // Used as a probe: the merge-done step hides this hand, so if it is still shown after some
  // frames, that step did not run.
  SetActive(tutorial->M_Hand1, true);
  Frames(3);
  EXPECT_TRUE(Shown("MergeHand1")) << "one fish: the merge-done step is never reached";
  EXPECT_EQ(message->text, "UPGRADE INCOME");

  // Two fish in the census, one of them removed since it was taken.
  SceneObject& second = Fish({-1.0f, 0.0f, 2.0f}, 3);
  Census();
  EXPECT_FALSE(Shown("MergeHand1"));
  scene().Remove(second);
  Frames(1);
  SetActive(tutorial->M_Hand1, true);
  Frames(1);
  EXPECT_TRUE(Shown("MergeHand1")) << "a census entry gone since the last refresh";
  EXPECT_EQ(message->text, "UPGRADE INCOME");
}

TEST_F(TutorialTest, AfterTheMergeTwoEqualFishAtTheHeadOfTheCensusAreHeldStillEveryFrame) {
  SceneObject& second = Fish({-1.0f, 0.0f, 2.0f});
  // No route flag is set on this fish. It keeps wandering because it comes third in the census.
  SceneObject& onRoute = Fish({2.0f, 0.0f, 2.0f});
  Frames(1);
  Press(*first);
  game->Money = 5;
  // With the merge already done, the hands stay hidden while the equal pair is still held still.
  game->isMerged = true;
  Census();
  EXPECT_FALSE(Shown("MergeHand1"));
  EXPECT_FALSE(Wandering(*first));
  EXPECT_FALSE(Wandering(second));
  EXPECT_TRUE(Wandering(onRoute)) << "only the first two";
  // Both behaviours go back on by hand, so finding the fish held a frame later shows that the hold
  // is repeated, not applied once.
  first->GetComponent<Ai>()->SetEnabled(true);
  first->GetComponent<NavAgent>()->SetEnabled(true);
  Frames(1);
  EXPECT_FALSE(Wandering(*first));

  // A fish about to leave on its route is left moving.
  second.GetComponent<CharacterController>()->isfollowPath = true;
  second.GetComponent<Ai>()->SetEnabled(true);
  second.GetComponent<NavAgent>()->SetEnabled(true);
  Frames(1);
  EXPECT_TRUE(Wandering(second));
  EXPECT_FALSE(Wandering(*first));
}

// A fish out on its route cannot be tapped: its merge hand waits for it back in the tank, where it then
// points at it again, while the other hand stays on its own fish.
TEST_F(TutorialTest, AMergeHandWaitsWhileItsFishIsOutOnItsRoute) {
  SceneObject& second = Fish({-1.0f, 0.0f, 2.0f});
  Frames(1);
  Press(*first);
  game->Money = 5;
  Census();
  ASSERT_EQ(message->text, "TAP TO SELECT & MERGE");
  // Wraps a pointer to member so that one loop can try the three route flags in turn. In
  // actor.*route.flag the dot binds first, so it reads as actor.*(route.flag).
  struct Route {
    bool CharacterController::*flag;
  };
  for (const Route route : {Route{&CharacterController::isHandel1}, Route{&CharacterController::isHandel2},
                            Route{&CharacterController::ishandel3}}) {
    CharacterController& actor = *second.GetComponent<CharacterController>();
    actor.*route.flag = true;
    second.transform().SetPosition({-2.5f, 1.0f, 0.5f});  // out over the tank's side
    Frames(1);
    EXPECT_TRUE(Shown("MergeHand1"));
    EXPECT_FALSE(Shown("MergeHand2")) << "its fish is on a route";
    EXPECT_EQ(message->text, "TAP TO SELECT & MERGE");
    // Flag and position are both put back before the frame, so the next pass starts from the same
    // state and tries its flag alone.
    actor.*route.flag = false;
    second.transform().SetPosition({-1.0f, 0.0f, 2.0f});
    Frames(1);
    EXPECT_TRUE(Shown("MergeHand2")) << "back in the tank";
    EXPECT_EQ(Named("MergeHand2").transform().position(), Vec3(-1.0f, 0.0f, 2.0f));
  }
}

TEST_F(TutorialTest, UnequalFishAreNeitherMarkedNorHeld) {
  // Two fish but no equal pair, so with 5 in hand the prompt remains ADD FISH instead of the merge
  // message.
  Fish({-1.0f, 0.0f, 2.0f}, 2);
  Frames(1);
  Press(*first);
  game->Money = 5;
  Census();
  EXPECT_EQ(message->text, "ADD FISH");
  EXPECT_FALSE(Shown("MergeHand1"));
  EXPECT_TRUE(Wandering(*first));
}

TEST_F(TutorialTest, ASceneMustGiveThreeButtons) {
  // Both references name objects that are in the scene, so the number of buttons is the only thing
  // wrong with it.
  const std::string scene = R"({
    "objects": [
      {"name": "A"}, {"name": "B"},
      {"name": "Tutorial", "components": [{"type": "Tutorials", "Game_Buttons": ["@A", "@B"]}]}
    ]})";
  try {
    OpenSceneText(scene);
    // Reached only if the scene loads without throwing; FAIL() then ends the test.
    FAIL() << "loaded";
  } catch (const SceneError& e) {
    EXPECT_EQ(e.file(), "test-scene.json");
    // The path and the reason are searched for a fragment, so the rest of their wording may
    // change, while the file name must match exactly.
    EXPECT_NE(e.jsonPath().find("Game_Buttons"), std::string::npos) << e.what();
    EXPECT_NE(e.reason().find("expected 3 buttons"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace finlines
