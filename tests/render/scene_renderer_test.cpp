/*
 * Checks how engine scenes become draw lists and pictures. The fixture builds an engine with one
 * scene and a SceneRenderer; a test adds objects, then either inspects the DrawList from Build or
 * samples the picture from Shot. The engine's clock moves only through Step, and frame times reach
 * the renderer only through ReportFrameWork, so results don't depend on the machine's speed. The
 * renderer remembers things between builds, such as what was showing, the fade and the render
 * scale, so the order of Build, Step and changes to the scene matters in several tests.
 */
#include "render/scene_renderer.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "gl_test_support.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/render_data.h"
#include "platform/ui.h"
#include "render/debug_overlay.h"

namespace finlines::render {
namespace {

using testing_support::ColourDistance;

// A 540x960 engine with a camera at z = -10 looking along +z at the origin,
// and a scene renderer drawing it offscreen at a quarter of that size.
class SceneRendererTest : public testing_support::GlTest {
 protected:
  static constexpr glm::ivec2 kPixels{135, 240};

  void SetUp() override {
    GlTest::SetUp();
    // A skip in the base SetUp returns only from that function. Without this check the rest would
    // go on to use a GL context that the skipped test does not have.
    if (IsSkipped()) return;
    RegisterPlatformTypes();
    engine_ = std::make_unique<Engine>(EngineOptions{}, store_, events_);
    Scene& scene = engine_->NewScene();
    SceneObject& eye = scene.CreateObject("Main Camera");
    eye.SetTag("MainCamera");
    eye.transform().localPosition = {0, 0, -10};
    camera_ = &eye.AddComponent<finlines::Camera>();
    camera_->background = {0.0f, 0.0f, 0.0f, 1.0f};
    RenderSettings settings;
    settings.fadeScenesIn = false;  // pictures at time 0 show the scene, not the veil
    scenes_ = std::make_unique<SceneRenderer>(Context(), settings);
  }
  void TearDown() override {
    // The reset is harmless after a skipped SetUp, when both pointers are still null.
    scenes_.reset();
    engine_.reset();
  }

  // Asked of the engine on each call, so after NewScene the helpers below add their objects to the
  // new scene.
  Scene& scene() { return engine_->scene(); }
  SceneObject& MeshObject(const std::string& mesh, Vec3 position, Color colour, float scale = 2.0f) {
    SceneObject& object = scene().CreateObject(mesh);
    object.transform().localPosition = position;
    object.transform().localScale = Vec3{scale};
    auto& renderer = object.AddComponent<MeshRenderer>();
    renderer.mesh = mesh;
    renderer.colors = {colour};
    return object;
  }
  // With anchors and pivot at zero, offset is the rect's top left corner in canvas units, measured
  // from the top left of the 540x960 canvas. A test can therefore read its sample points straight
  // off the offset and size.
  SceneObject& UiObject(const std::string& name, Vec2 offset, Vec2 size, int order = 0) {
    SceneObject& object = scene().CreateObject(name);
    auto& rect = object.AddComponent<finlines::UiRect>();
    rect.anchorMin = rect.anchorMax = {0.0f, 0.0f};
    rect.pivot = {0.0f, 0.0f};
    rect.offset = offset;
    rect.size = size;
    rect.order = order;
    return object;
  }
  Image Shot() { return scenes_->Capture(*engine_, kPixels); }
  // How many pixels of `list` drawn as a scaled frame does it (the world at the render scale, the UI from
  // its layer) stand more than a rounding apart from the same list drawn straight at full resolution.
  int PixelsApartFromDrawnStraight(const DrawList& list) {
    OffscreenTarget layered(kPixels, 0);
    OffscreenTarget straight(kPixels, 0);
    scenes_->DrawListTo(list, layered.DrawFramebuffer(), kPixels);
    // Draw is given no target and draws into the bound framebuffer, unlike DrawListTo above, which
    // takes one.
    straight.Bind();
    scenes_->renderer().Draw(list, kPixels);
    const Image a = ReadPixels(layered.DrawFramebuffer(), kPixels);
    const Image b = ReadPixels(straight.DrawFramebuffer(), kPixels);
    int apart = 0;
    for (int y = 0; y < kPixels.y; ++y) {
      for (int x = 0; x < kPixels.x; ++x) {
        if (ColourDistance(a.At(x, y), glm::vec4(b.At(x, y)) / 255.0f) > 6) ++apart;
      }
    }
    return apart;
  }
  // Canvas point (540x960) to screenshot pixel.
  static glm::u8vec4 At(const Image& image, float x, float y) {
    // The picture is a quarter of the canvas each way, so canvas point (200, 200) is pixel (50,
    // 50). The result is truncated, so keep sample points a few canvas units away from edges.
    return image.At(static_cast<int>(x * kPixels.x / 540.0f), static_cast<int>(y * kPixels.y / 960.0f));
  }
  static glm::u8vec4 Middle(const Image& image) { return image.At(kPixels.x / 2, kPixels.y / 2); }
  // Asks for a clear lead of red instead of an exact colour, because lighting changes the shade of
  // meshes. The bytes are promoted to int, so adding 80 cannot wrap around.
  static bool Reddish(glm::u8vec4 p) { return p.x > p.y + 80 && p.x > p.z + 80; }

  // The engine is constructed with the store and the sink, so they are declared before it and
  // destroyed after it.
  MemorySettingsStore store_;
  MemoryEventSink events_;
  std::unique_ptr<Engine> engine_;
  // Not owned: the component belongs to the scene SetUp made, so it must not be used once its
  // object or that scene is gone.
  finlines::Camera* camera_ = nullptr;
  std::unique_ptr<SceneRenderer> scenes_;
};

TEST_F(SceneRendererTest, ActiveMeshIsDrawnAndTheCameraBackgroundFillsTheRest) {
  camera_->background = {0.2f, 0.4f, 0.9f, 1.0f};
  MeshObject("box", {0, 0, 0}, {1, 0, 0, 1});
  const Image image = Shot();
  EXPECT_TRUE(Reddish(Middle(image)));
  const glm::u8vec4 corner = image.At(2, 2);
  EXPECT_GT(corner.z, corner.x + 60);
}

TEST_F(SceneRendererTest, InactiveObjectsDisabledRenderersAndRemovedObjectsAreNotDrawn) {
  MeshObject("box", {0, 0, 0}, {1, 0, 0, 1});
  SceneObject& hiddenParent = scene().CreateObject("hidden");
  hiddenParent.SetActive(false);
  // The camera is at z = -10, so smaller z is nearer: the boxes at -2, -3 and -4 all stand in
  // front of the red one and would cover it if drawn.
  MeshObject("box", {0, 0, -2}, {0, 1, 0, 1}).transform().SetParent(&hiddenParent);
  MeshObject("box", {0, 0, -3}, {0, 1, 0, 1}).GetComponent<MeshRenderer>()->SetEnabled(false);
  SceneObject& doomed = MeshObject("box", {0, 0, -4}, {0, 0, 1, 1});
  EXPECT_FALSE(Reddish(Middle(Shot())));  // the blue one is still there
  scene().Remove(doomed);
  engine_->Step(1.0f / 60.0f);
  // This picture is the real check of the two green boxes: in the first one the blue box would
  // have hidden them even if they had been drawn. The Step before it lets the removal go through.
  EXPECT_TRUE(Reddish(Middle(Shot())));
}

TEST_F(SceneRendererTest, LeftHandedWorldPutsPositiveXOnTheRight) {
  MeshObject("sphere", {3, 2, 0}, {1, 0, 0, 1}, 1.5f);
  const Image image = Shot();
  int rightUpper = 0, elsewhere = 0;
  for (int y = 0; y < kPixels.y; ++y) {
    for (int x = 0; x < kPixels.x; ++x) {
      if (!Reddish(image.At(x, y))) continue;
      (x > kPixels.x / 2 && y < kPixels.y / 2 ? rightUpper : elsewhere) += 1;
    }
  }
  EXPECT_GT(rightUpper, 50);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(SceneRendererTest, LevelledFishGetALevelLabelUnlessTheyCarryText) {
  MeshObject("fish", {-2, 0, 0}, {1, 1, 1, 1}).GetComponent<MeshRenderer>()->fishLevel = 3;
  SceneObject& labelled = MeshObject("fish", {2, 0, 0}, {1, 1, 1, 1});
  labelled.GetComponent<MeshRenderer>()->fishLevel = 5;
  // The second fish has its text as a child, and this text must replace the automatic label "5"
  // instead of joining it.
  SceneObject& text = scene().CreateObject("level text");
  text.AddComponent<TextMesh>().text = "five";
  text.transform().SetParent(&labelled);
  // A fish as its template builds it: the body mesh and the level label side by side.
  SceneObject& fish = scene().CreateObject("Fish2");
  fish.transform().localPosition = {0, 2, 0};
  SceneObject& body = MeshObject("fish", {0, 2, 0}, {1, 1, 1, 1});
  body.GetComponent<MeshRenderer>()->fishLevel = 2;
  // Here the label is a sibling of the body, not a child, so the renderer has to look beyond the
  // mesh object itself. Otherwise the list would hold "2" twice.
  body.transform().SetParent(&fish);
  SceneObject& own = scene().CreateObject("LevelLabel");
  own.AddComponent<TextMesh>().text = "2";
  own.transform().SetParent(&fish);
  own.transform().localPosition = {0, 0.5f, 0};
  const DrawList& list = scenes_->Build(*engine_);
  std::vector<std::string> texts;
  for (const WorldText& t : list.worldTexts) texts.push_back(t.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"3", "five", "2"})) << "one label per fish";
  EXPECT_TRUE(list.worldTexts[0].faceCamera);
  // The white main colour takes the level's own colour.
  ASSERT_EQ(list.meshes.size(), 3u);
  EXPECT_EQ(list.meshes[0].colour, FishLookForLevel(3).colour);
  EXPECT_EQ(list.meshes[1].colour, FishLookForLevel(5).colour);
}

// A fish a few dozen pixels long is drawn with the light fish mesh, one fewer pixels long still with the
// lightest; the same fish drawn larger (a screenshot, a larger window or nearer the camera) keeps the
// full one. The lighter meshes are lit at their vertices.
TEST_F(SceneRendererTest, FishFewPixelsLongAreDrawnWithTheLighterMeshes) {
  MeshObject("fish", {0, 0, 0}, {1, 1, 1, 1}, 1.0f);   // 10 units from the camera: 0.0866 of the height long
  MeshObject("fish", {0, 0, -8}, {1, 1, 1, 1}, 1.0f);  // 2 units: 0.433 of it
  struct Case {
    const char* name;
    int worldPixelHeight;
    FishDetail far;
    FishDetail near;
  };
  // Length in pixels is the share of the height times worldPixelHeight. At 300 the far fish has
  // 0.0866 * 300 = 26 pixels and takes the lightest mesh, while the near one has 0.433 * 300 = 130
  // and keeps the full one. At 90 the near one is down to 39 and the far one to about 8.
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
    const std::vector<MeshDraw>& draws = scenes_->Build(*engine_, c.worldPixelHeight).meshes;
    ASSERT_EQ(draws.size(), 2u);
    for (const auto& [draw, detail] : {std::pair{draws[0], c.far}, std::pair{draws[1], c.near}}) {
      EXPECT_EQ(draw.lightPerVertex, detail != FishDetail::Full);
      // emplace keeps the entry already there, so the first mesh seen for a detail is the one
      // later cases are compared with. The set at the end then catches two details sharing a mesh.
      const auto known = meshOf.emplace(detail, draw.mesh.value).first;
      EXPECT_EQ(known->second, draw.mesh.value) << "one mesh for each detail";
    }
  }
  std::set<std::uint32_t> meshes;
  for (const auto& [detail, mesh] : meshOf) meshes.insert(mesh);
  EXPECT_EQ(meshes.size(), 3u) << "each detail its own mesh";
}

TEST_F(SceneRendererTest, CrowdedLabelsLeaveOutThoseOverANearerOneButNeverAWarning) {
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
  const DrawList& list = scenes_->Build(*engine_);
  std::vector<std::string> shown;
  for (const WorldText& t : list.worldTexts) shown.push_back(t.text);
  // "1" is nearer than "!" but gives way to it, and "2" is lost among them as well. Those that
  // remain keep their creation order.
  EXPECT_EQ(shown, (std::vector<std::string>{"3", "!"})) << "the warning hides the label it covers";
}

// Two fish labels a little apart, the second farther away: it shows only when clear of the first, since
// digits touching or overlapping read as one number ("21").
TEST_F(SceneRendererTest, LabelsTooCloseToANearerOneToReadApartAreLeftOut) {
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
    // The distance is turned from letter heights into world units: 0.55 of a height of 0.5 is
    // 0.275. The second label is set 0.05 farther back, so it is clear which of the two must give
    // way.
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
    for (const WorldText& t : scenes_->Build(*engine_).worldTexts) shown.push_back(t.text);
    const std::vector<std::string> expected =
        c.bothShow ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"1"};
    EXPECT_EQ(shown, expected);
    // The scene is shared by all cases, so these labels are switched off, or they would crowd out
    // the ones of the next case.
    for (SceneObject* label : labels) label->SetActive(false);
  }
}

TEST_F(SceneRendererTest, SceneTextFacesTheCameraAtItsObjectsScale) {
  SceneObject& warning = scene().CreateObject("Mark");
  warning.transform().localScale = Vec3{0.5f};
  // Lying flat and rolled by 30 degrees, the text would be unreadable if the object's rotation
  // were used.
  warning.transform().localRotation = glm::quat(glm::radians(glm::vec3(90.0f, 0.0f, 30.0f)));
  auto& mark = warning.AddComponent<TextMesh>();
  mark.text = "!";
  mark.size = 0.8f;
  const DrawList& list = scenes_->Build(*engine_);
  ASSERT_EQ(list.worldTexts.size(), 1u);
  EXPECT_TRUE(list.worldTexts[0].faceCamera) << "a turned object's text still reads upright";
  // The size of 0.8 times the object's scale of 0.5.
  EXPECT_FLOAT_EQ(list.worldTexts[0].height, 0.4f);
}

TEST_F(SceneRendererTest, SharkJawOpensWhileEating) {
  SceneObject& shark = MeshObject("shark", {0, 0, 0}, {1, 1, 1, 1});
  auto& animator = shark.AddComponent<Animator>();
  // The jaw is a mesh of its own, drawn after the body. While it is shut the two share one model
  // matrix, so any difference between them means the jaw is turned open.
  auto jawOpened = [&] {
    const DrawList& list = scenes_->Build(*engine_);
    EXPECT_EQ(list.meshes.size(), 2u);  // body, then the jaw
    return list.meshes.back().model != list.meshes.front().model;
  };
  EXPECT_FALSE(jawOpened());
  // No Step follows, so the jaw has to answer to the animator's flag in the very next build.
  animator.SetBool("isEat", true);
  EXPECT_TRUE(jawOpened());
  animator.SetBool("isEat", false);
  // Set after eating has stopped, so the opening can come from this value alone.
  shark.GetComponent<MeshRenderer>()->jawOpening = 10.0f;  // a designer's resting gape
  EXPECT_TRUE(jawOpened());
}

TEST_F(SceneRendererTest, LinesAndTubesComeFromLineRenderers) {
  SceneObject& drawn = scene().CreateObject("path");
  auto& line = drawn.AddComponent<LineRenderer>();
  line.SetPositionCount(3);
  line.SetPosition(1, {1, 0, 0});
  line.SetPosition(2, {1, 1, 0});
  SceneObject& route = scene().CreateObject("route");
  auto& routeLine = route.AddComponent<LineRenderer>();
  routeLine.SetPositionCount(2);
  routeLine.SetPosition(1, {0, 3, 0});
  route.AddComponent<MeshRenderer>().mesh = "tube";
  scene().CreateObject("dot").AddComponent<LineRenderer>().SetPositionCount(1);
  const DrawList& list = scenes_->Build(*engine_);
  // The tube's line is drawn as the tube, the one-point line not at all; the drawn line over a wider
  // pale rim, so it stands out on any water.
  ASSERT_EQ(list.lines.size(), 2u);
  // The rim comes first so that the line itself is drawn on top of it, and it runs through the
  // same three points.
  EXPECT_EQ(list.lines[0].points.size(), 3u);
  EXPECT_GT(list.lines[0].width, list.lines[1].width);
  EXPECT_EQ(list.lines[1].startColour, line.color);
  ASSERT_EQ(list.meshes.size(), 1u);
  // The identity matrix means the tube's geometry already holds world positions taken from the
  // line's points.
  EXPECT_EQ(list.meshes[0].model, glm::mat4(1.0f));
}

TEST_F(SceneRendererTest, UiIsDrawnByOrderThenCreationOrder) {
  auto image = [&](const std::string& name, Color colour, int order) {
    SceneObject& object = UiObject(name, {100, 100}, {200, 200}, order);
    object.AddComponent<finlines::Image>().color = colour;
  };
  // Created first but with the highest order, so drawing by creation order alone would leave blue
  // on top at the sample point.
  image("top", {1, 0, 0, 1}, 5);
  image("bottom", {0, 1, 0, 1}, 1);
  image("later-same-order", {0, 0, 1, 1}, 1);
  const Image shot = Shot();
  EXPECT_LE(ColourDistance(At(shot, 200, 200), {1, 0, 0, 1}), 3);
  const glm::u8vec4 outside = At(shot, 50, 50);
  for (const glm::vec4& colour : {glm::vec4(1, 0, 0, 1), glm::vec4(0, 1, 0, 1), glm::vec4(0, 0, 1, 1)}) {
    EXPECT_GT(ColourDistance(outside, colour), 100);
  }
}

TEST_F(SceneRendererTest, ImageFillAmountCutsItFromTheLeft) {
  SceneObject& bar = UiObject("bar", {0, 400}, {540, 100});
  auto& image = bar.AddComponent<finlines::Image>();
  image.color = {1, 1, 1, 1};
  image.SetFillAmount(0.25f);
  const Image shot = Shot();
  // A quarter of 540 is 135 canvas units, so x = 60 is inside the filled part and x = 300 outside.
  EXPECT_GT(At(shot, 60, 450).x, 240);
  EXPECT_LT(At(shot, 300, 450).x, 200);  // the background shows through
}

TEST_F(SceneRendererTest, NewSceneFadesInFromDark) {
  RenderSettings settings;
  // The fixture's own renderer has the fade switched off, so this test makes a second one with the
  // default settings.
  SceneRenderer fading(Context(), settings);
  UiObject("panel", {0, 0}, {100, 100}).AddComponent<finlines::Image>();
  auto veil = [&] {
    const DrawList& list = fading.Build(*engine_);
    // Layout describes the latest build, so Build has to run first. The veil counts only if it is
    // also listed as the last entry, above everything else; otherwise this reports 0 and the
    // checks for darkness fail.
    const bool last = !fading.Layout().empty() && fading.Layout().back().name == "(fade)";
    return last ? list.veil.w : 0.0f;
  };
  EXPECT_FLOAT_EQ(veil(), 1.0f) << "the first frame is dark";
  engine_->Step(0.2f);
  const float halfway = veil();
  EXPECT_GT(halfway, 0.1f);
  EXPECT_LT(halfway, 0.9f);
  engine_->Step(0.3f);
  // 0.5 seconds have passed in all, and the veil is exactly zero, not merely faint.
  EXPECT_EQ(veil(), 0.0f) << "gone after the fade";
  engine_->NewScene();  // another scene, another camera
  SceneObject& eye = scene().CreateObject("Main Camera");
  eye.SetTag("MainCamera");
  eye.AddComponent<finlines::Camera>();
  EXPECT_FLOAT_EQ(veil(), 1.0f) << "the next scene fades in again";
}

TEST_F(SceneRendererTest, UiThatShowsLaterPopsInAndThrowsItsConfetti) {
  SceneObject& banner = UiObject("Banner", {170, 430}, {200, 100}, 3);
  banner.AddComponent<finlines::Image>();
  SceneObject& confetti = UiObject("Confetti", {170, 430}, {200, 100}, 4);
  confetti.AddComponent<finlines::Image>().sprite = "confetti";
  banner.SetActive(false);
  confetti.SetActive(false);
  auto bannerBox = [&] {
    scenes_->Build(*engine_);
    for (const LaidOut& box : scenes_->Layout())
      if (box.name == "Banner") return box;
    return LaidOut{};
  };
  // The banner has to be showing when this is called: it accounts for the one item taken off, and
  // with an empty list the unsigned subtraction would wrap. The confetti image adds no item of its
  // own, so the count falls to 0 after the burst.
  auto bits = [&] { return scenes_->Build(*engine_).ui.size() - 1; };  // all but the banner
  // Called for the Build inside it: the renderer has to see the banner hidden once, or it could
  // not tell that it shows later. The same is done again before the second showing.
  bannerBox();
  engine_->Step(1.0f / 60.0f);
  banner.SetActive(true);
  confetti.SetActive(true);
  const LaidOut popping = bannerBox();
  EXPECT_LT(popping.max.x - popping.min.x, 190.0f) << "starts small";
  EXPECT_GT(bits(), 20u);
  // Half a second is enough for the pop to settle at the full 200 units; the 90 steps further down
  // bring the burst to about two seconds.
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

TEST_F(SceneRendererTest, LongFramesDrawTheWorldAtFewerPixelsAndTheUiStillSharp) {
  MeshObject("box", {0, 0, 0}, {1, 0, 0, 1}, 4.0f);
  UiObject("left half", {0, 0}, {270, 960}).AddComponent<finlines::Image>().color = {0, 0, 1, 1};
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  EXPECT_FLOAT_EQ(scenes_->renderScale(), 0.5f);
  OffscreenTarget target(kPixels, 0);
  scenes_->DrawTo(*engine_, target.DrawFramebuffer(), kPixels);
  const Image shot = ReadPixels(target.DrawFramebuffer(), kPixels);
  // The UI covers 270 of 540 canvas units, which is 67.5 pixels, so pixel 66 is the last but one
  // that it touches. Drawn at half resolution and enlarged, it would have taken on some red from
  // the world there.
  const int edge = kPixels.x / 2;
  EXPECT_LE(ColourDistance(shot.At(edge - 1, 120), {0, 0, 1, 1}), 2) << "the UI's edge is not blurred";
  EXPECT_TRUE(Reddish(shot.At(edge + 10, 120))) << "the world shows beside it";
  // Going from 0.5 back to 1 takes four steps, each needing a long run of quick frames, and 1000
  // frames leave ample room for that.
  for (int frame = 0; frame < 1000; ++frame) scenes_->ReportFrameWork(5.0);
  EXPECT_FLOAT_EQ(scenes_->renderScale(), 1.0f) << "quick frames bring full resolution back";
}

// Frames drawn at a lower render scale take the UI from a layer redrawn only where it changed: every
// frame must still show exactly the UI of that frame, nothing left over from the one before.
TEST_F(SceneRendererTest, AtALowerRenderScaleTheUiShowsAsDrawnStraightOntoTheWorld) {
  // Under everything, so each redrawn place must show it again beneath what changed there.
  UiObject("backdrop", {0, 0}, {540, 960}, -1).AddComponent<finlines::Image>().color = {1.0f, 0.8f, 0.2f,
                                                                                        0.3f};
  SceneObject& panel = UiObject("panel", {40, 100}, {300, 200});
  // The panel and the backdrop are both translucent, so a place blended twice, or not cleared
  // before it is redrawn, shows as a wrong colour where an opaque rect would hide it.
  panel.AddComponent<finlines::Image>().color = {0.2f, 0.4f, 1.0f, 0.7f};
  SceneObject& money = UiObject("money", {100, 500}, {340, 120});
  auto& label = money.AddComponent<Label>();
  label.text = "$ 1";
  label.fontSize = 80;
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  // At full scale the UI layer would not be in use and the comparisons would prove nothing about
  // it.
  ASSERT_LT(scenes_->renderScale(), 1.0f);
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  // The steps build on one another, since each frame is compared after the layer has kept the one
  // before. The last step changes two places far apart, with the untouched backdrop between them.
  for (const Step& step : {Step{"first frame", [] {}}, Step{"unchanged", [] {}},
                           Step{"text changed", [&] { label.text = "$ 25"; }},
                           Step{"rect moved",
                                [&] {
                                  panel.GetComponent<finlines::UiRect>()->offset = {200, 700};
                                }},
                           Step{"rect gone", [&] { panel.SetActive(false); }},
                           Step{"two places at once", [&] {
                                  label.text = "$ 7";
                                  panel.GetComponent<finlines::UiRect>()->offset = {40, 100};
                                  panel.SetActive(true);
                                }}}) {
    step.change();
    EXPECT_EQ(PixelsApartFromDrawnStraight(scenes_->Build(*engine_)), 0) << step.what;
  }
}

// At a lower render scale a fade's veil is laid in the passes that bring each pixel: the picture must be
// the one a veil laid over everything gives, over the world, a text drawn regardless of depth, and the UI
// where it covers, partly covers or is absent.
TEST_F(SceneRendererTest, AtALowerRenderScaleAFadeVeilsTheWorldTextsAndUiAsOneVeilOverAll) {
  UiObject("panel", {40, 100}, {300, 300}).AddComponent<finlines::Image>().color = {1.0f, 0.8f, 0.2f, 0.6f};
  auto& label = UiObject("money", {100, 600}, {340, 120}).AddComponent<Label>();
  label.text = "$ 25";
  label.fontSize = 80;
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  ASSERT_LT(scenes_->renderScale(), 1.0f);
  // A copy, because Build hands out a const reference and the test adds a text and changes the
  // veil.
  DrawList list = scenes_->Build(*engine_);
  WorldText warning;
  warning.text = "!";
  warning.height = 1.5f;
  warning.faceCamera = true;
  // Text that ignores depth goes through a different path from the rest of the world, so it could
  // miss the veil or get it twice.
  warning.depthTest = false;
  warning.style.colour = {1.0f, 0.1f, 0.1f, 1.0f};
  warning.style.outline = 0.1f;
  list.worldTexts.push_back(warning);
  // With no veil the lists must match too, which separates a fault in the layering from one in the
  // veil.
  for (float amount : {0.0f, 0.3f, 0.8f}) {
    list.veil = {0.02f, 0.12f, 0.25f, amount};
    EXPECT_EQ(PixelsApartFromDrawnStraight(list), 0) << "veil " << amount;
  }
}

TEST_F(SceneRendererTest, TheWindowWithToolPanelsDrawsTheWorldAtTheRenderScale) {
  MeshObject("box", {0, 0, 0}, {1, 0, 0, 1}, 4.0f);
  const glm::ivec2 window = Context().DrawableSize();
  const std::vector<OverlayPanel> panels{{{"debug panel"}}};
  // Framebuffer 0 is the window itself, and the list goes through BuildWithOverlays even when
  // there are no panels, so both cases below take the same route.
  auto drawAsTheWindowDoes = [&](const std::vector<OverlayPanel>& shown) {
    scenes_->DrawListTo(BuildWithOverlays(*scenes_, *engine_, shown), 0, window);
  };
  drawAsTheWindowDoes(panels);
  EXPECT_EQ(scenes_->worldPixels(), window);
  for (int frame = 0; frame < 200; ++frame) scenes_->ReportFrameWork(40.0);
  for (const auto& shown : {std::vector<OverlayPanel>{}, panels}) {
    drawAsTheWindowDoes(shown);
    // The scale has reached 0.5, so the world takes half the window each way. A visible panel must
    // not push it back to full size.
    EXPECT_EQ(scenes_->worldPixels(), window / 2) << shown.size() << " panels";
  }
}

TEST_F(SceneRendererTest, ButtonShowsPressedAndDisabledStates) {
  SceneObject& object = UiObject("Buy", {20, 800}, {200, 100});
  auto& button = object.AddComponent<Button>();
  object.AddComponent<Label>().text = "Buy";
  auto stateOf = [&] {
    const DrawList& list = scenes_->Build(*engine_);
    // The face and the label come from one object and their order matters, since the text would be
    // covered if it came first. The state is read from the face.
    EXPECT_EQ(list.ui.size(), 2u);  // the face, then its label
    EXPECT_EQ(list.ui.back().kind, UiItem::Kind::Text);
    return list.ui.front().rect.state;
  };
  EXPECT_EQ(stateOf(), ButtonState::Normal);
  engine_->Step(1.0f / 60.0f);
  ASSERT_TRUE(button.Click());
  // The click is over at once, but the button must go on looking pressed for a moment so that it
  // can be seen; half a second later it is back to normal.
  EXPECT_EQ(stateOf(), ButtonState::Pressed);
  for (int i = 0; i < 30; ++i) engine_->Step(1.0f / 60.0f);
  EXPECT_EQ(stateOf(), ButtonState::Normal);
  button.interactable = false;
  EXPECT_EQ(stateOf(), ButtonState::Disabled);
}

TEST_F(SceneRendererTest, LabelTextIsDrawnInItsRect) {
  SceneObject& object = UiObject("Money", {0, 0}, {540, 200});
  auto& label = object.AddComponent<Label>();
  label.text = "$ 120";
  label.fontSize = 120;
  label.color = {1, 1, 0, 1};
  label.outline = false;
  const Image shot = Shot();
  int yellow = 0;
  for (int y = 0; y < kPixels.y; ++y) {
    for (int x = 0; x < kPixels.x; ++x) {
      // The rect is 200 of 960 canvas units high, which makes it the top 50 of 240 rows.
      const bool inRect = y < kPixels.y * 200 / 960;
      const bool isYellow = ColourDistance(shot.At(x, y), {1, 1, 0, 1}) < 40;
      if (isYellow) {
        EXPECT_TRUE(inRect) << x << "," << y;
      }
      yellow += isYellow ? 1 : 0;
    }
  }
  EXPECT_GT(yellow, 200);
}

TEST_F(SceneRendererTest, EffectsGrowWithTheirAge) {
  SceneObject& splash = scene().CreateObject("splash");
  auto& effect = splash.AddComponent<ParticleEffect>();
  effect.kind = "splash";
  effect.duration = 1.0f;
  auto ringSize = [&] {
    for (const Particle& p : scenes_->Build(*engine_).particles) {
      if (p.shape == ParticleShape::Ring) return p.size;
    }
    // ADD_FAILURE is used because FAIL returns without a value and so cannot stand in a lambda
    // that returns a float.
    ADD_FAILURE() << "no ring";
    return 0.0f;
  };
  const float first = ringSize();
  // Takes the effect to half of its one-second duration, so it is still alive and its ring well
  // grown.
  for (int i = 0; i < 30; ++i) engine_->Step(1.0f / 60.0f);
  EXPECT_GT(ringSize(), first * 1.5f);
}

TEST_F(SceneRendererTest, ScreenshotIsSavedAsPng) {
  MeshObject("coin", {0, 0, 0}, {1, 1, 1, 1});
  const std::string path = testing::TempDir() + "finlines_scene.png";
  scenes_->SaveScreenshot(*engine_, path, kPixels);
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::remove(path.c_str());
}

TEST_F(SceneRendererTest, SceneWithoutCameraStillDrawsItsUi) {
  // The removal leaves camera_ without a component to point to, so nothing below may use it.
  scene().Remove(camera_->gameObject());
  engine_->Step(1.0f / 60.0f);
  UiObject("panel", {0, 0}, {540, 960}).AddComponent<finlines::Image>().color = {0, 1, 0, 1};
  EXPECT_LE(ColourDistance(Middle(Shot()), {0, 1, 0, 1}), 3);
}

}  // namespace
}  // namespace finlines::render
