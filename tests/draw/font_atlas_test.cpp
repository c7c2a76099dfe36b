/*
 * Tests a font atlas at three levels: text measurement and layout, loading from a font file, and
 * the on-disk cache. An atlas baked from the default font is shared by the tests of a suite and
 * serves as the reference that cached or deserialised atlases are compared with. The cache tests
 * add their own directories per test, call the cached load once to create an entry, then damage or
 * replace that entry and load again. A good result there is both an atlas equal to the reference
 * and a whole file back on disk.
 */
#include "draw/font_atlas.h"

#include <sys/stat.h>
#include <algorithm>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../../fuzz/font_cache_harness.h"
#include "../support/portable_test.h"

namespace finlines::render {
namespace {

class FontAtlasTest : public ::testing::Test {
 protected:
  // Baked once per suite, not per test. FontCacheTest inherits this, so its suite bakes again into
  // the same static pointer, after the earlier suite's teardown has freed it and set it to null.
  static void SetUpTestSuite() { font_ = new FontAtlas(FontAtlas::Load(kDefaultFontPath)); }
  static void TearDownTestSuite() {
    delete font_;
    font_ = nullptr;
  }
  static const FontAtlas& Font() { return *font_; }

  // Starts inside out, so the first quad sets both corners. A layout without quads leaves it that
  // way, with min at 1e9 and max at -1e9.
  struct Bounds {
    glm::vec2 min{1e9f};
    glm::vec2 max{-1e9f};
  };
  static Bounds BoundsOf(const TextLayout& layout) {
    Bounds b;
    for (const GlyphQuad& q : layout.quads) {
      b.min = glm::min(b.min, q.min);
      b.max = glm::max(b.max, q.max);
    }
    return b;
  }

 private:
  static inline FontAtlas* font_ = nullptr;
};

TEST_F(FontAtlasTest, BakesEveryPrintableAsciiCharacterIntoTheAtlas) {
  const glm::ivec2 size = Font().AtlasSize();
  ASSERT_GT(size.x, 0);
  ASSERT_EQ(Font().Pixels().size(), static_cast<std::size_t>(size.x * size.y));
  // Punctuation and digits in full, and letters from both ends of each case. The space is left out
  // because it yields no quad.
  const TextLayout all =
      Font().Layout("!\"#$%&'()*+,-./0123456789:;<=>?@ABCXYZ[\\]^_`abcxyz{|}~", TextAlign::Left);
  for (const GlyphQuad& q : all.quads) {
    // Texture coordinates are fractions of the atlas, so staying within 0 to 1 means that a quad
    // samples inside the texture.
    EXPECT_GE(std::min({q.uvMin.x, q.uvMin.y, q.uvMax.x, q.uvMax.y}), 0.0f);
    EXPECT_LE(std::max({q.uvMin.x, q.uvMin.y, q.uvMax.x, q.uvMax.y}), 1.0f);
    EXPECT_GT(q.max.x, q.min.x);
  }
}

TEST_F(FontAtlasTest, AlignmentPutsTheAnchorAtTheLeftMiddleOrRight) {
  struct Case {
    TextAlign align;
    float expectedLeft;  // as a fraction of the line width, from the anchor
  };
  const float width = Font().LineWidth("$ 120");
  const float padding = 0.2f;  // glyph quads carry the distance field's margin
  for (const Case& c :
       {Case{TextAlign::Left, 0.0f}, Case{TextAlign::Centre, -0.5f}, Case{TextAlign::Right, -1.0f}}) {
    // For a line of width w, Left should span 0 to w, Centre -w/2 to w/2, and Right -w to 0: the
    // right edge is one width on from the expected left.
    const Bounds b = BoundsOf(Font().Layout("$ 120", c.align));
    EXPECT_NEAR(b.min.x, c.expectedLeft * width, padding) << static_cast<int>(c.align);
    EXPECT_NEAR(b.max.x, (c.expectedLeft + 1.0f) * width, padding) << static_cast<int>(c.align);
  }
}

TEST_F(FontAtlasTest, CapitalsAreCentredVerticallyOnTheAnchor) {
  const Bounds b = BoundsOf(Font().Layout("HELLO", TextAlign::Centre));
  // The sum of the two edges is twice the middle, so a tolerance of 0.04 lets the middle sit at
  // most 0.02 off the anchor.
  EXPECT_NEAR(b.min.y + b.max.y, 0.0f, 0.04f);
  EXPECT_GT(b.max.y - b.min.y, 0.5f);
  EXPECT_LT(b.max.y - b.min.y, 1.2f);  // cap height plus the quads' margins
}

TEST_F(FontAtlasTest, EachLineBreakStacksALineBelow) {
  const TextLayout one = Font().Layout("Add", TextAlign::Centre);
  const TextLayout two = Font().Layout("Add\nFish", TextAlign::Centre);
  EXPECT_GT(two.size.y, one.size.y * 1.8f);
  // A block is as wide as its widest line, here the second one.
  EXPECT_NEAR(two.size.x, Font().LineWidth("Fish"), 1e-4f);
  const Bounds b = BoundsOf(two);
  EXPECT_NEAR(b.min.y + b.max.y, 0.0f, 0.15f);  // still centred as a block
}

TEST_F(FontAtlasTest, CharactersOutsideTheAtlasShowAsQuestionMarks) {
  EXPECT_FLOAT_EQ(Font().LineWidth("\xC3\xA9"), Font().LineWidth("?"));      // é, two bytes
  EXPECT_FLOAT_EQ(Font().LineWidth("\xE2\x82\xAC"), Font().LineWidth("?"));  // €, three bytes
  EXPECT_FLOAT_EQ(Font().LineWidth("\xFF"), Font().LineWidth("?"));          // broken byte
  EXPECT_FLOAT_EQ(Font().LineWidth("a\xC3"), Font().LineWidth("a?"));        // cut sequence
}

TEST_F(FontAtlasTest, WidthGrowsWithTheTextAndSpacesTakeRoom) {
  EXPECT_EQ(Font().LineWidth(""), 0.0f);
  EXPECT_GT(Font().LineWidth("$ 1200"), Font().LineWidth("$ 120"));
  EXPECT_GT(Font().LineWidth("$ 120"), Font().LineWidth("$120"));
  EXPECT_TRUE(Font().Layout(" ", TextAlign::Left).quads.empty());
}

TEST(FontAtlasLoadTest, MissingFileIsAnErrorNamingIt) {
  // Caught by hand rather than with EXPECT_THROW, because the message has to be examined too.
  try {
    FontAtlas::Load("/nonexistent/dir/font.ttf");
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/font.ttf"), std::string::npos) << e.what();
  }
}

TEST(FontAtlasLoadTest, FileThatIsNotAFontIsAnErrorNamingIt) {
  const std::string path = ::testing::TempDir() + "not_a_font.ttf";
  // The temporary stream closes at the end of the statement, so the text is on disk before Load
  // opens the file.
  std::ofstream(path) << "this is plain text, not a TrueType file";
  try {
    FontAtlas::Load(path);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("not a TrueType font"), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
}

// The default font with one byte more at the end: the same glyphs from other bytes.
std::filesystem::path OneByteLongerFont(const std::filesystem::path& dir) {
  const std::filesystem::path other = dir / "one-byte-longer.ttf";
  std::filesystem::copy_file(kDefaultFontPath, other, std::filesystem::copy_options::overwrite_existing);
  // TrueType tables are found through offsets at the start of the file, so a byte appended after
  // them changes the file's contents but no glyph.
  std::ofstream(other, std::ios::binary | std::ios::app) << '\0';
  return other;
}

// A cache directory and a scratch directory of its own per test (unique across test programs run at
// once), removed afterwards.
class FontCacheTest : public FontAtlasTest {
 protected:
  void SetUp() override {
    dir_ = finlines::testing::MakeTempDir("font-cache-");
    scratch_ = finlines::testing::MakeTempDir("font-scratch-");
  }
  void TearDown() override {
    // Errors are ignored because a test may have removed the cache directory itself.
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
    std::filesystem::remove_all(scratch_, ec);
  }
  std::vector<std::filesystem::path> CacheFiles() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With an error code, a directory that can't be read gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) files.push_back(entry.path());
    return files;
  }
  FontAtlas Cached(const std::string& font = kDefaultFontPath) const {
    // The size must bake the same atlas as Load does by default, since the tests compare the
    // result with Font().
    return FontAtlas::LoadCached(font, 48.0f, dir_.string());
  }
  std::filesystem::path dir_;
  std::filesystem::path scratch_;
};

TEST_F(FontCacheTest, TheAtlasReadBackIsTheOneBakedAtRunTime) {
  FontAtlas copy;
  ASSERT_TRUE(FontAtlas::Deserialise(Font().Serialise(), copy));
  EXPECT_TRUE(copy == Font());
  EXPECT_EQ(copy.Layout("$ 1200\nGOAL", TextAlign::Right).quads.size(),
            Font().Layout("$ 1200\nGOAL", TextAlign::Right).quads.size());

  EXPECT_TRUE(Cached() == Font()) << "baked and kept";
  const std::vector<std::filesystem::path> files = CacheFiles();
  ASSERT_EQ(files.size(), 1u);
  const auto written = std::filesystem::last_write_time(files[0]);
  EXPECT_TRUE(Cached() == Font()) << "read back";
  // Equal atlases alone would not tell reading from baking afresh; the unchanged write time does.
  EXPECT_EQ(std::filesystem::last_write_time(files[0]), written) << "read, not baked and written again";
}

// The magic line, then the sizes (4 x int32), the metrics (4 x float) and the font's hash (uint64).
constexpr std::size_t kHeader = std::string_view("finlines font atlas 2\n").size();
// The magic line is 22 bytes, so the glyph records start at 22 + 16 + 16 + 8 = 62.
constexpr std::size_t kGlyphs = kHeader + 16 + 16 + 8;

// Takes the bytes by value, so the caller's atlas stays whole. The copy goes through memcpy
// because the offsets need not be aligned: the first metric is at 22 + 16 = 38. The caller keeps
// at + 4 within the size.
std::vector<std::uint8_t> WithFloat(std::vector<std::uint8_t> bytes, std::size_t at, float value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
  return bytes;
}

// The same glyphs baked from other bytes.
std::vector<std::uint8_t> OtherFontAtlas(const std::filesystem::path& scratch) {
  // Well formed in itself and with the same pixels; the font's hash is what tells it from the
  // default font's atlas.
  return FontAtlas::Load(OneByteLongerFont(scratch).string()).Serialise();
}

TEST_F(FontCacheTest, ABrokenCacheFileIsBakedAgainAndReplaced) {
  const std::vector<std::uint8_t> whole = Font().Serialise();
  struct Broken {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  // Each case spoils one thing in a good atlas. The line height is the first metric, at byte 38,
  // and the cap height the second, at 42. A glyph record takes 36 bytes with its advance in the
  // last four, so the first advance is at 62 + 32 = 94, and the kernings follow after kCharCount
  // records.
  const std::vector<Broken> cases{
      {"empty", {}},
      {"cut short",
       std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
      {"one byte too many",
       [&] {
         auto b = whole;
         b.push_back(0);
         return b;
       }()},
      {"another format",
       [&] {
         auto b = whole;
         b[0] ^= 0xff;
         return b;
       }()},
      {"sizes that do not add up",
       [&] {
         auto b = whole;
         b[kHeader] ^= 0x40;  // the atlas width
         return b;
       }()},
      {"a line height that is not a number", WithFloat(whole, kHeader + 16, std::nanf(""))},
      {"a cap height of 1e30", WithFloat(whole, kHeader + 20, 1e30f)},
      {"a glyph advance that is infinite", WithFloat(whole, kGlyphs + 32, INFINITY)},
      {"a kerning that is not a number",
       WithFloat(whole, kGlyphs + 36 * FontAtlas::kCharCount, std::nanf(""))},
      {"another font's atlas under this font's name", OtherFontAtlas(scratch_)},
  };
  // The first call writes the entry, which is how the test learns the file's name.
  Cached();
  const std::filesystem::path file = CacheFiles().at(0);
  for (const Broken& c : cases) {
    // Closed at the end of the statement, so the damaged bytes are all written before Cached()
    // reads them.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    EXPECT_TRUE(Cached() == Font()) << c.name;
    EXPECT_EQ(std::filesystem::file_size(file), whole.size()) << c.name << ": replaced by a whole atlas";
  }
}

TEST_F(FontCacheTest, KeptFuzzFindingsAreRefusedOrReadWhole) {
  const std::filesystem::path kept =
      std::filesystem::path(FINLINES_SOURCE_DIR) / "fuzz/regressions/font_cache";
  // Without an error code, a missing directory throws and fails the test rather than passing with
  // nothing checked.
  for (const auto& entry : std::filesystem::directory_iterator(kept)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // Stream buffer iterators hand over raw bytes; formatted input would skip those that look like
    // white space.
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    FontAtlas read;
    EXPECT_FALSE(FontAtlas::Deserialise(bytes, read)) << entry.path();
    fuzz::RunFontCacheInput(bytes.data(), bytes.size());
  }
  const std::filesystem::path seed =
      std::filesystem::path(FINLINES_SOURCE_DIR) / "fuzz/seeds/font_cache/one-pixel.atlas";
  std::ifstream in(seed, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  FontAtlas read;
  EXPECT_TRUE(FontAtlas::Deserialise(bytes, read))
      << "the seed is a whole atlas, so fuzzing starts past the checks";
}

// A cache is only a cache: whatever sits at its path, the game starts, bakes, and puts a whole atlas there.
TEST_F(FontCacheTest, AnythingButAnAtlasAtTheCachePathIsBakedOver) {
  Cached();
  const std::filesystem::path file = CacheFiles().at(0);
  const std::uintmax_t whole = std::filesystem::file_size(file);
  struct Kind {
    const char* name;
    void (*make)(const std::filesystem::path&);
  };
  // Each kind defeats a plain read of the whole file: opening a FIFO for reading blocks until a
  // writer comes, /dev/zero never ends, and the last is far too large to load.
  const Kind kinds[] = {
      {"a FIFO", [](const std::filesystem::path& f) { ::mkfifo(f.c_str(), 0600); }},
      {"a link to /dev/zero",
       [](const std::filesystem::path& f) { std::filesystem::create_symlink("/dev/zero", f); }},
      {"a 3 GB file",
       [](const std::filesystem::path& f) {
         // The first byte matches the magic line's, and resize_file extends the file with zeros to
         // 3221225472 bytes, more than a signed 32-bit size can hold.
         std::ofstream(f).put('f');
         std::filesystem::resize_file(f, 3ull << 30);
       }},
  };
  for (const Kind& k : kinds) {
    // The path must be free first, as mkfifo and create_symlink fail on an existing name.
    std::filesystem::remove(file);
    k.make(file);
    EXPECT_TRUE(Cached() == Font()) << k.name;
    // symlink_status looks at the link itself, so a link left in place would not pass for a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file))) << k.name;
    EXPECT_EQ(std::filesystem::file_size(file), whole) << k.name;
  }
}

TEST_F(FontCacheTest, TheCacheIsPrivateWhateverTheUmask) {
  // With an empty umask no permission bits are masked off, so the modes seen below are the ones
  // asked for. The umask belongs to the whole process, so it is put back before any assertion can
  // leave the test.
  const mode_t old = ::umask(0);
  Cached();
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(CacheFiles().at(0).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FontCacheTest, AnotherFontGetsItsOwnEntryAndAnUnwritableCacheOnlyCostsTheBake) {
  Cached();
  // Other bytes, so it may not reuse the first one's atlas.
  const std::filesystem::path other = OneByteLongerFont(scratch_);
  const FontAtlas fromOther = Cached(other.string());
  // Equal pixels but unequal atlases: the comparison takes in the font's hash as well as the
  // glyphs.
  EXPECT_EQ(fromOther.Pixels(), Font().Pixels());
  EXPECT_FALSE(fromOther == Font()) << "the atlas says which font it was baked from";
  EXPECT_EQ(CacheFiles().size(), 2u);

  std::filesystem::remove_all(dir_);
  // A plain file in the directory's place stops writing even for root, whom permission bits would
  // not hold back.
  std::ofstream(dir_) << "a file where the cache directory should be";
  EXPECT_TRUE(Cached() == Font());
  std::filesystem::remove(dir_);
}

}  // namespace
}  // namespace finlines::render
