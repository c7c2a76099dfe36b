#include "platform/ui.h"

#include <algorithm>

#include "platform/engine.h"

namespace finlines {

float UiRect::CanvasScale(Vec2 screen) {
  return std::min(screen.x / 540.0f, screen.y / 960.0f);
}

UiRect::Rect UiRect::ScreenRect(Vec2 screen) const {
  float scale = CanvasScale(screen);
  Vec2 a0 = anchorMin * screen, a1 = anchorMax * screen;
  Vec2 extent = (a1 - a0) + size * scale;
  Vec2 pivotPoint = (a0 + a1) * 0.5f + offset * scale;
  Vec2 min = pivotPoint - extent * pivot;
  return Rect{min, min + extent};
}

void Image::SetFillAmount(float f) {
  fill_ = std::clamp(f, 0.0f, 1.0f);
}

bool Button::Click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  lastPressTime = engine().clock().time;
  SceneObject* target = onClick.target.get();
  if (!target || onClick.method.empty()) return true;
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
    throw FieldError(e.what(), "/target" + e.where);
  }
  if (!v["method"].is_string())
    throw FieldError("expected a method name, got " + JsonKind(v["method"]), "/method");
  field.method = v["method"].get<std::string>();
  SceneObject* target = field.target.get();
  if (!target) return;
  for (const auto& c : target->components()) {
    if (c->type().FindMethod(field.method)) return;
  }
  throw FieldError("no component of " + NameExcerpt(v["target"].get<std::string>()) + " has a method " +
                       NameExcerpt(field.method),
                   "/method");
}

Json FieldCodec<ButtonBinding>::Dump(const ButtonBinding& b) {
  return Json{{"target", FieldCodec<ObjectRef>::Dump(b.target)}, {"method", b.method}};
}

void RegisterUi() {
  RegisterType<UiRect>("UiRect")
      .Field("anchorMin", &UiRect::anchorMin)
      .Field("anchorMax", &UiRect::anchorMax)
      .Field("pivot", &UiRect::pivot)
      .Field("offset", &UiRect::offset)
      .Field("size", &UiRect::size)
      .Field("order", &UiRect::order);
  RegisterType<Label>("Label")
      .Field("text", &Label::text)
      .Field("fontSize", &Label::fontSize)
      .Field("color", &Label::color)
      .Field("align", &Label::align)
      .Field("outline", &Label::outline);
  RegisterType<Button>("Button")
      .Field("interactable", &Button::interactable)
      .Field("onClick", &Button::onClick)
      .Field("color", &Button::color);
  RegisterType<Image>("Image")
      .Field("color", &Image::color)
      .Field("sprite", &Image::sprite)
      .Field("blocksPointer", &Image::blocksPointer);
}

}  // namespace finlines
