#pragma once

// Shader programs written once in the subset shared by GLSL 3.30 core and
// GLSL ES 3.00: bodies carry no #version line; the header is chosen here.

#include <array>
#include <cstring>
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

  // Each Set reaches GL only when the value differs from the one the program holds: uniforms stay with
  // their program, and on the page every GL call is a call out to JavaScript. The program must be in use.

  void Set(const std::string& uniform, int value) const;
  void Set(const std::string& uniform, float value) const;
  void Set(const std::string& uniform, const glm::vec2& value) const;
  void Set(const std::string& uniform, const glm::vec3& value) const;
  void Set(const std::string& uniform, const glm::vec4& value) const;
  void Set(const std::string& uniform, const glm::mat3& value) const;
  void Set(const std::string& uniform, const glm::mat4& value) const;

 private:
  struct Uniform {
    GLint location = -1;
    std::array<float, 16> value{};
    std::size_t bytes = 0;  // of `value` given so far; 0 before the first Set
  };
  // The uniform's record when `value` differs from what it holds (now holding it), null otherwise.
  template <typename T>
  const Uniform* Changed(const std::string& uniform, const T& value) const {
    static_assert(sizeof(T) <= sizeof(Uniform::value));
    Uniform& u = Find(uniform);
    if (u.location < 0) return nullptr;  // the linker dropped it: nothing to set
    if (u.bytes == sizeof(T) && std::memcmp(u.value.data(), &value, sizeof(T)) == 0) return nullptr;
    std::memcpy(u.value.data(), &value, sizeof(T));
    u.bytes = sizeof(T);
    return &u;
  }
  Uniform& Find(const std::string& uniform) const;

  GLuint program_ = 0;
  mutable std::unordered_map<std::string, Uniform> uniforms_;
};

}  // namespace finlines::render
