#pragma once

// What one frame shows, as plain data. Whoever knows the scene fills a
// DrawList; the Renderer only reads it. No GL types here, so lists can be
// built and checked without a context.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "draw/font_atlas.h"

namespace finlines::render {

// Ids handed out by the Renderer; 0 means none.
struct MeshId {
  std::uint32_t value = 0;
  bool Valid() const { return value != 0; }
};
struct TextureId {
  std::uint32_t value = 0;
  bool Valid() const { return value != 0; }
  bool operator==(const TextureId&) const = default;
};

enum class Surface : std::uint8_t {
  Lit,    // diffuse + ambient + rim; transparent when colour.a < 1
  Unlit,  // flat colour
  Water,  // transparent, animated glints on upward faces
  Glass,  // transparent, opaque-looking edges at grazing angles
};

struct MeshDraw {
  MeshId mesh;
  glm::mat4 model{1.0f};
  glm::vec4 colour{1.0f};  // multiplies the mesh's vertex colours
  Surface surface = Surface::Lit;
  float emissive = 0.0f;  // 0 lit .. 1 shows the colour as is
  float sortBias = 0.0f;  // transparent only: drawn as if this much nearer
  // Drawn after the transparent meshes, still hidden by nearer opaque ones, so water and glass around it
  // do not wash out its colour. With colour.a < 1 it is blended over them there (a fish fading in and out).
  bool overTransparent = false;
  // A closed mesh wound outwards: its far side is never seen, so the rasteriser may skip it. Opaque and
  // overlay meshes only (transparent ones are drawn inside faces first anyway).
  bool closed = false;
  // Lit only: lit at the vertices rather than at every pixel, for a mesh a few pixels across.
  bool lightPerVertex = false;
};

// A ribbon through the points that always faces the camera.
struct LineStrip {
  std::vector<glm::vec3> points;
  float width = 0.1f;  // world units
  glm::vec4 startColour{1.0f};
  glm::vec4 endColour{1.0f};
};

enum class ParticleShape : std::uint8_t { Glow, Ring, Spark, Droplet };

struct Particle {
  glm::vec3 position{0.0f};
  float size = 0.2f;  // world units, full width
  glm::vec4 colour{1.0f};
  ParticleShape shape = ParticleShape::Glow;
  float rotation = 0.0f;  // radians, in the screen plane
  bool additive = false;
};

struct TextStyle {
  glm::vec4 colour{1.0f};
  glm::vec4 outlineColour{0.0f, 0.0f, 0.0f, 1.0f};
  float outline = 0.0f;  // outline width in em, 0 for none; up to about 0.12
  TextAlign align = TextAlign::Centre;
  bool operator==(const TextStyle&) const = default;
};

// Text on the local XY plane of `transform`, reading along +X with +Y up and
// `height` world units per em. With faceCamera only the transform's position
// is used and the text turns to the camera.
struct WorldText {
  std::string text;
  glm::mat4 transform{1.0f};
  float height = 0.3f;
  bool faceCamera = false;
  bool depthTest = true;
  TextStyle style;
};

enum class ButtonState : std::uint8_t { Normal, Pressed, Disabled };
enum class FillMode : std::uint8_t { None, Horizontal, Vertical, Radial };

enum class UiLook : std::uint8_t {
  Panel,   // flat rounded rect
  Button,  // raised, with a lip that sinks when pressed
  Image,   // flat, textured when `texture` is set
};

// Canvas units: origin top-left, y down, DrawList::uiCanvas wide and high.
struct UiShape {
  glm::vec2 position{0.0f};  // top-left
  glm::vec2 size{100.0f, 40.0f};
  glm::vec4 colour{1.0f};
  float cornerRadius = 12.0f;
  UiLook look = UiLook::Panel;
  ButtonState state = ButtonState::Normal;
  TextureId texture;
  FillMode fillMode = FillMode::None;
  float fill = 1.0f;  // clamped to 0..1
  bool operator==(const UiShape&) const = default;
};

struct UiText {
  std::string text;
  glm::vec2 position{0.0f};  // anchor, see FontAtlas::Layout
  float pixelHeight = 32.0f;
  TextStyle style;
  bool operator==(const UiText&) const = default;
};

// One overlay entry: a rect or a text. A plain struct rather than a variant,
// which trips GCC 12's -Wrestrict false positive on every string move.
struct UiItem {
  enum class Kind : std::uint8_t { Rect, Text };
  Kind kind = Kind::Rect;
  UiShape rect;
  UiText text;

  UiItem() = default;
  UiItem(UiShape r) : kind(Kind::Rect), rect(r) {}            // NOLINT: implicit by design
  UiItem(UiText t) : kind(Kind::Text), text(std::move(t)) {}  // NOLINT: implicit by design
  bool operator==(const UiItem& other) const {
    return kind == other.kind && (kind == Kind::Rect ? rect == other.rect : text == other.text);
  }
};

struct ViewProjection {
  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
};

struct Environment {
  glm::vec3 lightDirection{0.35f, 0.85f, -0.4f};  // towards the light
  glm::vec3 lightColour{0.85f, 0.82f, 0.78f};
  glm::vec3 skyAmbient{0.55f, 0.62f, 0.72f};
  glm::vec3 groundAmbient{0.35f, 0.33f, 0.38f};
  glm::vec3 rimColour{1.0f, 1.0f, 1.0f};
  float rimStrength = 0.35f;
  glm::vec4 backgroundTop{0.45f, 0.8f, 1.0f, 1.0f};
  glm::vec4 backgroundBottom{0.98f, 0.85f, 0.62f, 1.0f};
  float backgroundGlow = 0.12f;  // soft light patch in the upper middle
  float time = 0.0f;             // seconds, drives water glints
};

struct DrawList {
  ViewProjection camera;
  Environment environment;
  glm::vec2 uiCanvas{540.0f, 960.0f};
  std::vector<MeshDraw> meshes;
  std::vector<LineStrip> lines;
  std::vector<Particle> particles;
  std::vector<WorldText> worldTexts;
  std::vector<UiItem> ui;  // drawn in order, later on top
  // A flat colour over the whole picture after the UI (a new scene fading in from dark); alpha 0 for
  // none. Opaque, it hides everything under it, which then is not drawn at all.
  glm::vec4 veil{0.0f};
  // Opaque meshes drawn over everything, the UI included: pointers that must never hide.
  std::vector<MeshDraw> overlay;

  void Clear() {
    meshes.clear();
    overlay.clear();
    lines.clear();
    particles.clear();
    worldTexts.clear();
    ui.clear();
    veil = glm::vec4(0.0f);
  }
};

}  // namespace finlines::render
