// What the renderer lays out for the real levels at phone size: where texts, buttons, the money counter
// and the tutorial's hands land on the screen, and what is drawn over what.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/game_types.h"
#include "builder_test_support.h"
#include "draw/scene_builder.h"
#include "fish/tank_wandering.h"
#include "level/game_manager.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/navigation.h"
#include "platform/runner.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace finlines::render {
namespace {

constexpr float kWidth = 540.0f;
constexpr float kHeight = 960.0f;
constexpr float kUpperThird = 320.0f;

bool Overlap(const LaidOut& a, const LaidOut& b) {
  return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}
bool Inside(const LaidOut& inner, const LaidOut& outer) {
  return inner.min.x >= outer.min.x && inner.max.x <= outer.max.x && inner.min.y >= outer.min.y &&
         inner.max.y <= outer.max.y;
}

class GameLayoutTest : public testing_support::BuilderTest {
 protected:
  void SetUp() override {
    RegisterGameTypes();
    EngineOptions options;
    options.assetsDir = FINLINES_SOURCE_DIR "/assets";
    engine_ = std::make_unique<Engine>(options, store_, events_);
    scenes_ = NewBuilder();
  }
  void TearDown() override {
    scenes_.reset();
    engine_.reset();
  }
  // Opens the level and lets its fade-in pass, drawing every frame as the window would.
  void Open(int level) {
    engine_->OpenScene(level);
    for (int frame = 0; frame < 40; ++frame) {
      FixedStepRunner(*engine_, 1.0f / 60.0f).Frames(1);
      scenes_->Build(*engine_, 0.0f);
    }
  }
  // Runs `check(level, camera)` on every level, opened on phone screens of three shapes.
  template <class Check>
  void OnEveryLevelAndScreen(Check check) {
    for (const glm::vec2 screen :
         {glm::vec2{540.0f, 960.0f}, glm::vec2{412.0f, 915.0f}, glm::vec2{360.0f, 640.0f}}) {
      for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE(fmt::format("level {} at {}x{}", level, screen.x, screen.y));
        engine_->screenSize = screen;
        Open(level);
        check(level, *engine_->scene().mainCamera());
      }
    }
  }
  void Show(const std::string& path) {
    SceneObject* object = engine_->scene().FindByPath(path);
    ASSERT_NE(object, nullptr) << path;
    object->SetActive(true);
  }
  void Say(const std::string& message) {
    SceneObject* object = engine_->scene().FindByPath("Canvas/drawMsgUI");
    ASSERT_NE(object, nullptr);
    object->GetComponent<Label>()->text = message;
  }
  // The entry of `name` of `kind` in the last layout, with its place in the draw order.
  std::pair<LaidOut, int> Entry(const std::string& name, LaidOut::Kind kind) {
    const std::vector<LaidOut>& layout = scenes_->Layout();
    for (std::size_t i = 0; i < layout.size(); ++i) {
      if (layout[i].name == name && layout[i].kind == kind) return {layout[i], static_cast<int>(i)};
    }
    ADD_FAILURE() << "nothing laid out for " << name;
    return {LaidOut{}, -1};
  }
  glm::vec2 OnScreen(const std::string& path) {
    const Vec3 world = engine_->scene().FindByPath(path)->transform().position();
    const Vec3 screen = engine_->scene().mainCamera()->WorldToScreenPoint(world);
    return {screen.x, screen.y};
  }

  MemorySettingsStore store_;
  MemoryEventSink events_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<SceneBuilder> scenes_;
};

TEST_F(GameLayoutTest, TutorialMessagesFitTheScreenInTheUpperThird) {
  Open(1);
  for (const std::string message : {"DRAW AND EARN", "ADD FISH", "UPGRADE INCOME", "TAP TO SELECT & MERGE"}) {
    SCOPED_TRACE(message);
    Say(message);
    scenes_->Build(*engine_, 0.0f);
    const LaidOut text = Entry("drawMsgUI", LaidOut::Kind::Text).first;
    EXPECT_EQ(text.text, message);
    EXPECT_GE(text.min.x, 0.0f);
    EXPECT_LE(text.max.x, kWidth);
    EXPECT_GT(text.min.y, Entry("MoneyText", LaidOut::Kind::Text).first.max.y) << "under the money counter";
    EXPECT_LE(text.max.y, kUpperThird);
    EXPECT_GE(text.pixelHeight, 24.0f) << "still readable";
  }
}

TEST_F(GameLayoutTest, HandsAreDrawnOverEverythingAndPointAtTheirButtons) {
  Open(1);
  Say("UPGRADE INCOME");
  for (const char* hand : {"HandDraw", "AddFishHand", "IncomeHand", "MergeHand1", "MergeHand2"}) Show(hand);
  Show("Canvas/IncomeButton");
  scenes_->Build(*engine_, 0.0f);
  int lastUi = -1;
  for (std::size_t i = 0; i < scenes_->Layout().size(); ++i) {
    if (scenes_->Layout()[i].kind != LaidOut::Kind::Overlay) lastUi = static_cast<int>(i);
  }
  struct Pointing {
    const char* hand;
    const char* button;
  };
  for (const Pointing p :
       {Pointing{"AddFishHand", "AddFishButton"}, Pointing{"IncomeHand", "IncomeButton"}}) {
    SCOPED_TRACE(p.hand);
    const auto [hand, order] = Entry(p.hand, LaidOut::Kind::Overlay);
    EXPECT_GT(order, lastUi) << "drawn after every text and button";
    const LaidOut button = Entry(p.button, LaidOut::Kind::Rect).first;
    const float middle = (hand.min.x + hand.max.x) * 0.5f;
    EXPECT_GT(middle, button.min.x);
    EXPECT_LT(middle, button.max.x);
    EXPECT_GT(hand.max.y, button.min.y - 60.0f)
        << "at the button, not far above it: " << hand.max.y << " for the button's top at " << button.min.y;
    EXPECT_LT(hand.max.y, button.max.y);
  }
}

TEST_F(GameLayoutTest, MoneyCounterSitsOnItsOwnBackingWithNothingDrawnOverIt) {
  for (int level : {1, 5}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Open(level);
    engine_->scene().FindByPath("Canvas/MoneyText")->GetComponent<Label>()->text = "$ 88888";
    scenes_->Build(*engine_, 0.0f);
    const auto [money, order] = Entry("MoneyText", LaidOut::Kind::Text);
    const auto [backing, backingOrder] = Entry("MoneyBacking", LaidOut::Kind::Rect);
    EXPECT_TRUE(Inside(money, backing));
    EXPECT_LT(backingOrder, order);
    const std::vector<LaidOut>& layout = scenes_->Layout();
    for (std::size_t i = static_cast<std::size_t>(order) + 1; i < layout.size(); ++i) {
      EXPECT_FALSE(Overlap(layout[i], money)) << layout[i].name << " covers the money";
    }
  }
}

// The topmost drawn rect laid out as `box` (the same place and size).
const UiShape* DrawnRect(const DrawList& list, const LaidOut& box) {
  const UiShape* found = nullptr;
  for (const UiItem& item : list.ui) {
    if (item.kind == UiItem::Kind::Rect && glm::distance(item.rect.position, box.min) < 0.01f &&
        glm::distance(item.rect.position + item.rect.size, box.max) < 0.01f)
      found = &item.rect;
  }
  return found;
}

// The money's backing is opaque: a fish's label passing under "$ 1123" must not read as a fifth digit.
// Under the money the goal bar fills as the money comes towards the level's price, with the price at its
// end large enough to read on a small phone.
TEST_F(GameLayoutTest, UnderTheMoneyAGoalBarFillsTowardsTheLevelPrice) {
  for (int level : {1, 5, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    engine_->screenSize = {540.0f, 960.0f};
    Open(level);
    GameManager& game = *engine_->scene().FindFirst<GameManager>();
    for (const float share : {0.0f, 0.25f, 0.999f, 1.5f}) {
      SCOPED_TRACE(share);
      game.Money = static_cast<int32_t>(std::floor(share * static_cast<float>(game.nextLvlPrice)));
      FixedStepRunner(*engine_, 1.0f / 60.0f).Frames(1);
      const DrawList& list = scenes_->Build(*engine_, 0.0f);
      const UiShape* fill = DrawnRect(list, Entry("GoalFill", LaidOut::Kind::Rect).first);
      ASSERT_NE(fill, nullptr);
      const float reached = static_cast<float>(game.Money) / static_cast<float>(game.nextLvlPrice);
      EXPECT_NEAR(fill->fill, std::min(reached, 1.0f), 1e-4f);
      if (share < 1.0f) {
        EXPECT_LT(fill->fill, 1.0f) << "short of the price, short of full";
      }
    }
    game.Money = 0;  // spent after completing: the level stays complete and the bar full
    FixedStepRunner(*engine_, 1.0f / 60.0f).Frames(1);
    EXPECT_FLOAT_EQ(
        DrawnRect(scenes_->Build(*engine_, 0.0f), Entry("GoalFill", LaidOut::Kind::Rect).first)->fill, 1.0f);

    const DrawList& list = scenes_->Build(*engine_, 0.0f);
    const LaidOut backing = Entry("MoneyBacking", LaidOut::Kind::Rect).first;
    ASSERT_NE(DrawnRect(list, backing), nullptr);
    EXPECT_EQ(DrawnRect(list, backing)->colour.w, 1.0f) << "opaque";
    const LaidOut money = Entry("MoneyText", LaidOut::Kind::Text).first;
    for (const auto& [name, kind] : {std::pair{"GoalTrack", LaidOut::Kind::Rect},
                                     {"GoalFill", LaidOut::Kind::Rect},
                                     {"NextBTNPriceTXT", LaidOut::Kind::Text}}) {
      const LaidOut part = Entry(name, kind).first;
      EXPECT_TRUE(Inside(part, backing)) << name;
      EXPECT_GT(part.min.y, money.max.y - 4.0f) << name << " under the money";
    }
    engine_->screenSize = {360.0f, 640.0f};
    scenes_->Build(*engine_, 0.0f);
    EXPECT_GE(Entry("NextBTNPriceTXT", LaidOut::Kind::Text).first.pixelHeight, 16.0f)
        << "readable at 360x640";
  }
}

// Where a fish can appear (the tank's spawn area, at the floor), in every level and on screens of several
// shapes, lies under no button and no backing: the player sees every fish it gets.
TEST_F(GameLayoutTest, NoFishCanAppearUnderTheUi) {
  OnEveryLevelAndScreen([&](int, const finlines::Camera& camera) {
    for (const LaidOut& box : scenes_->Layout()) {
      if (box.kind != LaidOut::Kind::Rect || box.name == "TopBar") continue;  // the bar is see-through
      for (float x = -1.35f; x <= 1.61f; x += 0.1f) {
        for (float z = -3.9f; z <= 4.37f; z += 0.1f) {
          const glm::vec2 at(camera.WorldToScreenPoint(Vec3{x, -0.553f, z}));
          const bool covered = at.x > box.min.x && at.x < box.max.x && at.y > box.min.y && at.y < box.max.y;
          if (covered) {
            ADD_FAILURE() << box.name << " covers (" << x << ", " << z << ")";
            x = z = 1e9f;  // one failure a box is enough
          }
        }
      }
    }
  });
}

// The screen box of the points `world` on the main camera.
LaidOut ScreenBox(const finlines::Camera& camera, const std::vector<Vec3>& world) {
  LaidOut box{"", LaidOut::Kind::Rect, "", 0.0f, glm::vec2{1e9f}, glm::vec2{-1e9f}};
  for (const Vec3 p : world) {
    const glm::vec2 at(camera.WorldToScreenPoint(p));
    box.min = glm::min(box.min, at);
    box.max = glm::max(box.max, at);
  }
  return box;
}

// The money counter hangs above the tank: its backing ends above the far end of the water, so nothing in
// the tank (a fish at the far wall, the resting shark of the tutorial level) ever swims under it. The
// resting shark shows whole, between the money, its coin and the tutorial's message.
TEST_F(GameLayoutTest, TheMoneyCounterHidesNothingOfTheTank) {
  OnEveryLevelAndScreen([&](int level, const finlines::Camera& camera) {
    const Transform& water = engine_->scene().FindByPath("Tank/Water")->transform();
    const Vec3 farTop = water.position() + water.lossyScale() * 0.5f;
    const float waterTop = camera.WorldToScreenPoint(Vec3{water.position().x, farTop.y, farTop.z}).y;
    const LaidOut backing = Entry("MoneyBacking", LaidOut::Kind::Rect).first;
    EXPECT_LT(backing.max.y, waterTop) << "the backing reaches into the water";
    if (level != 1) return;
    Say("DRAW AND EARN");
    scenes_->Build(*engine_, 0.0f);
    // The shark's body, nose to tail and up to its fin, as it rests facing along x.
    const Vec3 s = engine_->scene().FindByPath("Shark")->transform().position();
    const LaidOut shark = ScreenBox(camera, {s + Vec3{-0.85f, 0.0f, -0.2f}, s + Vec3{0.85f, 0.3f, 0.2f},
                                             s + Vec3{-0.85f, 0.3f, 0.2f}, s + Vec3{0.85f, 0.0f, -0.2f}});
    EXPECT_FALSE(Overlap(shark, backing)) << "the money hides the shark";
    EXPECT_FALSE(Overlap(shark, Entry("drawMsgUI", LaidOut::Kind::Text).first)) << "the message hides it";
    const glm::vec2 coin = OnScreen("MoneyIcon");
    EXPECT_TRUE(coin.x < shark.min.x || coin.y < shark.min.y) << "the shark's tail on the coin";
  });
}

// Where the level label of `fish` shows: a box of the label's height (a digit is narrower) around it.
LaidOut LevelLabelBox(const SceneObject& fish, const finlines::Camera& camera) {
  const SceneObject* label = fish.FindChild("LevelLabel");
  EXPECT_NE(label, nullptr);
  if (!label) return {};
  const Vec3 at = camera.WorldToScreenPoint(label->transform().position());
  const float world = label->GetComponent<TextMesh>()->size * label->transform().lossyScale().y;
  const float halfTan = std::tan(glm::radians(camera.VerticalFieldOfView()) * 0.5f);
  const float half = 0.5f * world / (halfTan * at.z) * 0.5f * camera.engine().screenSize.y;
  return {"LevelLabel", LaidOut::Kind::Text, "", 0.0f, glm::vec2(at) - half, glm::vec2(at) + half};
}

// The tutorial's hands that point at a fish (the first hand, the merge hands, the hint hand), each where
// the tutorial puts it, rest their fingertip on the fish under its number, not over it: in the middle of
// the screen, by the near wall (seen almost from above) and in the far water.
TEST_F(GameLayoutTest, HandsPointingAtAFishLeaveItsLevelLabelReadable) {
  Open(1);
  for (const char* quiet : {"Tutorial", "NextStepHint"}) {
    for (const auto& c : engine_->scene().FindByPath(quiet)->components()) c->SetEnabled(false);
  }
  const std::vector<ObjectRef> fish = engine_->scene().FindActiveWithTag("fish");
  ASSERT_FALSE(fish.empty());
  SceneObject& f = *fish.front().get();
  f.GetComponent<Ai>()->SetEnabled(false);
  f.GetComponent<NavAgent>()->SetEnabled(false);
  const finlines::Camera& camera = *engine_->scene().mainCamera();
  struct Placed {
    const char* hand;
    float height;
  };
  for (const Vec3 at : {f.transform().position(), Vec3{0.3f, -0.553f, -3.4f}, Vec3{0.8f, -0.553f, 3.0f}}) {
    f.transform().SetPosition(at);
    const glm::vec2 centre(camera.WorldToScreenPoint(at));
    for (const Placed p : {Placed{"HandDraw", 0.4f}, Placed{"MergeHand1", 0.0f}, Placed{"HintHand", 0.4f}}) {
      SCOPED_TRACE(fmt::format("{} over ({}, {})", p.hand, at.x, at.z));
      Show(p.hand);
      SceneObject& hand = *engine_->scene().FindByPath(p.hand);
      for (int frame = 0; frame < 12; ++frame) {  // the finger settles
        hand.transform().SetPosition(Vec3{at.x, p.height, at.z});
        FixedStepRunner(*engine_, 1.0f / 60.0f).Frames(1);
      }
      hand.transform().SetPosition(Vec3{at.x, p.height, at.z});
      scenes_->Build(*engine_, 0.0f);
      const LaidOut label = LevelLabelBox(f, camera);
      const LaidOut finger = Entry(std::string(p.hand) + "Finger", LaidOut::Kind::Overlay).first;
      EXPECT_FALSE(Overlap(finger, label))
          << "the hand's top at " << finger.min.y << ", the label's bottom at " << label.max.y;
      EXPECT_LT(finger.min.y, centre.y + 30.0f) << "the fingertip reaches the fish";
      EXPECT_NEAR((finger.min.x + finger.max.x) * 0.5f, centre.x, 15.0f);
      hand.SetActive(false);
    }
  }
}

// The tutorial's first hand goes to where its fish was as it set off, and the fish swims on: each time the
// hand rests by the fish, over many of its trips, the finger is on the fish and off its label.
TEST_F(GameLayoutTest, TheFirstHandRestsOffItsSwimmingFishsLabel) {
  Open(1);
  const SceneObject& hand = *engine_->scene().FindByPath("HandDraw");
  const SceneObject& fish = *engine_->scene().FindActiveWithTag("fish").front().get();
  const finlines::Camera& camera = *engine_->scene().mainCamera();
  Vec3 last = hand.transform().position();
  int rests = 0;
  for (int frame = 0; frame < 60 * 30; ++frame) {
    FixedStepRunner(*engine_, 1.0f / 60.0f).Frames(1);
    scenes_->Build(*engine_, 0.0f);
    const Vec3 at = hand.transform().position(), f = fish.transform().position();
    const bool resting = glm::distance(at, last) < 1e-5f && std::hypot(at.x - f.x, at.z - f.z) < 0.8f;
    last = at;
    if (!resting || !hand.activeInHierarchy()) continue;
    ++rests;
    SCOPED_TRACE(fmt::format("at {:.2f} s", engine_->time()));
    const LaidOut finger = Entry("HandDrawFinger", LaidOut::Kind::Overlay).first;
    const LaidOut label = LevelLabelBox(fish, camera);
    EXPECT_FALSE(Overlap(finger, label))
        << "the hand's top at " << finger.min.y << ", the label's bottom at " << label.max.y;
    const glm::vec2 centre(camera.WorldToScreenPoint(f));
    EXPECT_NEAR((finger.min.x + finger.max.x) * 0.5f, centre.x, 15.0f) << "the finger on the fish";
  }
  EXPECT_GT(rests, 20) << "the hand's trips";
}

// On a phone narrower than 9:16 the canvas is a band across the middle: the top bar still starts at the
// screen's top edge, laid out as on the reference screen, while the money counter stays by its coin.
TEST_F(GameLayoutTest, OnANarrowPhoneTheTopBarKeepsToTheTopEdgeAndTheMoneyToItsCoin) {
  Open(1);
  const std::vector<std::pair<std::string, LaidOut::Kind>> topBar{{"TopBar", LaidOut::Kind::Rect},
                                                                  {"levelText", LaidOut::Kind::Text},
                                                                  {"ReplayButton", LaidOut::Kind::Rect},
                                                                  {"ReplayCaption", LaidOut::Kind::Text}},
      money{{"MoneyBacking", LaidOut::Kind::Rect},
            {"GoalFill", LaidOut::Kind::Rect},
            {"NextBTNPriceTXT", LaidOut::Kind::Text}};
  std::vector<LaidOut> reference, referenceMoney;
  for (const auto& [name, kind] : topBar) reference.push_back(Entry(name, kind).first);
  for (const auto& [name, kind] : money) referenceMoney.push_back(Entry(name, kind).first);
  const glm::vec2 referenceCoin = OnScreen("MoneyIcon");

  const glm::vec2 narrow{412.0f, 915.0f};
  engine_->screenSize = narrow;
  scenes_->Build(*engine_, 0.0f);
  const float scale = narrow.x / kWidth;
  const float bandTop = (narrow.y - kHeight * scale) * 0.5f;
  ASSERT_GT(bandTop, 80.0f);
  for (std::size_t i = 0; i < topBar.size(); ++i) {
    SCOPED_TRACE(topBar[i].first);
    const LaidOut now = Entry(topBar[i].first, topBar[i].second).first;
    EXPECT_NEAR(now.min.x, reference[i].min.x * scale, 0.5f);
    EXPECT_NEAR(now.min.y, reference[i].min.y * scale, 0.5f) << "as far from the screen's top as before";
    EXPECT_NEAR(now.max.x, reference[i].max.x * scale, 0.5f);
    EXPECT_NEAR(now.max.y, reference[i].max.y * scale, 0.5f);
  }
  for (std::size_t i = 0; i < money.size(); ++i) {
    SCOPED_TRACE(money[i].first);
    const LaidOut now = Entry(money[i].first, money[i].second).first;
    EXPECT_NEAR(now.min.x, referenceMoney[i].min.x * scale, 0.5f);
    EXPECT_NEAR(now.min.y, referenceMoney[i].min.y * scale + bandTop, 0.5f) << "with the band, by the coin";
  }
  const glm::vec2 coin = OnScreen("MoneyIcon");
  EXPECT_NEAR(coin.x, referenceCoin.x * scale, 0.5f) << "the coin stays beside the money";
  EXPECT_NEAR(coin.y, referenceCoin.y * scale + bandTop, 0.5f);
  EXPECT_LT(Entry("TopBar", LaidOut::Kind::Rect).first.max.y,
            Entry("MoneyBacking", LaidOut::Kind::Rect).first.min.y)
      << "the bar ends above the money";
}

// Earnings pulse the money icon to scale 1.5 and back to 1: it rests at 1, so after the first earning it
// is drawn at the size it was designed at (its art 0.55 units across), not larger.
TEST_F(GameLayoutTest, TheMoneyIconRestsWherePulsesEndAtItsDesignedSize) {
  for (int level = 1; level <= 9; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    Open(level);
    const SceneObject* icon =
        engine_->scene().FindByPath("GameManager")->GetComponent<GameManager>()->MoneyImage.get();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->transform().localScale, Vec3{1.0f});
    const SceneObject* art =
        icon->GetComponent<MeshRenderer>() ? icon : icon->transform().children().front().get();
    ASSERT_NE(art->GetComponent<MeshRenderer>(), nullptr);
    EXPECT_EQ(art->GetComponent<MeshRenderer>()->mesh, MeshKind::Coin);
    EXPECT_NEAR(art->transform().lossyScale().x, 0.55f, 1e-4f);
  }
}

// A window wider than 9:16 (landscape, a 3:4 tablet, a square) keeps the portrait layout in an upright
// column down its middle: every text and rect where the reference screen has it, scaled to the height,
// the money by its coin, the top bar's texts on the bar.
TEST_F(GameLayoutTest, InAWideWindowTheGameKeepsItsPortraitLayoutInAColumn) {
  for (int level : {1, 5}) {
    SCOPED_TRACE("level " + std::to_string(level));
    engine_->screenSize = {kWidth, kHeight};
    Open(level);
    const std::vector<LaidOut> reference = scenes_->Layout();
    const glm::vec2 referenceCoin = OnScreen("MoneyIcon");
    for (const glm::vec2 wide :
         {glm::vec2{960.0f, 540.0f}, glm::vec2{768.0f, 1024.0f}, glm::vec2{800.0f, 800.0f}}) {
      SCOPED_TRACE(fmt::format("{}x{}", wide.x, wide.y));
      engine_->screenSize = wide;
      scenes_->Build(*engine_, 0.0f);
      const float scale = wide.y / kHeight;
      const glm::vec2 shift{(wide.x - kWidth * scale) * 0.5f, 0.0f};
      ASSERT_EQ(scenes_->Layout().size(), reference.size());
      for (std::size_t i = 0; i < reference.size(); ++i) {
        if (reference[i].kind == LaidOut::Kind::Overlay)
          continue;  // hands: world meshes, checked by the coin
        SCOPED_TRACE(reference[i].name);
        const LaidOut& now = scenes_->Layout()[i];
        EXPECT_NEAR(now.min.x, reference[i].min.x * scale + shift.x, 0.5f);
        EXPECT_NEAR(now.min.y, reference[i].min.y * scale, 0.5f);
        EXPECT_NEAR(now.max.x, reference[i].max.x * scale + shift.x, 0.5f);
        EXPECT_NEAR(now.max.y, reference[i].max.y * scale, 0.5f);
      }
      const glm::vec2 coin = OnScreen("MoneyIcon");
      EXPECT_NEAR(coin.x, referenceCoin.x * scale + shift.x, 0.5f) << "the coin stays beside the money";
      EXPECT_NEAR(coin.y, referenceCoin.y * scale, 0.5f);
      const LaidOut bar = Entry("TopBar", LaidOut::Kind::Rect).first;
      for (const char* text : {"levelText", "ReplayCaption"})
        EXPECT_TRUE(Inside(Entry(text, LaidOut::Kind::Text).first, bar)) << text << " on the top bar";
    }
  }
}

TEST_F(GameLayoutTest, CompletedLevelShowsNextLevelClearOfTheDropPointAndTheShop) {
  for (int level : {1, 4}) {
    SCOPED_TRACE("level " + std::to_string(level));
    Open(level);
    Show("Canvas/NextButton");
    if (level == 1) Show("Canvas/WellDone");
    scenes_->Build(*engine_, 0.0f);
    const LaidOut next = Entry("NextButton", LaidOut::Kind::Rect).first;
    const glm::vec2 drop = OnScreen("DropPoint");
    EXPECT_TRUE(drop.y < next.min.y - 40.0f || drop.y > next.max.y + 40.0f)
        << "the drop point stays in sight";
    for (const char* other : {"AddFishButton", "IncomeButton", "WellDone", "MoneyBacking"}) {
      for (const LaidOut& box : scenes_->Layout()) {
        if (box.name == other) {
          EXPECT_FALSE(Overlap(box, next)) << other;
        }
      }
    }
  }
}

}  // namespace
}  // namespace finlines::render
