#pragma once
// What the font cache fuzz target does with one input; the render tests replay kept findings through it.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "draw/font_atlas.h"

namespace finlines::fuzz {

// An atlas cache file as the game reads it back. Bytes are refused or make an atlas that writes back to
// the same bytes and lays text out at finite positions inside its texture.
inline void RunFontCacheInput(const uint8_t* data, size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  render::FontAtlas atlas;
  if (!render::FontAtlas::Deserialise(bytes, atlas)) return;
  if (atlas.Serialise() != bytes) std::abort();
  for (render::TextAlign align :
       {render::TextAlign::Left, render::TextAlign::Centre, render::TextAlign::Right}) {
    const render::TextLayout layout = atlas.Layout("Level 7\n$ 2147483647 ~", align);
    for (const render::GlyphQuad& q : layout.quads) {
      for (float v : {q.min.x, q.min.y, q.max.x, q.max.y})
        if (!std::isfinite(v)) std::abort();
      for (float uv : {q.uvMin.x, q.uvMin.y, q.uvMax.x, q.uvMax.y})
        if (!(uv >= 0.0f && uv <= 1.0f)) std::abort();
    }
    if (!std::isfinite(layout.size.x) || !std::isfinite(layout.size.y)) std::abort();
  }
}

}  // namespace finlines::fuzz
