/*
 * Creates an SDL window with its OpenGL context and provides two kinds of framebuffer for drawing
 * off the screen. The constructor goes through profiles and sample counts until TryCreate
 * succeeds, then keeps the dialect and sample count it got. OffscreenTarget can be multisampled
 * and needs Resolve to copy its picture to a single-sampled buffer; TextureTarget draws straight
 * into a texture. Both make GL calls when created and destroyed, so they must not outlive the
 * context.
 */
#include "render/gl_context.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

namespace finlines::render {

struct GlContext::Profile {
  int mask;
  int major;
  int minor;
  GlslDialect dialect;
};

namespace {

// The order is the order of preference: ES 3.0 is tried only after the desktop core profile has
// failed.
constexpr GlContext::Profile kProfiles[] = {
    {SDL_GL_CONTEXT_PROFILE_CORE, 3, 3, GlslDialect::Desktop330},
    {SDL_GL_CONTEXT_PROFILE_ES, 3, 0, GlslDialect::Es300},
};

void RequestAttributes(const GlContext::Profile& profile, int samples) {
  // Clears what an earlier attempt set. SDL uses these attributes when it creates the window and
  // context, so they have to be set before both.
  SDL_GL_ResetAttributes();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile.mask);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, profile.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, profile.minor);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
}

}  // namespace

GlContext::GlContext(const ContextOptions& options) {
  // SDL counts subsystem starts, so this one needs a matching quit: in the destructor, or below
  // when no context can be made, since the destructor does not run after the constructor throws.
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error(fmt::format("cannot start SDL video: {}", SDL_GetError()));
  }
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;

  // With 4 samples asked for, the attempts run core with 4, core with 0, ES with 4, ES with 0, so
  // multisampling is given up before the core profile.
  std::vector<int> sampleCounts{options.samples};
  if (options.samples > 0) sampleCounts.push_back(0);  // multisampling is a nicety, not a need
  std::string failures;
  for (const Profile& profile : kProfiles) {
    for (int samples : sampleCounts) {
      if (TryCreate(profile, samples, options, flags)) return;
      failures +=
          fmt::format(" [{} {}.{}, {} samples: {}]", profile.dialect == GlslDialect::Es300 ? "ES" : "core",
                      profile.major, profile.minor, samples, SDL_GetError());
    }
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  throw std::runtime_error("cannot create an OpenGL 3.3 core or ES 3.0 context:" + failures);
}

bool GlContext::TryCreate(const Profile& profile, int samples, const ContextOptions& options,
                          std::uint32_t flags) {
  RequestAttributes(profile, samples);
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             options.size.x, options.size.y, flags);
  if (!window_) return false;
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    // The window's pixel format was chosen for this attempt's attributes, so the next attempt
    // starts with a new window.
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  dialect_ = profile.dialect;
  // The driver may grant another sample count than was asked for; the request is kept only if the
  // query fails.
  if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &samples_) != 0) samples_ = samples;
  // Adaptive sync first; plain vsync when the driver lacks it.
  if (!options.vsync)
    SDL_GL_SetSwapInterval(0);
  else if (SDL_GL_SetSwapInterval(-1) != 0)
    SDL_GL_SetSwapInterval(1);
  return true;
}

GlContext::~GlContext() {
  // Undone in reverse order of creation: context, window, then the video subsystem.
  SDL_GL_DeleteContext(context_);
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// In pixels, while WindowSize is in SDL's window units. On a high-density display at 2x, a 400 x
// 300 window has an 800 x 600 drawable.
glm::ivec2 GlContext::DrawableSize() const {
  glm::ivec2 size{0};
  SDL_GL_GetDrawableSize(window_, &size.x, &size.y);
  return size;
}

glm::ivec2 GlContext::WindowSize() const {
  glm::ivec2 size{0};
  SDL_GetWindowSize(window_, &size.x, &size.y);
  return size;
}

std::string GlContext::Description() const {
  auto text = [](GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "?";
  };
  return fmt::format("{} | {} | GLSL {}", text(GL_RENDERER), text(GL_VERSION),
                     text(GL_SHADING_LANGUAGE_VERSION));
}

// In a browser the canvas shows what was drawn once the frame's callback returns; SDL's swap there would
// only ask whether the context is lost, one more call out to JavaScript.
void GlContext::Present() const {
#ifndef __EMSCRIPTEN__
  SDL_GL_SwapWindow(window_);
#endif
}

void GlContext::Flush() const {
  if constexpr (kFlushHandsWorkOn) glFlush();
}

OffscreenTarget::OffscreenTarget(glm::ivec2 size, int samples) : size_(size), samples_(samples) {
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  // Asking for 8 samples where the driver allows 4 gives 4, and a negative request becomes 0,
  // which makes single-sampled storage.
  samples_ = std::clamp(samples_, 0, static_cast<int>(maxSamples));

  glGenRenderbuffers(1, &colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, colour_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, size.x, size.y);
  glGenRenderbuffers(1, &depth_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, size.x, size.y);
  glGenFramebuffers(1, &drawFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  // The check applies to the framebuffer bound now, so it has to come before the resolve
  // framebuffer is bound.
  const GLenum drawStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);

  glGenRenderbuffers(1, &resolveColour_);
  glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
  glGenFramebuffers(1, &resolveFbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
  const GLenum resolveStatus = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (drawStatus != GL_FRAMEBUFFER_COMPLETE || resolveStatus != GL_FRAMEBUFFER_COMPLETE) {
    throw std::runtime_error(
        fmt::format("offscreen framebuffer {}x{} ({} samples) is incomplete: 0x{:x}/0x{:x}", size.x, size.y,
                    samples_, drawStatus, resolveStatus));
  }
}

OffscreenTarget::~OffscreenTarget() {
  glDeleteFramebuffers(1, &drawFbo_);
  glDeleteFramebuffers(1, &resolveFbo_);
  glDeleteRenderbuffers(1, &colour_);
  glDeleteRenderbuffers(1, &depth_);
  glDeleteRenderbuffers(1, &resolveColour_);
}

void OffscreenTarget::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
}

void OffscreenTarget::Resolve() const {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
  // Copying from a multisampled buffer averages its samples and, in ES 3.0, needs identical
  // rectangles. Only colour is copied. An enabled scissor test would clip the copy.
  glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Leaves the default framebuffer bound, so drawing more into this target needs Bind again.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TextureTarget::TextureTarget(glm::ivec2 size, bool depth) : size_(size) {
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  // The null pointer allocates storage without filling it; the contents are undefined until
  // something is drawn or cleared.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The default minifying filter expects mipmaps. Only level 0 exists here, so without this line
  // the texture would be incomplete for sampling.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Keeps linear filtering at one edge from blending in texels from the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  // Without a depth buffer, depth tests have no effect in this target.
  if (depth) {
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  }
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    throw std::runtime_error(
        fmt::format("texture framebuffer {}x{} is incomplete: 0x{:x}", size.x, size.y, status));
  }
}

TextureTarget::~TextureTarget() {
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &texture_);
  if (depth_) glDeleteRenderbuffers(1, &depth_);
}

// Binds only the framebuffer; the viewport stays as it was and has to be set to suit the target's
// size.
void TextureTarget::Bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
}

}  // namespace finlines::render
