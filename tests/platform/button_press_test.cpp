// A button acts when the finger that pressed it comes up over it, as phone buttons do.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui.h"
#include "support/engine_fixture.h"
#include "support/pointer_script.h"

namespace finlines {
namespace {

using testing::PointerScript;
using testing::PointerStep;

struct ClickCounter : Behaviour {
  int clicks = 0;
  void Poke() { ++clicks; }
};

// The button's rect on the 540 x 960 screen: x 220..320, y 460..500; a blocking panel lies over its right
// half.
const Vec2 kOnButton{240, 480};
const Vec2 kElsewhereOnButton{230, 495};
const Vec2 kOffButton{240, 600};
const Vec2 kUnderPanel{310, 480};

PointerStep Down(Vec2 at) {
  return {PointerStep::Down, at};
}
PointerStep Move(Vec2 at) {
  return {PointerStep::Move, at};
}
PointerStep Up(Vec2 at) {
  return {PointerStep::Up, at};
}

struct Gesture {
  const char* what;
  std::vector<PointerStep> steps;
  // After each frame: 'p' the button shows pressed, '-' it does not, 'C' it clicked in that frame.
  std::string frames;
  // Frames count from 0, so the default -1 matches none and the change never happens.
  int hideBefore = -1;  // the button's object is switched off before this frame
  int lockBefore = -1;  // the button stops being interactable before this frame
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Gesture;
// failures then show the description instead of raw bytes.
void PrintTo(const Gesture& g, std::ostream* os) {
  *os << g.what;
}

class ButtonPressTest : public testing::EngineFixture, public ::testing::WithParamInterface<Gesture> {
 protected:
  // The counter type and its Poke method are registered before the scene is opened, because the
  // scene text refers to both by name.
  ButtonPressTest() {
    RegisterType<ClickCounter>("ButtonPressTestCounter").Method("Poke", &ClickCounter::Poke);
    OpenSceneText(R"({"objects": [
      {"name": "Target", "components": [{"type": "ButtonPressTestCounter"}]},
      {"name": "Go", "components": [{"type": "UiRect", "size": [100, 40], "order": 1},
                                   {"type": "Button", "onClick": {"target": "@Target", "method": "Poke"}}]},
      {"name": "Panel", "components": [{"type": "UiRect", "offset": [50, 0], "size": [20, 40], "order": 2},
                                      {"type": "Image"}]}
    ]})");
  }
  // Looked up afresh on each call, also after a test has switched the object off, so the lookup by
  // name has to find inactive objects too.
  Button& button() { return *scene().FindByName("Go")->GetComponent<Button>(); }
  int clicks() { return scene().FindByName("Target")->GetComponent<ClickCounter>()->clicks; }
};

TEST_P(ButtonPressTest, ClicksOnlyWhenThePointerComesUpOverTheButtonItWentDownOn) {
  const Gesture& g = GetParam();
  PointerScript pointer(g.steps);
  // The script lives on the stack while the engine belongs to the fixture, so the source is reset
  // below before the script goes out of scope.
  engine->SetInputSource(&pointer);
  std::string seen;
  for (int frame = 0; !pointer.done(); ++frame) {
    if (frame == g.hideBefore) button().gameObject().SetActive(false);
    if (frame == g.lockBefore) button().interactable = false;
    const int before = clicks();
    Frames(1);
    // A click is tested first, so a frame that clicks is recorded as 'C' whatever pressed() says.
    seen += clicks() > before ? 'C' : button().pressed() ? 'p' : '-';
  }
  engine->SetInputSource(nullptr);
  EXPECT_EQ(seen, g.frames) << g.what;
}

// Each step takes one frame and gives one character. Leaving the button ends the press for good:
// in "p---" the pointer comes back and is released on the button, yet nothing clicks. Only a new
// press can click again, as "p-pC" shows. Hiding before frame 1 gives "p--", and locking before
// frame 2 gives "pp-", so a button must still be interactable at the release. Tests are named by
// index because the descriptions hold spaces and commas, which GoogleTest does not accept in
// names.
INSTANTIATE_TEST_SUITE_P(
    Gestures, ButtonPressTest,
    ::testing::Values(
        Gesture{"a tap", {Down(kOnButton), Up(kOnButton)}, "pC"},
        Gesture{"a long press, moving about on the button",
                {Down(kOnButton), Move(kElsewhereOnButton), Move(kOnButton), Up(kElsewhereOnButton)},
                "pppC"},
        Gesture{"released off the button", {Down(kOnButton), Up(kOffButton)}, "p-"},
        Gesture{"slid off, back on, released on it",
                {Down(kOnButton), Move(kOffButton), Move(kOnButton), Up(kOnButton)},
                "p---"},
        Gesture{"pressed elsewhere, slid onto the button",
                {Down(kOffButton), Move(kOnButton), Up(kOnButton)},
                "---"},
        Gesture{
            "pressed where a panel covers it", {Down(kUnderPanel), Move(kOnButton), Up(kOnButton)}, "---"},
        Gesture{"hidden while held", {Down(kOnButton), Move(kOnButton), Up(kOnButton)}, "p--", 1},
        Gesture{"no longer interactable at the release",
                {Down(kOnButton), Move(kOnButton), Up(kOnButton)},
                "pp-",
                -1,
                2},
        Gesture{"a second press after a cancelled one",
                {Down(kOnButton), Up(kOffButton), Down(kOnButton), Up(kOnButton)},
                "p-pC"}),
    [](const auto& info) { return "gesture" + std::to_string(info.index); });

}  // namespace
}  // namespace finlines
