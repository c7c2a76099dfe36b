/*
 * Prepares last frame's input state for a new frame by clearing one-frame events and dropping
 * finished touches.
 */
#include "platform/input.h"

#include <algorithm>

namespace finlines {

void BeginInputFrame(InputState& state) {
  state.pointer.wentDown = false;
  state.pointer.wentUp = false;
  state.buttonClicks.clear();
  state.touches.erase(
      std::remove_if(
          state.touches.begin(), state.touches.end(),
          [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled; }),
      state.touches.end());
  // Touches still down count as unmoved until the source reports otherwise.
  for (Touch& t : state.touches) t.phase = TouchPhase::Stationary;
}

}  // namespace finlines
