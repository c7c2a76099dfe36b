/*
 * Registers the four tutorial behaviours with the type registry: for each public data member it
 * wants exposed, a name, a pointer to the member and a line of description. Each type is one
 * chained expression, and only Tutorials adds a check of its values. The tuning numbers and texts
 * are not set here; for the three hint and hand helpers, their defaults stand in the class
 * headers. Their private running state, such as timers and last positions, is left out.
 */
#include "tutorial/tutorial_types.h"

#include <fmt/format.h>

#include "tutorial/finger_on_fish.h"
#include "tutorial/gesture_trail.h"
#include "tutorial/next_step_hint.h"
#include "tutorial/tutorials.h"

namespace finlines {

// The compiler checks the member pointers but not the quoted names, so a renamed member must be
// changed here by hand, while a swapped or misspelt name still builds.
void RegisterTutorialTypes() {
  RegisterType<Tutorials>("Tutorials")
      .Field("fristHandIcon", &Tutorials::fristHandIcon,
             "the first hand: moves between the drop point and the first fish until a fish is pressed")
      .Field("AddFishHandIcon", &Tutorials::AddFishHandIcon, "hand pointing at the add-fish button")
      .Field("IncomBTNClickIcon", &Tutorials::IncomBTNClickIcon, "hand pointing at the income button")
      .Field("drawMsgUI", &Tutorials::drawMsgUI, "the tutorial message label")
      .Field("objectOnscreen", &Tutorials::objectOnscreen,
             "the tutorial's fish census, refreshed every 0.5 s")
      .Field("M_Hand1", &Tutorials::M_Hand1, "merge hand over the first fish")
      .Field("M_Hand2", &Tutorials::M_Hand2, "merge hand over the second fish")
      .Field("Game_Buttons", &Tutorials::Game_Buttons,
             "the add-fish button, the income button, and the button shown when the level completes")
      .Field("dropPos", &Tutorials::dropPos, "the drop point the first hand points at")
      .Field("isFristFishAdded", &Tutorials::isFristFishAdded, "the \"ADD FISH\" prompt has been given")
      .Validate([](const Tutorials& t) {
        // The three buttons are told apart by position, so a list of any other length, an empty
        // one included, is refused. Only the count is tested, not what each entry refers to.
        if (t.Game_Buttons.size() != 3)
          throw FieldError(fmt::format("expected 3 buttons (add fish, income, end of level), got {}",
                                       t.Game_Buttons.size()),
                           "Game_Buttons");
      });
  // spacing must stay above zero, since Update steps along the way by it. It also scales the jump
  // limit: at 0.15, a move of over 0.6 in one frame leaves no dots, while one of 0.5 leaves three
  // and carries the rest over.
  RegisterType<GestureTrail>("GestureTrail")
      .Field("dot", &GestureTrail::dot, "the dot left along the way")
      .Field("tipOffset", &GestureTrail::tipOffset, "from the object to where its fingertip shows")
      .Field("spacing", &GestureTrail::spacing, "units of the way between two dots")
      .Field("dotSeconds", &GestureTrail::dotSeconds, "how long a dot takes to shrink away");
  // With reach 0.5 the finger leans fully up to 0.375 from the fish, half at about 0.44 and not at
  // all at 0.5. An easeSeconds of 0.03 closes half the gap in a 0.015 s frame; zero or less closes
  // it at once.
  RegisterType<FingerOnFish>("FingerOnFish")
      .Field("fingertip", &FingerOnFish::fingertip,
             "from the object's place to its fingertip, as it is turned")
      .Field("below", &FingerOnFish::below,
             "from a fish towards the camera, across the water: where the fingertip shows, under the label")
      .Field("reach", &FingerOnFish::reach,
             "a hand this near a fish leans its finger to it, fully from a quarter nearer")
      .Field("easeSeconds", &FingerOnFish::easeSeconds, "how quickly the finger follows");
  // shownWay is a result, not a setting: Show rewrites it and Hide, which Start calls, empties it.
  // missedLineSeconds counts only while below idleSeconds, as the smaller is used. The sides limit
  // detours together with sharkClearance: at 0.8 and a sideRight of 1.6, a patrol reaching past x
  // = 0.8 leaves no way round on the right.
  RegisterType<NextStepHint>("NextStepHint")
      .Field("message", &NextStepHint::message, "the label that says what to do next")
      .Field("hand", &NextStepHint::hand, "the hand that shows the gesture")
      .Field("dropPos", &NextStepHint::dropPos, "the drop point that drawn fish head for")
      .Field("quietWhileText", &NextStepHint::quietWhileText,
             "a label (the tutorial's message): no hint while it shows text")
      .Field("quietWhileShown", &NextStepHint::quietWhileShown,
             "objects (the tutorial's hands): no hint while any of them shows")
      .Field("addFishButton", &NextStepHint::addFishButton,
             "the shop's add-fish button, named and pulsed when it becomes affordable")
      .Field("incomeButton", &NextStepHint::incomeButton,
             "the shop's income button, named and pulsed when it becomes affordable")
      .Field("sharkClearance", &NextStepHint::sharkClearance,
             "a line the hint shows keeps this far from the shark's patrol, going round it when it must")
      .Field("patrolMin", &NextStepHint::patrolMin,
             "the near left corner (x, z) of the shark's patrol; above patrolMax: where the shark is")
      .Field("patrolMax", &NextStepHint::patrolMax, "the far right corner (x, z) of the shark's patrol")
      .Field("shownWay", &NextStepHint::shownWay,
             "the corners of the drawing last shown, from the fish to the drop point")
      .Field("sideLeft", &NextStepHint::sideLeft,
             "the left side of the water (x), for a line round the shark")
      .Field("sideRight", &NextStepHint::sideRight,
             "the right side of the water (x), for a line round the shark")
      .Field("idleSeconds", &NextStepHint::idleSeconds,
             "how long the player does nothing before a hint shows")
      .Field("missedLineSeconds", &NextStepHint::missedLineSeconds,
             "how long before a line that ended short of the drop point is prompted again")
      .Field("firstDrawText", &NextStepHint::firstDrawText,
             "what the hint says when a fish can be drawn and no line has been drawn in the scene yet")
      .Field("drawText", &NextStepHint::drawText, "what the hint says when a fish can be drawn")
      .Field("mergeText", &NextStepHint::mergeText, "what the hint says when two fish of one level can merge")
      .Field("addFishText", &NextStepHint::addFishText, "what the hint says when a fish becomes affordable")
      .Field("incomeText", &NextStepHint::incomeText,
             "what the hint says when an income upgrade becomes affordable")
      .Field("waitText", &NextStepHint::waitText,
             "what the hint says while every fish is away, walking its line or out on a route");
}

}  // namespace finlines
