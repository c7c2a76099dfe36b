// Screenshots of the real game on the real assets, judged on their pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <stb/stb_image.h>

#include "app/app_test_support.h"

namespace finlines {
namespace {

using finlines::testing::Quote;
using finlines::testing::RunFinlines;
using finlines::testing::TempDir;

// Owns an image decoded by stb and frees it with stb's own function. A failed load leaves `pixels`
// null. Count does no bounds checks, so its rectangle must lie inside the picture; `x1` and `y1`
// are exclusive.
struct Picture {
  int width = 0, height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};

  explicit Picture(const std::filesystem::path& file) {
    int channels = 0;
    // Asking for 4 channels makes stb convert whatever the file holds, which lets Count step 4
    // bytes a pixel.
    pixels.reset(stbi_load(file.c_str(), &width, &height, &channels, 4));
  }
  // Pixels in the rectangle for which `test(r, g, b)` holds.
  int Count(int x0, int y0, int x1, int y1, const std::function<bool(int, int, int)>& test) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const unsigned char* p = pixels.get() + 4 * (y * width + x);
        n += test(p[0], p[1], p[2]) ? 1 : 0;
      }
    }
    return n;
  }
};

// Blue and green must both beat red by more than 40, so greys and white fail at every brightness.
bool Water(int r, int g, int b) {
  return b > r + 40 && g > r + 40;
}
bool LevelOneFish(int r, int g, int b) {
  return r > 190 && g > 70 && g < 190 && b < 100;
}
// Overlaps LevelOneFish: (220, 170, 50) passes both, so the rectangle counted has to tell them
// apart.
bool Gold(int r, int g, int b) {
  return r > 200 && g > 160 && b < 110;
}

class GameScreenshotTest : public ::testing::Test {
 protected:
  // Uses a save inside the temporary folder and a fixed seed. The exit code is checked with EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  Picture Shoot(const std::string& args) {
    std::filesystem::path shot = dir.path() / "shot.png";
    auto run = RunFinlines(
        fmt::format("--assets {} --save {} --seed 1 --mute --screenshot {} {}",
                    Quote(FINLINES_SOURCE_DIR "/assets"), Quote(dir.path() / "save.db"), Quote(shot), args),
        dir.path());
    EXPECT_EQ(run.code, 0) << run.err;
    return Picture(shot);
  }
  TempDir dir;
};

TEST_F(GameScreenshotTest, LevelOneAfterTwoSecondsShowsWaterAFishAndTheMoney) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  Picture shot = Shoot("--level 1 --seconds 2");
  ASSERT_EQ(shot.width, 540);
  ASSERT_EQ(shot.height, 960);
  // The rectangle holds 140 * 200 = 28000 pixels, so about 71% must be water.
  EXPECT_GT(shot.Count(200, 400, 340, 600, Water), 20000) << "the middle of the tank is water";
  EXPECT_GT(shot.Count(120, 150, 430, 820, LevelOneFish), 30) << "an orange level-1 fish in the tank";
  EXPECT_GT(shot.Count(175, 100, 320, 155, Gold), 80) << "the money label beside its icon";
}

TEST_F(GameScreenshotTest, LoadingScreenShowsItsBarFillingFromTheLeft) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  Picture shot = Shoot("--seconds 0.75");  // the boot scene, half way up its opening fade's bar
  // Both strips are 120 by 20, 2400 pixels each, at the same height.
  int left = shot.Count(80, 690, 200, 710, Gold);
  int right = shot.Count(340, 690, 460, 710, Gold);
  EXPECT_GT(left, 1000) << "the filled part of the bar";
  EXPECT_LT(right, 100) << "the part still to fill";
}

}  // namespace
}  // namespace finlines
