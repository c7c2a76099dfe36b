#pragma once

// Shader programs written once in the subset shared by GLSL 3.30 core and
// GLSL ES 3.00: bodies carry no #version line; the header is chosen here.

#include <string>
#include <string_view>
#include <unordered_map>

#include <glm/glm.hpp>

#include "render/gl_api.h"

namespace finlines::render {

enum class GlslDialect { Desktop330, Es300 };
enum class ShaderStage { Vertex, Fragment };

// The version line (and for ES the precision defaults) followed by the body.
std::string ComposeShaderSource(GlslDialect dialect, ShaderStage stage, std::string_view body);

class ShaderProgram {
 public:
  ShaderProgram() = default;
  // Compiles and links; throws std::runtime_error with `name`, the stage and
  // the driver's log when either fails.
  ShaderProgram(std::string_view name, GlslDialect dialect, std::string_view vertexBody,
                std::string_view fragmentBody);
  ~ShaderProgram();
  ShaderProgram(ShaderProgram&& other) noexcept;
  ShaderProgram& operator=(ShaderProgram&& other) noexcept;
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  void Use() const;
  GLuint Id() const { return program_; }
  // -1 for a uniform the linker dropped; setting it is then a no-op.
  GLint Location(const std::string& uniform) const;

  void Set(const std::string& uniform, int value) const;
  void Set(const std::string& uniform, float value) const;
  void Set(const std::string& uniform, const glm::vec2& value) const;
  void Set(const std::string& uniform, const glm::vec3& value) const;
  void Set(const std::string& uniform, const glm::vec4& value) const;
  void Set(const std::string& uniform, const glm::mat3& value) const;
  void Set(const std::string& uniform, const glm::mat4& value) const;

 private:
  GLuint program_ = 0;
  mutable std::unordered_map<std::string, GLint> locations_;
};

}  // namespace finlines::render
