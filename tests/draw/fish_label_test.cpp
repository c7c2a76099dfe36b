// Level labels in crowds of fish: a label shows on its own fish, never on another, or not at all.

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "builder_test_support.h"
#include "draw/mesh_builder.h"
#include "draw/scene_builder.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/render_data.h"

namespace finlines::render {
namespace {

// One fish to set up: where it stands, how far it is turned about the vertical axis, and the level
// its label must show.
struct FishPlace {
  Vec3 at;
  float yaw;  // degrees
  int level;
};

// One test case: a named arrangement of fish. The name also becomes part of the test's name and
// selects the extra check for "apart".
struct Cluster {
  const char* name;
  std::vector<FishPlace> fish;
};

// GoogleTest finds this by its name and argument type and prints the case's name on failure
// instead of the raw bytes of the struct.
void PrintTo(const Cluster& cluster, std::ostream* out) {
  *out << cluster.name;
}

// `count` fish heaped on one spot, each a little off and turned from the last, at a few depths.
Cluster Heap(const char* name, int count, float apart) {
  Cluster cluster{name, {}};
  // The fish lie on a spiral whose radius grows with the square root of the index, which keeps the
  // crowding about even. With apart 0.35, fish 4 has reach 0.7, height 0.3, yaw 148 degrees and
  // level 1 + 12 % 7 = 6. The levels run 1, 4, 7, 3, 6, 2, 5 before they repeat, so neighbours in
  // the list differ and a label with the wrong number shows up.
  for (int i = 0; i < count; ++i) {
    const float angle = 2.4f * static_cast<float>(i);
    const float reach = apart * std::sqrt(static_cast<float>(i));
    cluster.fish.push_back(
        {{reach * std::cos(angle), 0.3f * static_cast<float>(i % 3), reach * std::sin(angle)},
         37.0f * static_cast<float>(i),
         1 + (i * 3) % 7});
  }
  return cluster;
}

// What a fish of `place` draws, on the canvas: its triangles in the world and its box.
struct FishShape {
  // Three points in a row make one triangle; shared corners are repeated.
  std::vector<glm::vec3> triangles;
  // The box starts inside out, so the first point sets both corners. The other corner needs
  // lowest() because min() of a float is the smallest positive number.
  glm::vec2 min{std::numeric_limits<float>::max()};
  glm::vec2 max{std::numeric_limits<float>::lowest()};
};

// Sets up a camera and a scene builder, and works out on its own, from the mesh and the camera,
// where each fish shows on the canvas. The tests hold the builder's label layout against that
// second calculation.
class FishLabelScene : public testing_support::BuilderTest {
 protected:
  void SetUp() override {
    RegisterPlatformTypes();
    engine_ = std::make_unique<Engine>(EngineOptions{}, store_, events_);
    Scene& scene = engine_->NewScene();
    // Where the levels put their camera: high over the tank's near end, looking down at it.
    SceneObject& eye = scene.CreateObject("Main Camera");
    eye.SetTag("MainCamera");
    eye.transform().localPosition = {0.13f, 13.0f, -4.3f};
    eye.transform().localRotation = glm::quat(glm::radians(glm::vec3(72.0f, 0.0f, 0.0f)));
    eye.AddComponent<finlines::Camera>().fieldOfView = 50.0f;
    BuildSettings settings;
    // The tests judge the very first Build, which must not be part way through a fade.
    settings.fadeScenesIn = false;
    scenes_ = NewBuilder(settings);
  }

  // A fish as its template makes it: the body and its level label side by side under the fish.
  SceneObject& AddFish(const std::string& name, const FishPlace& place) {
    // Labels are reported under a name that starts with the fish's, and the first test reads the
    // index from it, so names there must be "Fish" followed by a number.
    SceneObject& fish = engine_->scene().CreateObject(name);
    fish.transform().localPosition = place.at;
    fish.transform().localRotation = glm::quat(glm::radians(glm::vec3(0.0f, place.yaw, 0.0f)));
    fish.transform().localScale = Vec3{0.75f};
    SceneObject& body = engine_->scene().CreateObject("Body");
    body.transform().SetParent(&fish, false);
    body.transform().localScale = Vec3{2.1f};
    auto& mesh = body.AddComponent<MeshRenderer>();
    mesh.mesh = MeshKind::Fish;
    body.AddComponent<FishLevelLook>().level = place.level;
    SceneObject& label = engine_->scene().CreateObject("LevelLabel");
    label.transform().SetParent(&fish, false);
    label.transform().localPosition = {0.0f, 0.55f, 0.0f};
    auto& text = label.AddComponent<TextMesh>();
    // The text and the body's look take the same level, so the label test can compare the text
    // with the place it came from.
    text.text = fmt::format("{}", place.level);
    text.size = 0.7f;
    // Returns the body and not the fish, because ShapeOf needs the transform the mesh is drawn
    // with, including the body's own scale: 0.75 * 2.1 = 1.575.
    return body;
  }

  // Needs the draw list of a finished Build for its camera and canvas size, and a fish in front of
  // the camera, since the division by w has no meaning behind it.
  FishShape ShapeOf(const SceneObject& body, const DrawList& list) const {
    // Built once and shared by all calls: the fish differ in place, turn and level here, not in
    // the outline used for the check.
    static const MeshData mesh = Fish(FishLook{kWhite, 1.0f, FishDetail::Full});
    const glm::mat4 model = body.transform().localToWorld();
    const glm::mat4 toClip = list.camera.projection * list.camera.view;
    FishShape shape;
    for (const std::uint32_t index : mesh.indices) {
      const glm::vec3 world(model * glm::vec4(mesh.vertices[index].position, 1.0f));
      shape.triangles.push_back(world);
      const glm::vec4 clip = toClip * glm::vec4(world, 1.0f);
      // After the division by w both axes run from -1 to 1. They are moved to 0 to 1 and scaled to
      // the canvas, with y turned over because the canvas counts downwards: clip y of 1 gives 0,
      // the top edge, and -1 gives the full height.
      const glm::vec2 canvas{(clip.x / clip.w * 0.5f + 0.5f) * list.uiCanvas.x,
                             (0.5f - clip.y / clip.w * 0.5f) * list.uiCanvas.y};
      shape.min = glm::min(shape.min, canvas);
      shape.max = glm::max(shape.max, canvas);
    }
    return shape;
  }

  // Which of `shapes` is seen at a canvas point: the nearest along the line of sight, by its triangles.
  static std::optional<std::size_t> SeenAt(glm::vec2 point, const std::vector<FishShape>& shapes,
                                           const DrawList& list) {
    // Undoes the camera, so that a canvas point can be turned back into a line through the world.
    const glm::mat4 toWorld = glm::inverse(list.camera.projection * list.camera.view);
    // The exact reverse of the mapping in ShapeOf; the two must change together. The middle of the
    // canvas gives (0, 0).
    const glm::vec2 ndc{point.x / list.uiCanvas.x * 2.0f - 1.0f, 1.0f - point.y / list.uiCanvas.y * 2.0f};
    // The same point on the near plane (z of -1) and, next, on the far plane (z of 1). Each is
    // divided by its own w before the two are joined into a ray.
    const glm::vec4 a = toWorld * glm::vec4(ndc, -1.0f, 1.0f);
    const glm::vec4 b = toWorld * glm::vec4(ndc, 1.0f, 1.0f);
    const glm::vec3 from = glm::vec3(a) / a.w;
    // Unit length, so the distances found below are world units and can be compared between
    // triangles and fish.
    const glm::vec3 along = glm::normalize(glm::vec3(b) / b.w - from);
    std::optional<std::size_t> seen;
    float nearest = std::numeric_limits<float>::max();
    for (std::size_t s = 0; s < shapes.size(); ++s) {
      const std::vector<glm::vec3>& t = shapes[s].triangles;
      // Written as i + 2 < size so that the unsigned arithmetic cannot wrap round on an empty
      // list.
      for (std::size_t i = 0; i + 2 < t.size(); i += 3) {
        // Moller-Trumbore.
        const glm::vec3 e1 = t[i + 1] - t[i], e2 = t[i + 2] - t[i];
        const glm::vec3 p = glm::cross(along, e2);
        const float det = glm::dot(e1, p);
        // A determinant near zero means the ray runs along the triangle's plane, and dividing by
        // it would give useless numbers. Its sign is not looked at, so a triangle counts from
        // either side.
        if (std::abs(det) < 1e-9f) continue;
        const glm::vec3 q = from - t[i];
        const float u = glm::dot(q, p) / det;
        const glm::vec3 r = glm::cross(q, e1);
        const float v = glm::dot(along, r) / det;
        const float distance = glm::dot(e2, r) / det;
        // u and v place the hit within the triangle: each must be at least 0 and their sum at most
        // 1. Hits behind the start or no nearer than the best so far are dropped, so on a tie the
        // earlier shape stays.
        if (u < 0.0f || v < 0.0f || u + v > 1.0f || distance <= 0.0f || distance >= nearest) continue;
        nearest = distance;
        seen = s;
      }
    }
    // Empty when the ray meets no fish at all, which the caller's comparison then counts as a
    // failure.
    return seen;
  }

  MemorySettingsStore store_;
  MemoryEventSink events_;
  // Declared after the store and the event sink it is built on, so it is destroyed before them.
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<SceneBuilder> scenes_;
};

class FishLabelTest : public FishLabelScene, public ::testing::WithParamInterface<Cluster> {};

TEST_P(FishLabelTest, EveryShownLabelSitsOnItsOwnFishAndNamesItsLevel) {
  const Cluster& cluster = GetParam();
  std::vector<SceneObject*> bodies;
  for (std::size_t i = 0; i < cluster.fish.size(); ++i)
    bodies.push_back(&AddFish(fmt::format("Fish{}", i), cluster.fish[i]));
  // Build comes first: it makes the layout read below and supplies the camera with which the
  // shapes are computed.
  const DrawList& list = scenes_->Build(*engine_, 0.0f);
  std::vector<FishShape> shapes;
  for (const SceneObject* body : bodies) shapes.push_back(ShapeOf(*body, list));

  int shown = 0;
  for (const LaidOut& label : scenes_->Layout()) {
    if (label.kind != LaidOut::Kind::WorldText) continue;
    SCOPED_TRACE(label.name);
    // Drops the four letters of "Fish", so "Fish12" gives 12.
    const std::size_t own = std::stoul(label.name.substr(4));
    // Ends the test before a bad index could reach the vectors below.
    ASSERT_LT(own, cluster.fish.size());
    ++shown;
    EXPECT_EQ(label.text, fmt::format("{}", cluster.fish[own].level));
    const FishShape& shape = shapes[own];
    // The box is only a rough bound: in a heap, other fish can cover part of it. The ray through
    // the label's middle then decides which fish is really on top there.
    EXPECT_TRUE(label.min.x >= shape.min.x && label.max.x <= shape.max.x && label.min.y >= shape.min.y &&
                label.max.y <= shape.max.y)
        << "inside its fish's box on screen";
    const auto seen = SeenAt(0.5f * (label.min + label.max), shapes, list);
    EXPECT_EQ(seen, std::optional<std::size_t>(own)) << "its own fish shows under the label's middle";
  }
  // Every world text handed to the renderer must also be in the layout, or a label could be drawn
  // without having been checked by the loop.
  EXPECT_EQ(static_cast<std::size_t>(shown), list.worldTexts.size());
  // Also keeps the loop from passing because it found no labels.
  EXPECT_GE(shown, 1) << "the top of a heap still tells its level";
  if (std::string(cluster.name) == "apart") {
    EXPECT_EQ(static_cast<std::size_t>(shown), cluster.fish.size())
        << "fish that do not touch keep every label";
  }
}

// The cases go from two fish 3 units apart to dense heaps. Spacing 0.2 instead of 0.35 brings the
// outermost of ten fish from 1.05 in to 0.6 units. The crossed fish share one height, so none lies
// clearly above the others.
INSTANTIATE_TEST_SUITE_P(
    Clusters, FishLabelTest,
    ::testing::Values(Cluster{"apart", {{{-1.5f, 0, 0}, 0, 3}, {{1.5f, 0, 0}, 90, 6}}}, Heap("two", 2, 0.35f),
                      Heap("three", 3, 0.35f), Heap("five", 5, 0.35f), Heap("ten", 10, 0.35f),
                      Heap("ten packed", 10, 0.2f),
                      Cluster{"crossed at one height",
                              {{{0, 0, 0}, 0, 6}, {{0, 0, 0.3f}, 90, 3}, {{0.3f, 0, 0}, 45, 7}}}),
    [](const ::testing::TestParamInfo<Cluster>& info) {
      std::string name = info.param.name;
      // GoogleTest allows only letters, digits and underscores in these names, so "ten packed"
      // becomes "ten_packed".
      std::replace(name.begin(), name.end(), ' ', '_');
      return name;
    });

// A message printed over a fish would read its level label as one of its own letters ("TAP 2 2FISH").
TEST_F(FishLabelScene, ALabelUnderAUiTextMovesAlongItsFishOrGoes) {
  AddFish("Fish0", {{0, 0, 0}, 0, 2});
  // Builds anew on each call, so changes to the message take effect, and leaves the fresh layout
  // in the builder for the caller to read. With one fish in the scene, the first world text is its
  // label.
  const auto labelBox = [&]() -> std::optional<LaidOut> {
    scenes_->Build(*engine_, 0.0f);
    for (const LaidOut& box : scenes_->Layout())
      if (box.kind == LaidOut::Kind::WorldText) return box;
    return std::nullopt;
  };
  const std::optional<LaidOut> alone = labelBox();
  ASSERT_TRUE(alone) << "a lone fish shows its level";
  const glm::vec2 centre = 0.5f * (alone->min + alone->max);
  SceneObject& message = engine_->scene().CreateObject("Message");
  auto& rect = message.AddComponent<UiRect>();
  rect.anchorMin = rect.anchorMax = rect.pivot = {0.0f, 0.0f};
  // Puts the middle of the 400 by 40 rectangle on the label's old centre: a centre of (500, 300)
  // gives a rectangle from (300, 280) to (700, 320).
  rect.offset = centre - Vec2{200, 20};
  rect.size = {400, 40};
  auto& text = message.AddComponent<Label>();
  text.text = "TAP 2 FISH TO MERGE";
  text.fontSize = 40.0f;
  for (const float alpha : {1.0f, 0.2f}) {
    SCOPED_TRACE(alpha);
    text.color.w = alpha;
    // Must run before the search for the message below, which reads the layout this call has just
    // built.
    const std::optional<LaidOut> label = labelBox();
    std::optional<LaidOut> printed;
    for (const LaidOut& box : scenes_->Layout())
      if (box.kind == LaidOut::Kind::Text && box.name == "Message") printed = box;
    ASSERT_TRUE(printed);
    // A precondition, not the result: if the message were printed elsewhere, a missing overlap
    // would prove nothing.
    ASSERT_TRUE(printed->min.x < centre.x && centre.x < printed->max.x && printed->min.y < centre.y &&
                centre.y < printed->max.y)
        << "the message is printed where the label was";
    // A label that is gone counts as no overlap, so under the opaque message both moving away and
    // vanishing pass. Boxes that merely touch do not overlap.
    const bool overlaps = label && label->min.x < printed->max.x && printed->min.x < label->max.x &&
                          label->min.y < printed->max.y && printed->min.y < label->max.y;
    // The faint message demands the opposite: at alpha 0.2 the label must be there and still lie
    // under the text, so hiding labels under every message would fail. Only 1.0 and 0.2 are tried,
    // so the exact limit between them is not tested here.
    EXPECT_EQ(overlaps, alpha < 0.5f) << "only a message still too faint to read leaves the label under it";
  }
}

}  // namespace
}  // namespace finlines::render
