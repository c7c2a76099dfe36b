/*
 * Runs the shark's bite, a fish's danger warning and its threat mark in a small engine scene,
 * advanced in frames of 0.05 s, and compares objects, scales, price, log and stored values with
 * what is due at each moment. The shared fixture builds the level and the shark; two derived
 * fixtures add fish that carry indicators. Contacts arise either by moving a fish into the shark's
 * trigger volume and running a frame, or by calling the trigger handler directly. Saves are
 * observed through a counting store, which has to outlive the engine. Tests with real fish first
 * run past the 1.5 s protection when they need a bite.
 */
#include <fmt/format.h>

#include <map>
#include <string>
#include <vector>

#include "ambient/random_walker.h"
#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/physics.h"
#include "platform/scene_file.h"
#include "shark/danger_indicator.h"
#include "shark/shark_feeding.h"
#include "shark/threat_mark.h"
#include "support/engine_fixture.h"
#include "support/level_scene.h"

namespace finlines {
namespace {

// Counts the writes of every key, so a test can tell how many census saves ran.
class CountingStore final : public SettingsStore {
 public:
  int32_t GetInt(std::string_view key) const override { return inner_.GetInt(key); }
  void SetInt(std::string_view key, int32_t value) override {
    // Counted before forwarding, so rewriting an unchanged value still counts as a write.
    ++writes[std::string(key)];
    inner_.SetInt(key, value);
  }
  void SetInts(std::span<const StoreWrite> writes) override {
    // Batches go through SetInt one entry at a time, so a key counts the same whether it is
    // written alone or in a batch.
    for (const auto& [key, value] : writes) SetInt(key, value);
  }
  std::vector<std::pair<std::string, int32_t>> All() const override { return inner_.All(); }
  void Reset() override { inner_.Reset(); }
  // Totals per key since construction; Reset clears the stored values but leaves these counts.
  std::map<std::string, int> writes;

 private:
  MemorySettingsStore inner_;
};

TemplateRef Blueprint(const std::string& json) {
  return ParseBlueprint(json, "test-template.json");
}

// Objects still in the scene, their removal pending or not.
int CountNamed(Scene& scene, const std::string& name) {
  int n = 0;
  for (const auto& o : scene.objects()) n += o->name == name ? 1 : 0;
  return n;
}

// Compares whole lines, and the log keeps growing, so tests that share an engine between steps
// take a count before and compare the difference.
int CountLines(Engine& engine, const std::string& line) {
  int n = 0;
  for (const std::string& l : engine.log().lines()) n += l == line ? 1 : 0;
  return n;
}

// A level (controller and shop switched off) and the shark body at the origin, its trigger volume a
// unit box.
class SharkTest : public testing::EngineFixture {
 protected:
  SharkTest() {
    engine = std::make_unique<Engine>(options, counting, events);
    frameTime = 0.05f;  // every time of the bite falls on a frame
    testing::LevelScene level = testing::NewLevelScene(*engine);
    Scene& s = level.scene;
    game = &level.game;
    shop = &level.shop;
    // An odd price makes the dropped fraction visible: 25 halves to 12.
    shop->AddFishPrice = 25;

    body = &s.CreateObject("SharkBody");
    body->SetTag("shark");
    // The box reaches 0.5 from the origin and a fish's own box 0.2 from its centre, so a fish at x
    // = 0.3 or 0.4 overlaps it and one at x = 4 does not.
    BoxCollider& volume = body->AddComponent<BoxCollider>();
    volume.isTrigger = true;
    SceneObject& model = s.CreateObject("SharkModel", body);
    animator = &model.AddComponent<Animator>();
    comicAt = &s.CreateObject("ComicSpawn");
    comicAt->transform().SetPosition({0.0f, 3.0f, -1.0f});
    shark = &body->AddComponent<SharkScripts>();
    shark->shark = &model;
    // Tests find the effects by these template names, so renaming one here means changing the
    // CountNamed and FindByName calls too.
    shark->blastPrefab = Blueprint(R"({"name": "Blast"})");
    shark->ComicSpwanPos = comicAt;
    // The small starting scale lets the timeline test see the popup grow, from 0.1 to 1.0.
    shark->ComicPrefabs = {Blueprint(R"({"name": "ComicA", "scale": 0.1})"),
                           Blueprint(R"({"name": "ComicB", "scale": 0.1})")};
    game->SharkObject = body;
  }

  // A level-1 fish with its real actor, which starts protected for 1.5 s.
  SceneObject& Fish(Vec3 at, const std::string& name = "fish") {
    SceneObject& fish = scene().CreateObject(name);
    fish.SetTag("fish");
    fish.transform().SetPosition(at);
    fish.AddComponent<BoxCollider>().size = Vec3{0.4f};
    // Merging is switched off, so it cannot change the number of fish that a test counts.
    fish.AddComponent<MergeScripts>().SetEnabled(false);
    fish.AddComponent<CharacterController>();
    return fish;
  }
  // A fish whose actor only holds its flag: the shark's side of a contact, called directly.
  SceneObject& Bystander(Vec3 at, bool protectedFish = false) {
    SceneObject& fish = scene().CreateObject("fish");
    fish.SetTag("fish");
    fish.transform().SetPosition(at);
    fish.AddComponent<MergeScripts>().SetEnabled(false);
    CharacterController& actor = fish.AddComponent<CharacterController>();
    actor.SetEnabled(false);
    // True means protected, despite the name: the shark bites a fish only while this flag is
    // false.
    actor.eatAible = protectedFish;
    return fish;
  }
  // Calls the handler at once, without physics or a frame, so the price can be checked on the next
  // line. Bystander gives its fish no collider, so this call is the only contact they make in the
  // bite tests.
  void Touch(SceneObject& fish) { shark->OnTriggerEnter(Collision{&fish, fish.tag(), fish.name}); }

  bool eating() const { return animator->GetBool("isEat"); }
  // The engine runs the scene's last saves into `counting` as it closes, so it goes before the store.
  ~SharkTest() override { engine.reset(); }

  // Counts writes of one census key as the number of saves. Indexing the map yields 0 for a key
  // not yet written.
  int saves() { return counting.writes["lvl1Fish"]; }
  int comics() { return CountNamed(scene(), "ComicA") + CountNamed(scene(), "ComicB"); }

  // The engine is held by the base class, whose members are destroyed after this one; without the
  // reset in the destructor its closing saves would reach a dead store.
  CountingStore counting;
  GameManager* game = nullptr;
  ButtonManager* shop = nullptr;
  SceneObject* body = nullptr;
  SceneObject* comicAt = nullptr;
  Animator* animator = nullptr;
  SharkScripts* shark = nullptr;
};

// Follows one bite from contact to its last effect, checking just before and at each deadline:
// popup at 0.3 s, jaw closed at 0.5, fish removed at 0.6, census saved at 0.7, effects gone at
// 1.0.
TEST_F(SharkTest, ABiteOnItsTimeLine) {
  SceneObject& fish = Fish({4.0f, 0.0f, 0.0f});
  Fish({-4.0f, 0.0f, 0.0f}, "other");
  RunSeconds(1.6);  // both fish past their protection
  // Turns false once the fish is removed, so it can be tested after 0.6 s, when the plain
  // reference may no longer be used.
  ObjectRef eaten = &fish;
  fish.transform().SetPosition({0.4f, 0.0f, 0.0f});
  Frames(1);  // t = 0: the contact
  const double t0 = engine->time();
  // Runs up to a time measured from the contact: at(0.2) after at(0.15) runs the remaining 0.05 s,
  // one frame. Times must therefore be given in rising order.
  auto at = [&](double t) { RunSeconds(t0 + t - engine->time()); };

  EXPECT_TRUE(eating());
  EXPECT_EQ(CountNamed(scene(), "Blast"), 1);
  EXPECT_EQ(shop->AddFishPrice, 12);
  EXPECT_TRUE(shark->IsInvoking("ResetData"));
  // Halfway through the first stage: the fish is still shrinking towards 0.8 while the body is
  // already swelling towards 1.3.
  at(0.15);
  EXPECT_GT(fish.transform().localScale.x, 0.8f);
  EXPECT_GT(body->transform().localScale.x, 1.0f);
  at(0.2);
  EXPECT_FLOAT_EQ(fish.transform().localScale.x, 0.8f);
  at(0.25);
  EXPECT_EQ(comics(), 0);
  at(0.3);
  EXPECT_FLOAT_EQ(fish.transform().localScale.x, 0.2f);
  EXPECT_FLOAT_EQ(body->transform().localScale.x, 1.3f);
  ASSERT_EQ(comics(), 1);
  at(0.4);
  EXPECT_FLOAT_EQ(body->transform().localScale.x, 1.0f);
  at(0.45);
  EXPECT_TRUE(eating());
  at(0.5);
  EXPECT_FALSE(eating());
  at(0.55);
  ASSERT_TRUE(eaten);
  EXPECT_LT(glm::length(fish.transform().position()), 0.01f) << "drawn into the shark body";
  at(0.6);
  EXPECT_FALSE(eaten) << "removed by its own actor 0.6 s after the contact";
  // The popup is drawn at random from two templates, so either name may be the one in the scene.
  SceneObject& popup =
      *(scene().FindByName("ComicA") ? scene().FindByName("ComicA") : scene().FindByName("ComicB"));
  EXPECT_FLOAT_EQ(popup.transform().localScale.x, 1.0f);
  EXPECT_EQ(popup.transform().position(), comicAt->transform().position());
  Quat upright = AngleAxis(90.0f, Vec3{1.0f, 0.0f, 0.0f});
  // A quaternion and its negative describe the same rotation, hence the absolute value of the dot
  // product.
  EXPECT_NEAR(std::fabs(glm::dot(popup.transform().rotation(), upright)), 1.0f, 1e-6f);
  at(0.65);
  EXPECT_EQ(saves(), 0);
  // The save comes 0.1 s after the fish is removed, and the stored count of 1 covers only the fish
  // that was left alone.
  at(0.7);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(counting.GetInt("lvl1Fish"), 1) << "the other fish";
  at(0.9);
  EXPECT_FLOAT_EQ(popup.transform().localScale.x, 0.5f);
  at(0.95);
  EXPECT_EQ(CountNamed(scene(), "Blast"), 1);
  EXPECT_EQ(comics(), 1);
  at(1.0);
  EXPECT_EQ(CountNamed(scene(), "Blast"), 0);
  EXPECT_EQ(comics(), 0);
  // Long enough for a repeated save or a second price cut to show up.
  RunSeconds(2.0);
  EXPECT_EQ(saves(), 1) << "one census save";
  EXPECT_EQ(shop->AddFishPrice, 12);
}

// Integer halving at the edges: 1 becomes 0, 0 stays 0, and INT32_MAX gives 1073741823 without
// overflow. The price is set anew before each bite, so the cases don't build on each other.
TEST_F(SharkTest, BiteHalvesTheFishPriceDroppingTheFraction) {
  const std::pair<int32_t, int32_t> cases[] = {
      {25, 12}, {1, 0}, {0, 0}, {40, 20}, {INT32_MAX, INT32_MAX / 2}};
  Frames(1);
  for (auto [before, after] : cases) {
    shop->AddFishPrice = before;
    Touch(Bystander({0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(shop->AddFishPrice, after) << before;
  }
}

// Each of the three objects fails one condition: the wrong tag, a protected actor, or the right
// tag with no actor at all.
TEST_F(SharkTest, OnlyAnUnprotectedFishIsBitten) {
  Frames(1);
  SceneObject& rock = scene().CreateObject("rock");
  rock.SetTag("rock");
  SceneObject& safe = Bystander({0.0f, 0.0f, 0.0f}, true);
  SceneObject& nobody = scene().CreateObject("tagless fish");  // tagged fish but no actor
  nobody.SetTag("fish");
  for (SceneObject* o : {&rock, &safe, &nobody}) Touch(*o);
  Frames(1);
  EXPECT_FALSE(eating());
  EXPECT_EQ(shop->AddFishPrice, 25);
  EXPECT_EQ(CountNamed(scene(), "Blast"), 0);
  EXPECT_FALSE(shark->IsInvoking("ResetData"));
  // No running tween means that no shrinking, swelling or pulling was started.
  EXPECT_EQ(scene().tweens().activeCount(), 0u);
  // A bite's popup is due at 0.3 s and its save at 0.7 s, so one second would reveal either.
  RunSeconds(1.0);
  EXPECT_EQ(comics(), 0);
  EXPECT_EQ(saves(), 0);
}

// The bite hangs on the moment of entry, not on staying inside. Losing protection within the
// volume therefore changes nothing until the fish leaves and comes back.
TEST_F(SharkTest, AFishThatBecomesEdibleInsideTheVolumeIsEatenOnlyWhenItEntersAgain) {
  SceneObject& fish = Fish({0.3f, 0.0f, 0.0f});
  ObjectRef ref = &fish;
  RunSeconds(3.0);  // entered while protected; edible since 1.5 s, still inside
  EXPECT_FALSE(fish.GetComponent<CharacterController>()->eatAible);
  EXPECT_EQ(shop->AddFishPrice, 25);
  EXPECT_TRUE(ref);
  fish.transform().SetPosition({5.0f, 0.0f, 0.0f});
  // This frame lets physics notice that the fish has left; without it the move back would not
  // count as a new entry.
  Frames(1);
  fish.transform().SetPosition({0.3f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_EQ(shop->AddFishPrice, 12);
  RunSeconds(0.6);
  EXPECT_FALSE(ref);
}

// The second entry comes two frames after the first, well before the removal at 0.6 s. A second
// bite would cut the price from 12 to 6 and add another blast.
TEST_F(SharkTest, AFishBeingEatenThatEntersAgainIsNotBittenTwice) {
  SceneObject& fish = Fish({5.0f, 0.0f, 0.0f});
  RunSeconds(2.0);  // edible
  fish.transform().SetPosition({0.3f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_EQ(shop->AddFishPrice, 12);
  fish.transform().SetPosition({5.0f, 0.0f, 0.0f});
  Frames(1);
  fish.transform().SetPosition({0.3f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_EQ(shop->AddFishPrice, 12);
  EXPECT_EQ(CountNamed(scene(), "Blast"), 1);
}

TEST_F(SharkTest, TwoFishEnteringInOneFrameGiveTwoFullBitesAndOneSave) {
  SceneObject& a = Fish({4.0f, 0.0f, 0.0f});
  SceneObject& b = Fish({-4.0f, 0.0f, 0.0f});
  // Stays out of reach, so the census has one fish left to store after both bites.
  Fish({0.0f, 0.0f, 8.0f}, "far");
  RunSeconds(1.6);
  shop->AddFishPrice = 40;
  a.transform().SetPosition({0.3f, 0.0f, 0.0f});
  b.transform().SetPosition({-0.3f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_EQ(CountNamed(scene(), "Blast"), 2);
  // Each bite halves what the other left: 40 to 20 to 10.
  EXPECT_EQ(shop->AddFishPrice, 10) << "a quarter remains";
  RunSeconds(0.3);
  EXPECT_EQ(comics(), 2);
  // Brings the time to 0.7 s after the contact, when the save that both bites share is due.
  RunSeconds(0.4);
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(counting.GetInt("lvl1Fish"), 1);
  RunSeconds(1.0);
  EXPECT_EQ(saves(), 1);
}

// The second bite's own closing would fall at 0.8 s, but the first bite's closing at 0.5 s shuts
// the jaw for both.
TEST_F(SharkTest, ASecondBiteSoonAfterLeavesTheJawOpenOnlyUntilTheFirstCloses) {
  SceneObject& first = Fish({4.0f, 0.0f, 0.0f});
  SceneObject& second = Fish({-4.0f, 0.0f, 0.0f});
  RunSeconds(1.6);
  first.transform().SetPosition({0.3f, 0.0f, 0.0f});
  Frames(1);
  const double t0 = engine->time();
  // Stops one frame short, so the first frame of the loop below makes the second contact exactly
  // 0.3 s after the first.
  RunSeconds(0.3 - frameTime);
  second.transform().SetPosition({-0.3f, 0.0f, 0.0f});
  std::vector<double> open;  // frames with the jaw open, as times after the first bite
  // Thirty frames reach 1.75 s after the first bite, past the second bite's last effects at 1.3 s.
  for (int i = 0; i < 30; ++i) {
    Frames(1);
    if (eating()) open.push_back(engine->time() - t0);
  }
  EXPECT_EQ(CountNamed(scene(), "Blast"), 0);
  ASSERT_FALSE(open.empty());
  EXPECT_NEAR(open.front(), 0.3, 1e-6);
  EXPECT_NEAR(open.back(), 0.45, 1e-6) << "closed at 0.5 s by the first bite's task";
}

// The second contact falls 0.35 s after the first. At 0.75 s the save has run while the second
// fish, due to go at 0.95 s, is still in the scene, yet the stored count is 1: a fish being eaten
// is already left out.
TEST_F(SharkTest, TwoBitesAFewTenthsApartStoreBothFishAsGone) {
  SceneObject& first = Fish({4.0f, 0.0f, 0.0f});
  SceneObject& second = Fish({-4.0f, 0.0f, 0.0f});
  Fish({0.0f, 0.0f, 8.0f}, "far");
  RunSeconds(1.6);
  first.transform().SetPosition({0.3f, 0.0f, 0.0f});
  Frames(1);
  RunSeconds(0.3);
  second.transform().SetPosition({-0.3f, 0.0f, 0.0f});
  Frames(1);
  RunSeconds(0.4);  // the first bite's save, while the second fish is still in the scene
  EXPECT_EQ(saves(), 1);
  EXPECT_EQ(counting.GetInt("lvl1Fish"), 1);
  // Passes 1.05 s, when a save of the second bite's own would have been due.
  RunSeconds(2.0);
  EXPECT_EQ(saves(), 1) << "the second bite's save was dropped by the first";
  EXPECT_EQ(counting.GetInt("lvl1Fish"), 1);
}

// The save is due 0.7 s after the contact but the level closes at about 0.2 s, so the pending save
// has to run during Shutdown or the eaten fish would remain in the stored count.
TEST_F(SharkTest, ABitesSaveStillWaitingRunsWhenTheLevelCloses) {
  SceneObject& fish = Fish({4.0f, 0.0f, 0.0f});
  RunSeconds(1.6);
  fish.transform().SetPosition({0.3f, 0.0f, 0.0f});
  Frames(1);
  RunSeconds(0.2);
  EXPECT_EQ(saves(), 0);
  engine->Shutdown();
  EXPECT_EQ(saves(), 1);
}

// With no entries a bite must still work and show no popup, with one entry it is drawn each time,
// and with three each gets a fair share. The total shows that each bite gives exactly one popup.
TEST_F(SharkTest, PopupIsDrawnAmongAllEntries) {
  struct Case {
    int entries;
    int bites;
  };
  Frames(1);
  for (Case c : {Case{0, 5}, Case{1, 5}, Case{3, 300}}) {
    SCOPED_TRACE(fmt::format("{} popups", c.entries));
    shark->ComicPrefabs.clear();
    for (int k = 0; k < c.entries; ++k)
      shark->ComicPrefabs.push_back(Blueprint(fmt::format(R"({{"name": "Comic{}"}})", k)));
    for (int i = 0; i < c.bites; ++i) Touch(Bystander({0.0f, 0.0f, 0.0f}));
    RunSeconds(0.3);
    int total = 0;
    // With no entries this loop is skipped, which also keeps the division below from dividing by
    // zero.
    for (int k = 0; k < c.entries; ++k) {
      int shown = CountNamed(scene(), fmt::format("Comic{}", k));
      total += shown;
      // Seeded: a fair draw of 300 among 3 stays well within 30 of 100 each.
      EXPECT_NEAR(shown, c.bites / c.entries, c.entries == 1 ? 0 : 30) << "entry " << k;
    }
    EXPECT_EQ(total, c.entries == 0 ? 0 : c.bites);
    // Popups vanish 1.0 s after their bite, so the next case, which reuses the same names, starts
    // from a count of zero.
    RunSeconds(1.0);
  }
}

// --- danger indicator ---------------------------------------------------------------------------------

class IndicatorTest : public SharkTest {
 protected:
  struct Carrier {
    SceneObject* fish;
    CharacterController* actor;
    SceneObject* image;
  };
  // A fish with a switched-off actor (only its flag counts) carrying an indicator with its image shown.
  Carrier FishWithIndicator(Vec3 at, bool followingPath = false) {
    SceneObject& fish = Bystander(at);
    CharacterController* actor = fish.GetComponent<CharacterController>();
    actor->isfollowPath = followingPath;
    // The indicator is a child of the fish and the image a child of the indicator, so both move
    // with the fish and the indicator can find its carrier through its parent.
    SceneObject& indicator = scene().CreateObject("Redius", &fish);
    SceneObject& image = scene().CreateObject("Danger", &indicator);
    indicator.AddComponent<Redius>().dangerImage = &image;
    return Carrier{&fish, actor, &image};
  }
};

// The distance is taken in three dimensions: for (1.5, 2, 0) it is the root of 2.25 + 4, exactly
// 2.5, which still warns.
TEST_F(IndicatorTest, WarnsWithinTwoAndAHalfUnitsOfTheSharkInclusive) {
  struct Case {
    Vec3 at;
    bool shown;
  };
  const Case cases[] = {
      {{1.5f, 2.0f, 0.0f}, true},      // exactly 2.5, height included
      {{0.0f, 0.0f, -2.5f}, true},     //
      {{1.5f, 2.0001f, 0.0f}, false},  // just above
      {{0.0f, 0.0f, 2.5001f}, false},  //
      {{0.5f, 0.0f, 0.5f}, true},      //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("({}, {}, {})", c.at.x, c.at.y, c.at.z));
    Carrier carrier = FishWithIndicator(c.at);
    int before = CountLines(*engine, "shark is very close");
    Frames(1);
    EXPECT_EQ(carrier.image->activeSelf(), c.shown);
    EXPECT_EQ(CountLines(*engine, "shark is very close") - before, c.shown ? 1 : 0);
    // Moved out of range before removal, so this fish cannot add a log line to the next case's
    // count.
    carrier.fish->transform().SetPosition({50.0f, 0.0f, 0.0f});
    scene().Remove(*carrier.fish);
    Frames(1);
  }
}

TEST_F(IndicatorTest, ANewFishStartsWithItsWarningHiddenAndEachWarnsEveryFrame) {
  Carrier a = FishWithIndicator({1.0f, 0.0f, 0.0f}, true);  // on its way: the start hides, the gate keeps
  Frames(1);
  EXPECT_FALSE(a.image->activeSelf()) << "hidden at start even within range";
  Carrier b = FishWithIndicator({0.0f, 1.0f, 0.0f});
  a.actor->isfollowPath = false;
  Frames(3);
  EXPECT_TRUE(a.image->activeSelf());
  EXPECT_TRUE(b.image->activeSelf());
  // One line from the first frame, written though the image stayed hidden, then three frames with
  // two fish in range: 7 in all.
  EXPECT_EQ(CountLines(*engine, "shark is very close"), 1 + 3 * 2);
  a.fish->transform().SetPosition({3.0f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_FALSE(a.image->activeSelf());
}

// With two fish in opposite states, reading the flag from the wrong one would hide the near fish's
// warning or let it change when it should be held.
TEST_F(IndicatorTest, TheGateReadsTheFishThatCarriesTheIndicator) {
  // The first fish of the scene is on its way out; the fish near the shark is not.
  Carrier leaving = FishWithIndicator({9.0f, 0.0f, 0.0f}, true);
  Carrier near = FishWithIndicator({1.0f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_TRUE(near.image->activeSelf());
  EXPECT_FALSE(leaving.image->activeSelf());

  // While its own fish is on its way, a shown warning stays shown and a hidden one stays hidden.
  near.actor->isfollowPath = true;
  leaving.actor->isfollowPath = false;
  leaving.fish->transform().SetPosition({9.0f, 0.0f, 0.0f});
  Carrier hidden = FishWithIndicator({0.0f, 0.0f, 1.0f}, true);
  int before = CountLines(*engine, "shark is very close");
  Frames(2);
  EXPECT_TRUE(near.image->activeSelf());
  EXPECT_FALSE(hidden.image->activeSelf());
  // Two frames with two fish in range, the shown and the hidden one, give 4 lines; the fish at x =
  // 9 is too far away to add any.
  EXPECT_EQ(CountLines(*engine, "shark is very close") - before, 4) << "the line is still written";
  // Hiding is not gated.
  near.fish->transform().SetPosition({4.0f, 0.0f, 0.0f});
  Frames(1);
  EXPECT_FALSE(near.image->activeSelf());
}

TEST_F(IndicatorTest, AnIndicatorWhoseFishIsGoneDoesNothing) {
  Carrier carrier = FishWithIndicator({1.0f, 0.0f, 0.0f});
  SceneObject& indicator = *carrier.image->transform().parent();
  Frames(1);
  ASSERT_TRUE(carrier.image->activeSelf());
  // Detached first, so that removing the fish leaves the indicator in the scene without a carrier.
  indicator.transform().SetParent(nullptr);
  scene().Remove(*carrier.fish);
  Frames(1);
  // Hidden by hand, so that any later attempt to show it would be noticed.
  carrier.image->SetActive(false);
  int before = CountLines(*engine, "shark is very close");
  EXPECT_NO_THROW(Frames(5));
  EXPECT_FALSE(carrier.image->activeSelf());
  EXPECT_EQ(CountLines(*engine, "shark is very close"), before);

  // Stands at the origin, right on the shark, so distance alone would make it warn; only the lack
  // of a fish keeps it quiet.
  SceneObject& loose = scene().CreateObject("loose indicator");
  SceneObject& image = scene().CreateObject("Danger", &loose);
  loose.AddComponent<Redius>().dangerImage = &image;
  Frames(2);
  EXPECT_FALSE(image.activeSelf()) << "never carried by a fish";
  EXPECT_EQ(CountLines(*engine, "shark is very close"), before);
}

// The template's "@Danger" has to resolve to the child within each copy. If both indicators shared
// one image, the near fish and the far one could not show different states.
TEST_F(IndicatorTest, EveryFishCreatesItsOwnIndicatorFromTheTemplate) {
  TemplateRef indicator = Blueprint(R"({
    "name": "RediusObject",
    "components": [{"type": "Redius", "dangerImage": "@Danger"}],
    "children": [{"name": "Danger"}]})");
  SceneObject& a = Fish({1.0f, 0.0f, 0.0f}, "a");
  SceneObject& b = Fish({6.0f, 0.0f, 0.0f}, "b");
  // Set before the first frame, during which each actor creates its indicator.
  a.GetComponent<CharacterController>()->RediusObject = indicator;
  b.GetComponent<CharacterController>()->RediusObject = indicator;
  Frames(1);
  SceneObject* imageA = a.FindChild("RediusObject")->FindChild("Danger");
  SceneObject* imageB = b.FindChild("RediusObject")->FindChild("Danger");
  ASSERT_TRUE(imageA && imageB);
  EXPECT_TRUE(imageA->activeSelf());
  EXPECT_FALSE(imageB->activeSelf());
  b.transform().SetPosition({0.0f, 0.0f, 2.0f});
  Frames(1);
  EXPECT_TRUE(imageB->activeSelf()) << "the indicator follows its fish";
}

// --- threat mark ---------------------------------------------------------------------------------------

// The shark swims along +x at 0.56 units a second; each fish carries the indicator with its threat mark.
class ThreatMarkTest : public SharkTest {
 protected:
  ThreatMarkTest() {
    RandomWalkingNPC& walker = body->AddComponent<RandomWalkingNPC>();
    walker.Speed = kSharkSpeed;
    walker.MinX = walker.MinZ = -50.0f;
    walker.MaxX = walker.MaxZ = 50.0f;
    // A quarter turn about the vertical axis points the body's forward direction, +z, along +x.
    body->transform().SetRotation(glm::quat(glm::radians(Vec3{0.0f, 90.0f, 0.0f})));
  }
  struct Marked {
    SceneObject* fish;
    SceneObject* warning;
    SceneObject* mark;
  };
  // An edible fish (its collider 0.4 across, no wanderer) with the indicator and the mark.
  Marked FishAt(Vec3 at) {
    SceneObject& fish = Bystander(at);
    fish.AddComponent<BoxCollider>().size = Vec3{0.4f};
    SceneObject& indicator = scene().CreateObject("DangerRadius", &fish);
    SceneObject& warning = scene().CreateObject("Warning", &indicator);
    SceneObject& mark = scene().CreateObject("Threat", &indicator);
    indicator.AddComponent<Redius>().dangerImage = &warning;
    indicator.AddComponent<ThreatMark>().mark = &mark;
    return {&fish, &warning, &mark};
  }
  // Units a second; at 0.05 s a frame the shark advances 0.028 units.
  static constexpr float kSharkSpeed = 0.56f;
};

// Round a shark in mid-tank every fish is within 2.5 units, so each shows it is near; only those it is
// about to take, ahead of it or walking a line into it, carry the mark.
TEST_F(ThreatMarkTest, OnlyFishInTheSharksWayAreMarkedOfAllThoseNearIt) {
  struct Case {
    const char* where;
    Vec3 at;
    Vec3 walk;  // units a second along a drawn line (its wanderer off)
    bool marked;
  };
  const Case cases[] = {
      {"just ahead", {1.2f, 0.0f, 0.0f}, {}, true},
      {"far ahead", {2.2f, 0.0f, 0.0f}, {}, false},
      {"behind", {-1.2f, 0.0f, 0.0f}, {}, false},
      {"beside its course", {0.3f, 0.0f, 1.0f}, {}, false},
      {"walking a line into it", {0.3f, 0.0f, 1.8f}, {0.0f, 0.0f, -1.25f}, true},
      {"walking a line away from it", {0.3f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.25f}, false},
  };
  std::vector<std::pair<const Case*, Marked>> fish;
  // All the fish share one scene, so each mark must be judged for its own fish. The stored
  // pointers refer to the array above, which outlives this list.
  for (const Case& c : cases) fish.emplace_back(&c, FishAt(c.at));
  // Velocity shows only as a change of position between frames, so one frame is not enough. A
  // walking fish moves 1.25 × 0.05 = 0.0625 units before each.
  for (int frame = 0; frame < 3; ++frame) {
    for (auto& [c, f] : fish)
      f.fish->transform().SetPosition(f.fish->transform().position() + c->walk * frameTime);
    Frames(1);
  }
  for (const auto& [c, f] : fish) {
    SCOPED_TRACE(c->where);
    EXPECT_TRUE(f.warning->activeSelf()) << "near the shark";
    EXPECT_EQ(f.mark->activeSelf(), c->marked);
  }
}

// Both fish are in front of the shark and close enough to be marked otherwise; one is ruled out by
// its protection flag, the other by its switched-off collider.
TEST_F(ThreatMarkTest, AProtectedFishOrOneOutOnItsRouteIsNotMarked) {
  Marked shielded = FishAt({1.0f, 0.0f, 0.0f});
  shielded.fish->GetComponent<CharacterController>()->eatAible = true;
  Marked away = FishAt({0.9f, 0.0f, 0.1f});
  away.fish->GetComponent<BoxCollider>()->SetEnabled(false);
  Frames(2);
  EXPECT_FALSE(shielded.mark->activeSelf());
  EXPECT_FALSE(away.mark->activeSelf());
}

// A fish that slips out of the shark's way keeps its mark a moment, so the mark does not flicker.
TEST_F(ThreatMarkTest, AShownMarkStaysAMomentAfterTheThreatPasses) {
  Marked f = FishAt({1.0f, 0.0f, 0.0f});
  Frames(2);  // the second frame sees the shark move
  ASSERT_TRUE(f.mark->activeSelf());
  // Puts the fish behind the shark, where no new threat arises, so only the holding time keeps the
  // mark up.
  f.fish->transform().SetPosition({-1.5f, 0.0f, 0.0f});
  Frames(4);  // 0.2 s
  EXPECT_TRUE(f.mark->activeSelf());
  // Seven frames, 0.35 s, since the fish slipped away: the hold lasts beyond 0.2 s but has ended
  // by now.
  Frames(3);
  EXPECT_FALSE(f.mark->activeSelf());
}

// Works on plain positions and velocities without a scene. In the first case the gap of 2 closes
// at 1 unit a second for 1 s, leaving 1; in the fourth the paths come closest after 3 s, still 1
// apart sideways. The last case has no relative motion, so the present distance must come back.
TEST(ClosestApproachTest, LeastDistanceWithinTheLookAhead) {
  struct Case {
    Vec3 a, va, b, vb;
    float seconds, expected;
  };
  const Case cases[] = {
      {{2, 0, 0}, {}, {}, {1, 0, 0}, 1.0f, 1.0f},          // closing, stops short
      {{2, 0, 0}, {}, {}, {1, 0, 0}, 5.0f, 0.0f},          // meets
      {{2, 0, 0}, {}, {}, {-1, 0, 0}, 5.0f, 2.0f},         // parting
      {{0, 0, 1}, {}, {-3, 0, 0}, {1, 0, 0}, 5.0f, 1.0f},  // passes beside
      {{0, 9, 1}, {}, {0, 0, 0}, {}, 1.0f, 1.0f},          // height ignored
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ThreatMark::ClosestApproach(c.a, c.va, c.b, c.vb, c.seconds), c.expected, 1e-5f);
}

}  // namespace
}  // namespace finlines
