/*
 * Builds overlay panels into empty draw lists for a 540 by 960 screen and reads the UI items back
 * in order: a backing rectangle, one text per line and, when room runs out, a closing count.
 */
#include "render/debug_overlay.h"

#include <gtest/gtest.h>

namespace finlines::render {
namespace {

TEST(DebugOverlayTest, APanelTooLongForTheScreenEndsInsideItSayingHowManyLinesAreLeft) {
  const glm::vec2 screen{540.0f, 960.0f};
  OverlayPanel panel;
  for (int i = 0; i < 100; ++i) panel.lines.push_back("line " + std::to_string(i));
  DrawList list;
  AddOverlayPanel(list, panel, screen);

  ASSERT_GE(list.ui.size(), 2u);
  const UiShape& back = list.ui.front().rect;
  EXPECT_LE(back.position.y + back.size.y, screen.y);
  const UiItem& last = list.ui.back();
  ASSERT_EQ(last.kind, UiItem::Kind::Text);
  const size_t shown = list.ui.size() - 2;  // the panel, the shown lines, then the count
  EXPECT_EQ(last.text.text, "... " + std::to_string(100 - shown) + " more lines");
  EXPECT_LT(last.text.position.y, screen.y);
}

TEST(DebugOverlayTest, APanelThatFitsShowsEveryLine) {
  OverlayPanel panel{{"a", "b", "c"}};
  DrawList list;
  AddOverlayPanel(list, panel, glm::vec2{540.0f, 960.0f});
  // One backing rectangle and three lines make 4, so no count line follows.
  ASSERT_EQ(list.ui.size(), 4u);
  EXPECT_EQ(list.ui.back().text.text, "c");
}

}  // namespace
}  // namespace finlines::render
