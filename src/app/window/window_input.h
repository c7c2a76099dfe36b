#pragma once

// The window's input: SDL mouse and touch events turned into the engine's pointer and touch list.
// On a desktop the mouse is the player's finger: while no real finger is down, a held left button is a
// touch too, so a mouse drag reads exactly like a finger drag. Header-only, so tests can feed it
// SDL_Event structs without a window.

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

#include "platform/input.h"

namespace finlines {

class WindowInput final : public InputSource {
 public:
  // Touch positions arrive normalised to the window; this scales them to logical window pixels.
  void SetWindowSize(Vec2 size) { windowSize_ = size; }

  // Keeps a mouse or touch event for the next frame; answers false for events this source ignores,
  // including SDL's mouse events made from touches and touch events made from the mouse.
  bool Queue(const SDL_Event& event) {
    if (!Wanted(event)) return false;
    pending_.push_back(event);
    return true;
  }

  void Poll(InputState& state, Engine&) override { Apply(state); }

  // Starts a new frame of `state` and applies the queued events in order. An event that would give the
  // pointer a second edge, or end a touch that began, in the same frame waits for the next one, so a quick
  // tap still reads as down in one frame and up in the next.
  void Apply(InputState& state) {
    BeginInputFrame(state);
    while (!pending_.empty()) {
      if (!ApplyOne(pending_.front(), state)) break;
      pending_.pop_front();
    }
  }

  bool hasPending() const { return !pending_.empty(); }

 private:
  static bool Wanted(const SDL_Event& event) {
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        return event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT;
      case SDL_MOUSEMOTION:
        return event.motion.which != SDL_TOUCH_MOUSEID;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        return event.tfinger.touchId != SDL_MOUSE_TOUCHID;
      default:
        return false;
    }
  }

  // Answers false (and changes nothing) when the event must wait for the next frame.
  bool ApplyOne(const SDL_Event& event, InputState& state) {
    PointerState& pointer = state.pointer;
    switch (event.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (HasEdge(pointer)) return false;
        PointerDown(pointer, MousePosition(event.button.x, event.button.y));
        MouseTouchDown(state);
        return true;
      case SDL_MOUSEBUTTONUP:
        if (HasEdge(pointer)) return false;
        PointerUp(pointer, MousePosition(event.button.x, event.button.y));
        MouseTouchUp(state);
        return true;
      case SDL_MOUSEMOTION:
        pointer.position = MousePosition(event.motion.x, event.motion.y);
        MouseTouchMoved(state);
        return true;
      case SDL_FINGERDOWN:
        return FingerDown(event.tfinger, state);
      case SDL_FINGERMOTION:
        FingerMoved(event.tfinger, state);
        return true;
      case SDL_FINGERUP:
        return FingerUp(event.tfinger, state);
      default:
        return true;
    }
  }

  static bool HasEdge(const PointerState& pointer) { return pointer.wentDown || pointer.wentUp; }

  static Vec2 MousePosition(int x, int y) { return Vec2(static_cast<float>(x), static_cast<float>(y)); }

  Vec2 FingerPosition(const SDL_TouchFingerEvent& finger) const {
    return Vec2(finger.x * windowSize_.x, finger.y * windowSize_.y);
  }

  static void PointerDown(PointerState& pointer, Vec2 at) {
    pointer.position = at;
    pointer.wentDown = true;
    pointer.held = true;
  }

  static void PointerUp(PointerState& pointer, Vec2 at) {
    pointer.position = at;
    pointer.wentUp = pointer.held;
    pointer.held = false;
  }

  // The mouse's touch starts only when no finger is down, so a real touch screen keeps its own list.
  void MouseTouchDown(InputState& state) {
    if (mouseTouch_ || !ids_.empty()) return;
    mouseTouch_ = FreeId(state);
    state.touches.push_back(Touch{*mouseTouch_, TouchPhase::Began, state.pointer.position});
  }

  void MouseTouchMoved(InputState& state) {
    Touch* touch = FindMouseTouch(state);
    if (!touch) return;
    touch->position = state.pointer.position;
    if (touch->phase == TouchPhase::Stationary) touch->phase = TouchPhase::Moved;
  }

  void MouseTouchUp(InputState& state) {
    Touch* touch = FindMouseTouch(state);
    mouseTouch_.reset();
    if (!touch) return;
    touch->position = state.pointer.position;
    touch->phase = TouchPhase::Ended;
  }

  Touch* FindMouseTouch(InputState& state) {
    if (!mouseTouch_) return nullptr;
    for (Touch& t : state.touches) {
      if (t.id == *mouseTouch_ && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Cancelled) return &t;
    }
    return nullptr;
  }

  bool FingerDown(const SDL_TouchFingerEvent& finger, InputState& state) {
    if (Find(state, finger.fingerId)) return true;  // already down: a repeat tells nothing new
    bool becomesPointer = !primary_;
    if (becomesPointer && HasEdge(state.pointer)) return false;
    int id = FreeId(state);
    ids_[finger.fingerId] = id;
    state.touches.push_back(Touch{id, TouchPhase::Began, FingerPosition(finger)});
    if (becomesPointer) {
      primary_ = finger.fingerId;
      PointerDown(state.pointer, FingerPosition(finger));
    }
    return true;
  }

  void FingerMoved(const SDL_TouchFingerEvent& finger, InputState& state) {
    Touch* touch = Find(state, finger.fingerId);
    if (!touch) return;
    touch->position = FingerPosition(finger);
    if (touch->phase == TouchPhase::Stationary) touch->phase = TouchPhase::Moved;
    if (primary_ == finger.fingerId) state.pointer.position = touch->position;
  }

  bool FingerUp(const SDL_TouchFingerEvent& finger, InputState& state) {
    Touch* touch = Find(state, finger.fingerId);
    if (!touch) return true;
    bool isPointer = primary_ == finger.fingerId;
    if (touch->phase == TouchPhase::Began || (isPointer && HasEdge(state.pointer))) return false;
    touch->position = FingerPosition(finger);
    touch->phase = TouchPhase::Ended;
    ids_.erase(finger.fingerId);
    if (isPointer) {
      primary_.reset();
      PointerUp(state.pointer, touch->position);
    }
    return true;
  }

  // The live touch of an SDL finger; ended touches are left for this frame's readers only.
  Touch* Find(InputState& state, SDL_FingerID finger) {
    auto it = ids_.find(finger);
    if (it == ids_.end()) return nullptr;
    for (Touch& t : state.touches) {
      if (t.id == it->second && t.phase != TouchPhase::Ended && t.phase != TouchPhase::Cancelled) return &t;
    }
    return nullptr;
  }

  // Touch ids are small and reused, lowest free first, like finger numbers on a phone; a touch that ended
  // in this frame still holds its id until the next.
  static int FreeId(const InputState& state) {
    int id = 0;
    while (
        std::any_of(state.touches.begin(), state.touches.end(), [id](const Touch& t) { return t.id == id; }))
      ++id;
    return id;
  }

  Vec2 windowSize_{540.0f, 960.0f};
  std::deque<SDL_Event> pending_;
  std::map<SDL_FingerID, int> ids_;
  std::optional<SDL_FingerID> primary_;
  std::optional<int> mouseTouch_;  // the touch id the held mouse button has
};

}  // namespace finlines
