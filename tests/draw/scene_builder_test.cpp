#include "draw/scene_builder.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "builder_test_support.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/render_data.h"
#include "platform/ui.h"
#include "support/pointer_script.h"
#include "support/scene_objects.h"

namespace finlines::render {
namespace {

// A 540x960 engine with a camera at z = -10 looking along +z at the origin, and a builder laying it out.
class SceneBuilderTest : public testing_support::BuilderTest {
 protected:
  void SetUp() override {
    RegisterPlatformTypes();
    engine_ = std::make_unique<Engine>(EngineOptions{}, store_, events_);
    Scene& scene = engine_->NewScene();
    camera_ = &finlines::testing::AddMainCamera(scene);
    BuildSettings settings;
    settings.fadeScenesIn = false;  // lists at time 0 show the scene, not the veil
    scenes_ = NewBuilder(settings);
  }
  void TearDown() override {
    scenes_.reset();
    engine_.reset();
  }

  Scene& scene() { return engine_->scene(); }
  const DrawList& Build(float worldPixelHeight = 0.0f) { return scenes_->Build(*engine_, worldPixelHeight); }
  SceneObject& MeshObject(MeshKind mesh, Vec3 position, Color colour, float scale = 2.0f) {
    return finlines::testing::AddMeshObject(scene(), mesh, position, colour, scale);
  }
  SceneObject& UiObject(const std::string& name, Vec2 offset, Vec2 size, int order = 0) {
    return finlines::testing::AddUiObject(scene(), name, offset, size, order);
  }

  MemorySettingsStore store_;
  MemoryEventSink events_;
  std::unique_ptr<Engine> engine_;
  finlines::Camera* camera_ = nullptr;
  std::unique_ptr<SceneBuilder> scenes_;
};

TEST_F(SceneBuilderTest, LevelledFishGetALevelLabelUnlessTheyCarryText) {
  MeshObject(MeshKind::Fish, {-2, 0, 0}, {1, 1, 1, 1}).AddComponent<FishLevelLook>().level = 3;
  SceneObject& labelled = MeshObject(MeshKind::Fish, {2, 0, 0}, {1, 1, 1, 1});
  labelled.AddComponent<FishLevelLook>().level = 5;
  SceneObject& text = scene().CreateObject("level text");
  text.AddComponent<TextMesh>().text = "five";
  text.transform().SetParent(&labelled);
  // A fish as its template builds it: the body mesh and the level label side by side.
  SceneObject& fish = scene().CreateObject("Fish2");
  fish.transform().localPosition = {0, 2, 0};
  SceneObject& body = MeshObject(MeshKind::Fish, {0, 2, 0}, {1, 1, 1, 1});
  body.AddComponent<FishLevelLook>().level = 2;
  body.transform().SetParent(&fish);
  SceneObject& own = scene().CreateObject("LevelLabel");
  own.AddComponent<TextMesh>().text = "2";
  own.transform().SetParent(&fish);
  own.transform().localPosition = {0, 0.5f, 0};
  const DrawList& list = Build();
  std::vector<std::string> texts;
  for (const WorldText& t : list.worldTexts) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"3", "five", "2"})) << "one label per fish";
  EXPECT_TRUE(list.worldTexts[0].faceCamera);
  // The white main colour takes the level's own colour.
  ASSERT_EQ(list.meshes.size(), 3u);
  EXPECT_EQ(list.meshes[0].colour, FishLookForLevel(3).colour);
  EXPECT_EQ(list.meshes[1].colour, FishLookForLevel(5).colour);
}

// A white fish with a level look takes that level's colour and shows its number; without one, or with
// the look switched off, it stays a white fish with no number.
TEST_F(SceneBuilderTest, ALoadedFishIsDrawnInItsLevelsColourWithItsNumber) {
  engine_->OpenSceneText(R"({"objects": [
      {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10], "components": [{"type": "Camera"}]},
      {"name": "Levelled", "position": [-2, 0, 0], "scale": 2,
       "components": [{"type": "MeshRenderer", "mesh": "fish"}, {"type": "FishLevelLook", "level": 6}]},
      {"name": "Plain", "position": [2, 0, 0], "scale": 2, "components": [{"type": "MeshRenderer", "mesh": "fish"}]},
      {"name": "Off", "position": [0, 2, 0], "scale": 2,
       "components": [{"type": "MeshRenderer", "mesh": "fish"},
                      {"type": "FishLevelLook", "level": 3, "enabled": false}]}]})",
                         "level.json");
  const DrawList& list = Build();
  ASSERT_EQ(list.meshes.size(), 3u);
  EXPECT_EQ(list.meshes[0].colour, FishLookForLevel(6).colour);
  EXPECT_EQ(list.meshes[1].colour, glm::vec4(1.0f));
  EXPECT_EQ(list.meshes[2].colour, glm::vec4(1.0f));
  std::vector<std::string> texts;
  for (const WorldText& t : list.worldTexts) texts.push_back(t.text);
  EXPECT_EQ(texts, std::vector<std::string>{"6"});
}

// A blink pulses a white fish's alpha: the fish takes its level's colour and keeps the alpha, so it fades.
TEST_F(SceneBuilderTest, AFishKeepsTheAlphaOfItsMainColour) {
  struct Case {
    Color main;
    glm::vec4 drawn;
  };
  const glm::vec3 level4(FishLookForLevel(4).colour);
  for (const Case& c : {Case{{1, 1, 1, 0.35f}, {level4, 0.35f}}, Case{{1, 1, 1, 1}, {level4, 1.0f}},
                        Case{{0.2f, 0.5f, 0.9f, 0.6f}, {0.2f, 0.5f, 0.9f, 0.6f}}}) {
    SCOPED_TRACE(::testing::PrintToString(c.main));
    SceneObject& fish = MeshObject(MeshKind::Fish, {0, 0, 0}, c.main);
    fish.AddComponent<FishLevelLook>().level = 4;
    const DrawList& list = Build();
    ASSERT_EQ(list.meshes.size(), 1u);
    EXPECT_EQ(list.meshes[0].colour, c.drawn);
    EXPECT_TRUE(list.meshes[0].overTransparent) << "still drawn over the water";
    fish.SetActive(false);
  }
}

// A fish a few dozen pixels long is drawn with the light fish mesh, one fewer pixels long still with the
// lightest; the same fish drawn larger (a screenshot, a larger window or nearer the camera) keeps the
// full one. The lighter meshes are lit at their vertices.
TEST_F(SceneBuilderTest, FishFewPixelsLongAreDrawnWithTheLighterMeshes) {
  MeshObject(MeshKind::Fish, {0, 0, 0}, {1, 1, 1, 1},
             1.0f);  // 10 units from the camera: 0.0866 of the height long
  MeshObject(MeshKind::Fish, {0, 0, -8}, {1, 1, 1, 1}, 1.0f);  // 2 units: 0.433 of it
  struct Case {
    const char* name;
    int worldPixelHeight;
    FishDetail far;
    FishDetail near;
  };
  const Case cases[] = {
      {"both long enough for the full mesh", 2000, FishDetail::Full, FishDetail::Full},
      {"the far one 39 pixels long", 450, FishDetail::Light, FishDetail::Full},
      {"the far one 26 pixels long", 300, FishDetail::Lightest, FishDetail::Full},
      {"the near one 39 pixels long", 90, FishDetail::Lightest, FishDetail::Light},
      {"the near one 17 pixels long", 40, FishDetail::Lightest, FishDetail::Lightest},
  };
  std::map<FishDetail, std::uint32_t> meshOf;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<MeshDraw>& draws = Build(c.worldPixelHeight).meshes;
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& [draw, detail] : {std::pair{draws[0], c.far}, std::pair{draws[1], c.near}}) {
      EXPECT_EQ(draw.lightPerVertex, detail != FishDetail::Full);
      const auto known = meshOf.emplace(detail, draw.mesh.value).first;
      EXPECT_EQ(known->second, draw.mesh.value) << "one mesh for each detail";
    }
  }
  std::set<std::uint32_t> meshes;
  for (const auto& [detail, mesh] : meshOf) meshes.insert(mesh);
  EXPECT_EQ(meshes.size(), 3u) << "each detail its own mesh";
}

TEST_F(SceneBuilderTest, CrowdedLabelsLeaveOutThoseOverANearerOneButNeverAWarning) {
  auto text = [&](const std::string& name, const std::string& content, Vec3 at) {
    SceneObject& object = scene().CreateObject(name);
    object.transform().localPosition = at;
    auto& mesh = object.AddComponent<TextMesh>();
    mesh.text = content;
    mesh.size = 0.5f;
  };
  text("near", "1", {0, 0, 0});
  text("behind", "2", {0.05f, 0, 2});     // prints over "1" from farther away
  text("beside", "3", {2.5f, 0, 0});      // clear of the others
  text("warning", "!", {0.1f, 0, 0.5f});  // over "1", but a warning always shows
  const DrawList& list = Build();
  std::vector<std::string> shown;
  for (const WorldText& t : list.worldTexts) shown.push_back(t.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"3", "!"})) << "the warning hides the label it covers";
}

// Two fish labels a little apart, the second farther away: it shows only when clear of the first, since
// digits touching or overlapping read as one number ("21").
TEST_F(SceneBuilderTest, LabelsTooCloseToANearerOneToReadApartAreLeftOut) {
  struct Case {
    const char* name;
    Vec2 apart;  // in letter heights, on screen
    bool bothShow;
  };
  constexpr float kHeight = 0.5f;
  const Case cases[] = {
      {"on top", {0.05f, 0.0f}, false},       {"overlapping by a fifth", {0.55f, 0.0f}, false},
      {"side by side", {0.75f, 0.0f}, false}, {"one just above the other", {0.0f, 0.85f}, false},
      {"a letter apart", {1.4f, 0.0f}, true}, {"one well above the other", {0.0f, 1.4f}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SceneObject*> labels;
    for (const auto& [text, at] :
         {std::pair{"1", Vec3{0.0f}}, std::pair{"2", Vec3{c.apart * kHeight, 0.05f}}}) {
      SceneObject& object = scene().CreateObject(text);
      object.transform().localPosition = at;
      auto& mesh = object.AddComponent<TextMesh>();
      mesh.text = text;
      mesh.size = kHeight;
      labels.push_back(&object);
    }
    std::vector<std::string> shown;
    for (const WorldText& t : Build().worldTexts) shown.push_back(t.text);
    const std::vector<std::string> expected =
        c.bothShow ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"1"};
    EXPECT_EQ(shown, expected);
    for (SceneObject* label : labels) label->SetActive(false);
  }
}

TEST_F(SceneBuilderTest, SceneTextFacesTheCameraAtItsObjectsScale) {
  SceneObject& warning = scene().CreateObject("Mark");
  warning.transform().localScale = Vec3{0.5f};
  warning.transform().localRotation = glm::quat(glm::radians(glm::vec3(90.0f, 0.0f, 30.0f)));
  auto& mark = warning.AddComponent<TextMesh>();
  mark.text = "!";
  mark.size = 0.8f;
  const DrawList& list = Build();
  ASSERT_EQ(list.worldTexts.size(), 1u);
  EXPECT_TRUE(list.worldTexts[0].faceCamera) << "a turned object's text still reads upright";
  EXPECT_FLOAT_EQ(list.worldTexts[0].height, 0.4f);
}

TEST_F(SceneBuilderTest, SharkJawOpensWhileEating) {
  SceneObject& shark = MeshObject(MeshKind::Shark, {0, 0, 0}, {1, 1, 1, 1});
  auto& animator = shark.AddComponent<Animator>();
  auto jawOpened = [&] {
    const DrawList& list = Build();
    EXPECT_EQ(list.meshes.size(), 2u);  // body, then the jaw
    return list.meshes.back().model != list.meshes.front().model;
  };
  EXPECT_FALSE(jawOpened());
  animator.SetBool("isEat", true);
  EXPECT_TRUE(jawOpened());
  animator.SetBool("isEat", false);
  shark.AddComponent<SharkJawLook>().opening = 10.0f;  // a designer's resting gape
  EXPECT_TRUE(jawOpened());
}

TEST_F(SceneBuilderTest, LinesAndTubesComeFromLineRenderers) {
  SceneObject& drawn = scene().CreateObject("path");
  auto& line = drawn.AddComponent<LineRenderer>();
  line.SetPositionCount(3);
  line.SetPosition(1, {1, 0, 0});
  line.SetPosition(2, {1, 1, 0});
  SceneObject& route = scene().CreateObject("route");
  auto& routeLine = route.AddComponent<LineRenderer>();
  routeLine.SetPositionCount(2);
  routeLine.SetPosition(1, {0, 3, 0});
  route.AddComponent<MeshRenderer>().mesh = MeshKind::Tube;
  scene().CreateObject("dot").AddComponent<LineRenderer>().SetPositionCount(1);
  const DrawList& list = Build();
  // The tube's line is drawn as the tube, the one-point line not at all; the drawn line over a wider
  // pale rim, so it stands out on any water.
  ASSERT_EQ(list.lines.size(), 2u);
  EXPECT_EQ(list.lines[0].points.size(), 3u);
  EXPECT_GT(list.lines[0].width, list.lines[1].width);
  EXPECT_EQ(list.lines[1].startColour, line.color);
  ASSERT_EQ(list.meshes.size(), 1u);
  EXPECT_EQ(list.meshes[0].model, glm::mat4(1.0f));
}

TEST_F(SceneBuilderTest, NewSceneFadesInFromDark) {
  SceneBuilder fading(meshes_, Font());
  UiObject("panel", {0, 0}, {100, 100}).AddComponent<finlines::Image>();
  auto veil = [&] {
    const DrawList& list = fading.Build(*engine_, 0.0f);
    const bool last = !fading.Layout().empty() && fading.Layout().back().name == "(fade)";
    return last ? list.veil.w : 0.0f;
  };
  EXPECT_FLOAT_EQ(veil(), 1.0f) << "the first frame is dark";
  engine_->Step(0.2f);
  const float halfway = veil();
  EXPECT_GT(halfway, 0.1f);
  EXPECT_LT(halfway, 0.9f);
  engine_->Step(0.3f);
  EXPECT_EQ(veil(), 0.0f) << "gone after the fade";
  engine_->NewScene();  // another scene, another camera
  SceneObject& eye = scene().CreateObject("Main Camera");
  eye.SetTag("MainCamera");
  eye.AddComponent<finlines::Camera>();
  EXPECT_FLOAT_EQ(veil(), 1.0f) << "the next scene fades in again";
}

// The colours a list's overlay puts on the screen before lighting: each vertex's own, tinted as it asks.
std::vector<glm::vec3> OverlayColours(const MeshStore& meshes, const DrawList& list) {
  std::vector<glm::vec3> out;
  for (const MeshDraw& draw : list.overlay) {
    for (const Vertex& v : meshes.Mesh(draw.mesh).vertices) {
      const glm::vec3 c =
          glm::vec3(v.colour) * glm::mix(glm::vec3(1.0f), glm::vec3(draw.colour), v.tintWeight);
      if (std::none_of(out.begin(), out.end(), [&](glm::vec3 o) { return glm::distance(o, c) < 1e-4f; }))
        out.push_back(c);
    }
  }
  return out;
}

// Drawn over the veil so that nothing hides them, the hands would otherwise shine out of the dark: skin
// and cuff alike take the veil's colour in its measure.
TEST_F(SceneBuilderTest, HandsComeOutOfTheFadeWithEverythingElse) {
  SceneBuilder fading(meshes_, Font());
  const Color skin{1.0f, 0.87f, 0.74f, 1.0f};
  MeshObject(MeshKind::Hand, {0, 0, 0}, skin);
  const glm::vec3 cuff(kHandCuff);
  for (const float after : {0.0f, 0.1f, 0.2f, 0.3f, 0.5f}) {
    SCOPED_TRACE(after);
    if (after > 0.0f) engine_->Step(after - engine_->clock().time);
    const DrawList& list = fading.Build(*engine_, 0.0f);
    const float w = list.veil.w;
    std::vector<glm::vec3> shown = OverlayColours(meshes_, list);
    std::vector<glm::vec3> expected{glm::mix(glm::vec3(skin), glm::vec3(list.veil), w),
                                    glm::mix(cuff, glm::vec3(list.veil), w)};
    if (after == 0.0f) {
      EXPECT_FLOAT_EQ(w, 1.0f) << "the first frame is dark";
      expected.pop_back();  // both as dark as the veil
    }
    if (after == 0.5f) {
      EXPECT_EQ(w, 0.0f) << "its own colours once the fade is over";
    }
    ASSERT_EQ(shown.size(), expected.size());
    for (const glm::vec3 e : expected) {
      EXPECT_TRUE(
          std::any_of(shown.begin(), shown.end(), [&](glm::vec3 c) { return glm::distance(c, e) < 1e-4f; }))
          << "no part of the hand shows " << e.x << ", " << e.y << ", " << e.z;
    }
  }
}

TEST_F(SceneBuilderTest, UiThatShowsLaterPopsInAndThrowsItsConfetti) {
  SceneObject& banner = UiObject("Banner", {170, 430}, {200, 100}, 3);
  banner.AddComponent<finlines::Image>();
  SceneObject& confetti = UiObject("Confetti", {170, 430}, {200, 100}, 4);
  confetti.AddComponent<finlines::Image>().sprite = "confetti";
  banner.SetActive(false);
  confetti.SetActive(false);
  auto bannerBox = [&] {
    Build();
    for (const LaidOut& box : scenes_->Layout())
      if (box.name == "Banner") return box;
    return LaidOut{};
  };
  auto bits = [&] { return Build().ui.size() - 1; };  // all but the banner
  bannerBox();
  engine_->Step(1.0f / 60.0f);
  banner.SetActive(true);
  confetti.SetActive(true);
  const LaidOut popping = bannerBox();
  EXPECT_LT(popping.max.x - popping.min.x, 190.0f) << "starts small";
  EXPECT_GT(bits(), 20u);
  for (int i = 0; i < 30; ++i) engine_->Step(1.0f / 60.0f);
  const LaidOut settled = bannerBox();
  EXPECT_FLOAT_EQ(settled.min.x, 170.0f);
  EXPECT_FLOAT_EQ(settled.max.x, 370.0f);
  for (int i = 0; i < 90; ++i) engine_->Step(1.0f / 60.0f);
  EXPECT_EQ(bits(), 0u) << "the burst is over";
  // Shown again later, it pops again.
  banner.SetActive(false);
  bannerBox();
  engine_->Step(1.0f / 60.0f);
  banner.SetActive(true);
  const LaidOut again = bannerBox();
  EXPECT_LT(again.max.x - again.min.x, 190.0f);
}

TEST_F(SceneBuilderTest, ButtonShowsPressedAndDisabledStates) {
  SceneObject& object = UiObject("Buy", {20, 800}, {200, 100});
  auto& button = object.AddComponent<Button>();
  object.AddComponent<Label>().text = "Buy";
  auto stateOf = [&] {
    const DrawList& list = Build();
    EXPECT_EQ(list.ui.size(), 2u);  // the face, then its label
    EXPECT_EQ(list.ui.back().kind, UiItem::Kind::Text);
    return list.ui.front().rect.state;
  };
  EXPECT_EQ(stateOf(), ButtonState::Normal);
  // Pressed while the pointer holds it down, up again as the pointer comes up.
  using finlines::testing::PointerStep;
  const Vec2 on{120, 850};
  finlines::testing::PointerScript pointer(
      {{PointerStep::Down, on}, {PointerStep::Move, on}, {PointerStep::Up, on}});
  engine_->SetInputSource(&pointer);
  for (ButtonState expected : {ButtonState::Pressed, ButtonState::Pressed, ButtonState::Normal}) {
    engine_->Step(1.0f / 60.0f);
    EXPECT_EQ(stateOf(), expected);
  }
  engine_->SetInputSource(nullptr);
  button.interactable = false;
  EXPECT_EQ(stateOf(), ButtonState::Disabled);
}

// A purchase the money does not cover looks it: the face greyed, and its caption and gold price with it.
TEST_F(SceneBuilderTest, AButtonThatCannotBePressedGreysItsTexts) {
  SceneObject& object = UiObject("Buy", {20, 800}, {200, 100});
  auto& button = object.AddComponent<Button>();
  SceneObject& price = scene().CreateObject("Price", &object);
  price.AddComponent<finlines::UiRect>();
  auto& label = price.AddComponent<Label>();
  label.text = "$5";
  label.color = {1.0f, 0.85f, 0.2f, 1.0f};
  auto shown = [&] {
    const DrawList& list = Build();
    for (const UiItem& item : list.ui) {
      if (item.kind == UiItem::Kind::Text)
        return std::make_pair(list.ui.front().rect.state, item.text.style.colour);
    }
    ADD_FAILURE() << "no price drawn";
    return std::make_pair(ButtonState::Normal, glm::vec4(0.0f));
  };
  const auto [affordable, gold] = shown();
  EXPECT_EQ(affordable, ButtonState::Normal);
  EXPECT_EQ(gold, label.color);
  button.interactable = false;
  const auto [unaffordable, greyed] = shown();
  EXPECT_EQ(unaffordable, ButtonState::Disabled);
  const auto saturation = [](glm::vec4 c) { return std::max({c.x, c.y, c.z}) - std::min({c.x, c.y, c.z}); };
  EXPECT_LT(saturation(greyed), 0.5f * saturation(gold)) << "the gold is gone";
  EXPECT_LT(greyed.w, gold.w);
}

TEST_F(SceneBuilderTest, EffectsGrowWithTheirAge) {
  SceneObject& splash = scene().CreateObject("splash");
  auto& effect = splash.AddComponent<ParticleEffect>();
  effect.kind = "splash";
  effect.duration = 1.0f;
  auto ringSize = [&] {
    for (const Particle& p : Build().particles) {
      if (p.shape == ParticleShape::Ring) return p.size;
    }
    ADD_FAILURE() << "no ring";
    return 0.0f;
  };
  const float first = ringSize();
  for (int i = 0; i < 30; ++i) engine_->Step(1.0f / 60.0f);
  EXPECT_GT(ringSize(), first * 1.5f);
}

}  // namespace
}  // namespace finlines::render
