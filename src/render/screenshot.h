#pragma once

// Reading a finished frame back and saving it as PNG.

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "render/gl_api.h"

namespace finlines::render {

// RGBA8, first row at the top.
struct Image {
  glm::ivec2 size{0};
  std::vector<std::uint8_t> rgba;

  glm::u8vec4 At(int x, int y) const;  // (0, 0) is the top-left pixel
};

// Reads the colour attachment of `framebuffer` (0 for the window).
Image ReadPixels(GLuint framebuffer, glm::ivec2 size);

// Throws std::runtime_error naming the path when the file cannot be written.
void WritePng(const std::string& path, const Image& image);

}  // namespace finlines::render
