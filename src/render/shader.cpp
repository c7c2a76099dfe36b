/*
 * Builds a GL program from a vertex and a fragment body and remembers what its uniforms hold. The
 * constructor compiles both stages with the dialect's header in front, links them and throws with
 * the driver's log if a step fails. Callers then call Use before Set, which goes through Changed
 * and Find, so a name is looked up in GL once and a repeated value stays on this side. That memory
 * describes one program object, so handle and map move together.
 */
#include "render/shader.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>

namespace finlines::render {
namespace {

// GL's length counts the closing null and is 0 when there is no log. The buffer has at least one
// zeroed char, so an empty log still comes back as a valid empty string.
std::string InfoLog(GLuint object, bool isProgram) {
  GLint length = 0;
  if (isProgram)
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  else
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1), '\0');
  if (isProgram)
    glGetProgramInfoLog(object, length, nullptr, log.data());
  else
    glGetShaderInfoLog(object, length, nullptr, log.data());
  return log.data();
}

GLuint Compile(std::string_view name, GlslDialect dialect, ShaderStage stage, std::string_view body) {
  const std::string source = ComposeShaderSource(dialect, stage, body);
  const GLuint shader = glCreateShader(stage == ShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    // The log belongs to the shader object, so it is copied out before the delete.
    const std::string log = InfoLog(shader, false);
    glDeleteShader(shader);
    throw std::runtime_error(fmt::format("shader '{}' ({} stage, {}) failed to compile: {}", name,
                                         stage == ShaderStage::Vertex ? "vertex" : "fragment",
                                         dialect == GlslDialect::Es300 ? "GLSL ES 3.00" : "GLSL 3.30", log));
  }
  return shader;
}

}  // namespace

// GLSL wants #version ahead of all other code, so the header goes first and any #define a caller
// needs has to be part of `body`.
std::string ComposeShaderSource(GlslDialect dialect, ShaderStage stage, std::string_view body) {
  std::string source;
  if (dialect == GlslDialect::Es300) {
    source = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
    // ES gives sampler2D low precision by default. The vertex stage gets no such line, so a vertex
    // body that needs more says so on the sampler, as uInstances in the mesh shader does with
    // highp.
    if (stage == ShaderStage::Fragment) source += "precision mediump sampler2D;\n";
  } else {
    source = "#version 330 core\n";
  }
  source += body;
  return source;
}

ShaderProgram::ShaderProgram(std::string_view name, GlslDialect dialect, std::string_view vertexBody,
                             std::string_view fragmentBody) {
  const GLuint vertex = Compile(name, dialect, ShaderStage::Vertex, vertexBody);
  GLuint fragment = 0;
  try {
    fragment = Compile(name, dialect, ShaderStage::Fragment, fragmentBody);
  } catch (...) {
    // The fragment stage's Compile has freed its own object before throwing; the vertex one would
    // leak without this.
    glDeleteShader(vertex);
    throw;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vertex);
  glAttachShader(program_, fragment);
  glLinkProgram(program_);
  // Detached, the shader objects go now rather than with the program.
  glDetachShader(program_, vertex);
  glDetachShader(program_, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    const std::string log = InfoLog(program_, true);
    // The destructor does not run for an object whose constructor throws, so the program is
    // deleted here, after its log is read.
    glDeleteProgram(program_);
    program_ = 0;
    throw std::runtime_error(fmt::format("shader '{}' failed to link: {}", name, log));
  }
}

ShaderProgram::~ShaderProgram() {
  if (program_ != 0) glDeleteProgram(program_);
}

// Leaves `other` with program 0, which its destructor skips, so the program is deleted once.
ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept
    : program_(std::exchange(other.program_, 0)), uniforms_(std::move(other.uniforms_)) {}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept {
  if (this != &other) {
    if (program_ != 0) glDeleteProgram(program_);
    program_ = std::exchange(other.program_, 0);
    uniforms_ = std::move(other.uniforms_);
  }
  return *this;
}

void ShaderProgram::Use() const {
  glUseProgram(program_);
}

// A location of -1 is stored too, so a dropped uniform costs one GL lookup. References into an
// unordered_map survive later inserts, which lets Changed write through the one returned.
ShaderProgram::Uniform& ShaderProgram::Find(const std::string& uniform) const {
  auto found = uniforms_.find(uniform);
  if (found != uniforms_.end()) return found->second;
  Uniform u;
  u.location = glGetUniformLocation(program_, uniform.c_str());
  return uniforms_.emplace(uniform, u).first->second;
}

GLint ShaderProgram::Location(const std::string& uniform) const {
  return Find(uniform).location;
}

void ShaderProgram::Set(const std::string& uniform, int value) const {
  if (const Uniform* u = Changed(uniform, value)) glUniform1i(u->location, value);
}
void ShaderProgram::Set(const std::string& uniform, float value) const {
  if (const Uniform* u = Changed(uniform, value)) glUniform1f(u->location, value);
}
void ShaderProgram::Set(const std::string& uniform, const glm::vec2& value) const {
  if (const Uniform* u = Changed(uniform, value)) glUniform2fv(u->location, 1, glm::value_ptr(value));
}
void ShaderProgram::Set(const std::string& uniform, const glm::vec3& value) const {
  if (const Uniform* u = Changed(uniform, value)) glUniform3fv(u->location, 1, glm::value_ptr(value));
}
void ShaderProgram::Set(const std::string& uniform, const glm::vec4& value) const {
  if (const Uniform* u = Changed(uniform, value)) glUniform4fv(u->location, 1, glm::value_ptr(value));
}
void ShaderProgram::Set(const std::string& uniform, const glm::mat3& value) const {
  if (const Uniform* u = Changed(uniform, value))
    glUniformMatrix3fv(u->location, 1, GL_FALSE, glm::value_ptr(value));
}
// A mat4 is 64 bytes and fills Uniform::value exactly. GL_FALSE because glm stores columns first,
// as GL expects.
void ShaderProgram::Set(const std::string& uniform, const glm::mat4& value) const {
  if (const Uniform* u = Changed(uniform, value))
    glUniformMatrix4fv(u->location, 1, GL_FALSE, glm::value_ptr(value));
}

}  // namespace finlines::render
