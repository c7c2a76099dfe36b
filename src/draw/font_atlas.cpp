/*
 * Turns a TrueType font into a single-channel distance-field atlas and places text with it.
 * Loading reads the font bytes and either bakes them with stb_truetype or, through the cache,
 * takes back an atlas that was serialised earlier, baking and writing a new one when nothing there
 * matches. Metrics are held in em, that is, pixels divided by the bake height, so one bake serves
 * every text size. Layout walks the text using just the glyph and kerning tables, which is why it
 * still works once the pixels have been discarded.
 */
#include "draw/font_atlas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/game_data_file.h"

// Kept private to this file so nothing clashes with another copy of stb.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

namespace finlines::render {
namespace {

// With an edge value of 128 and 8 pixels of padding the field changes by 128 / 8 = 16 per pixel,
// so it reaches 0 exactly at the padding's outer rim.
constexpr int kPadding = 8;
constexpr unsigned char kOnEdge = 128;
constexpr float kPixelDistScale = static_cast<float>(kOnEdge) / static_cast<float>(kPadding);
constexpr int kAtlasWidth = 1024;

namespace fs = std::filesystem;

// Glyphs are stored as raw structs, so change this text whenever the stored layout or the bake
// changes; otherwise old cache files of the same length would still be accepted.
constexpr std::string_view kMagic = "finlines font atlas 2\n";

// DejaVu Sans Bold is 700 KB; no font the game would draw with comes near this.
constexpr std::uintmax_t kMaxFontBytes = 64u << 20;
// The largest atlas a bake makes is 1024 x 512; the cache accepts up to 4096 x 4096 pixels.
constexpr int kMaxAtlasSide = 4096;
// Any value of a glyph or line in em beyond this is not from a bake.
constexpr float kMaxEm = 16.0f;

std::vector<unsigned char> ReadFontFile(const std::string& path) {
  try {
    const std::string text = ReadBoundedFile(path, kMaxFontBytes);
    return {text.begin(), text.end()};
  } catch (const FileReadError& e) {
    // Rethrown as the plain runtime_error the header promises, so callers need not know
    // FileReadError.
    throw std::runtime_error(fmt::format("font file {}", e.what()));
  }
}

// Empty when the file is missing, not a regular file, larger than any atlas or unreadable: the cache then
// only costs a bake.
std::vector<std::uint8_t> ReadCacheQuietly(const fs::path& file, std::uintmax_t maxBytes) {
  try {
    const std::string text = ReadBoundedFile(file, maxBytes);
    return {text.begin(), text.end()};
  } catch (const FileReadError&) {
    return {};
  }
}

// Private like the save (0700), whatever the umask.
void MakePrivateDirectories(const fs::path& directory) {
  // Recurses up to the nearest ancestor that exists, then creates downwards: with only /a present,
  // /a/b/c makes /a/b first. A mkdir failure is ignored here because opening the file then fails.
  std::error_code ec;
  if (directory.empty() || fs::exists(fs::symlink_status(directory, ec))) return;
  MakePrivateDirectories(directory.parent_path());
  ::mkdir(directory.c_str(), S_IRWXU);
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  // A single write may take fewer bytes than asked, so each round continues from what is done. An
  // interrupted call is repeated; a result of 0 counts as failure, so the loop cannot spin.
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Through a file of its own renamed over the old one (whatever that is: a FIFO, a bad atlas), so a reader
// never sees half an atlas; a cache that cannot be written is simply not kept. Mode 0600, as the save.
void WriteBytesQuietly(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  MakePrivateDirectories(file.parent_path());
  // The process id keeps two processes from writing the same partial file, and staying in the
  // target's directory lets the rename replace the old file in one step.
  const fs::path partial = file.string() + fmt::format(".{}.part", static_cast<long>(::getpid()));
  // Clears a leftover of the same name, which would make O_EXCL refuse to open.
  fs::remove(partial, ec);
  const int fd =
      ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return;
  const bool written = WriteAll(fd, bytes);
  // Closing comes first in the condition so the descriptor is released even after a failed write;
  // close itself can also report a write error.
  if (::close(fd) != 0 || !written) {
    fs::remove(partial, ec);
    return;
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

// Needs at <= in.size(), or the unsigned subtraction wraps. Comparing what remains, rather than at
// + size, avoids overflow. On false neither `at` nor `data` has changed.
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
  // The lead byte tells how many continuation bytes follow; -1 marks a continuation byte with no
  // lead before it.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the lead's payload bits: 5, 4 or 3 of them for 1, 2 or 3 extra bytes. C3 A9 gives 3,
  // then (3 << 6) | 0x29 = 0xE9.
  std::uint32_t cp = lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    // The offending byte is not consumed, so it is decoded afresh by the next call. The lead
    // already was, so callers' loops still advance.
    if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
  }
  return cp;
}

// One glyph's field in pixels, held until packing has found its place. Everything stays zero when
// stb returns no field, as for a space.
struct BakedGlyph {
  int width = 0;
  int height = 0;
  int xoff = 0;
  int yoff = 0;
  std::vector<unsigned char> pixels;
};

}  // namespace

// 'A' (65) gives 33; a newline, U+FFFD or an accented letter gives the index of '?', 31. The
// result is therefore a valid index into the glyph table.
int FontAtlas::GlyphIndex(std::uint32_t codepoint) {
  if (codepoint < kFirstChar || codepoint > kLastChar) codepoint = '?';
  return static_cast<int>(codepoint) - kFirstChar;
}

FontAtlas FontAtlas::Load(const std::string& path, float bakePixelHeight) {
  return Bake(ReadFontFile(path), path, bakePixelHeight);
}

FontAtlas FontAtlas::LoadCached(const std::string& path, float bakePixelHeight, const std::string& cacheDir) {
  // The font is read even on a cache hit, since its hash names the file; a missing font throws
  // whatever the cache holds.
  const std::vector<unsigned char> data = ReadFontFile(path);
  const std::uint64_t hash = Fnv1a(data);
  const fs::path file =
      fs::path(cacheDir) / fmt::format("font-{:016x}-{:.0f}.atlas", hash, bakePixelHeight * 100.0f);
  FontAtlas atlas;
  // The name only finds the file; what it holds must say it was baked from these bytes at this height.
  if (Deserialise(ReadCacheQuietly(file, kMaxSerialisedBytes), atlas) && atlas.fontHash_ == hash &&
      atlas.bakePixelHeight_ == bakePixelHeight)
    return atlas;
  atlas = Bake(data, path, bakePixelHeight);
  WriteBytesQuietly(file, atlas.Serialise());
  return atlas;
}

// Header, then the glyphs, kerning and pixels as they sit in memory: the cache is read back only by the
// build that wrote it. The header holds the sizes and the font's identity (the hash of its bytes and the
// bake height); every value is checked on the way back in.
std::vector<std::uint8_t> FontAtlas::Serialise() const {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  // Deserialise takes the fields back in exactly this order, so change both together.
  const std::int32_t header[] = {atlasSize_.x, atlasSize_.y, static_cast<std::int32_t>(kerning_.size()),
                                 kCharCount};
  Append(out, header, sizeof(header));
  const float metrics[] = {lineHeight_, capHeight_, sdfValuePerEm_, bakePixelHeight_};
  Append(out, metrics, sizeof(metrics));
  Append(out, &fontHash_, sizeof(fontHash_));
  Append(out, glyphs_.data(), sizeof(Glyph) * glyphs_.size());
  Append(out, kerning_.data(), sizeof(float) * kerning_.size());
  // After DiscardPixels this adds nothing while the header still gives the full size, so
  // Deserialise refuses the result as too short.
  Append(out, pixels_.data(), pixels_.size());
  return out;
}

bool FontAtlas::Deserialise(const std::vector<std::uint8_t>& bytes, FontAtlas& atlas) {
  std::size_t at = kMagic.size();
  if (bytes.size() < at || bytes.size() > kMaxSerialisedBytes ||
      !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()))
    return false;
  std::int32_t header[4] = {};
  float metrics[4] = {};
  // Filled aside and moved out at the end, so the caller's atlas is untouched on false.
  FontAtlas read;
  if (!Take(bytes, at, header, sizeof(header)) || !Take(bytes, at, metrics, sizeof(metrics)) ||
      !Take(bytes, at, &read.fontHash_, sizeof(read.fontHash_)))
    return false;
  const auto [width, height, kernings, chars] = header;
  // Checked before the resizes below, so a corrupt header cannot ask for a negative or huge
  // allocation. The kerning count must be 95 x 95 = 9025 because layout indexes the table without
  // a bounds check.
  if (width <= 0 || height <= 0 || width > kMaxAtlasSide || height > kMaxAtlasSide || chars != kCharCount ||
      kernings != kCharCount * kCharCount)
    return false;
  read.atlasSize_ = {width, height};
  read.lineHeight_ = metrics[0];
  read.capHeight_ = metrics[1];
  read.sdfValuePerEm_ = metrics[2];
  read.bakePixelHeight_ = metrics[3];
  read.kerning_.resize(static_cast<std::size_t>(kernings));
  read.pixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  // Leftover bytes are refused as well as missing ones.
  if (!Take(bytes, at, read.glyphs_.data(), sizeof(Glyph) * read.glyphs_.size()) ||
      !Take(bytes, at, read.kerning_.data(), sizeof(float) * read.kerning_.size()) ||
      !Take(bytes, at, read.pixels_.data(), read.pixels_.size()) || at != bytes.size() ||
      !read.MetricsAreSound())
    return false;
  atlas = std::move(read);
  return true;
}

namespace {

bool Within(float value, float min, float max) {
  return std::isfinite(value) && value >= min && value <= max;
}

bool Within(glm::vec2 value, float min, float max) {
  return Within(value.x, min, max) && Within(value.y, min, max);
}

}  // namespace

// What a bake can make: a NaN or a huge metric would hide or scatter every label.
bool FontAtlas::MetricsAreSound() const {
  if (!Within(lineHeight_, 1e-3f, kMaxEm) || !Within(capHeight_, 1e-3f, kMaxEm) ||
      !Within(sdfValuePerEm_, 1e-3f, 1e6f) || !Within(bakePixelHeight_, 1.0f, 4096.0f))
    return false;
  // Sizes may be 0, as for a space, while offsets, advances and kerning may be negative.
  for (const Glyph& g : glyphs_) {
    if (!Within(g.offset, -kMaxEm, kMaxEm) || !Within(g.size, 0.0f, kMaxEm) || !Within(g.uvMin, 0.0f, 1.0f) ||
        !Within(g.uvMax, 0.0f, 1.0f) || !Within(g.advance, -kMaxEm, kMaxEm))
      return false;
  }
  return std::all_of(kerning_.begin(), kerning_.end(), [](float k) { return Within(k, -kMaxEm, kMaxEm); });
}

bool FontAtlas::operator==(const FontAtlas& other) const {
  return glyphs_ == other.glyphs_ && kerning_ == other.kerning_ && pixels_ == other.pixels_ &&
         atlasSize_ == other.atlasSize_ && lineHeight_ == other.lineHeight_ &&
         capHeight_ == other.capHeight_ && sdfValuePerEm_ == other.sdfValuePerEm_ &&
         fontHash_ == other.fontHash_ && bakePixelHeight_ == other.bakePixelHeight_;
}

FontAtlas FontAtlas::Bake(const std::vector<unsigned char>& data, const std::string& path,
                          float bakePixelHeight) {
  stbtt_fontinfo info;
  // stb gets a bare pointer with no length, so empty data is turned away first. `info` keeps
  // pointing into `data`, which must outlive the bake.
  if (data.empty() || stbtt_GetFontOffsetForIndex(data.data(), 0) < 0 ||
      !stbtt_InitFont(&info, data.data(), 0)) {
    throw std::runtime_error(fmt::format("font file {}: not a TrueType font", path));
  }
  // This scale maps ascent minus descent to the bake height, so lineHeight_ comes out as 1 plus
  // the font's line gap in em.
  const float scale = stbtt_ScaleForPixelHeight(&info, bakePixelHeight);
  const float toEm = 1.0f / bakePixelHeight;

  FontAtlas atlas;
  atlas.fontHash_ = Fnv1a(data);
  atlas.bakePixelHeight_ = bakePixelHeight;
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  atlas.lineHeight_ = static_cast<float>(ascent - descent + lineGap) * scale * toEm;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // The top of 'H' above the baseline; without a box for it the default cap height stays.
  if (stbtt_GetCodepointBox(&info, 'H', &x0, &y0, &x1, &y1))
    atlas.capHeight_ = static_cast<float>(y1) * scale * toEm;
  // On a 0 to 1 scale: 16 x 48 / 255, about 3.01, for a 48 pixel bake.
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
  // One empty texel is left around the border and between neighbours.
  int penX = 1, penY = 1, rowHeight = 0;
  for (int c = 0; c < kCharCount; ++c) {
    const BakedGlyph& g = baked[static_cast<std::size_t>(c)];
    // At penX 1000 a glyph 30 wide would need 1031 of 1024 texels, so it starts the next row. penY
    // must move before rowHeight is reset.
    if (penX + g.width + 1 > kAtlasWidth) {
      penX = 1;
      penY += rowHeight + 1;
      rowHeight = 0;
    }
    origins[static_cast<std::size_t>(c)] = {penX, penY};
    penX += g.width + 1;
    rowHeight = std::max(rowHeight, g.height);
  }
  // Doubles from 64 until the last row and its border fit: 311 rows needed gives 512.
  int height = 64;
  while (height < penY + rowHeight + 1) height *= 2;
  atlas.atlasSize_ = {kAtlasWidth, height};
  // Zero is the field's farthest-outside value, so unused texels show nothing.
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
    // Offset and size include the padding, so neighbouring quads can overlap and outlines have
    // room.
    glyph.offset = glm::vec2(g.xoff, g.yoff) * toEm;
    glyph.size = glm::vec2(g.width, g.height) * toEm;
    glyph.uvMin = glm::vec2(o) * texel;
    glyph.uvMax = glm::vec2(o + glm::ivec2(g.width, g.height)) * texel;
  }

  atlas.kerning_.assign(static_cast<std::size_t>(kCharCount * kCharCount), 0.0f);
  for (int a = 0; a < kCharCount; ++a) {
    for (int b = 0; b < kCharCount; ++b) {
      const int kern = stbtt_GetCodepointKernAdvance(&info, kFirstChar + a, kFirstChar + b);
      // Row is the left character, column the right: 'A' then 'V' sits at 33 x 95 + 54 = 3189.
      atlas.kerning_[static_cast<std::size_t>(a * kCharCount + b)] = static_cast<float>(kern) * scale * toEm;
    }
  }
  return atlas;
}

// Must add up advances and kerning just as Layout does, or centred and right-aligned lines shift.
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
  // Empty text still yields one empty line, so lines.size() - 1 below cannot wrap; a trailing '\n'
  // adds an empty line.
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  TextLayout layout;
  // Spans from the first line's cap top to the last baseline, leaving descenders out. With cap
  // height 0.7, line height 1 and two lines it is 1.7, putting the baselines at 0.15 and -0.85.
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
      // A space draws no quad but still moves the pen below.
      if (g.size.x > 0.0f) {
        GlyphQuad quad;
        // Glyph offsets run y down and quads y up: offset -0.8 with size 1 spans from 0.2 below
        // the baseline to 0.8 above it.
        quad.min = {penX + g.offset.x, baseline - g.offset.y - g.size.y};
        quad.max = {penX + g.offset.x + g.size.x, baseline - g.offset.y};
        // The v values swap because atlas rows run downwards, so a quad's bottom edge takes the
        // larger one.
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
