#pragma once

// The page around the game in a browser (web build only): a read-only state query for the page's tests,
// the page's hook after every frame (the store's sync to IndexedDB, the first-frame time) and the page's
// resume after it was hidden.

#include <functional>

#include <glm/glm.hpp>

#include "platform/math.h"

namespace finlines {

class Engine;

// What the window loop tells the state query besides the engine's state.
struct PageLoopFacts {
  double stepMeanMs = 0.0;  // the game's mean work per step
  bool drawing = true;      // false while the GL context is lost
  int glRebuilds = 0;       // how often every GL resource was made again after a loss
  float renderScale = 1.0f;
  long long steps = 0;      // the game's fixed steps since the run began
  double steppingMs = 0.0;  // and the time they took
};

// The engine the state query reads and the loop's facts; nullptr when the run has ended.
void SetPageEngine(Engine* engine, std::function<PageLoopFacts()> facts = {});
// Called after every frame: the page syncs the store's folder to IndexedDB when a file in it changed.
void PageFrameDone();
// True once after the page came back from being hidden.
bool PageResumed();
// Sizes the canvas's drawing buffer to its CSS size at the device pixel ratio, followed as it changes (a
// phone's page zoom), and at most kMostCanvasPixels; answers the buffer's size in pixels.
glm::ivec2 FitPageCanvas();
// A phone at a ratio of 3 would draw 2.5 million pixels, most of them finer than an eye tells apart; this
// is 412 x 915 CSS pixels at a ratio of about 2.
constexpr double kMostCanvasPixels = 1.6e6;
// What the page's safe area (CSS env(safe-area-inset-*)) leaves out of the screen, in CSS pixels.
ScreenInsets PageSafeInsets();
// True while the page asks a phone held sideways to be turned upright: the game waits behind the prompt,
// where the player can neither see it well nor touch it, instead of letting the shark bite.
bool PageAsksToTurnUpright();
// True while the canvas's WebGL context is lost (the page cancels the loss so the browser gives it back),
// asked of the context itself.
bool PageGlContextLost();
// The same as the canvas's webglcontextlost and webglcontextrestored events last told it, without a call
// out of the game: what a frame looks at before it draws. The events come a task after the loss, so a
// failed GL call asks the context itself.
bool PageGlContextKnownLost();

}  // namespace finlines
