/*
 * Checks the rectangle arithmetic for redrawing only part of the UI, on plain values and without
 * drawing anything. ChangedBoxes compares the items and boxes of two frames and gives the places
 * that differ; Disjoint turns boxes that may overlap into rects that share no pixel.
 */
#include "render/ui_layer.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

namespace finlines::render {
namespace {

PixelRect R(int x0, int y0, int x1, int y1) {
  return {{x0, y0}, {x1, y1}};
}

// The comparisons are strict because max lies just outside a rect: 0-10 and 10-20 touch but share
// no pixel.
bool Overlap(const PixelRect& a, const PixelRect& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

bool Covers(const std::vector<PixelRect>& rects, glm::ivec2 p) {
  return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& r) {
    return p.x >= r.min.x && p.x < r.max.x && p.y >= r.min.y && p.y < r.max.y;
  });
}

struct DisjointCase {
  std::string name;
  std::vector<PixelRect> boxes;
  std::vector<PixelRect> expected;
};
// GoogleTest finds this by argument lookup and prints the case's name in place of its raw
// contents.
void PrintTo(const DisjointCase& c, std::ostream* os) {
  *os << c.name;
}

class DisjointTable : public testing::TestWithParam<DisjointCase> {};

TEST_P(DisjointTable, CoversEveryBoxOnceWithNoOverlap) {
  const std::vector<PixelRect> rects = Disjoint(GetParam().boxes);
  // Vectors compare element by element, so the order of the rects is part of what is expected.
  EXPECT_EQ(rects, GetParam().expected);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j)
      EXPECT_FALSE(Overlap(rects[i], rects[j])) << i << ", " << j;
  }
  for (const PixelRect& box : GetParam().boxes) {
    // An empty box has no pixel to cover: for R(5, 5, 5, 9), max - 1 would be (4, 8), left of its
    // own min.
    if (box.Empty()) continue;
    EXPECT_TRUE(Covers(rects, box.min));
    // The last pixel inside is max - 1, since max itself is excluded.
    EXPECT_TRUE(Covers(rects, box.max - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, DisjointTable,
    testing::Values(DisjointCase{"None", {}, {}},
                    DisjointCase{"EmptyOnesLeftOut", {R(5, 5, 5, 9), R(0, 0, 2, 2)}, {R(0, 0, 2, 2)}},
                    DisjointCase{"ApartStayApart",
                                 {R(0, 0, 10, 10), R(20, 0, 30, 10)},
                                 {R(0, 0, 10, 10), R(20, 0, 30, 10)}},
                    DisjointCase{"TouchingEdgesStayApart",
                                 {R(0, 0, 10, 10), R(10, 0, 20, 10)},
                                 {R(0, 0, 10, 10), R(10, 0, 20, 10)}},
                    DisjointCase{"OverlappingMerge", {R(0, 0, 10, 10), R(5, 5, 15, 15)}, {R(0, 0, 15, 15)}},
                    // The first two merge into a rect that then reaches the third, passed over before.
                    DisjointCase{"AMergeThatReachesAnEarlierBox",
                                 {R(0, 0, 4, 4), R(20, 20, 24, 24), R(2, 2, 12, 12), R(10, 10, 22, 22)},
                                 {R(0, 0, 24, 24)}}),
    [](const testing::TestParamInfo<DisjointCase>& info) { return info.param.name; });

// Everything but the string keeps its default, so two of these differ only by their text.
UiItem Text(const std::string& text) {
  UiText t;
  t.text = text;
  return t;
}

TEST(ChangedBoxesTest, OldAndNewPlacesOfWhatChangedAppearedOrWent) {
  const std::vector<UiItem> before{UiShape{}, Text("$ 1"), Text("GOAL")};
  const std::vector<PixelRect> beforeBoxes{R(0, 0, 100, 40), R(10, 10, 30, 20), R(50, 50, 60, 60)};
  EXPECT_TRUE(ChangedBoxes(before, beforeBoxes, before, beforeBoxes).empty()) << "nothing changed";

  std::vector<UiItem> now = before;
  now[1] = Text("$ 25");
  std::vector<PixelRect> nowBoxes = beforeBoxes;
  nowBoxes[1] = R(10, 10, 40, 20);
  // A changed item yields its old box and then its new one, even though they overlap here; they
  // are not merged at this stage.
  EXPECT_EQ(ChangedBoxes(before, beforeBoxes, now, nowBoxes),
            (std::vector<PixelRect>{R(10, 10, 30, 20), R(10, 10, 40, 20)}));

  EXPECT_EQ(ChangedBoxes(before, beforeBoxes, before, {beforeBoxes[0], beforeBoxes[1], R(0, 0, 5, 5)}),
            (std::vector<PixelRect>{R(50, 50, 60, 60), R(0, 0, 5, 5)}))
      << "the same item somewhere else (a resized window)";

  now = before;
  now.push_back(Text("NEW"));
  nowBoxes = beforeBoxes;
  nowBoxes.push_back(R(70, 70, 80, 80));
  // An item with no partner in the other frame yields its one box, and swapping the two frames
  // turns the appearance into a disappearance with the same result.
  EXPECT_EQ(ChangedBoxes(before, beforeBoxes, now, nowBoxes), (std::vector<PixelRect>{R(70, 70, 80, 80)}));
  EXPECT_EQ(ChangedBoxes(now, nowBoxes, before, beforeBoxes), (std::vector<PixelRect>{R(70, 70, 80, 80)}))
      << "gone";
}

}  // namespace
}  // namespace finlines::render
