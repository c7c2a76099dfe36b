/*
 * Copies a framebuffer's pixels into memory and writes them out as PNG. ReadPixels fills the
 * buffer that At indexes and WritePng encodes, all three counting on four bytes per pixel with no
 * gaps between rows.
 */
#include "render/screenshot.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

// Kept private to this file so nothing clashes with another copy of stb.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace finlines::render {

glm::u8vec4 Image::At(int x, int y) const {
  // In an image 4 pixels wide, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36. The range is not
  // checked, so x and y must lie inside size.
  const std::size_t i =
      (static_cast<std::size_t>(y) * static_cast<std::size_t>(size.x) + static_cast<std::size_t>(x)) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

Image ReadPixels(GLuint framebuffer, glm::ivec2 size) {
  Image image;
  image.size = size;
  image.rgba.resize(static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  // Padded rows would not fit the buffer: at an alignment of 8, a row of 3 pixels takes 16 bytes
  // instead of 12.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL's rows start at the bottom; files and tests expect the top first.
  const std::size_t stride = static_cast<std::size_t>(size.x) * 4;
  // Each swap settles two rows: of 5, rows 0 and 4 then 1 and 3 change places, and row 2 stays.
  for (int y = 0; y < size.y / 2; ++y) {
    auto top = image.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * stride);
    auto bottom =
        image.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(size.y - 1 - y) * stride);
    std::swap_ranges(top, top + static_cast<std::ptrdiff_t>(stride), bottom);
  }
  return image;
}

void WritePng(const std::string& path, const Image& image) {
  if (image.size.x <= 0 || image.size.y <= 0)
    throw std::runtime_error(fmt::format("PNG {}: the image is empty", path));
  if (!stbi_write_png(path.c_str(), image.size.x, image.size.y, 4, image.rgba.data(), image.size.x * 4)) {
    throw std::runtime_error(fmt::format("PNG {}: cannot be written", path));
  }
}

}  // namespace finlines::render
