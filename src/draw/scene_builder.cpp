#include "draw/scene_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>

#include <fmt/format.h>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "draw/look_components.h"
#include "platform/camera.h"
#include "platform/scene.h"
#include "platform/type_registry.h"

namespace finlines::render {
namespace {
// A UI text fainter than this (fading in or out) does not yet hide the labels under it.
constexpr float kReadableUiTextAlpha = 0.5f;

constexpr float kTwoPi = glm::two_pi<float>();
const glm::vec4 kWaterColour{0.1f, 0.6f, 0.95f, 0.3f};
const glm::vec4 kGlassColour{0.85f, 0.95f, 1.0f, 0.1f};
const glm::vec4 kOutlineInk{0.05f, 0.1f, 0.25f, 0.95f};
// Part of a fish's colour shown unlit, so it stays saturated under the water and in shade.
constexpr float kFishGlow = 0.35f;
constexpr float kLineRim = 1.6f;  // the rim's width over the line's
constexpr double kFadeSeconds = 0.45;
const glm::vec4 kFadeColour{0.02f, 0.12f, 0.25f, 1.0f};
constexpr double kPopSeconds = 0.3;
constexpr double kConfettiSeconds = 1.4;
// Around a world text's letters, in its letter heights: the outline and a little room apart.
constexpr float kLabelMarginEm = 0.15f;
// Where a level label may sit, from where its fish carries it, along the fish in body lengths: first the
// carried place, then towards the head and the tail, where a crowd may leave room.
constexpr std::array<float, 5> kLabelPlacesAlongFish{0.0f, 0.18f, -0.16f, 0.3f, -0.26f};
// An ellipsoid surely inside a fish's body, in the body's span: a hexagonal ring holds 0.87 of the circle
// it is drawn in, and the body tapers to its ends.
constexpr float kFishCoreInSpan = 0.8f;
// A fish drawn shorter than this many pixels loses a third of its triangles, which it would spend on
// a pixel or two each, and is lit at its vertices; shorter than the second, it keeps only its outline,
// tail, dorsal fin and eyes. A crowd in a phone-sized window drawn at the software floor has its fish
// 31-37 pixels long, where the lightest reads as the same fish (it does up to some 45).
constexpr float kLightFishPixels = 40.0f;
constexpr float kLightestFishPixels = 38.0f;
const std::string kLightFish = "fish:light";
const std::string kLightestFish = "fish:lightest";

const std::string& FishMeshName(FishDetail detail) {
  static const std::string kFullFish = "fish";
  switch (detail) {
    case FishDetail::Light:
      return kLightFish;
    case FishDetail::Lightest:
      return kLightestFish;
    case FishDetail::Full:
      break;
  }
  return kFullFish;
}

// Grows past full size and settles back: 1 at the start and the end.
float PopScale(double age) {
  if (age >= kPopSeconds) return 1.0f;
  const float t = static_cast<float>(age / kPopSeconds);
  return 0.6f + 0.4f * t + 0.25f * std::sin(t * glm::pi<float>());
}

// A button that is not interactable (a purchase the money does not cover) shows its captions and price
// greyed like its face, so the gold of a price never says it can be bought.
bool OnUnavailableButton(const SceneObject& object) {
  for (const SceneObject* o = &object; o; o = o->transform().parent()) {
    if (const auto* button = o->GetComponent<finlines::Button>(); button && button->enabled())
      return !button->interactable;
  }
  return false;
}

glm::vec4 Muted(const glm::vec4& c) {
  return {glm::mix(glm::vec3(c), glm::vec3(0.82f), 0.75f), c.w * 0.85f};
}

bool IsWhite(const glm::vec4& c) {
  return c.x >= 1.0f && c.y >= 1.0f && c.z >= 1.0f;
}

glm::vec4 MainColour(finlines::MeshRenderer& renderer) {
  return renderer.colors.empty() ? glm::vec4(1.0f) : renderer.colors.front();
}

// 0 for a fish without a level of its own; a look made in code may hold any number.
int FishLevelOf(const SceneObject& object) {
  const auto* look = object.GetComponent<FishLevelLook>();
  if (!look || !look->enabled()) return 0;
  return look->level >= 1 && look->level <= FishLevelLook::kLevels ? look->level : 0;
}

float JawAtRest(const SceneObject& object) {
  const auto* look = object.GetComponent<SharkJawLook>();
  return look && look->enabled() ? look->opening : 0.0f;
}

TextAlign AlignOf(finlines::TextAlign align) {
  switch (align) {
    case finlines::TextAlign::Left:
      return TextAlign::Left;
    case finlines::TextAlign::Right:
      return TextAlign::Right;
    case finlines::TextAlign::Center:
      break;
  }
  return TextAlign::Centre;
}

bool HasTextMesh(const SceneObject& object) {
  if (object.GetComponent<finlines::TextMesh>()) return true;
  for (const ObjectRef& child : object.transform().children()) {
    if (const SceneObject* c = child.get(); c && HasTextMesh(*c)) return true;
  }
  return false;
}

// A fish template puts its body mesh and its own level label side by side under the fish, so the
// label that makes a drawn one redundant may be a sibling of the mesh.
bool CarriesText(const SceneObject& fishMesh) {
  if (HasTextMesh(fishMesh)) return true;
  const SceneObject* parent = fishMesh.transform().parent();
  return parent && HasTextMesh(*parent);
}

std::size_t ShapeHash(const std::vector<Vec3>& points, float radius) {
  std::size_t hash = std::hash<float>{}(radius);
  for (const Vec3& p : points) {
    for (int i = 0; i < 3; ++i) hash = hash * 1000003u ^ std::hash<float>{}(p[i]);
  }
  return hash;
}

// A component of type T, as GetComponent tells it (each component has one registered type), without a
// dynamic_cast: a crowd's objects carry many components, and every frame asks each of them.
template <class T>
T* As(Component& component) {
  return &component.type() == &TypeOf<std::remove_const_t<T>>() ? static_cast<T*>(&component) : nullptr;
}

Environment EnvironmentFor(const finlines::Camera* camera, double time) {
  Environment env;
  env.time = static_cast<float>(time);
  if (camera) {
    const glm::vec3 sky(camera->background);
    env.backgroundTop = glm::vec4(glm::mix(sky, glm::vec3(1.0f), 0.12f), 1.0f);
    env.backgroundBottom = glm::vec4(glm::mix(sky, glm::vec3(1.0f, 0.9f, 0.7f), 0.45f), 1.0f);
  }
  return env;
}

}  // namespace

SceneBuilder::SceneBuilder(MeshCatalogue& meshes, const FontAtlas& font, const BuildSettings& settings)
    : catalogue_(meshes), font_(font), settings_(settings) {}

const DrawList& SceneBuilder::Build(Engine& engine, float worldPixelHeight) {
  list_.Clear();
  ui_.clear();
  layout_.clear();
  overlayBoxes_.clear();
  fishSeen_.clear();
  textSources_.clear();
  fishByObject_.clear();
  list_.uiCanvas = engine.screenSize;
  worldPixelHeight_ = worldPixelHeight;
  if (!engine.hasScene()) {
    list_.environment = EnvironmentFor(nullptr, engine.time());
    return list_;
  }
  Scene& scene = engine.scene();
  worldMatrices_.Reset(scene.objects().size());
  NoteSceneStart(engine);
  for (Appearance& a : appearances_) a.seen = false;
  const finlines::Camera* camera = scene.mainCamera();
  list_.environment = EnvironmentFor(camera, engine.time());
  if (camera) {
    list_.camera.view = camera->ViewMatrix();
    list_.camera.projection = camera->ProjectionMatrix();
  }
  viewProj_ = list_.camera.projection * list_.camera.view;
  projection_ = CanvasProjection(viewProj_, list_.uiCanvas);
  for (const auto& object : scene.objects()) {
    if (object->activeInHierarchy()) AddObject(*object, engine.time());
  }
  PlaceWorldTexts();
  // Effects whose objects are gone no longer need their start times.
  effects_.erase(
      std::remove_if(effects_.begin(), effects_.end(), [](const EffectAge& e) { return !e.effect; }),
      effects_.end());
  std::stable_sort(ui_.begin(), ui_.end(),
                   [](const PendingUi& a, const PendingUi& b) { return a.order < b.order; });
  for (PendingUi& pending : ui_) {
    for (UiItem& item : pending.items) list_.ui.push_back(std::move(item));
    for (LaidOut& box : pending.boxes) layout_.push_back(std::move(box));
  }
  AddFade(engine.time());
  for (LaidOut& box : overlayBoxes_) layout_.push_back(std::move(box));
  // Hidden UI forgets when it showed, so showing it again pops it in again.
  appearances_.erase(std::remove_if(appearances_.begin(), appearances_.end(),
                                    [](const Appearance& a) { return !a.seen || !a.object; }),
                     appearances_.end());
  return list_;
}

// The same product as Transform::localToWorld, to the bit, with each parent's matrix kept.
const glm::mat4& SceneBuilder::WorldMatrix(const SceneObject& object) {
  if (const glm::mat4* found = worldMatrices_.Find(object.creationIndex())) return *found;
  const Transform& transform = object.transform();
  const SceneObject* parent = transform.parent();
  const glm::mat4 world = parent ? WorldMatrix(*parent) * transform.localMatrix() : transform.localMatrix();
  return worldMatrices_.Add(object.creationIndex(), world);
}

// Twice the slots of the objects, so probes stay short.
void SceneBuilder::MatrixTable::Reset(std::size_t objects) {
  std::size_t size = 16;
  while (size < 2 * objects) size *= 2;
  used_ = 0;
  if (slots_.size() < size || ++build_ == 0) {
    slots_.assign(std::max(size, slots_.size()), Slot{});
    build_ = 1;
  }
}

std::size_t SceneBuilder::MatrixTable::Home(std::uint64_t key) const {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

const glm::mat4* SceneBuilder::MatrixTable::Find(std::uint64_t key) const {
  for (std::size_t i = Home(key); slots_[i].build == build_; i = (i + 1) & (slots_.size() - 1)) {
    if (slots_[i].key == key) return &slots_[i].matrix;
  }
  return nullptr;
}

// Grows (moving what this Build holds) should more objects come than Reset was told of.
const glm::mat4& SceneBuilder::MatrixTable::Add(std::uint64_t key, const glm::mat4& matrix) {
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> held;
    for (const Slot& slot : slots_) {
      if (slot.build == build_) held.push_back(slot);
    }
    slots_.assign(2 * slots_.size(), Slot{});
    build_ = 1;
    used_ = 0;
    for (const Slot& slot : held) Add(slot.key, slot.matrix);
  }
  std::size_t i = Home(key);
  while (slots_[i].build == build_) i = (i + 1) & (slots_.size() - 1);
  slots_[i] = {key, build_, matrix};
  ++used_;
  return slots_[i].matrix;
}

void SceneBuilder::AddObject(SceneObject& object, double time) {
  const glm::mat4 model = WorldMatrix(object);
  for (const auto& component : object.components()) {
    if (!component->enabled()) continue;
    if (auto* mesh = As<finlines::MeshRenderer>(*component)) {
      AddMesh(object, *mesh, model);
    } else if (const auto* line = As<const finlines::LineRenderer>(*component)) {
      const auto* mesh = object.GetComponent<finlines::MeshRenderer>();
      if (line->points().size() < 2 || (mesh && mesh->mesh == MeshKind::Tube)) continue;
      // A pale rim under the line keeps it apart from whatever it crosses.
      const glm::vec4 rim(1.0f, 1.0f, 1.0f, 0.9f * line->color.w);
      list_.lines.push_back(LineStrip{line->points(), line->width * kLineRim, rim, rim});
      list_.lines.push_back(LineStrip{line->points(), line->width, line->color, line->color});
    } else if (const auto* text = As<const finlines::TextMesh>(*component)) {
      // Scene text (level labels, warnings, popups) always faces the camera upright, whatever way its
      // object turns, so it never lies on its side or shows edge-on.
      const Vec3 scale = object.transform().lossyScale();
      WorldText world;
      world.text = text->text;
      world.transform = model;
      world.height = text->size * std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
      world.faceCamera = true;
      world.depthTest = false;
      world.style = {text->color, kOutlineInk, 0.1f, TextAlign::Centre};
      list_.worldTexts.push_back(std::move(world));
      NoteText(object);
    } else if (auto* effect = As<finlines::ParticleEffect>(*component)) {
      AddEffect(*effect, model, time);
    }
  }
  if (object.GetComponent<finlines::UiRect>()) AddUi(object, list_.uiCanvas, time);
}

// How much of a fish one unit long to draw, by how many of the pixels the world is drawn at it spans.
FishDetail SceneBuilder::FishDetailFor(const glm::mat4& model) const {
  const glm::vec4 clip = viewProj_ * model[3];
  if (clip.w <= 0.0f || worldPixelHeight_ <= 0.0f) return FishDetail::Full;
  const float length = glm::length(glm::vec3(model[2]));
  const float pixels = length * list_.camera.projection[1][1] / clip.w * 0.5f * worldPixelHeight_;
  if (pixels < kLightestFishPixels) return FishDetail::Lightest;
  return pixels < kLightFishPixels ? FishDetail::Light : FishDetail::Full;
}

void SceneBuilder::AddMesh(SceneObject& object, finlines::MeshRenderer& renderer, const glm::mat4& model) {
  glm::vec4 colour = MainColour(renderer);
  MeshDraw draw;
  draw.model = model;
  const MeshKind kind = renderer.mesh;
  if (kind == MeshKind::Shark) {
    AddShark(object, renderer, model);
    return;
  }
  std::string key;
  if (kind == MeshKind::Tube) {
    draw.mesh = TubeFor(object, renderer);
    draw.model = glm::mat4(1.0f);  // built from world points
  } else {
    const FishDetail detail = kind == MeshKind::Fish ? FishDetailFor(model) : FishDetail::Full;
    draw.lightPerVertex = detail != FishDetail::Full;
    key = MeshKey(kind, detail, renderer.thickness);
    draw.mesh = MeshFor(key, kind, detail, renderer.thickness);
    if (kind == MeshKind::Fish) NoteFish(object, FishLevelOf(object), key, model);
  }
  draw.closed = kind != MeshKind::Plane;  // every other mesh the renderer builds is closed
  if (kind == MeshKind::Water) {
    draw.surface = Surface::Water;
    if (IsWhite(colour)) colour = kWaterColour;
  } else if (kind == MeshKind::Glass) {
    draw.surface = Surface::Glass;
    draw.sortBias = 1.0f;  // the tank's walls blend over the water inside them
    if (IsWhite(colour)) colour = kGlassColour;
  } else if (kind == MeshKind::Fish) {
    const int level = FishLevelOf(object);
    // White takes the level's colour; its alpha stays, so a blink that fades the fish shows.
    if (level > 0 && IsWhite(colour)) colour = glm::vec4(glm::vec3(FishLookForLevel(level).colour), colour.w);
    draw.emissive = kFishGlow;
    draw.overTransparent = true;  // saturated in the water as on a route
    if (level > 0 && settings_.fishLevelLabels && !CarriesText(object)) AddFishLabel(object, level, model);
  }
  if (renderer.transparent && colour.w >= 1.0f) colour.w = 0.55f;
  draw.colour = colour;
  // A pointing hand is the one thing that must never hide behind a fish, a label or a message.
  if (kind == MeshKind::Hand) {
    AddOverlay(object, draw, key);
    return;
  }
  list_.meshes.push_back(draw);
}

void SceneBuilder::AddOverlay(SceneObject& object, const MeshDraw& draw, const std::string& mesh) {
  list_.overlay.push_back(draw);
  const auto bounds = bounds_.find(mesh);
  if (bounds == bounds_.end()) return;
  const auto box = BoxOnCanvas(projection_, draw.model, bounds->second.first, bounds->second.second);
  if (!box) return;  // behind the camera: nowhere on screen
  overlayBoxes_.push_back({object.name, LaidOut::Kind::Overlay, "", 0.0f, box->min, box->max});
}

void SceneBuilder::AddShark(SceneObject& object, finlines::MeshRenderer& renderer, const glm::mat4& model) {
  if (!shark_) {
    shark_ = std::make_unique<SharkMeshes>();
    SharkLook look;
    look.size = 1.0f;
    shark_->parts = SharkPartsFor(look);
    shark_->body = catalogue_.AddMesh(shark_->parts.body);
    shark_->jaw = catalogue_.AddMesh(shark_->parts.jaw);
  }
  const auto* animator = object.GetComponent<finlines::Animator>();
  const bool eating = animator && animator->enabled() && animator->GetBool("isEat");
  const float rest = JawAtRest(object);
  const float jaw = eating ? std::max(rest, 32.0f) : rest;
  MeshDraw body;
  body.mesh = shark_->body;
  body.model = model;
  body.colour = MainColour(renderer);
  body.closed = true;
  if (renderer.transparent && body.colour.w >= 1.0f) body.colour.w = 0.55f;
  MeshDraw jawDraw = body;
  jawDraw.mesh = shark_->jaw;
  jawDraw.model = model * SharkJawTransform(shark_->parts, jaw);
  list_.meshes.push_back(body);
  list_.meshes.push_back(jawDraw);
}

MeshId SceneBuilder::TubeFor(SceneObject& object, finlines::MeshRenderer& renderer) {
  const auto* line = object.GetComponent<finlines::LineRenderer>();
  const std::vector<Vec3> points = line ? line->points() : std::vector<Vec3>{};
  const float radius = renderer.radius > 0.0f ? renderer.radius : 0.2f;
  const std::size_t shape = ShapeHash(points, radius);
  const Handle<Component> owner(&renderer);
  auto slot = std::find_if(tubes_.begin(), tubes_.end(), [&](const TubeSlot& s) { return s.owner == owner; });
  // A slot whose owner is gone is reused, so tubes never pile up.
  if (slot == tubes_.end())
    slot = std::find_if(tubes_.begin(), tubes_.end(), [](const TubeSlot& s) { return !s.owner; });
  const bool fresh = slot == tubes_.end();
  if (fresh) slot = tubes_.insert(tubes_.end(), TubeSlot{});
  if (fresh || slot->owner != owner || slot->shape != shape) {
    TubeStyle style;
    style.radius = radius;
    const MeshData tube = Tube(SmoothPolyline(points, 6), style);
    if (slot->id.Valid())
      catalogue_.UpdateMesh(slot->id, tube);
    else
      slot->id = catalogue_.AddMesh(tube);
    slot->owner = owner;
    slot->shape = shape;
  }
  return slot->id;
}

namespace {
float RingThickness(float asked) {
  return asked > 0.0f ? std::min(asked, 1.0f) : 0.2f;
}
}  // namespace

// The catalogue's key of a mesh: its kind, a fish's detail, a ring's thickness.
std::string SceneBuilder::MeshKey(MeshKind kind, FishDetail detail, float ringThickness) {
  if (kind == MeshKind::Fish) return FishMeshName(detail);
  if (kind == MeshKind::Ring) return fmt::format("ring:{:.3f}", RingThickness(ringThickness));
  return EnumName(kind);
}

MeshData SceneBuilder::ShapeOf(MeshKind kind, FishDetail detail, float ringThickness) {
  switch (kind) {
    case MeshKind::Sphere:
      return Sphere(0.5f);
    case MeshKind::Cylinder:
      return Cylinder(0.5f, 1.0f);
    case MeshKind::Cone:
      return Cone(0.5f, 1.0f);
    case MeshKind::Plane:
      return Plane({1, 1});
    case MeshKind::Ring: {
      const float thickness = RingThickness(ringThickness);
      return Ring(0.5f * (1.0f - thickness * 0.5f), 0.25f * thickness, 24, 4);
    }
    case MeshKind::Fish:
      return Fish(FishLook{kWhite, 1.0f, detail});
    case MeshKind::Coin:
      return Coin(0.5f);
    case MeshKind::Hand:
      return Hand(1.0f);
    case MeshKind::Handle:
      return HandleWheel(0.5f);
    case MeshKind::Box:
    case MeshKind::Water:
    case MeshKind::Glass:
    case MeshKind::Shark:  // drawn in parts by AddShark
    case MeshKind::Tube:   // built from its line by TubeFor
      break;
  }
  return Box({1, 1, 1});
}

MeshId SceneBuilder::MeshFor(const std::string& key, MeshKind kind, FishDetail detail, float ringThickness) {
  if (auto found = meshes_.find(key); found != meshes_.end()) return found->second;
  return Keep(key, ShapeOf(kind, detail, ringThickness));
}

MeshId SceneBuilder::MeshFor(const std::string& key, MeshData (*shape)(float, glm::vec4)) {
  if (auto found = meshes_.find(key); found != meshes_.end()) return found->second;
  return Keep(key, shape(1.0f, kWhite));
}

MeshId SceneBuilder::Keep(const std::string& key, const MeshData& data) {
  const MeshId id = catalogue_.AddMesh(data);
  meshes_.emplace(key, id);
  glm::vec3 low(1e9f), high(-1e9f);
  for (const Vertex& v : data.vertices) {
    low = glm::min(low, v.position);
    high = glm::max(high, v.position);
  }
  bounds_.emplace(key, std::make_pair(low, high));
  return id;
}

void SceneBuilder::AddFishLabel(SceneObject& object, int level, const glm::mat4& model) {
  const Vec3 scale = object.transform().lossyScale();
  WorldText label;
  label.text = fmt::format("{}", level);
  // On the middle of the body, where it reads from any side (it is drawn over the fish whatever the depth).
  label.transform =
      glm::translate(glm::mat4(1.0f), glm::vec3(model * glm::vec4(FishBodySpan().centre, 1.0f)));
  label.height = 0.45f * std::max(scale.y, 0.3f);
  label.faceCamera = true;
  label.depthTest = false;
  label.style = {{1, 1, 1, 1}, kOutlineInk, 0.12f, TextAlign::Centre};
  list_.worldTexts.push_back(std::move(label));
  NoteText(object);
  if (const auto found = fishByObject_.find(object.creationIndex()); found != fishByObject_.end())
    textSources_.back().fish = found->second;
}

// Where a fish shows, so that level labels land on their own fish and on no other.
void SceneBuilder::NoteFish(SceneObject& object, int level, const std::string& mesh, const glm::mat4& model) {
  const auto bounds = bounds_.find(mesh);
  if (bounds == bounds_.end()) return;
  const auto& [low, high] = bounds->second;
  const auto box = BoxOnCanvas(projection_, model, low, high);
  if (!box) return;
  const Ellipsoid span = FishBodySpan();
  const SceneObject* holder = object.transform().parent();
  FishSeen fish;
  fish.mesh = object.creationIndex();
  fish.holder = holder ? holder->creationIndex() : fish.mesh;
  fish.level = level;
  fish.middle = glm::vec3(model * glm::vec4(span.centre, 1.0f));
  fish.forward = glm::vec3(model[2]);
  fish.box = *box;
  fish.core = WorldEllipsoid::Of(model, span.centre, kFishCoreInSpan * span.halfAxes);
  const std::array<Ellipsoid, 2> fins = FishFinSpans();
  const std::array<Ellipsoid, 3> parts{span, fins[0], fins[1]};
  const glm::mat4 toClip = viewProj_ * model;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    fish.cover[p] = WorldEllipsoid::Of(model, parts[p].centre, parts[p].halfAxes);
    fish.coverOnCanvas[p] =
        EllipsoidOnCanvas(projection_, toClip, parts[p].centre, parts[p].halfAxes, &fish.coverNearest[p]);
  }
  fish.coversOnCanvas = {
      glm::min(fish.coverOnCanvas[0].min, glm::min(fish.coverOnCanvas[1].min, fish.coverOnCanvas[2].min)),
      glm::max(fish.coverOnCanvas[0].max, glm::max(fish.coverOnCanvas[1].max, fish.coverOnCanvas[2].max))};
  fish.name = holder ? holder->name : object.name;
  const int index = static_cast<int>(fishSeen_.size());
  fishByObject_.emplace(fish.mesh, index);
  fishByObject_.emplace(fish.holder, index);
  fishSeen_.push_back(std::move(fish));
}

void SceneBuilder::NoteText(const SceneObject& object) {
  const SceneObject* parent = object.transform().parent();
  textSources_.push_back(
      {object.creationIndex(), parent ? parent->creationIndex() : 0, parent != nullptr, -1, object.name});
}

double SceneBuilder::EffectStart(finlines::ParticleEffect& effect, double time) {
  for (const EffectAge& age : effects_) {
    if (age.effect.refersTo(&effect)) return age.start;
  }
  effects_.push_back({Handle<Component>(&effect), time});
  return time;
}

// Bursts are drawn from their age alone, so a paused or replayed frame shows
// the same picture; they repeat while their object lives.
void SceneBuilder::AddEffect(finlines::ParticleEffect& effect, const glm::mat4& model, double time) {
  const float duration = effect.duration > 0.0f ? effect.duration : 1.0f;
  const float age = static_cast<float>(time - EffectStart(effect, time));
  const float t = std::fmod(age, duration) / duration;
  const glm::vec3 centre(model[3]);
  const float s = effect.size;
  const glm::vec4 c = effect.color;
  const float seed = static_cast<float>(effect.gameObject().creationIndex() % 97) * 0.37f;
  auto fade = [&](float alpha) { return glm::vec4(glm::vec3(c), c.w * alpha); };
  auto add = [&](glm::vec3 p, float size, glm::vec4 colour, ParticleShape shape, bool additive,
                 float rot = 0.0f) {
    list_.particles.push_back(Particle{p, size, colour, shape, rot, additive});
  };
  if (effect.kind == "splash" || effect.kind == "water") {
    add(centre, s * (0.5f + 1.5f * t), {1, 1, 1, 0.9f * (1.0f - t)}, ParticleShape::Ring, false);
    add(centre, s * 1.2f, fade(0.5f * (1.0f - t)), ParticleShape::Glow, true);
    for (int i = 0; i < 8; ++i) {
      const float a = static_cast<float>(i) * kTwoPi / 8.0f + seed;
      const float r = s * 0.9f * t;
      const glm::vec3 p =
          centre + glm::vec3(std::cos(a) * r, s * 0.8f * std::sin(t * 3.14159f), std::sin(a) * r);
      add(p, s * 0.18f * (1.0f - 0.5f * t), fade(1.0f - t * t), ParticleShape::Droplet, false);
    }
  } else if (effect.kind == "blast") {
    add(centre, s * (0.5f + 1.5f * t), fade(1.0f - t), ParticleShape::Spark, true, t * 2.0f);
    add(centre, s * (0.3f + 2.0f * t), fade(0.8f * (1.0f - t)), ParticleShape::Ring, false);
    for (int i = 0; i < 12; ++i) {
      const float a = static_cast<float>(i) * kTwoPi / 12.0f + seed;
      const glm::vec3 p =
          centre + glm::vec3(std::cos(a), 0.3f * std::sin(a * 3.0f), std::sin(a)) * (s * 1.2f * t);
      add(p, s * 0.2f, fade(1.0f - t), ParticleShape::Glow, true);
    }
  } else {
    add(centre, s * (0.8f + 0.6f * std::sin(t * 3.14159f)), fade(0.9f * (1.0f - t)), ParticleShape::Glow,
        true);
    const glm::vec4 sparkle(glm::mix(glm::vec3(c), glm::vec3(1.0f), 0.5f), c.w * (1.0f - t));
    for (int i = 0; i < 6; ++i) {
      const float a = static_cast<float>(i) * kTwoPi / 6.0f + t * 2.0f + seed;
      const glm::vec3 p = centre + glm::vec3(std::cos(a), 0.0f, std::sin(a)) * (s * 0.6f);
      add(p, s * 0.3f * (1.0f - t), sparkle, ParticleShape::Spark, true, a);
    }
  }
}

void SceneBuilder::AddUi(SceneObject& object, Vec2 screen, double time) {
  const auto* rect = object.GetComponent<finlines::UiRect>();
  if (!rect->enabled()) return;
  // Clear of a phone's notch and home indicator: the UI keeps inside the screen's safe area.
  const ScreenInsets& safe = object.scene().engine().safeInsets;
  finlines::UiRect::Rect r = rect->ScreenRect(screen, safe);
  const double age = time - AppearedAt(object, time);
  const float pop = PopScale(age);
  const glm::vec2 centre = (r.min + r.max) * 0.5f;
  r.min = centre + (r.min - centre) * pop;
  r.max = centre + (r.max - centre) * pop;
  const float scale = finlines::UiRect::CanvasScale(screen, safe) * pop;
  const glm::vec2 size = r.max - r.min;
  PendingUi pending{rect->order, {}, {}};

  const auto* button = object.GetComponent<finlines::Button>();
  const auto* image = object.GetComponent<finlines::Image>();
  const auto* label = object.GetComponent<finlines::Label>();
  float sink = 0.0f;
  if (button && button->enabled()) {
    UiShape face;
    face.position = r.min;
    face.size = size;
    face.look = UiLook::Button;
    face.cornerRadius = std::min(size.x, size.y) * 0.3f;
    face.colour = button->color * (image && image->enabled() ? image->color : glm::vec4(1.0f));
    const bool pressed = button->pressed();
    face.state = !button->interactable ? ButtonState::Disabled
                 : pressed             ? ButtonState::Pressed
                                       : ButtonState::Normal;
    if (face.state == ButtonState::Pressed) sink = std::min(8.0f, size.y * 0.12f) * 0.75f;
    pending.items.emplace_back(face);
    pending.boxes.push_back({object.name, LaidOut::Kind::Rect, "", 0.0f, r.min, r.max});
  } else if (image && image->enabled() && image->sprite == "confetti") {
    AddConfetti(pending, centre, finlines::UiRect::CanvasScale(screen, safe), age);
  } else if (image && image->enabled()) {
    UiShape picture;
    picture.position = r.min;
    picture.size = size;
    picture.colour = image->color;
    picture.fill = image->fillAmount();
    picture.look = UiLook::Image;
    picture.cornerRadius = 8.0f * scale;
    picture.fillMode = image->fillAmount() < 1.0f ? FillMode::Horizontal : FillMode::None;
    if (image->sprite == "panel") {
      picture.look = UiLook::Panel;
      picture.cornerRadius = 16.0f * scale;
    } else if (image->sprite == "bar") {
      picture.cornerRadius = size.y * 0.5f;
    } else if (image->sprite == "radial" || image->sprite == "coin") {
      picture.cornerRadius = std::min(size.x, size.y) * 0.5f;
      if (image->sprite == "radial") picture.fillMode = FillMode::Radial;
    }
    pending.items.emplace_back(picture);
    pending.boxes.push_back({object.name, LaidOut::Kind::Rect, "", 0.0f, r.min, r.max});
    if (image->sprite == "coin") {
      UiShape inner = picture;
      inner.position += size * 0.14f;
      inner.size *= 0.72f;
      inner.cornerRadius *= 0.72f;
      inner.colour = glm::vec4(glm::mix(glm::vec3(image->color), glm::vec3(1.0f), 0.35f), image->color.w);
      pending.items.emplace_back(inner);
      const glm::vec4 ink(glm::vec3(image->color) * 0.6f, image->color.w);
      pending.items.emplace_back(
          UiText{"$", (r.min + r.max) * 0.5f, size.y * 0.62f, {ink, {0, 0, 0, 0}, 0.0f, TextAlign::Centre}});
    }
  }
  if (label && label->enabled() && !label->text.empty()) {
    UiText text;
    text.text = label->text;
    text.pixelHeight = label->fontSize * scale;
    const TextAlign align = AlignOf(label->align);
    const float pad = 6.0f * scale;
    const float x = align == TextAlign::Left    ? r.min.x + pad
                    : align == TextAlign::Right ? r.max.x - pad
                                                : (r.min.x + r.max.x) * 0.5f;
    text.position = {x, (r.min.y + r.max.y) * 0.5f + sink};
    const glm::vec4 ink = OnUnavailableButton(object) ? Muted(label->color) : label->color;
    text.style = {ink, label->outline ? kOutlineInk : glm::vec4(0.0f), label->outline ? 0.1f : 0.0f, align};
    // A text wider than its rect shrinks to fit it rather than run off the screen.
    const float room = size.x - 2.0f * pad;
    const float width = font_.Layout(text.text, align).size.x * text.pixelHeight;
    if (width > room && room > 0.0f) text.pixelHeight *= room / width;
    pending.boxes.push_back(TextBox(object.name, text));
    pending.items.emplace_back(std::move(text));
  }
  if (!pending.items.empty()) ui_.push_back(std::move(pending));
}

// In a crowd, texts that would print over or right against a nearer one are left out, so every number
// shown reads on its own (two digits side by side read as one number); warnings go first, since they
// matter most. A fish's level label shows only on its own fish's body and over no other fish, so it never
// names the wrong one: where its place is covered it moves along its fish, and where no place is free
// the fish goes without (its colour still tells its level).
void SceneBuilder::PlaceWorldTexts() {
  struct Candidate {
    std::size_t index;
    float depth;
  };
  const CanvasProjection& projection = projection_;
  std::vector<Candidate> candidates;
  for (std::size_t i = 0; i < list_.worldTexts.size(); ++i) {
    const WorldText& t = list_.worldTexts[i];
    float depth = 0.0f;
    if (!t.faceCamera || !projection.Project(glm::vec3(t.transform[3]), &depth)) continue;
    candidates.push_back({i, depth});
    textSources_[i].fish = FishLabelled(t, textSources_[i]);
  }
  std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    const bool aWarns = list_.worldTexts[a.index].text == "!";
    const bool bWarns = list_.worldTexts[b.index].text == "!";
    return aWarns != bWarns ? aWarns : a.depth < b.depth;
  });
  std::vector<CanvasRect> kept = UiTextRects();  // and the world's texts, with the margins between them
  std::vector<bool> dropped(list_.worldTexts.size(), false);
  std::vector<int> around;
  for (const Candidate& c : candidates) {
    WorldText& t = list_.worldTexts[c.index];
    const TextSource& source = textSources_[c.index];
    const FishSeen* fish = source.fish >= 0 ? &fishSeen_[static_cast<std::size_t>(source.fish)] : nullptr;
    const glm::vec2 em = font_.Layout(t.text, TextAlign::Centre).size;
    if (fish) {
      around.clear();
      for (std::size_t f = 0; f < fishSeen_.size(); ++f) {
        if (static_cast<int>(f) != source.fish && fishSeen_[f].box.Overlaps(fish->box))
          around.push_back(static_cast<int>(f));
      }
    }
    // Where the scene puts it; for a fish's label then, should that be taken, places along its body.
    const glm::vec3 placed(t.transform[3]);
    bool shown = false;
    for (std::size_t place = 0; place <= (fish ? kLabelPlacesAlongFish.size() : 0) && !shown; ++place) {
      const glm::vec3 at =
          place == 0 ? placed : fish->middle + fish->forward * kLabelPlacesAlongFish[place - 1];
      float depth = 0.0f;
      const auto centre = projection.Project(at, &depth);
      if (!centre) continue;
      const float pixels = t.height * list_.camera.projection[1][1] / depth * 0.5f * list_.uiCanvas.y;
      const CanvasRect letters{*centre - 0.5f * em * pixels, *centre + 0.5f * em * pixels};
      const glm::vec2 margin(kLabelMarginEm * pixels);
      const CanvasRect room{letters.min - margin, letters.max + margin};
      // The texts kept first: in a crowd most places are taken, and the rays cost far more.
      if (std::any_of(kept.begin(), kept.end(), [&](const CanvasRect& k) { return k.Overlaps(room); }))
        continue;
      if (fish && !SitsOnItsFish(letters, *fish, around)) continue;
      t.transform[3] = glm::vec4(at, 1.0f);
      kept.push_back(room);
      layout_.push_back({fish ? fish->name : source.name, LaidOut::Kind::WorldText, t.text, pixels * em.y,
                         letters.min, letters.max});
      shown = true;
    }
    dropped[c.index] = !shown;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < list_.worldTexts.size(); ++i) {
    if (dropped[i]) continue;
    if (next != i) list_.worldTexts[next] = std::move(list_.worldTexts[i]);
    ++next;
  }
  list_.worldTexts.resize(next);
}

// The UI's readable texts: a level label under one would show between its letters and read as part of
// them ("TAP 2 FISH" over a fish labelled 2), so there it moves along its fish or goes.
std::vector<CanvasRect> SceneBuilder::UiTextRects() const {
  std::vector<CanvasRect> rects;
  for (const PendingUi& pending : ui_) {
    for (const UiItem& item : pending.items) {
      if (item.kind != UiItem::Kind::Text || item.text.style.colour.w < kReadableUiTextAlpha) continue;
      const LaidOut box = TextBox("", item.text);
      rects.push_back({box.min, box.max});
    }
  }
  return rects;
}

// The text names a fish's level and sits on that fish, or on the object holding it.
int SceneBuilder::FishLabelled(const WorldText& text, const TextSource& source) const {
  if (source.fish >= 0) return source.fish;
  for (const auto& [key, known] :
       {std::pair{source.object, true}, std::pair{source.parent, source.hasParent}}) {
    if (!known) continue;
    const auto found = fishByObject_.find(key);
    if (found == fishByObject_.end()) continue;
    const int f = found->second;
    if (text.text == fmt::format("{}", fishSeen_[static_cast<std::size_t>(f)].level)) return f;
  }
  return -1;
}

// The letters' middle on the fish's body, and no other fish in front of it anywhere under the letters.
bool SceneBuilder::SitsOnItsFish(const CanvasRect& letters, const FishSeen& fish,
                                 const std::vector<int>& around) {
  const glm::vec2 middle = 0.5f * (letters.min + letters.max);
  const CanvasProjection::Ray throughMiddle = projection_.RayThrough(middle);
  if (!fish.core.Hit(throughMiddle)) return false;
  under_.clear();
  for (const int f : around) {
    const CanvasRect& covers = fishSeen_[static_cast<std::size_t>(f)].coversOnCanvas;
    if (glm::all(glm::lessThanEqual(covers.min, letters.max)) &&
        glm::all(glm::lessThanEqual(letters.min, covers.max)))
      under_.push_back(f);
  }
  if (OtherFishInFront(middle, fish, throughMiddle)) return false;
  for (const glm::vec2 point : {letters.min, letters.max, glm::vec2(letters.min.x, letters.max.y),
                                glm::vec2(letters.max.x, letters.min.y)}) {
    if (OtherFishInFront(point, fish)) return false;
  }
  return true;
}

// Whether a fish of under_ is nearer than `fish` along the line of sight through the point (anywhere, where
// `fish` is not there); `ray`, that line when the caller has it. Rays go only to the parts whose canvas rect
// holds the point and that reach nearer than `fish` does there: others surely miss, or meet the line behind
// it.
bool SceneBuilder::OtherFishInFront(glm::vec2 point, const FishSeen& fish,
                                    std::optional<CanvasProjection::Ray> ray) const {
  bool ownLooked = false;
  float ownAt = 2.0f;  // past the far plane: any fish there is over the letters
  float ownDepth = std::numeric_limits<float>::infinity();
  for (const int f : under_) {
    const FishSeen& other = fishSeen_[static_cast<std::size_t>(f)];
    for (std::size_t part = 0; part < other.cover.size(); ++part) {
      if (!other.coverOnCanvas[part].Holds(point)) continue;
      if (!ownLooked) {
        ownLooked = true;
        if (!ray) ray = projection_.RayThrough(point);
        if (const auto own = fish.cover.front().Hit(*ray)) {
          ownAt = *own;
          ownDepth = projection_.Depth(ray->origin + ownAt * ray->direction);
        }
      }
      if (other.coverNearest[part] > ownDepth) continue;
      const auto hit = other.cover[part].Hit(*ray);
      if (hit && *hit < ownAt) return true;
    }
  }
  return false;
}

void SceneBuilder::NoteSceneStart(Engine& engine) {
  if (watched() != &engine) {
    engine.AddObserver(*this);
    sceneLoaded_ = true;
  }
  if (!sceneLoaded_ && sceneStart_ >= 0.0) return;
  sceneLoaded_ = false;
  sceneStart_ = engine.time();
  appearances_.clear();
}

void SceneBuilder::SceneLoaded(const Scene& /*scene*/) {
  sceneLoaded_ = true;
}

// What was there when the scene opened counts as always there: only what shows later pops in.
double SceneBuilder::AppearedAt(SceneObject& object, double time) {
  for (Appearance& a : appearances_) {
    if (a.object.get() == &object) {
      a.seen = true;
      return a.since;
    }
  }
  const double since = time <= sceneStart_ ? -1e9 : time;
  appearances_.push_back({ObjectRef(&object), since, true});
  return since;
}

// Bits thrown up and out from the centre, falling and spinning; the same age draws the same picture.
void SceneBuilder::AddConfetti(PendingUi& pending, glm::vec2 centre, float scale, double age) {
  if (age < 0.0 || age >= kConfettiSeconds) return;
  static const std::array<glm::vec4, 5> kPaper{{{1.0f, 0.3f, 0.35f, 1.0f},
                                                {1.0f, 0.85f, 0.2f, 1.0f},
                                                {0.3f, 0.85f, 1.0f, 1.0f},
                                                {0.45f, 1.0f, 0.45f, 1.0f},
                                                {0.9f, 0.45f, 1.0f, 1.0f}}};
  const float t = static_cast<float>(age);
  const float fade = 1.0f - glm::smoothstep(0.8f * static_cast<float>(kConfettiSeconds),
                                            static_cast<float>(kConfettiSeconds), t);
  constexpr int kBits = 48;
  for (int i = 0; i < kBits; ++i) {
    const float angle = kTwoPi * static_cast<float>(i) / kBits + 0.37f * static_cast<float>(i % 7);
    const float speed = (260.0f + 45.0f * static_cast<float>((i * 37) % 9)) * scale;
    const glm::vec2 velocity{std::cos(angle) * speed, std::sin(angle) * speed - 220.0f * scale};
    const glm::vec2 at = centre + velocity * t + glm::vec2(0.0f, 420.0f * scale) * t * t;
    const float flutter = 0.35f + 0.65f * std::abs(std::sin(9.0f * t + static_cast<float>(i)));
    UiShape bit;
    bit.size = glm::vec2(14.0f * flutter, 9.0f) * scale;
    bit.position = at - bit.size * 0.5f;
    bit.colour = kPaper[static_cast<std::size_t>(i) % kPaper.size()] * glm::vec4(1, 1, 1, fade);
    bit.cornerRadius = 2.0f * scale;
    bit.look = UiLook::Image;
    pending.items.emplace_back(bit);
  }
}

// A new scene comes out of the dark instead of cutting in. The veil lies over the UI; the hands, drawn
// over it so that nothing hides them, take its colour in the same measure, so they come out with the rest.
// A hand's cuff keeps its own colour whatever the hand is drawn with, so while the veil lasts each hand
// is drawn as its skin and its cuff apart, both dimmed.
void SceneBuilder::AddFade(double time) {
  const double age = time - sceneStart_;
  if (!settings_.fadeScenesIn || sceneStart_ < 0.0 || age >= kFadeSeconds) return;
  list_.veil = kFadeColour;
  list_.veil.w = 1.0f - glm::smoothstep(0.0f, 1.0f, static_cast<float>(age / kFadeSeconds));
  const std::size_t hands = list_.overlay.size();
  for (std::size_t i = 0; i < hands; ++i) {
    MeshDraw cuff = list_.overlay[i];
    cuff.mesh = MeshFor("hand:cuff", HandCuff);
    cuff.colour = glm::vec4(glm::vec3(kHandCuff), cuff.colour.w);
    list_.overlay[i].mesh = MeshFor("hand:skin", HandSkin);
    list_.overlay.push_back(cuff);
  }
  for (MeshDraw& hand : list_.overlay) {
    hand.colour =
        glm::vec4(glm::mix(glm::vec3(hand.colour), glm::vec3(list_.veil), list_.veil.w), hand.colour.w);
    hand.emissive = glm::mix(hand.emissive, 1.0f, list_.veil.w);  // unlit, so the light does not undo it
  }
  layout_.push_back({"(fade)", LaidOut::Kind::Rect, "", 0.0f, glm::vec2(0.0f), list_.uiCanvas});
}

LaidOut SceneBuilder::TextBox(const std::string& name, const UiText& text) const {
  const glm::vec2 size = font_.Layout(text.text, text.style.align).size * text.pixelHeight;
  const float left = text.style.align == TextAlign::Left    ? text.position.x
                     : text.style.align == TextAlign::Right ? text.position.x - size.x
                                                            : text.position.x - size.x * 0.5f;
  const glm::vec2 min{left, text.position.y - size.y * 0.5f};
  return {name, LaidOut::Kind::Text, text.text, text.pixelHeight, min, min + size};
}

}  // namespace finlines::render
