/*
 * Checks Random in two ways. Some tests pin exact values for given seeds, so a change to the
 * generator or to how a draw uses it shows up at once. The others check ranges and evenness over
 * many draws, and because their seeds are fixed too, they give the same result on each run.
 */
#include "platform/random.h"

#include <cmath>
#include <limits>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace finlines {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Pearson's statistic for equally likely buckets.
double ChiSquare(const std::vector<int>& counts) {
  double total = 0;
  for (int count : counts) total += count;
  // Each bucket is expected to get an equal share. Counts of 6 and 4 expect 5 each and give 1/5 +
  // 1/5 = 0.4; larger sums mean less even counts.
  const double expected = total / counts.size();
  double sum = 0;
  for (int count : counts) sum += (count - expected) * (count - expected) / expected;
  return sum;
}

TEST(RandomTest, GeneratorIsTheReferenceXoshiro256StarStarSeededBySplitMix64) {
  Random random(0);
  EXPECT_EQ(random.Next(), 0x99ec5f36cb75f2b4ull);
}

// Replays recorded with --seed must draw the same on every compiler and standard library.
TEST(RandomTest, DrawsArePinnedForAGivenSeed) {
  // Each kind of draw gets its own generator, so one set of pinned values does not depend on how
  // much another kind consumes.
  Random ints(42);
  std::vector<int32_t> drawn;
  for (int i = 0; i < 4; ++i) drawn.push_back(ints.Range(0, 1000));
  EXPECT_THAT(drawn, ::testing::ElementsAre(742, 102, 9, 193));

  Random floats(42);
  EXPECT_EQ(floats.Range(-1.0f, 1.0f), -0.832274079f);
  EXPECT_EQ(floats.Range(-1.0f, 1.0f), -0.242039517f);

  Random sphere(7);
  const glm::vec3 point = sphere.InsideUnitSphere();
  EXPECT_EQ(point, glm::vec3(0.401152939f, -0.442497581f, 0.679255009f));
}

TEST(RandomTest, SameSeedRepeatsAndOtherSeedsDiffer) {
  Random a(1234), b(1234), c(1235);
  EXPECT_EQ(a.seed(), 1234u);
  int differences = 0;
  for (int i = 0; i < 200; ++i) {
    const int32_t from_a = a.Range(0, 1 << 20);
    ASSERT_EQ(from_a, b.Range(0, 1 << 20));
    ASSERT_EQ(a.Range(-5.0f, 5.0f), b.Range(-5.0f, 5.0f));
    ASSERT_EQ(a.InsideUnitSphere(), b.InsideUnitSphere());
    // Two unrelated draws from 2^20 values agree about once in a million, so nearly all 200 should
    // differ.
    differences += from_a != c.Range(0, 1 << 20);
    c.Range(-5.0f, 5.0f);
    c.InsideUnitSphere();
  }
  EXPECT_GT(differences, 190);
}

TEST(RandomTest, IntegerDrawsExcludeTheUpperBound) {
  struct Case {
    int32_t lo, hi;
    std::set<int32_t> possible;
  };
  // An empty or reversed range, such as 5 to 5 or 5 to 2, returns the lower argument. The cases at
  // kMin and kMax catch arithmetic that overflows near the ends.
  const std::vector<Case> cases = {
      {1, 3, {1, 2}},
      {0, 1, {0}},
      {5, 5, {5}},
      {5, 2, {5}},
      {-3, 2, {-3, -2, -1, 0, 1}},
      {kMax - 2, kMax, {kMax - 2, kMax - 1}},
      {kMin, kMin + 2, {kMin, kMin + 1}},
  };
  Random random(99);
  for (const Case& c : cases) {
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(random.Range(c.lo, c.hi));
    EXPECT_EQ(seen, c.possible) << c.lo << ".." << c.hi;
  }
}

TEST(RandomTest, FullInt32SpanNeverReachesMaxAndCoversBothSigns) {
  Random random(5);
  int negative = 0;
  for (int i = 0; i < 20000; ++i) {
    const int32_t value = random.Range(kMin, kMax);
    ASSERT_NE(value, kMax);
    negative += value < 0;
  }
  // Half of 20000 draws should be negative, with a standard deviation of about 71, so 400 is a
  // wide margin.
  EXPECT_NEAR(negative, 10000, 400);
}

TEST(RandomTest, FloatDrawsIncludeBothBoundsExactlyAndStayBetween) {
  struct Case {
    float lo, hi;
  };
  const std::vector<Case> cases = {{0.0f, 1.0f},  {0.1f, 0.7f}, {-3.3f, 1e7f},
                                   {2.0f, -1.0f}, {4.0f, 4.0f}, {-1e-30f, 1e30f}};
  Random random(3);
  for (const Case& c : cases) {
    // Random draws may miss the exact ends, so the first and last steps are asked for directly.
    EXPECT_EQ(Random::RangeAtStep(c.lo, c.hi, 0), c.lo) << c.lo << ".." << c.hi;
    EXPECT_EQ(Random::RangeAtStep(c.lo, c.hi, Random::kFloatSteps), c.hi) << c.lo << ".." << c.hi;
    for (int i = 0; i < 2000; ++i) {
      const float value = random.Range(c.lo, c.hi);
      // One case has its bounds reversed, 2 to -1, hence min and max.
      ASSERT_GE(value, std::min(c.lo, c.hi));
      ASSERT_LE(value, std::max(c.lo, c.hi));
    }
  }
}

TEST(RandomTest, DrawsAreRoughlyUniform) {
  Random random(2024);
  std::vector<int> integers(10), floats(10);
  for (int i = 0; i < 100000; ++i) {
    ++integers[random.Range(0, 10)];
    // The float range includes 1.0, which would give index 10, so min keeps it in the last bucket.
    ++floats[std::min(9, static_cast<int>(random.Range(0.0f, 1.0f) * 10))];
  }
  constexpr double kChiSquare9DegreesP001 = 27.88;
  EXPECT_LT(ChiSquare(integers), kChiSquare9DegreesP001);
  EXPECT_LT(ChiSquare(floats), kChiSquare9DegreesP001);
}

TEST(RandomTest, InsideUnitSphereFillsTheVolumeEvenly) {
  Random random(11);
  const int total = 40000;
  int inner = 0;  // radius <= 0.5 holds 1/8 of the volume
  std::vector<int> octants(8);
  glm::vec3 sum(0);
  for (int i = 0; i < total; ++i) {
    const glm::vec3 p = random.InsideUnitSphere();
    const float length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    ASSERT_LE(length, 1.0f);
    inner += length <= 0.5f;
    // The three signs form an index from 0 to 7: positive x and z with negative y gives 1 + 4 = 5.
    ++octants[(p.x > 0) + 2 * (p.y > 0) + 4 * (p.z > 0)];
    sum += p;
  }
  EXPECT_NEAR(static_cast<double>(inner) / total, 0.125, 0.01);
  EXPECT_LT(ChiSquare(octants), 24.32);  // 7 degrees of freedom, p = 0.001
  // For an even ball each mean has a standard deviation of about 0.002, so 0.02 points to a real
  // lean.
  EXPECT_NEAR(sum.x / total, 0, 0.02);
  EXPECT_NEAR(sum.y / total, 0, 0.02);
  EXPECT_NEAR(sum.z / total, 0, 0.02);
}

}  // namespace
}  // namespace finlines
