/*
 * Stands between the passes and GL, dropping calls that would change nothing. A setter hands its
 * value to Same, which compares it with the optional kept for that state, stores it if it differs,
 * and tells whether the GL call can be skipped. An empty optional matches nothing, so the first
 * call after a Forget reaches GL. Deletions are reported separately, because GL itself changes
 * bindings then.
 */
#include "render/gl_state.h"

namespace finlines::render {
namespace {

// True when `known` already holds `value`; otherwise it holds it from now on.
template <typename T>
bool Same(std::optional<T>& known, const T& value) {
  if (known && *known == value) return true;
  known = value;
  return false;
}

GLenum CapName(GlState::Cap cap) {
  switch (cap) {
    case GlState::Cap::DepthTest:
      return GL_DEPTH_TEST;
    case GlState::Cap::Blend:
      return GL_BLEND;
    case GlState::Cap::CullFace:
      return GL_CULL_FACE;
    case GlState::Cap::ScissorTest:
      break;
  }
  return GL_SCISSOR_TEST;
}

}  // namespace

// The enum value is the index into caps_, so a fifth Cap needs a longer array as well as a case in
// CapName.
void GlState::Set(Cap cap, bool on) {
  if (Same(caps_[static_cast<std::size_t>(cap)], on)) return;
  if (on)
    glEnable(CapName(cap));
  else
    glDisable(CapName(cap));
}

void GlState::DepthMask(bool on) {
  if (!Same(depthMask_, on)) glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GlState::DepthFunc(GLenum func) {
  if (!Same(depthFunc_, func)) glDepthFunc(func);
}

void GlState::BlendFunc(GLenum srcColour, GLenum dstColour, GLenum srcAlpha, GLenum dstAlpha) {
  if (!Same(blend_, {srcColour, dstColour, srcAlpha, dstAlpha}))
    glBlendFuncSeparate(srcColour, dstColour, srcAlpha, dstAlpha);
}

void GlState::CullFace(GLenum face) {
  if (!Same(cullFace_, face)) glCullFace(face);
}

void GlState::FrontFace(GLenum winding) {
  if (!Same(frontFace_, winding)) glFrontFace(winding);
}

void GlState::UseProgram(GLuint program) {
  if (!Same(program_, program)) glUseProgram(program);
}

void GlState::BindVertexArray(GLuint vao) {
  if (!Same(vao_, vao)) glBindVertexArray(vao);
}

// GL falls back to name 0 here and may hand the freed name out again; a stale record would then
// make binding the new array look redundant.
void GlState::VertexArrayDeleted(GLuint vao) {
  if (vao_ && *vao_ == vao) vao_ = 0u;
}

void GlState::BindArrayBuffer(GLuint buffer) {
  if (!Same(arrayBuffer_, buffer)) glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void GlState::ArrayBufferDeleted(GLuint buffer) {
  if (arrayBuffer_ && *arrayBuffer_ == buffer) arrayBuffer_ = 0u;
}

void GlState::ActiveTexture(int unit) {
  if (!Same(activeUnit_, unit)) glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
}

void GlState::BindTexture(int unit, GLuint texture) {
  if (Same(textures_[static_cast<std::size_t>(unit)], texture)) return;
  // glBindTexture acts on the active unit, so the unit has to be chosen first.
  ActiveTexture(unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

void GlState::Viewport(glm::ivec2 size) {
  if (!Same(viewport_, size)) glViewport(0, 0, size.x, size.y);
}

void GlState::Scissor(glm::ivec4 rect) {
  if (!Same(scissor_, rect)) glScissor(rect.x, rect.y, rect.z, rect.w);
}

void GlState::ClearColour(const glm::vec4& colour) {
  if (!Same(clearColour_, colour)) glClearColor(colour.x, colour.y, colour.z, colour.w);
}

}  // namespace finlines::render
