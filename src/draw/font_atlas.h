#pragma once

// A signed-distance font atlas baked once with stb_truetype, so text stays
// crisp at any size and gets outlines for free. Pure CPU data: layout can be
// tested without a GL context.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

namespace finlines::render {

inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

enum class TextAlign : std::uint8_t { Left, Centre, Right };

// One glyph quad in em units (1 = the font's pixel height), y up.
struct GlyphQuad {
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
  glm::vec2 uvMin{0.0f};
  glm::vec2 uvMax{0.0f};
};

struct TextLayout {
  std::vector<GlyphQuad> quads;
  glm::vec2 size{0.0f};  // widest line by block height, em units
};

class FontAtlas {
 public:
  // Throws std::runtime_error naming the file when it is missing or not a font.
  static FontAtlas Load(const std::string& path, float bakePixelHeight = 48.0f);
  // Load, through a cache of baked atlases in `cacheDir` (made when missing): an atlas baked before from
  // the same font bytes at the same height is read back instead of baked again. A cache that is missing,
  // unreadable, corrupt or not writable only costs the bake.
  static FontAtlas LoadCached(const std::string& path, float bakePixelHeight, const std::string& cacheDir);

  // The atlas as bytes and back; Deserialise answers false for bytes that are not a whole atlas with
  // metrics a bake could make (finite, in range), or are larger than any atlas.
  std::vector<std::uint8_t> Serialise() const;
  static bool Deserialise(const std::vector<std::uint8_t>& bytes, FontAtlas& atlas);
  bool operator==(const FontAtlas& other) const;

  // Lines split at '\n'. The block is placed so that the anchor is its
  // visual middle vertically and its left end, middle or right end by `align`.
  // Characters the atlas lacks show as '?'.
  TextLayout Layout(std::string_view text, TextAlign align) const;
  float LineWidth(std::string_view line) const;

  glm::ivec2 AtlasSize() const { return atlasSize_; }
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
  // Once the pixels are in a texture: the atlas still lays out text, but no longer serialises or compares.
  void DiscardPixels() { std::vector<std::uint8_t>().swap(pixels_); }
  // Distance-field value change per em, for turning an outline width in em
  // into a threshold offset in the shader.
  float SdfValuePerEm() const { return sdfValuePerEm_; }

  static constexpr int kFirstChar = 32;
  static constexpr int kLastChar = 126;
  static constexpr int kCharCount = kLastChar - kFirstChar + 1;
  // The most bytes a serialised atlas may hold (a 4096 x 4096 atlas); a larger cache file is not read.
  static constexpr std::size_t kMaxSerialisedBytes = 64 * 1024 + 4096 * 4096 + kCharCount * kCharCount * 4;

 private:
  struct Glyph {
    glm::vec2 offset{0.0f};  // top-left from the pen on the baseline, em, y down
    glm::vec2 size{0.0f};    // em
    glm::vec2 uvMin{0.0f};
    glm::vec2 uvMax{0.0f};
    float advance = 0.0f;  // em
    bool operator==(const Glyph&) const = default;
  };

  static int GlyphIndex(std::uint32_t codepoint);
  bool MetricsAreSound() const;
  static FontAtlas Bake(const std::vector<unsigned char>& data, const std::string& path,
                        float bakePixelHeight);

  std::array<Glyph, kCharCount> glyphs_{};
  std::vector<float> kerning_;  // kCharCount x kCharCount, em
  std::vector<std::uint8_t> pixels_;
  glm::ivec2 atlasSize_{0};
  float lineHeight_ = 1.0f;
  float capHeight_ = 0.7f;
  float sdfValuePerEm_ = 1.0f;
  // Which bake this is: the hash of the font file's bytes and the pixel height.
  std::uint64_t fontHash_ = 0;
  float bakePixelHeight_ = 0.0f;
};

}  // namespace finlines::render
