#pragma once
#include <string>

#include "platform/component.h"
#include "platform/math.h"
#include "platform/scene_object.h"

namespace finlines {

// Screen rectangle of a UI element, laid out on a 540 x 960 reference canvas that scales uniformly to
// fit the window: anchors are fractions of the canvas's place on the screen (0,0 top-left .. 1,1
// bottom-right), `offset` moves the rectangle's pivot from the anchor point, `size` is in reference
// pixels. When the two anchors differ the rectangle stretches between them (plus `size` as extra).
//
// The canvas's place is the largest rect of its shape on the screen, centred. On a screen narrower than
// 9:16 that is a band across the screen's width, and the camera widens its view to match
// (Camera::VerticalFieldOfView), so the UI stays where it is meant to be over the world. On a wider one
// (a landscape window, a 3:4 tablet) it is an upright column down the middle: the game keeps its portrait
// layout, with the world it sees in that column, and the rest of the screen shows more of the world
// around it. A rect anchored to the screen instead (a bar along its edge) takes its anchors on the
// screen's whole height and on the column's width.
enum class UiAnchorPlace { Canvas, Screen };
template <>
struct EnumNames<UiAnchorPlace> {
  static constexpr const char* kNames[] = {"Canvas", "Screen"};
};

class UiRect : public Component {
 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 offset{0.0f};
  Vec2 size{100.0f, 40.0f};
  int order = 0;  // drawing and hit order; higher is on top (ties: creation order)
  UiAnchorPlace anchoredTo = UiAnchorPlace::Canvas;

  struct Rect {
    Vec2 min, max;
    bool Contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
  };
  // Laid out in the part of the screen the insets leave (the whole screen by default); the canvas's place
  // and a rect anchored to the screen take their anchors on that part.
  Rect ScreenRect(Vec2 screen, const ScreenInsets& safe = {}) const;
  static float CanvasScale(Vec2 screen, const ScreenInsets& safe = {});
  static Rect CanvasRect(Vec2 screen);
  // What Screen-anchored rects are laid out on (see above).
  static Rect ScreenPlace(Vec2 screen);
  // The screen less its insets, never smaller than a pixel each way.
  static Rect SafeArea(Vec2 screen, const ScreenInsets& safe);

  static constexpr Vec2 kReferenceCanvas{540.0f, 960.0f};
};

enum class TextAlign { Left, Center, Right };
template <>
struct EnumNames<TextAlign> {
  static constexpr const char* kNames[] = {"Left", "Center", "Right"};
};

class Label : public Component {
 public:
  std::string text;
  float fontSize = 32.0f;  // reference pixels
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  TextAlign align = TextAlign::Center;
  bool outline = true;
};

// Sets a label's text (an empty handle is left alone).
inline void SetText(const Handle<Label>& label, std::string text) {
  if (Label* l = label.get()) l->text = std::move(text);
}

// Scene-data binding of a click: a method, by name, of a component on the target object.
struct ButtonBinding {
  ObjectRef target;
  std::string method;
};
template <>
struct FieldCodec<ButtonBinding> {
  static const char* Name() { return "binding"; }
  static void Apply(ButtonBinding& field, const Json& v, FieldContext& ctx);
  static Json Dump(const ButtonBinding& b);
};

// A pointer press on a button holds it down: it shows pressed while the pointer stays over it and
// clicks when the pointer comes up there. A pointer that slides off lets it go without a click, for good.
class Button : public Component {
 public:
  bool interactable = true;
  ButtonBinding onClick;
  Color color{0.2f, 0.6f, 1.0f, 1.0f};
  // Calls the bound method when the button is interactable and active; answers whether it did.
  bool Click();
  double lastClickTime = -1.0;
  // Held down by the pointer (see above); the scene's input step sets it.
  bool pressed() const { return pressed_; }

 private:
  friend class Scene;
  bool pressed_ = false;
};

class Image : public Component {
 public:
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  std::string sprite;         // a named look the renderer knows ("panel", "bar", "coin", ...)
  bool blocksPointer = true;  // a press over it does not reach the scene behind
  float fillAmount() const { return fill_; }
  void SetFillAmount(float f);

 private:
  float fill_ = 1.0f;
};

void RegisterUi();

}  // namespace finlines
