#pragma once

// A hidden window and GL context shared by a test suite. Suites skip when no
// display is available; CI runs them under xvfb-run.

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "render/gl_context.h"
#include "render/renderer.h"
#include "render/screenshot.h"

namespace finlines::render::testing_support {

class GlTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    try {
      ContextOptions options;
      options.hidden = true;
      options.size = {64, 64};
      context_ = std::make_unique<GlContext>(options);
      renderer_ =
          std::make_unique<Renderer>(RendererOptions{kDefaultFontPath, 48.0f, context_->Dialect(), {}});
    } catch (const std::exception& e) {
      skipReason_ = e.what();
      renderer_.reset();
      context_.reset();
    }
  }
  static void TearDownTestSuite() {
    renderer_.reset();
    context_.reset();
  }
  void SetUp() override {
    if (!context_) GTEST_SKIP() << "no GL context: " << skipReason_;
  }

  static GlContext& Context() { return *context_; }
  static Renderer& Gl() { return *renderer_; }

  // A list with a flat background colour and a camera looking down -Z from z = 5.
  static DrawList FlatList(glm::vec4 background = {0.0f, 0.0f, 0.0f, 1.0f}) {
    DrawList list;
    list.environment.backgroundTop = background;
    list.environment.backgroundBottom = background;
    list.environment.backgroundGlow = 0.0f;
    list.camera.view = glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
    list.camera.projection = glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 50.0f);
    list.uiCanvas = {100.0f, 100.0f};
    return list;
  }

  static Image Render(const DrawList& list, glm::ivec2 size = {100, 100}) {
    OffscreenTarget target(size, 0);
    target.Bind();
    renderer_->Draw(list, size);
    target.Resolve();
    return ReadPixels(target.ReadFramebuffer(), size);
  }

 private:
  static inline std::unique_ptr<GlContext> context_;
  static inline std::unique_ptr<Renderer> renderer_;
  static inline std::string skipReason_;
};

// Channel-wise distance, for "is about this colour" checks.
inline int ColourDistance(glm::u8vec4 a, glm::vec4 expected) {
  const glm::ivec3 e = glm::ivec3(glm::round(glm::vec3(expected) * 255.0f));
  const glm::ivec3 d = glm::abs(glm::ivec3(a) - e);
  return std::max({d.x, d.y, d.z});
}

}  // namespace finlines::render::testing_support
