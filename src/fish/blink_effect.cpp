/*
 * Blends a material's colour back and forth with game time. Awake must run before Update: it fills
 * the slot that Update writes through, and until then SetColor finds no renderer and does nothing.
 */
#include "fish/blink_effect.h"

#include <cmath>
#include <string>

namespace finlines {

void MaterialSlot::SetColor(Color color) const {
  if (MeshRenderer* r = renderer.get()) r->MainColor(index) = color;
}

void BlinkEffect::Awake() {
  coloor.renderer = GetComponent<MeshRenderer>();
  // A negative index would become a huge one when cast to size_t.
  coloor.index = mat_Index < 0 ? 0 : static_cast<size_t>(mat_Index);
}

void BlinkEffect::Update() {
  float p = PingPong(time() * double(speed));
  coloor.SetColor(StartColor + (endColor - StartColor) * p);
}

float BlinkEffect::PingPong(double t) {
  // t = 2.5 gives m = 0.5 and a blend of 0.5; t = -0.5 gives m = 1.5 and 0.5 again, so negative
  // times pulse too.
  double m = t - 2.0 * std::floor(t / 2.0);  // modulo towards minus infinity
  return static_cast<float>(1.0 - std::abs(m - 1.0));
}

void ValidateBlinkEffect(const BlinkEffect& blink) {
  const MeshRenderer* r = blink.gameObject().GetComponent<MeshRenderer>();
  if (!r) throw FieldError("BlinkEffect needs a MeshRenderer on its object");
  if (blink.mat_Index < 0 || size_t(blink.mat_Index) >= r->colors.size()) {
    throw FieldError("mat_Index " + std::to_string(blink.mat_Index) +
                         " names no material of the MeshRenderer (it has " +
                         std::to_string(r->colors.size()) + ")",
                     "mat_Index");
  }
}

}  // namespace finlines
