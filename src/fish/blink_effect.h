#pragma once
#include "platform/behaviour.h"
#include "platform/render_data.h"

namespace finlines {

// One material slot of a renderer (renderers keep their own copy of their colours).
struct MaterialSlot {
  Handle<MeshRenderer> renderer;
  size_t index = 0;
  // An empty slot (no renderer) is left alone.
  void SetColor(Color color) const;
};

// Pulses one material of its object between two colours, in step with the game clock.
class BlinkEffect : public Behaviour {
 public:
  Color StartColor{0.5f, 0.5f, 0.5f, 1.0f};
  Color endColor{1.0f, 1.0f, 1.0f, 1.0f};
  float speed = 1.0f;
  MaterialSlot coloor;
  int32_t mat_Index = 0;

  void Awake();
  void Update();

  // The blend at game time t: 0 at t = 0, 2, 4 ..., 1 at t = 1, 3, 5 ... (times speed).
  static float PingPong(double t);
};

// Scene-load check: the object has a MeshRenderer with a material at `mat_Index`.
void ValidateBlinkEffect(const BlinkEffect& blink);

}  // namespace finlines
