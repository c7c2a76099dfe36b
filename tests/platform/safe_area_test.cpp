// The UI keeps inside the screen's safe area (a phone's notch, rounded corners, home indicator), as a
// page tells it from CSS env(safe-area-inset-*); the world is not moved.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui.h"

namespace finlines {
namespace {

struct SafeAreaCase {
  const char* name;
  Vec2 screen;
  ScreenInsets insets;
};
void PrintTo(const SafeAreaCase& c, std::ostream* os) {
  *os << c.name;
}

void Anchor(UiRect& rect, Vec2 anchor, Vec2 offset, UiAnchorPlace place) {
  rect.anchorMin = rect.anchorMax = rect.pivot = anchor;
  rect.offset = offset;
  rect.size = {200.0f, 60.0f};
  rect.anchoredTo = place;
}

class SafeAreaTest : public ::testing::TestWithParam<SafeAreaCase> {};

// A rect at each corner, anchored to the canvas and to the screen: every one inside the safe part.
TEST_P(SafeAreaTest, RectsAtTheEdgesStayInsideTheSafeArea) {
  const SafeAreaCase& c = GetParam();
  const UiRect::Rect safe = UiRect::SafeArea(c.screen, c.insets);
  EXPECT_EQ(safe.min, (Vec2{c.insets.left, c.insets.top}));
  EXPECT_EQ(safe.max, (Vec2{c.screen.x - c.insets.right, c.screen.y - c.insets.bottom}));
  for (UiAnchorPlace place : {UiAnchorPlace::Canvas, UiAnchorPlace::Screen}) {
    for (Vec2 anchor : {Vec2{0, 0}, Vec2{1, 0}, Vec2{0, 1}, Vec2{1, 1}}) {
      UiRect rect;
      Anchor(rect, anchor, {0, 0}, place);
      const UiRect::Rect r = rect.ScreenRect(c.screen, c.insets);
      SCOPED_TRACE(testing::Message() << "anchor " << anchor.x << "," << anchor.y);
      EXPECT_GE(r.min.x, safe.min.x - 1e-3f);
      EXPECT_GE(r.min.y, safe.min.y - 1e-3f);
      EXPECT_LE(r.max.x, safe.max.x + 1e-3f);
      EXPECT_LE(r.max.y, safe.max.y + 1e-3f);
    }
  }
}

// The safe area is laid out as a screen of its own size would be, moved to where it is.
TEST_P(SafeAreaTest, TheUiIsLaidOutAsOnAScreenTheSizeOfTheSafeArea) {
  const SafeAreaCase& c = GetParam();
  const UiRect::Rect safe = UiRect::SafeArea(c.screen, c.insets);
  const Vec2 size = safe.max - safe.min;
  EXPECT_FLOAT_EQ(UiRect::CanvasScale(c.screen, c.insets), UiRect::CanvasScale(size));
  UiRect rect;
  Anchor(rect, {0.5f, 1.0f}, {20.0f, -26.0f}, UiAnchorPlace::Canvas);
  const UiRect::Rect inside = rect.ScreenRect(c.screen, c.insets), alone = rect.ScreenRect(size);
  EXPECT_NEAR(inside.min.x, alone.min.x + safe.min.x, 1e-3f);
  EXPECT_NEAR(inside.min.y, alone.min.y + safe.min.y, 1e-3f);
  EXPECT_NEAR(inside.max.y - inside.min.y, alone.max.y - alone.min.y, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SafeAreaTest,
    ::testing::Values(SafeAreaCase{"NoInsets", {412.0f, 915.0f}, {}},
                      SafeAreaCase{"NotchAndHomeIndicator", {390.0f, 844.0f}, {47.0f, 0.0f, 34.0f, 0.0f}},
                      SafeAreaCase{"LandscapeNotchAtTheSide", {844.0f, 390.0f}, {0.0f, 47.0f, 21.0f, 47.0f}},
                      SafeAreaCase{"CameraHoleOnAWideScreen", {1280.0f, 720.0f}, {24.0f, 0.0f, 0.0f, 0.0f}}),
    [](const ::testing::TestParamInfo<SafeAreaCase>& info) { return std::string(info.param.name); });

TEST(SafeArea, InsetsLargerThanTheScreenStillLeaveAPixel) {
  const UiRect::Rect safe = UiRect::SafeArea({100.0f, 100.0f}, {80.0f, 80.0f, 80.0f, -5.0f});
  EXPECT_EQ(safe.min, (Vec2{0.0f, 80.0f}));
  EXPECT_GE(safe.max.x - safe.min.x, 1.0f);
  EXPECT_GE(safe.max.y - safe.min.y, 1.0f);
  UiRect rect;
  EXPECT_TRUE(std::isfinite(rect.ScreenRect({100.0f, 100.0f}, {80.0f, 80.0f, 80.0f, 80.0f}).min.x));
}

}  // namespace
}  // namespace finlines
