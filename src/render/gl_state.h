#pragma once

// The GL state the renderer's passes set, as last set: a call that would set what is already there is
// skipped. On the page every GL call is a call out to JavaScript, and passes mostly repeat the state of
// the pass before. Whatever else sets GL state (another renderer, a new context) must be followed by
// Forget.

#include <array>
#include <cstdint>
#include <optional>

#include <glm/glm.hpp>

#include "render/gl_api.h"

namespace finlines::render {

class GlState {
 public:
  enum class Cap : std::uint8_t { DepthTest, Blend, CullFace, ScissorTest };
  static constexpr int kTextureUnits = 5;

  // Nothing known: the next call of each kind goes to GL.
  void Forget() { *this = GlState{}; }
  // Texture bindings only: making a texture binds it on the active unit behind the renderer's back.
  void ForgetTextures() { textures_.fill(std::nullopt); }

  void Set(Cap cap, bool on);
  void DepthMask(bool on);
  void DepthFunc(GLenum func);
  // Colour and alpha factors apart.
  void BlendFunc(GLenum srcColour, GLenum dstColour, GLenum srcAlpha, GLenum dstAlpha);
  void CullFace(GLenum face);
  void FrontFace(GLenum winding);
  bool FrontFaceIs(GLenum winding) const { return frontFace_ && *frontFace_ == winding; }
  void UseProgram(GLuint program);
  void BindVertexArray(GLuint vao);
  // GL_ARRAY_BUFFER, which is no part of a vertex array's state.
  void BindArrayBuffer(GLuint buffer);
  // Deleting a bound buffer binds none.
  void ArrayBufferDeleted(GLuint buffer);
  // Whether some vertex array other than none is known to be bound.
  bool AnyVertexArrayBound() const { return vao_ && *vao_ != 0; }
  // Deleting a bound vertex array binds none.
  void VertexArrayDeleted(GLuint vao);
  // GL_TEXTURE_2D on `unit`. Binding it there makes that unit the active one; a texture already bound
  // leaves the active unit as it was.
  void BindTexture(int unit, GLuint texture);
  void ActiveTexture(int unit);
  void Viewport(glm::ivec2 size);
  void Scissor(glm::ivec4 rect);
  void ClearColour(const glm::vec4& colour);

 private:
  std::array<std::optional<bool>, 4> caps_;
  std::optional<bool> depthMask_;
  std::optional<GLenum> depthFunc_;
  std::optional<std::array<GLenum, 4>> blend_;
  std::optional<GLenum> cullFace_;
  std::optional<GLenum> frontFace_;
  std::optional<GLuint> program_;
  std::optional<GLuint> vao_;
  std::optional<GLuint> arrayBuffer_;
  std::optional<int> activeUnit_;
  std::array<std::optional<GLuint>, kTextureUnits> textures_;
  std::optional<glm::ivec2> viewport_;
  std::optional<glm::ivec4> scissor_;
  std::optional<glm::vec4> clearColour_;
};

}  // namespace finlines::render
