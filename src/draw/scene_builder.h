#pragma once

// Turns the engine's running scene into a DrawList: walks the active objects
// each frame and lays out their render components, with no GL (meshes go to a
// MeshCatalogue, text is measured with a FontAtlas). Reads the scene only; it
// never changes game state.
//
// MeshRenderer::mesh names and their unit shapes (the object's transform
// sizes them; every model faces +Z):
//   box (1x1x1)  sphere (diameter 1)  cylinder (diameter 1, height 1, along Y)
//   cone (diameter 1, height 1, base at y = 0)  plane (1x1 on XZ, facing +Y)
//   ring (outer diameter 1 about Y; thickness = tube thickness, default 0.2)
//   fish (length 1; a FishLevelLook gives a white one its level's colour)
//   shark (length 1; a SharkJawLook opens its jaw at rest, an Animator's
//         "isEat" opens it wide)  coin (diameter 1, flat)
//   hand (pointer icon, about 1 tall)  handle (wheel of diameter 1 facing +Z)
//   water / glass (1x1x1 transparent volumes of the tank)
//   tube (along the object's LineRenderer points, in world space; radius,
//         default 0.2)
// Image::sprite looks: "panel", "bar" (fills left to right), "radial" (fills
// clockwise), "coin" (gold disc with "$"), "confetti" (a burst of paper bits
// from the rect for a moment after it appears); anything else is a plain image.
// UI that appears after its scene opened pops in; a newly opened scene fades in.
// ParticleEffect::kind: "splash"/"water", "glow", "blast"; others glow.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "draw/draw_list.h"
#include "draw/font_atlas.h"
#include "draw/mesh_builder.h"
#include "draw/mesh_catalogue.h"
#include "draw/screen_outline.h"
#include "platform/engine.h"
#include "platform/engine_observer.h"
#include "platform/render_data.h"
#include "platform/ui.h"

namespace finlines::render {

struct BuildSettings {
  // A level number over each levelled fish whose object (and children) has no TextMesh of its own.
  bool fishLevelLabels = true;
  // A newly opened scene fades in from dark.
  bool fadeScenesIn = true;
};

// Where a built frame put something the player reads, presses or is pointed at, on the UI canvas
// (DrawList::uiCanvas units, y down). Entries are in draw order: a later one is drawn over earlier ones.
struct LaidOut {
  enum class Kind : std::uint8_t { Rect, Text, Overlay, WorldText };
  // The scene object's name; a fish's level label goes by the name of the fish it labels.
  std::string name;
  Kind kind = Kind::Rect;
  std::string text;       // Text and WorldText only; a WorldText's box is its letters'
  float pixelHeight = 0;  // Text only, after any shrinking to fit
  glm::vec2 min{0.0f};
  glm::vec2 max{0.0f};
};

// Watches the engine it builds from, so that a scene the engine opens starts afresh (fades in, its UI
// counts as always there).
class SceneBuilder final : private EngineObserver {
 public:
  // `meshes` and `font` must outlive the builder.
  SceneBuilder(MeshCatalogue& meshes, const FontAtlas& font, const BuildSettings& settings = {});
  SceneBuilder(const SceneBuilder&) = delete;
  SceneBuilder& operator=(const SceneBuilder&) = delete;

  // The list the next frame draws. Meshes take their detail from `worldPixelHeight`, the height in pixels
  // the world is drawn at (0 or less: full detail).
  const DrawList& Build(Engine& engine, float worldPixelHeight);
  // What the last Build laid out.
  const std::vector<LaidOut>& Layout() const { return layout_; }
  const FontAtlas& Font() const { return font_; }

 private:
  struct SharkMeshes {
    MeshId body;
    MeshId jaw;
    SharkParts parts;
  };
  struct TubeSlot {
    Handle<Component> owner;
    std::size_t shape = 0;
    MeshId id;
  };
  struct EffectAge {
    Handle<Component> effect;
    double start = 0.0;
  };
  // A fish as this Build draws it, for its level label to sit on.
  struct FishSeen {
    std::uint64_t mesh = 0;    // creation index of the object with the fish mesh
    std::uint64_t holder = 0;  // of the object above it (the fish as the scene makes it), else the mesh's
    int level = 0;
    glm::vec3 middle{0.0f};                   // of the body, world
    glm::vec3 forward{0.0f};                  // the body's length along its nose, world
    CanvasRect box;                           // around all it may cover
    WorldEllipsoid core;                      // surely the fish's body
    std::array<WorldEllipsoid, 3> cover;      // its body (about), and around its tail and its dorsal fin
    std::array<CanvasRect, 3> coverOnCanvas;  // around each of them: no ray outside it meets it
    std::array<float, 3> coverNearest{};      // no part of each is nearer the camera (clip w)
    CanvasRect coversOnCanvas;                // around all three
    std::string name;                         // the holder's
  };
  // Where each world text of the list came from, to find the fish a level label belongs to.
  struct TextSource {
    std::uint64_t object = 0;
    std::uint64_t parent = 0;
    bool hasParent = false;
    int fish = -1;  // index into fishSeen_, once known
    std::string name;
  };

  void AddObject(SceneObject& object, double time);
  const glm::mat4& WorldMatrix(const SceneObject& object);
  void AddMesh(SceneObject& object, finlines::MeshRenderer& renderer, const glm::mat4& model);
  FishDetail FishDetailFor(const glm::mat4& model) const;
  void AddShark(SceneObject& object, finlines::MeshRenderer& renderer, const glm::mat4& model);
  MeshId TubeFor(SceneObject& object, finlines::MeshRenderer& renderer);
  static std::string MeshKey(MeshKind kind, FishDetail detail, float ringThickness);
  static MeshData ShapeOf(MeshKind kind, FishDetail detail, float ringThickness);
  MeshId MeshFor(const std::string& key, MeshKind kind, FishDetail detail, float ringThickness);
  MeshId MeshFor(const std::string& key, MeshData (*shape)(float, glm::vec4));
  MeshId Keep(const std::string& key, const MeshData& data);
  void AddFishLabel(SceneObject& object, int level, const glm::mat4& model);
  void NoteFish(SceneObject& object, int level, const std::string& mesh, const glm::mat4& model);
  void NoteText(const SceneObject& object);
  int FishLabelled(const WorldText& text, const TextSource& source) const;
  bool SitsOnItsFish(const CanvasRect& letters, const FishSeen& fish, const std::vector<int>& around);
  bool OtherFishInFront(glm::vec2 point, const FishSeen& fish,
                        std::optional<CanvasProjection::Ray> ray = std::nullopt) const;
  void AddEffect(finlines::ParticleEffect& effect, const glm::mat4& model, double time);
  double EffectStart(finlines::ParticleEffect& effect, double time);
  void AddUi(SceneObject& object, Vec2 screen, double time);
  void AddOverlay(SceneObject& object, const MeshDraw& draw, const std::string& mesh);
  std::vector<CanvasRect> UiTextRects() const;
  LaidOut TextBox(const std::string& name, const UiText& text) const;
  void NoteSceneStart(Engine& engine);
  void SceneLoaded(const Scene& scene) override;
  double AppearedAt(SceneObject& object, double time);
  void AddFade(double time);
  void PlaceWorldTexts();

  MeshCatalogue& catalogue_;
  const FontAtlas& font_;
  BuildSettings settings_;
  DrawList list_;
  // World matrices of this Build's objects by creation index, so a parent's is worked out once a frame: open
  // addressing in one array kept from frame to frame, where a map made a node per object every frame.
  class MatrixTable {
   public:
    void Reset(std::size_t objects);  // empty, with room for this many
    const glm::mat4* Find(std::uint64_t key) const;
    const glm::mat4& Add(std::uint64_t key, const glm::mat4& matrix);  // a key not yet there

   private:
    struct Slot {
      std::uint64_t key = 0;
      std::uint32_t build = 0;  // slots filled in another Build count as empty
      glm::mat4 matrix{1.0f};
    };
    std::size_t Home(std::uint64_t key) const;
    std::vector<Slot> slots_;
    std::uint32_t build_ = 0;
    std::size_t used_ = 0;
  };
  MatrixTable worldMatrices_;
  std::map<std::string, MeshId> meshes_;                           // by name and quantised ring thickness
  std::map<std::string, std::pair<glm::vec3, glm::vec3>> bounds_;  // model-space box, by the same key
  std::unique_ptr<SharkMeshes> shark_;
  std::vector<TubeSlot> tubes_;
  std::vector<EffectAge> effects_;
  struct PendingUi {
    int order;
    std::vector<UiItem> items;
    std::vector<LaidOut> boxes;
  };
  struct Appearance {
    ObjectRef object;
    double since = 0.0;
    bool seen = false;
  };
  void AddConfetti(PendingUi& pending, glm::vec2 centre, float scale, double age);
  std::vector<PendingUi> ui_;
  std::vector<LaidOut> layout_;
  std::vector<LaidOut> overlayBoxes_;
  std::vector<FishSeen> fishSeen_;
  std::vector<TextSource> textSources_;                  // one for each of list_.worldTexts
  std::unordered_map<std::uint64_t, int> fishByObject_;  // fishSeen_ by their mesh's and holder's index
  std::vector<int> under_;    // of the fish around a label's, those whose parts may lie under its letters
  bool sceneLoaded_ = false;  // since the last Build
  double sceneStart_ = -1.0;
  std::vector<Appearance> appearances_;  // UI objects drawn in the last frame, since they showed
  float worldPixelHeight_ = 0.0f;        // of the list being built
  glm::mat4 viewProj_{1.0f};             // its camera's, world to clip space
  CanvasProjection projection_;          // the same onto the canvas
};

}  // namespace finlines::render
