#pragma once
// A GL test of a renderer that draws a running engine: a 540x960 engine whose open scene holds only the
// main camera (see scene_objects.h) before a black background. Skips, as GlTest does, without a display.
#include <memory>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/services.h"
#include "platform/settings_store.h"
#include "render/gl_test_support.h"
#include "render/scene_renderer.h"
#include "support/scene_objects.h"

namespace finlines::render::testing_support {

class GlSceneTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
    RegisterPlatformTypes();
    engine_ = std::make_unique<Engine>(EngineOptions{}, store_, events_);
    camera_ = &finlines::testing::AddMainCamera(engine_->NewScene());
    camera_->background = {0.0f, 0.0f, 0.0f, 1.0f};
  }

  // Pictures at time 0 show the scene, not the veil a newly opened scene fades in under.
  static RenderSettings WithoutFade() {
    RenderSettings settings;
    settings.fadeScenesIn = false;
    return settings;
  }

  Scene& scene() { return engine_->scene(); }

  MemorySettingsStore store_;
  MemoryEventSink events_;
  std::unique_ptr<Engine> engine_;
  finlines::Camera* camera_ = nullptr;
};

}  // namespace finlines::render::testing_support
