/*
 * Feeds hand-made SDL events to a WindowInput and checks the pointer and touch list it writes into
 * an InputState. Small builders make the events, and a table groups them into frames: a frame's
 * events are all queued, then applied once. The input and the state live through a whole case, so
 * what a frame expects rests on the frames before it. Two tests outside the table check what Queue
 * answers and how finger positions scale with the window.
 */
#include "app/window/window_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace finlines {
namespace {

// The defaults stand for the left button of an ordinary mouse. A case passes SDL_TOUCH_MOUSEID as
// `which` to play the mouse events SDL makes from touches.
SDL_Event MouseButton(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.which = which;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event MouseDown(int x, int y) {
  return MouseButton(SDL_MOUSEBUTTONDOWN, x, y);
}
SDL_Event MouseUp(int x, int y) {
  return MouseButton(SDL_MOUSEBUTTONUP, x, y);
}
SDL_Event MouseMove(int x, int y, Uint32 which = 0) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.which = which;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
// SDL gives finger positions as fractions of the window, 0 to 1, not as pixels. The default device
// must differ from SDL_MOUSE_TOUCHID, which marks touches made from the mouse.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y, SDL_TouchID device = 1) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = device;
  e.tfinger.fingerId = finger;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}
SDL_Event FingerDown(SDL_FingerID f, float x, float y) {
  return Finger(SDL_FINGERDOWN, f, x, y);
}
SDL_Event FingerMove(SDL_FingerID f, float x, float y) {
  return Finger(SDL_FINGERMOTION, f, x, y);
}
SDL_Event FingerUp(SDL_FingerID f, float x, float y) {
  return Finger(SDL_FINGERUP, f, x, y);
}

// What the pointer should read after a frame. On a press `down` and `held` are both true; on the
// release only `up` is.
struct Pointer {
  bool down, held, up;
  float x, y;
};
// Fits only a pointer that has not moved yet: a released pointer stays at its last position, so
// later idle frames spell theirs out.
constexpr Pointer kIdle{false, false, false, 0, 0};

// One call of Apply: the events queued before it and the state expected after it. A frame without
// events still counts, as it shows a touch turn Stationary or a held-back release arrive.
struct Frame {
  std::vector<SDL_Event> events;
  Pointer pointer;
  std::vector<Touch> touches;  // in list order
};

// The name becomes part of the GoogleTest test name, so it must be unique in the table and hold
// only letters, digits and underscores.
struct Case {
  std::string name;
  std::vector<Frame> frames;
};
// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Indexes by the enum's number, so the names must follow the order of TouchPhase from 0, and a new
// phase needs its name here or the read runs past the array.
std::string PhaseName(TouchPhase phase) {
  const char* names[] = {"Began", "Moved", "Stationary", "Ended", "Cancelled"};
  return names[static_cast<int>(phase)];
}

// Turns the list into text, so one comparison covers count, order, ids, phases and positions, and
// a failure shows both lists in full.
std::string Describe(const std::vector<Touch>& touches) {
  std::string text;
  for (const Touch& t : touches) {
    text += "{" + std::to_string(t.id) + " " + PhaseName(t.phase) + " " + std::to_string(t.position.x) + "," +
            std::to_string(t.position.y) + "} ";
  }
  return text;
}

// The window is 540 x 960 logical pixels: finger (0.5, 0.25) lands on (270, 240).
const std::vector<Case> kCases = {
    // The held mouse is touch 0, so a mouse drag reads like a finger drag.
    {"MouseClickOverThreeFrames",
     {{{MouseDown(10, 20)}, {true, true, false, 10, 20}, {{0, TouchPhase::Began, {10, 20}}}},
      {{}, {false, true, false, 10, 20}, {{0, TouchPhase::Stationary, {10, 20}}}},
      {{MouseUp(12, 22)}, {false, false, true, 12, 22}, {{0, TouchPhase::Ended, {12, 22}}}},
      {{}, {false, false, false, 12, 22}, {}}}},
    {"QuickClickInOneFrameReleasesInTheNext",
     {{{MouseDown(5, 6), MouseUp(5, 6)}, {true, true, false, 5, 6}, {{0, TouchPhase::Began, {5, 6}}}},
      {{}, {false, false, true, 5, 6}, {{0, TouchPhase::Ended, {5, 6}}}},
      {{}, {false, false, false, 5, 6}, {}}}},
    {"EventsAfterADeferredReleaseKeepTheirOrder",
     {{{MouseDown(1, 1), MouseUp(2, 2), MouseMove(30, 40), MouseDown(30, 40)},
       {true, true, false, 1, 1},
       {{0, TouchPhase::Began, {1, 1}}}},
      {{}, {false, false, true, 30, 40}, {{0, TouchPhase::Ended, {2, 2}}}},
      {{}, {true, true, false, 30, 40}, {{0, TouchPhase::Began, {30, 40}}}}}},
    {"MotionMovesThePointerHeldOrNot",
     {{{MouseMove(7, 8)}, {false, false, false, 7, 8}, {}},
      {{MouseDown(7, 8), MouseMove(50, 60), MouseMove(70, 80)},
       {true, true, false, 70, 80},
       {{0, TouchPhase::Began, {70, 80}}}},
      {{MouseMove(90, 100)}, {false, true, false, 90, 100}, {{0, TouchPhase::Moved, {90, 100}}}},
      {{}, {false, true, false, 90, 100}, {{0, TouchPhase::Stationary, {90, 100}}}}}},
    {"MouseAddsNoTouchWhileAFingerIsDown",
     {{{FingerDown(3, 0.5f, 0.5f)}, {true, true, false, 270, 480}, {{0, TouchPhase::Began, {270, 480}}}},
      {{MouseDown(10, 10)}, {true, true, false, 10, 10}, {{0, TouchPhase::Stationary, {270, 480}}}},
      {{MouseMove(20, 20)}, {false, true, false, 20, 20}, {{0, TouchPhase::Stationary, {270, 480}}}}}},
    {"OtherMouseButtonsAreIgnored",
     {{{MouseButton(SDL_MOUSEBUTTONDOWN, 3, 4, SDL_BUTTON_RIGHT),
        MouseButton(SDL_MOUSEBUTTONUP, 3, 4, SDL_BUTTON_MIDDLE)},
       kIdle,
       {}}}},
    {"FingerDrivesThePointerAndFillsTheTouchList",
     {{{FingerDown(77, 0.5f, 0.25f)}, {true, true, false, 270, 240}, {{0, TouchPhase::Began, {270, 240}}}},
      {{}, {false, true, false, 270, 240}, {{0, TouchPhase::Stationary, {270, 240}}}},
      {{FingerMove(77, 0.1f, 0.5f)}, {false, true, false, 54, 480}, {{0, TouchPhase::Moved, {54, 480}}}},
      {{FingerUp(77, 0.1f, 0.5f)}, {false, false, true, 54, 480}, {{0, TouchPhase::Ended, {54, 480}}}},
      {{}, {false, false, false, 54, 480}, {}}}},
    {"SecondFingerJoinsTheListButNotThePointer",
     {{{FingerDown(5, 0.5f, 0.25f), FingerDown(9, 1.0f, 1.0f)},
       {true, true, false, 270, 240},
       {{0, TouchPhase::Began, {270, 240}}, {1, TouchPhase::Began, {540, 960}}}},
      {{FingerMove(9, 0.0f, 0.0f)},
       {false, true, false, 270, 240},
       {{0, TouchPhase::Stationary, {270, 240}}, {1, TouchPhase::Moved, {0, 0}}}},
      {{FingerUp(5, 0.5f, 0.25f)},
       {false, false, true, 270, 240},
       {{0, TouchPhase::Ended, {270, 240}}, {1, TouchPhase::Stationary, {0, 0}}}},
      // The freed id is reused, and a new first finger drives the pointer while the second stays.
      {{FingerDown(6, 0.5f, 0.5f)},
       {true, true, false, 270, 480},
       {{1, TouchPhase::Stationary, {0, 0}}, {0, TouchPhase::Began, {270, 480}}}}}},
    {"TapWithAFingerInOneFrameEndsInTheNext",
     {{{FingerDown(1, 0.5f, 0.5f), FingerUp(1, 0.5f, 0.5f)},
       {true, true, false, 270, 480},
       {{0, TouchPhase::Began, {270, 480}}}},
      {{}, {false, false, true, 270, 480}, {{0, TouchPhase::Ended, {270, 480}}}},
      {{}, {false, false, false, 270, 480}, {}}}},
    {"MouseEventsMadeFromTouchesAreNotDoubled",
     {{{FingerDown(1, 0.5f, 0.5f),
        MouseButton(SDL_MOUSEBUTTONDOWN, 270, 480, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID),
        MouseMove(1, 1, SDL_TOUCH_MOUSEID)},
       {true, true, false, 270, 480},
       {{0, TouchPhase::Began, {270, 480}}}},
      {{MouseButton(SDL_MOUSEBUTTONUP, 270, 480, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)},
       {false, true, false, 270, 480},
       {{0, TouchPhase::Stationary, {270, 480}}}}}},
    {"TouchEventsMadeFromTheMouseAreNotDoubled",
     {{{MouseDown(20, 30), Finger(SDL_FINGERDOWN, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)},
       {true, true, false, 20, 30},
       {{0, TouchPhase::Began, {20, 30}}}},
      {{Finger(SDL_FINGERUP, 0, 0.5f, 0.5f, SDL_MOUSE_TOUCHID)},
       {false, true, false, 20, 30},
       {{0, TouchPhase::Stationary, {20, 30}}}}}},
    {"StrayFingerEventsChangeNothing", {{{FingerMove(4, 0.5f, 0.5f), FingerUp(4, 0.5f, 0.5f)}, kIdle, {}}}},
    {"RepeatedFingerDownIsNotASecondTouch",
     {{{FingerDown(2, 0.5f, 0.5f)}, {true, true, false, 270, 480}, {{0, TouchPhase::Began, {270, 480}}}},
      {{FingerDown(2, 0.5f, 0.5f)},
       {false, true, false, 270, 480},
       {{0, TouchPhase::Stationary, {270, 480}}}}}},
};

class WindowInputTable : public ::testing::TestWithParam<Case> {};

// Plays one case through a single WindowInput. State must not be reset between frames: Stationary,
// Moved and Ended only make sense against the touch that an earlier frame began.
TEST_P(WindowInputTable, FramesReadAsExpected) {
  WindowInput input;
  // Finger fractions are multiplied by this size, while mouse positions are taken as pixels
  // already.
  input.SetWindowSize({540.0f, 960.0f});
  InputState state;
  int index = 0;
  for (const Frame& frame : GetParam().frames) {
    // All frames share the same checks below, so the trace is what tells which frame failed,
    // counted from 0.
    SCOPED_TRACE("frame " + std::to_string(index++));
    for (const SDL_Event& e : frame.events) input.Queue(e);
    // A release queued with its press waits for the next Apply, and so does what follows it. With
    // down (1,1), up (2,2), move (30,40), down (30,40), the first call gives the press, the second
    // ends the touch at (2,2) with the pointer already at (30,40), and the third gives the new
    // press.
    input.Apply(state);
    const PointerState& p = state.pointer;
    EXPECT_EQ(p.wentDown, frame.pointer.down);
    EXPECT_EQ(p.held, frame.pointer.held);
    EXPECT_EQ(p.wentUp, frame.pointer.up);
    // Compared with a tolerance because scaled fractions need not be exact: 0.1f is not quite 0.1,
    // yet 0.1f * 540 has to pass as 54.
    EXPECT_FLOAT_EQ(p.position.x, frame.pointer.x);
    EXPECT_FLOAT_EQ(p.position.y, frame.pointer.y);
    EXPECT_EQ(Describe(state.touches), Describe(frame.touches));
  }
  // A case must list enough frames to drain what was held back; a quick click needs a second one
  // for its release.
  EXPECT_FALSE(input.hasPending());
}

INSTANTIATE_TEST_SUITE_P(Events, WindowInputTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Checks Queue's answer alone, without Apply: false for a key and for mouse motion made from a
// touch, true for the same motion from a real mouse.
TEST(WindowInput, IgnoresEventsThatAreNotPointerInput) {
  WindowInput input;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  EXPECT_FALSE(input.Queue(key));
  EXPECT_FALSE(input.Queue(MouseMove(1, 1, SDL_TOUCH_MOUSEID)));
  EXPECT_TRUE(input.Queue(MouseMove(1, 1)));
}

TEST(WindowInput, FingersScaleToTheWindowSize) {
  WindowInput input;
  input.SetWindowSize({1080.0f, 1920.0f});
  InputState state;
  input.Queue(FingerDown(1, 0.25f, 0.75f));
  input.Apply(state);
  EXPECT_FLOAT_EQ(state.pointer.position.x, 270.0f);
  EXPECT_FLOAT_EQ(state.pointer.position.y, 1440.0f);
}

}  // namespace
}  // namespace finlines
