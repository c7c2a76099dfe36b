#pragma once

// The SDL window with its OpenGL context, and an offscreen target for
// frames that are read back rather than shown (screenshots, tests).

#include <cstdint>
#include <string>

#include <glm/glm.hpp>

#include "render/gl_api.h"
#include "render/shader.h"

struct SDL_Window;

namespace finlines::render {

struct ContextOptions {
  std::string title = "Finlines";
  glm::ivec2 size{540, 960};  // window size in screen units (portrait)
  bool hidden = false;        // no visible window; draw into an OffscreenTarget
  bool resizable = true;
  bool vsync = true;
  int samples = 4;  // multisampling of the window's framebuffer; 0 for none
};

// Owns SDL's video subsystem for its lifetime: one GlContext at a time.
// Asks for OpenGL 3.3 core and falls back to OpenGL ES 3.0.
class GlContext {
 public:
  // Throws std::runtime_error saying which step failed and SDL's reason.
  explicit GlContext(const ContextOptions& options);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  SDL_Window* Window() const { return window_; }
  // In pixels; larger than WindowSize() on high-DPI screens.
  glm::ivec2 DrawableSize() const;
  glm::ivec2 WindowSize() const;
  GlslDialect Dialect() const { return dialect_; }
  int Samples() const { return samples_; }  // the window framebuffer's multisampling as made
  std::string Description() const;          // renderer and version strings, for logs
  void Present() const;
  // Sends what was drawn so far to the driver without waiting for it: a software rasteriser's threads
  // start drawing it. In a browser nothing: the browser flushes once the frame's callback returns.
  void Flush() const;

  struct Profile;

 private:
  bool TryCreate(const Profile& profile, int samples, const ContextOptions& options, std::uint32_t flags);

  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  GlslDialect dialect_ = GlslDialect::Desktop330;
  int samples_ = 0;
};

// A framebuffer of its own size, multisampled when asked; Resolve() makes
// the finished picture readable from ReadFramebuffer().
class OffscreenTarget {
 public:
  explicit OffscreenTarget(glm::ivec2 size, int samples = 4);
  ~OffscreenTarget();
  OffscreenTarget(const OffscreenTarget&) = delete;
  OffscreenTarget& operator=(const OffscreenTarget&) = delete;

  void Bind() const;
  void Resolve() const;
  GLuint ReadFramebuffer() const { return resolveFbo_; }
  GLuint DrawFramebuffer() const { return drawFbo_; }  // single-sampled targets can be read from it too
  glm::ivec2 Size() const { return size_; }

 private:
  glm::ivec2 size_;
  int samples_;
  GLuint drawFbo_ = 0;
  GLuint colour_ = 0;
  GLuint depth_ = 0;
  GLuint resolveFbo_ = 0;
  GLuint resolveColour_ = 0;
};

// A single-sampled framebuffer whose colour is a texture (linear filtering), so what is drawn into it can
// be drawn again elsewhere, stretched or in parts; with a depth buffer when asked.
class TextureTarget {
 public:
  TextureTarget(glm::ivec2 size, bool depth);
  ~TextureTarget();
  TextureTarget(const TextureTarget&) = delete;
  TextureTarget& operator=(const TextureTarget&) = delete;

  void Bind() const;
  GLuint Texture() const { return texture_; }
  glm::ivec2 Size() const { return size_; }

 private:
  glm::ivec2 size_;
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  GLuint depth_ = 0;
};

}  // namespace finlines::render
