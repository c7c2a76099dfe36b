/*
 * Computes screen rectangles for UI elements, runs button clicks, and connects the UI components
 * to scene data. Layout goes from the insets to a usable area, then to the canvas's place and
 * scale, and ends in ScreenRect; nothing is cached between calls. A click goes to the engine's
 * observers and then to a method found by name, and the ButtonBinding codec checks that name with
 * the same lookup when data is applied.
 */
#include "platform/ui.h"

#include <algorithm>

#include "platform/engine.h"
#include "platform/engine_observer.h"

namespace finlines {

float UiRect::CanvasScale(Vec2 screen, const ScreenInsets& safe) {
  const Rect area = SafeArea(screen, safe);
  const Vec2 size = area.max - area.min;
  // The smaller ratio wins, so the whole reference canvas fits: 1080 x 2400 without insets gives
  // min(2, 2.5) = 2 screen pixels per reference pixel.
  return std::min(size.x / kReferenceCanvas.x, size.y / kReferenceCanvas.y);
}

UiRect::Rect UiRect::SafeArea(Vec2 screen, const ScreenInsets& safe) {
  // Negative insets count as zero, and min stops one pixel short of the far edge: a width of 100
  // with a left inset of 150 gives min.x = 99.
  const Vec2 min{std::max(0.0f, std::min(safe.left, screen.x - 1.0f)),
                 std::max(0.0f, std::min(safe.top, screen.y - 1.0f))};
  // Bounded from min, so the area keeps a positive size even when opposite insets overlap.
  const Vec2 max{std::max(screen.x - std::max(safe.right, 0.0f), min.x + 1.0f),
                 std::max(screen.y - std::max(safe.bottom, 0.0f), min.y + 1.0f)};
  return Rect{min, max};
}

UiRect::Rect UiRect::CanvasRect(Vec2 screen) {
  // Tries the full width first. On 1080 x 2400 the height is 1920, which fits, and the band runs
  // from y = 240 to 2160.
  const float height = screen.x * kReferenceCanvas.y / kReferenceCanvas.x;
  if (height > screen.y) {
    // The full width would be too tall, so the height decides: 1920 x 1080 gives a column 607.5
    // wide starting at x = 656.25.
    const float width = screen.y * kReferenceCanvas.x / kReferenceCanvas.y;
    const float left = (screen.x - width) * 0.5f;
    return Rect{Vec2{left, 0.0f}, Vec2{left + width, screen.y}};
  }
  const float top = (screen.y - height) * 0.5f;
  return Rect{Vec2{0.0f, top}, Vec2{screen.x, top + height}};
}

UiRect::Rect UiRect::ScreenPlace(Vec2 screen) {
  const Rect canvas = CanvasRect(screen);
  return Rect{Vec2{canvas.min.x, 0.0f}, Vec2{canvas.max.x, screen.y}};
}

UiRect::Rect UiRect::ScreenRect(Vec2 screen, const ScreenInsets& safe) const {
  const Rect area = SafeArea(screen, safe);
  const Vec2 areaSize = area.max - area.min;
  float scale = CanvasScale(screen, safe);
  // Both helpers lay out from an origin of zero, so they get only the area's size, and the result
  // is then shifted by area.min.
  Rect canvas = anchoredTo == UiAnchorPlace::Screen ? ScreenPlace(areaSize) : CanvasRect(areaSize);
  canvas = Rect{canvas.min + area.min, canvas.max + area.min};
  Vec2 place = canvas.max - canvas.min;
  Vec2 a0 = canvas.min + anchorMin * place, a1 = canvas.min + anchorMax * place;
  // The anchors' span is already in screen pixels; only size and offset need the scale. On a 540 x
  // 960 screen the default fields put both anchors at (270, 480), the extent is 100 x 40 and min
  // is (220, 460).
  Vec2 extent = (a1 - a0) + size * scale;
  Vec2 pivotPoint = (a0 + a1) * 0.5f + offset * scale;
  Vec2 min = pivotPoint - extent * pivot;
  return Rect{min, min + extent};
}

void Image::SetFillAmount(float f) {
  fill_ = std::clamp(f, 0.0f, 1.0f);
}

// Returns false only when the button cannot take clicks. An accepted click returns true even if
// there is no target, no method name or no component with that method.
bool Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  lastClickTime = engine().clock().time;
  // Observers hear of the click before the bound method runs, with lastClickTime already updated.
  engine().Notify([&](EngineObserver& o) { o.ButtonClicked(*this); });
  SceneObject* target = onClick.target.get();
  if (!target || onClick.method.empty()) return true;
  // The first component whose type has the method gets the call. Returning straight afterwards
  // means the list is not walked on after a method that may have changed it.
  for (const auto& c : target->components()) {
    if (const MethodDesc* m = c->type().FindMethod(onClick.method)) {
      m->call(*c);
      return true;
    }
  }
  return true;
}

void FieldCodec<ButtonBinding>::Apply(ButtonBinding& field, const Json& v, FieldContext& ctx) {
  if (!v.is_object() || !v.contains("target") || !v.contains("method"))
    throw FieldError("expected {\"target\": \"@Path\", \"method\": \"Name\"}, got " + JsonKind(v));
  try {
    FieldCodec<ObjectRef>::Apply(field.target, v["target"], ctx);
  } catch (FieldError& e) {
    // Puts /target before the inner location, so the error points to its place within the whole
    // binding.
    throw FieldError(e.what(), "/target" + e.where);
  }
  if (!v["method"].is_string())
    throw FieldError("expected a method name, got " + JsonKind(v["method"]), "/method");
  field.method = v["method"].get<std::string>();
  SceneObject* target = field.target.get();
  // Without an object there is nothing to check the name against, so the binding is accepted;
  // Click calls nothing for such a target.
  if (!target) return;
  for (const auto& c : target->components()) {
    // The same lookup as in Click, so a misspelt name is reported when the data is applied.
    if (c->type().FindMethod(field.method)) return;
  }
  throw FieldError("no component of " + NameExcerpt(v["target"].get<std::string>()) + " has a method " +
                       NameExcerpt(field.method),
                   "/method");
}

Json FieldCodec<ButtonBinding>::Dump(const ButtonBinding& b) {
  return Json{{"target", FieldCodec<ObjectRef>::Dump(b.target)}, {"method", b.method}};
}

// Run-time state, such as lastClickTime, the pressed flag and an image's fill amount, is not
// registered as a field here.
void RegisterUi() {
  RegisterType<UiRect>("UiRect")
      .Field("anchorMin", &UiRect::anchorMin,
             "top-left anchor as a fraction of the screen (0,0 top-left .. 1,1 bottom-right)")
      .Field("anchorMax", &UiRect::anchorMax,
             "bottom-right anchor; when it differs from anchorMin the rectangle stretches between them")
      .Field("pivot", &UiRect::pivot,
             "the point of the rectangle placed at the anchor, as a fraction of its size")
      .Field("offset", &UiRect::offset,
             "moves the pivot from the anchor point, in reference pixels (540 x 960 canvas)")
      .Field("size", &UiRect::size,
             "width and height in reference pixels (extra size when the anchors differ)")
      .Field("order", &UiRect::order, "drawing and hit order: higher is on top (ties go by creation order)")
      .Field("anchoredTo", &UiRect::anchoredTo,
             "what the anchors are fractions of: Canvas (the 540 x 960 canvas's place, over the world it was "
             "laid out on) or Screen (the screen's whole height, for bars along its edges; as wide as the "
             "canvas)");
  RegisterType<Label>("Label")
      .Field("text", &Label::text, "the text shown")
      .Field("fontSize", &Label::fontSize, "letter height in reference pixels")
      .Field("color", &Label::color, "text colour")
      .Field("align", &Label::align, "horizontal alignment in the rectangle: Left, Center or Right")
      .Field("outline", &Label::outline, "draw a dark outline around the letters");
  RegisterType<Button>("Button")
      .Field("interactable", &Button::interactable,
             "takes clicks; a button that is not interactable ignores presses")
      .Field("onClick", &Button::onClick,
             "the method called on a click: {\"target\": \"@Object\", \"method\": \"Name\"}")
      .Field("color", &Button::color, "background colour of the button");
  RegisterType<Image>("Image")
      .Field("color", &Image::color, "tint of the image")
      .Field("sprite", &Image::sprite, "name of the picture drawn (empty: a plain rectangle of the colour)")
      .Field("blocksPointer", &Image::blocksPointer,
             "a press on the image is taken by the UI and does not reach the world");
}

}  // namespace finlines
