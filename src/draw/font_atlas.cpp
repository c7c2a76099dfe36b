#include "draw/font_atlas.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

// Kept private to this file so nothing clashes with another copy of stb.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace finlines::render {
namespace {

constexpr int kPadding = 8;
constexpr unsigned char kOnEdge = 128;
constexpr float kPixelDistScale = static_cast<float>(kOnEdge) / static_cast<float>(kPadding);
constexpr int kAtlasWidth = 1024;

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "finlines font atlas 1\n";

std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(fmt::format("font file {}: cannot be opened", path));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Empty when the file is missing or unreadable.
std::vector<std::uint8_t> ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Through a file of its own renamed over the old one, so a reader never sees half an atlas; a cache that
// cannot be written is simply not kept.
void WriteBytesQuietly(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path partial = file.string() + fmt::format(".{}.part", static_cast<long>(::getpid()));
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      out.close();
      fs::remove(partial, ec);
      return;
    }
  }
  fs::rename(partial, file, ec);
  if (ec) fs::remove(partial, ec);
}

std::uint64_t Fnv1a(const std::vector<unsigned char>& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

void Append(std::vector<std::uint8_t>& out, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), p, p + size);
}

bool Take(const std::vector<std::uint8_t>& in, std::size_t& at, void* data, std::size_t size) {
  if (in.size() - at < size) return false;
  std::memcpy(data, in.data() + at, size);
  at += size;
  return true;
}

// Decodes one UTF-8 sequence; malformed bytes come back as U+FFFD.
std::uint32_t NextCodepoint(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  std::uint32_t cp = lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

struct BakedGlyph {
  int width = 0;
  int height = 0;
  int xoff = 0;
  int yoff = 0;
  std::vector<unsigned char> pixels;
};

}  // namespace

int FontAtlas::GlyphIndex(std::uint32_t codepoint) {
  if (codepoint < kFirstChar || codepoint > kLastChar) codepoint = '?';
  return static_cast<int>(codepoint) - kFirstChar;
}

FontAtlas FontAtlas::Load(const std::string& path, float bakePixelHeight) {
  return Bake(ReadFile(path), path, bakePixelHeight);
}

FontAtlas FontAtlas::LoadCached(const std::string& path, float bakePixelHeight, const std::string& cacheDir) {
  const std::vector<unsigned char> data = ReadFile(path);
  const fs::path file =
      fs::path(cacheDir) / fmt::format("font-{:016x}-{:.0f}.atlas", Fnv1a(data), bakePixelHeight * 100.0f);
  FontAtlas atlas;
  if (Deserialise(ReadBytes(file), atlas)) return atlas;
  atlas = Bake(data, path, bakePixelHeight);
  WriteBytesQuietly(file, atlas.Serialise());
  return atlas;
}

// Header, then the glyphs, kerning and pixels as they sit in memory: the cache is read back only by the
// build that wrote it (the font's hash names the file, the header checks sizes).
std::vector<std::uint8_t> FontAtlas::Serialise() const {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  const std::int32_t header[] = {atlasSize_.x, atlasSize_.y, static_cast<std::int32_t>(kerning_.size()),
                                 kCharCount};
  Append(out, header, sizeof(header));
  const float metrics[] = {lineHeight_, capHeight_, sdfValuePerEm_};
  Append(out, metrics, sizeof(metrics));
  Append(out, glyphs_.data(), sizeof(Glyph) * glyphs_.size());
  Append(out, kerning_.data(), sizeof(float) * kerning_.size());
  Append(out, pixels_.data(), pixels_.size());
  return out;
}

bool FontAtlas::Deserialise(const std::vector<std::uint8_t>& bytes, FontAtlas& atlas) {
  std::size_t at = kMagic.size();
  if (bytes.size() < at || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return false;
  std::int32_t header[4] = {};
  float metrics[3] = {};
  if (!Take(bytes, at, header, sizeof(header)) || !Take(bytes, at, metrics, sizeof(metrics))) return false;
  const auto [width, height, kernings, chars] = header;
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || chars != kCharCount ||
      kernings != kCharCount * kCharCount)
    return false;
  FontAtlas read;
  read.atlasSize_ = {width, height};
  read.lineHeight_ = metrics[0];
  read.capHeight_ = metrics[1];
  read.sdfValuePerEm_ = metrics[2];
  read.kerning_.resize(static_cast<std::size_t>(kernings));
  read.pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  if (!Take(bytes, at, read.glyphs_.data(), sizeof(Glyph) * read.glyphs_.size()) ||
      !Take(bytes, at, read.kerning_.data(), sizeof(float) * read.kerning_.size()) ||
      !Take(bytes, at, read.pixels_.data(), read.pixels_.size()) || at != bytes.size())
    return false;
  atlas = std::move(read);
  return true;
}

bool FontAtlas::operator==(const FontAtlas& other) const {
  return glyphs_ == other.glyphs_ && kerning_ == other.kerning_ && pixels_ == other.pixels_ &&
         atlasSize_ == other.atlasSize_ && lineHeight_ == other.lineHeight_ &&
         capHeight_ == other.capHeight_ && sdfValuePerEm_ == other.sdfValuePerEm_;
}

FontAtlas FontAtlas::Bake(const std::vector<unsigned char>& data, const std::string& path,
                          float bakePixelHeight) {
  stbtt_fontinfo info;
  if (data.empty() || stbtt_GetFontOffsetForIndex(data.data(), 0) < 0 ||
      !stbtt_InitFont(&info, data.data(), 0)) {
    throw std::runtime_error(fmt::format("font file {}: not a TrueType font", path));
  }
  const float scale = stbtt_ScaleForPixelHeight(&info, bakePixelHeight);
  const float toEm = 1.0f / bakePixelHeight;

  FontAtlas atlas;
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  atlas.lineHeight_ = static_cast<float>(ascent - descent + lineGap) * scale * toEm;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (stbtt_GetCodepointBox(&info, 'H', &x0, &y0, &x1, &y1))
    atlas.capHeight_ = static_cast<float>(y1) * scale * toEm;
  atlas.sdfValuePerEm_ = kPixelDistScale * bakePixelHeight / 255.0f;

  std::vector<BakedGlyph> baked(kCharCount);
  for (int c = 0; c < kCharCount; ++c) {
    BakedGlyph& g = baked[static_cast<std::size_t>(c)];
    unsigned char* sdf = stbtt_GetCodepointSDF(&info, scale, kFirstChar + c, kPadding, kOnEdge,
                                               kPixelDistScale, &g.width, &g.height, &g.xoff, &g.yoff);
    if (sdf) {
      g.pixels.assign(sdf, sdf + g.width * g.height);
      stbtt_FreeSDF(sdf, nullptr);
    }
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info, kFirstChar + c, &advance, &bearing);
    atlas.glyphs_[static_cast<std::size_t>(c)].advance = static_cast<float>(advance) * scale * toEm;
  }

  // Shelf packing: glyphs left to right, a new row when one is full.
  std::vector<glm::ivec2> origins(kCharCount);
  int penX = 1, penY = 1, rowHeight = 0;
  for (int c = 0; c < kCharCount; ++c) {
    const BakedGlyph& g = baked[static_cast<std::size_t>(c)];
    if (penX + g.width + 1 > kAtlasWidth) {
      penX = 1;
      penY += rowHeight + 1;
      rowHeight = 0;
    }
    origins[static_cast<std::size_t>(c)] = {penX, penY};
    penX += g.width + 1;
    rowHeight = std::max(rowHeight, g.height);
  }
  int height = 64;
  while (height < penY + rowHeight + 1) height *= 2;
  atlas.atlasSize_ = {kAtlasWidth, height};
  atlas.pixels_.assign(static_cast<std::size_t>(kAtlasWidth * height), 0);

  const glm::vec2 texel = 1.0f / glm::vec2(atlas.atlasSize_);
  for (int c = 0; c < kCharCount; ++c) {
    const BakedGlyph& g = baked[static_cast<std::size_t>(c)];
    const glm::ivec2 o = origins[static_cast<std::size_t>(c)];
    for (int row = 0; row < g.height; ++row) {
      std::copy_n(g.pixels.begin() + row * g.width, g.width,
                  atlas.pixels_.begin() + (o.y + row) * kAtlasWidth + o.x);
    }
    Glyph& glyph = atlas.glyphs_[static_cast<std::size_t>(c)];
    glyph.offset = glm::vec2(g.xoff, g.yoff) * toEm;
    glyph.size = glm::vec2(g.width, g.height) * toEm;
    glyph.uvMin = glm::vec2(o) * texel;
    glyph.uvMax = glm::vec2(o + glm::ivec2(g.width, g.height)) * texel;
  }

  atlas.kerning_.assign(static_cast<std::size_t>(kCharCount * kCharCount), 0.0f);
  for (int a = 0; a < kCharCount; ++a) {
    for (int b = 0; b < kCharCount; ++b) {
      const int kern = stbtt_GetCodepointKernAdvance(&info, kFirstChar + a, kFirstChar + b);
      atlas.kerning_[static_cast<std::size_t>(a * kCharCount + b)] = static_cast<float>(kern) * scale * toEm;
    }
  }
  return atlas;
}

float FontAtlas::LineWidth(std::string_view line) const {
  float width = 0.0f;
  int previous = -1;
  for (std::size_t i = 0; i < line.size();) {
    const int index = GlyphIndex(NextCodepoint(line, i));
    if (previous >= 0) width += kerning_[static_cast<std::size_t>(previous * kCharCount + index)];
    width += glyphs_[static_cast<std::size_t>(index)].advance;
    previous = index;
  }
  return width;
}

TextLayout FontAtlas::Layout(std::string_view text, TextAlign align) const {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  TextLayout layout;
  const float blockHeight = capHeight_ + lineHeight_ * static_cast<float>(lines.size() - 1);
  const float firstBaseline = blockHeight * 0.5f - capHeight_;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const float width = LineWidth(lines[l]);
    layout.size.x = std::max(layout.size.x, width);
    float penX = align == TextAlign::Left ? 0.0f : align == TextAlign::Centre ? -width * 0.5f : -width;
    const float baseline = firstBaseline - lineHeight_ * static_cast<float>(l);
    int previous = -1;
    for (std::size_t i = 0; i < lines[l].size();) {
      const int index = GlyphIndex(NextCodepoint(lines[l], i));
      if (previous >= 0) penX += kerning_[static_cast<std::size_t>(previous * kCharCount + index)];
      const Glyph& g = glyphs_[static_cast<std::size_t>(index)];
      if (g.size.x > 0.0f) {
        GlyphQuad quad;
        quad.min = {penX + g.offset.x, baseline - g.offset.y - g.size.y};
        quad.max = {penX + g.offset.x + g.size.x, baseline - g.offset.y};
        quad.uvMin = {g.uvMin.x, g.uvMax.y};
        quad.uvMax = {g.uvMax.x, g.uvMin.y};
        layout.quads.push_back(quad);
      }
      penX += g.advance;
      previous = index;
    }
  }
  layout.size.y = blockHeight;
  return layout;
}

}  // namespace finlines::render
