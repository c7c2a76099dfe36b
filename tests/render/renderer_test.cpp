/*
 * Draws small scenes offscreen, mostly at 100 by 100 pixels, and judges the renderer by the
 * colours read back. A typical test takes a FlatList, adds meshes from Unlit or shapes from Rect,
 * calls Render and compares single pixels through ColourDistance; where a shape is not flat, such
 * as text, it counts pixels instead. Tests of one suite share a renderer, so meshes and textures
 * added by one test are still there for the next, while draw lists are built anew. Shader sources
 * and compilation are checked first, without drawing, and PNG writing last.
 */
#include "render/renderer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "gl_test_support.h"
#include "render/shader.h"
#include "render/shader_sources.h"

namespace finlines::render {
namespace {

using testing_support::ColourDistance;
using testing_support::GlTest;

TEST(ShaderSourceTest, DialectsDifferOnlyInTheirHeader) {
  const std::string body = "void main() {}\n";
  for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Fragment}) {
    const std::string desktop = ComposeShaderSource(GlslDialect::Desktop330, stage, body);
    const std::string es = ComposeShaderSource(GlslDialect::Es300, stage, body);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The version line has to come first because GLSL allows nothing but comments and white space
    // before it.
    EXPECT_EQ(desktop.rfind("#version 330 core\n", 0), 0u);
    EXPECT_EQ(es.rfind("#version 300 es\nprecision highp float;\n", 0), 0u);
    EXPECT_EQ(desktop.substr(desktop.size() - body.size()), body);
    EXPECT_EQ(es.substr(es.size() - body.size()), body);
  }
}

class ShaderTest : public GlTest {};

// Both dialects are compiled in the one test context, whichever of them that context reports as
// its own.
TEST_F(ShaderTest, EveryBuiltInShaderBuildsInBothDialects) {
  for (const ShaderSource* source : kAllShaders) {
    for (GlslDialect dialect : {GlslDialect::Desktop330, GlslDialect::Es300}) {
      EXPECT_NO_THROW(ShaderProgram(source->name, dialect, source->vertex, source->fragment))
          << source->name << (dialect == GlslDialect::Es300 ? " as ES" : " as desktop");
    }
  }
}

TEST_F(ShaderTest, CompileErrorNamesTheShaderAndStage) {
  try {
    // The vertex stage is the working one of the UI shader, so the undeclared name in the fragment
    // stage is the only thing that can fail, and the message must point there.
    ShaderProgram("broken-one", GlslDialect::Desktop330, kUiShader.vertex, "void main() { nonsense; }");
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("broken-one"), std::string::npos) << message;
    EXPECT_NE(message.find("fragment"), std::string::npos) << message;
  }
}

class RendererTest : public GlTest {
 protected:
  // One-sided, facing the camera, so a transparent one blends exactly once.
  static MeshId Square() {
    // Added on first use and shared by later tests. The id means something only to the renderer it
    // was added to, and SetUpTestSuite makes a new renderer for each suite; UiTest, a suite of its
    // own, draws no meshes through this helper.
    static MeshId id;
    if (!id.Valid()) {
      MeshData quad;
      // A turn of 90 degrees about x takes +y to +z, which is where FlatList's camera stands.
      quad.Append(Plane({2.0f, 2.0f}), glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {1, 0, 0}));
      id = Gl().AddMesh(quad);
    }
    return id;
  }
  // A flat-coloured square whose pixels can be compared exactly, since no light changes them. The
  // model scales first and moves second, so `z` is the true depth whatever `scale` is; a larger
  // `z` is nearer to the camera at 5.
  static MeshDraw Unlit(glm::vec4 colour, float z = 0.0f, float scale = 1.0f) {
    MeshDraw draw;
    draw.mesh = Square();
    draw.model = glm::scale(glm::translate(glm::mat4(1.0f), {0, 0, z}), glm::vec3(scale, scale, 1));
    draw.colour = colour;
    draw.surface = Surface::Unlit;
    return draw;
  }
};

TEST_F(RendererTest, OpaqueMeshCoversTheMiddleAndLeavesTheBackground) {
  DrawList list = FlatList({0.0f, 0.0f, 1.0f, 1.0f});
  list.meshes.push_back(Unlit({1, 0, 0, 1}));
  const Image image = Render(list);
  // The pixel numbers in these tests come from the camera: at z = 0 it sees 5 * tan(22.5 degrees)
  // = 2.07 units each way from the middle, spread over 50 pixels, so one unit is about 24 pixels.
  // Row 0 is the top, so a point at (x, y) shows near (50 + 24x, 50 - 24y).
  EXPECT_LE(ColourDistance(image.At(50, 50), {1, 0, 0, 1}), 2);
  EXPECT_LE(ColourDistance(image.At(2, 2), {0, 0, 1, 1}), 2);
}

TEST_F(RendererTest, NearerOpaqueMeshHidesFartherWhateverTheListOrder) {
  // Both orders are needed: with one alone, a renderer that let the last or the first mesh win
  // without a depth test could still pass.
  for (bool nearFirst : {true, false}) {
    DrawList list = FlatList();
    const MeshDraw nearOne = Unlit({0, 1, 0, 1}, 1.0f, 0.5f);
    const MeshDraw farOne = Unlit({1, 0, 0, 1}, -1.0f, 2.0f);
    list.meshes = nearFirst ? std::vector<MeshDraw>{nearOne, farOne} : std::vector<MeshDraw>{farOne, nearOne};
    const Image image = Render(list);
    EXPECT_LE(ColourDistance(image.At(50, 50), {0, 1, 0, 1}), 2) << nearFirst;
    // Row 20 lies beyond the small near square but within the large far one, which shows that the
    // far mesh was drawn and not dropped.
    EXPECT_LE(ColourDistance(image.At(50, 20), {1, 0, 0, 1}), 2) << nearFirst;
  }
}

TEST_F(RendererTest, TransparentMeshesBlendBackToFrontWhateverTheListOrder) {
  // Green over blue over a red opaque back: the nearest layer must blend last.
  std::vector<glm::u8vec4> results;
  for (bool nearFirst : {true, false}) {
    DrawList list = FlatList();
    // The opaque red goes in first in both runs; only the two transparent layers swap. Blended the
    // wrong way round they would give (0.5, 0.5, 0) and then (0.25, 0.25, 0.5), far outside the
    // tolerance of 3.
    list.meshes.push_back(Unlit({1, 0, 0, 1}, -2.0f, 2.0f));
    const MeshDraw nearOne = Unlit({0, 1, 0, 0.5f}, 1.0f);
    const MeshDraw farOne = Unlit({0, 0, 1, 0.5f}, 0.0f);
    list.meshes.push_back(nearFirst ? nearOne : farOne);
    list.meshes.push_back(nearFirst ? farOne : nearOne);
    results.push_back(Render(list).At(50, 50));
  }
  // red 1 -> blue over it: (0.5, 0, 0.5) -> green over that: (0.25, 0.5, 0.25)
  for (const glm::u8vec4& pixel : results) EXPECT_LE(ColourDistance(pixel, {0.25f, 0.5f, 0.25f, 1}), 3);
}

TEST_F(RendererTest, MeshOverTransparentKeepsItsColourInsideWaterButHidesBehindOpaque) {
  DrawList list = FlatList();
  MeshDraw water = Unlit({0, 0, 1, 0.5f}, 1.0f, 2.0f);  // nearer than the fish, covering it
  list.meshes.push_back(water);
  MeshDraw fish = Unlit({1, 0, 0, 1}, 0.0f, 0.5f);
  // Without this flag the nearer water would blend over the fish and leave (0.5, 0, 0.5) instead
  // of pure red.
  fish.overTransparent = true;
  list.meshes.push_back(fish);
  EXPECT_LE(ColourDistance(Render(list).At(50, 50), {1, 0, 0, 1}), 2) << "not washed by the water";
  list.meshes.push_back(Unlit({0, 1, 0, 1}, 2.0f, 0.3f));  // an opaque mesh in front of it
  // The flag lifts the fish over transparent meshes only: it is still tested against opaque depth,
  // so the green square at z = 2 covers it.
  EXPECT_LE(ColourDistance(Render(list).At(50, 50), {0, 1, 0, 1}), 2);
}

// A fish fading in and out (a blink) keeps its place over the water and blends there by its alpha.
TEST_F(RendererTest, MeshOverTransparentFadingBlendsOverTheWaterByItsAlpha) {
  for (const float alpha : {0.35f, 0.7f}) {
    SCOPED_TRACE(alpha);
    DrawList list = FlatList();
    list.meshes.push_back(Unlit({0, 0, 1, 0.5f}, 1.0f, 2.0f));  // water nearer than the fish, covering it
    MeshDraw fish = Unlit({1, 0, 0, alpha}, 0.0f, 0.5f);
    fish.overTransparent = true;
    list.meshes.push_back(fish);
    // Black behind half-blue water, then the red fish over that.
    const glm::vec4 water{0.0f, 0.0f, 0.5f, 1.0f};
    // For alpha 0.35 the mix is (0.35, 0, 0.325), for 0.7 it is (0.7, 0, 0.15). Two alphas show
    // that the blend follows the value and is not simply on or off.
    EXPECT_LE(ColourDistance(Render(list).At(50, 50), glm::mix(water, glm::vec4(1, 0, 0, 1), alpha)), 3);
  }
}

// Fading copies of one mesh go in one draw: the nearer must still blend over the farther.
TEST_F(RendererTest, FadingCopiesOfOneMeshBlendFarToNearWhateverTheListOrder) {
  for (bool nearFirst : {true, false}) {
    DrawList list = FlatList();
    MeshDraw nearOne = Unlit({0, 1, 0, 0.5f}, 1.0f);
    MeshDraw farOne = Unlit({1, 0, 0, 0.5f}, 0.0f);
    // Both draws use the mesh from Square, so they can share a draw call, and then their order
    // inside it decides the blend. Green first would give (0.5, 0.25, 0) instead of the (0.25,
    // 0.5, 0) expected.
    nearOne.overTransparent = farOne.overTransparent = true;
    list.meshes = nearFirst ? std::vector<MeshDraw>{nearOne, farOne} : std::vector<MeshDraw>{farOne, nearOne};
    // Red over black, then green over that.
    EXPECT_LE(ColourDistance(Render(list).At(50, 50), {0.25f, 0.5f, 0.0f, 1}), 3) << nearFirst;
  }
}

TEST_F(RendererTest, SortBiasDrawsAMeshAsIfNearer) {
  DrawList list = FlatList();
  MeshDraw glass = Unlit({0, 1, 0, 0.5f}, 0.0f);
  glass.sortBias = 10.0f;
  MeshDraw water = Unlit({0, 0, 1, 0.5f}, 0.0f);
  // The glass is listed first, so plain list order would blend the water last and give (0, 0.25,
  // 0.5).
  list.meshes = {glass, water};
  // Same depth: with its bias the green one blends last.
  EXPECT_LE(ColourDistance(Render(list).At(50, 50), {0, 0.5f, 0.25f, 1}), 3);
}

TEST_F(RendererTest, LitMeshIsBrighterFacingTheLight) {
  DrawList list = FlatList();
  // The direction points towards the light: +z lights the side the camera sees, and -z puts the
  // light behind the square.
  list.environment.lightDirection = {0, 0, 1};
  MeshDraw facing = Unlit({0.6f, 0.6f, 0.6f, 1});
  facing.surface = Surface::Lit;
  list.meshes = {facing};
  const int lit = Render(list).At(50, 50).x;
  list.environment.lightDirection = {0, 0, -1};
  const int away = Render(list).At(50, 50).x;
  EXPECT_GT(lit, away + 40);
}

// Each draw's emissive is its own, also between draws of one frame: wholly emissive shows its colour
// unlit, however the light falls.
TEST_F(RendererTest, EmissiveDrawsShowTheirOwnColourBesideLitOnes) {
  DrawList list = FlatList();
  // Light from behind keeps the lit share dark, so brightness in the picture comes mainly from the
  // emissive share.
  list.environment.lightDirection = {0, 0, -1};
  for (const auto& [x, emissive] : {std::pair{-1.2f, 1.0f}, std::pair{1.2f, 0.0f}, std::pair{0.0f, 0.5f}}) {
    MeshDraw draw = Unlit({0.8f, 0.6f, 0.2f, 1}, 0.0f, 0.3f);
    // Multiplying the move on the left applies it after the scale, so x stays in world units: 1.2
    // * 24 is about 29 pixels, the offset read below.
    draw.model = glm::translate(glm::mat4(1.0f), {x, 0, 0}) * draw.model;
    draw.surface = Surface::Lit;
    draw.emissive = emissive;
    list.meshes.push_back(draw);
  }
  const Image image = Render(list);
  EXPECT_LE(ColourDistance(image.At(50 - 29, 50), {0.8f, 0.6f, 0.2f, 1}), 2) << "emissive";
  const int lit = image.At(50 + 29, 50).x;
  const int half = image.At(50, 50).x;
  EXPECT_LT(lit, 160) << "lit from behind";
  EXPECT_GT(half, lit + 20) << "half emissive, between";
  // The full colour's red is 0.8 * 255 = 204, so staying under 200 shows that half emissive stops
  // short of it.
  EXPECT_LT(half, 200);
}

TEST_F(RendererTest, MirroredViewLightsTheSameAsItsUnmirroredTwin) {
  // A left-handed world reaches GL through a view with a z flip; faces seen
  // through it must keep their normals pointing at the viewer.
  DrawList plain = FlatList();
  plain.environment.lightDirection = {0.3f, 0.5f, 1.0f};
  MeshDraw facing = Unlit({0.6f, 0.6f, 0.6f, 1});
  facing.surface = Surface::Lit;
  plain.meshes = {facing};

  DrawList mirrored = plain;
  // Everything is turned about the z = 0 plane together: the light's z changes sign here, the view
  // is flipped below and the square is turned to face -z. Leave one out and the two pictures are
  // no longer twins.
  mirrored.environment.lightDirection = {0.3f, 0.5f, -1.0f};
  // The inverse maps a world z to -(z + 5), so the square at z = 0 lands at view depth -5, as far
  // away as in the plain view. The flip also reverses the winding of triangles on screen.
  mirrored.camera.view =
      glm::inverse(glm::scale(glm::translate(glm::mat4(1.0f), {0, 0, -5}), glm::vec3(1, 1, -1)));
  mirrored.meshes[0].model = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), {0, 1, 0});
  for (Surface surface : {Surface::Lit, Surface::Glass}) {
    plain.meshes[0].surface = mirrored.meshes[0].surface = surface;
    const glm::u8vec4 a = Render(plain).At(50, 50);
    const glm::u8vec4 b = Render(mirrored).At(50, 50);
    EXPECT_LE(ColourDistance(b, glm::vec4(a) / 255.0f), 3) << static_cast<int>(surface);
    // Two black pixels would match as well, so this makes sure that there is light to compare.
    EXPECT_GT(a.x, 20);
  }
}

// On a finely divided ball, light worked out at the vertices matches light worked out at each pixel;
// it moves with the light as the per-pixel one does.
TEST_F(RendererTest, AMeshLitAtItsVerticesLooksLikeItLitAtEveryPixel) {
  // Static, so the ball is added to the shared renderer only once. It needs many divisions because
  // light worked out at the vertices is interpolated across each triangle, and large triangles
  // would stray from the per-pixel result.
  static const MeshId ball = Gl().AddMesh(Sphere(1.2f, 48, 32));
  DrawList list = FlatList();
  list.environment.lightDirection = glm::normalize(glm::vec3(0.4f, 0.6f, 1.0f));
  MeshDraw draw;
  draw.mesh = ball;
  draw.colour = {0.9f, 0.5f, 0.2f, 1.0f};
  draw.closed = true;
  list.meshes = {draw};
  const Image perPixel = Render(list);
  list.meshes[0].lightPerVertex = true;
  const Image perVertex = Render(list);
  // Points on different sides of the middle meet the light at different angles, so one flat
  // average shade would not match them all. The tolerance of 12 leaves room for interpolation.
  for (const glm::ivec2 p :
       {glm::ivec2(50, 50), glm::ivec2(40, 40), glm::ivec2(62, 58), glm::ivec2(35, 60)}) {
    EXPECT_LE(ColourDistance(perVertex.At(p.x, p.y), glm::vec4(perPixel.At(p.x, p.y)) / 255.0f), 12)
        << p.x << "," << p.y;
  }
  // The list still has `lightPerVertex` set, so the render below shows the vertex path answering
  // to a new light.
  list.environment.lightDirection = {0, 0, -1};
  EXPECT_GT(perVertex.At(50, 50).x, Render(list).At(50, 50).x + 40) << "lit from behind it is darker";
}

// Checks which faces are left out. A closed mesh may drop its far side, but a flipping view
// reverses the winding, so the choice of side has to follow the view; open sheets must show from
// behind too. Each case runs in the world and in the overlay.
TEST_F(RendererTest, ClosedMeshesShowTheirNearSideInEveryViewAndOpenSheetsBothSides) {
  static const MeshId ball = Gl().AddMesh(Sphere(1.0f, 12, 8));
  const glm::mat4 mirror =
      glm::inverse(glm::scale(glm::translate(glm::mat4(1.0f), {0, 0, -5}), glm::vec3(1, 1, -1)));
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), {0, 1, 0});
  struct Case {
    const char* name;
    bool mirrored;
    bool overlay;
  };
  for (const Case& c : {Case{"plain", false, false}, Case{"mirrored", true, false},
                        Case{"plain overlay", false, true}, Case{"mirrored overlay", true, true}}) {
    DrawList list = FlatList({0, 0, 1, 1});
    if (c.mirrored) list.camera.view = mirror;
    MeshDraw closed = Unlit({1, 0, 0, 1});
    closed.mesh = ball;
    closed.closed = true;
    // If near sides were dropped, the far side of this small ball would lie in front of the big
    // ball's far side and turn the middle yellow.
    MeshDraw inside = closed;  // shows only if the ball's near side were the one left out
    inside.colour = {1, 1, 0, 1};
    inside.model = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
    MeshDraw backOfASheet = Unlit({0, 1, 0, 1}, 0.0f, 0.4f);
    backOfASheet.model = glm::translate(glm::mat4(1.0f), {1.5f, 0, 0}) * turned * backOfASheet.model;
    // Multiplied on the right, the second turn happens in the mesh's own space before the move, so
    // the sheet keeps its place at x = 1.5 and only its facing changes.
    if (c.mirrored) backOfASheet.model = backOfASheet.model * turned;  // its back is towards that camera
    (c.overlay ? list.overlay : list.meshes) = {closed, inside, backOfASheet};
    const Image image = Render(list);
    EXPECT_LE(ColourDistance(image.At(50, 50), {1, 0, 0, 1}), 2) << c.name << ": the closed ball shows";
    // x = 1.5 is 36 pixels right of the middle, hence column 86.
    EXPECT_LE(ColourDistance(image.At(86, 50), {0, 1, 0, 1}), 2) << c.name << ": so does the sheet";
  }
}

// Copies of one mesh go to the rasteriser as one draw; each keeps its own place and tint, and a draw of
// the same mesh on its own afterwards (the overlay) is not left with the copies' values.
TEST_F(RendererTest, CopiesOfOneMeshShowEachInItsPlaceAndTintAndADrawAloneAfterThemToo) {
  DrawList list = FlatList();
  const std::vector<std::pair<float, glm::vec4>> copies{
      {-1.4f, {1, 0, 0, 1}}, {0.0f, {0, 1, 0, 1}}, {1.4f, {1, 1, 0, 1}}};
  for (const auto& [x, colour] : copies) {
    MeshDraw copy = Unlit(colour, 0.0f, 0.25f);
    copy.model = glm::translate(glm::mat4(1.0f), {x, 0, 0}) * copy.model;
    list.meshes.push_back(copy);
  }
  // The same mesh as the copies but in a list drawn later. If it kept a copy's transform or tint,
  // it would show in the middle row or in the wrong colour instead of cyan at the top.
  MeshDraw alone = Unlit({0, 1, 1, 1}, 0.0f, 0.25f);
  alone.model = glm::translate(glm::mat4(1.0f), {0, 1.4f, 0}) * alone.model;
  list.overlay = {alone};
  const Image image = Render(list);
  for (const auto& [x, colour] : copies) {
    // The cast cuts towards zero: 1.4 * 24 = 33.6 gives 33, so the columns are 17, 50 and 83.
    const int px = 50 + static_cast<int>(x * 24.0f);
    EXPECT_LE(ColourDistance(image.At(px, 50), colour), 2) << "the copy at x " << x;
  }
  // y = 1.4 is about 34 pixels up, so row 16. Row 84 below is its mirror image and catches a
  // picture turned upside down.
  EXPECT_LE(ColourDistance(image.At(50, 16), {0, 1, 1, 1}), 2) << "the overlay draw, above";
  EXPECT_LE(ColourDistance(image.At(50, 84), {0, 0, 0, 1}), 2) << "nothing below";
}

// Meshes that each show once go as one draw over their indices; each finds its own place and tint, and
// keeps them when a mesh before it in the renderer's buffers grows.
TEST_F(RendererTest, MeshesShownOnceEachKeepTheirPlaceAndTintAlsoWhenAnEarlierMeshGrows) {
  DrawList list = FlatList();
  const std::vector<std::pair<float, glm::vec4>> singles{{-1.4f, {1, 0, 0, 1}}, {1.4f, {0, 0, 1, 1}}};
  std::vector<MeshData> quads;
  // Each place is split in two: the vertices carry the y offset and the model below carries x. A
  // draw that paired one mesh's vertices with the other's model would land at (-1.4, 1.4) or (1.4,
  // -1.4), away from the pixels checked.
  for (const auto& [x, colour] : singles) {
    MeshData quad;
    quad.Append(Plane({0.5f, 0.5f}),
                glm::rotate(glm::translate(glm::mat4(1.0f), {0, x, 0}), glm::radians(90.0f), {1, 0, 0}));
    MeshDraw draw = Unlit(colour);
    draw.mesh = Gl().AddMesh(quad);
    // Replaces the model from Unlit outright, as the quad is already turned and placed.
    draw.model = glm::translate(glm::mat4(1.0f), {x, 0, 0});
    list.meshes.push_back(draw);
    quads.push_back(quad);
  }
  // The first round draws the meshes as added, the second after the first mesh has doubled its
  // vertices at the end of round one.
  for (int round = 0; round < 2; ++round) {
    const Image image = Render(list);
    for (const auto& [x, colour] : singles) {
      // For x = -1.4 this is (17, 83), lower left, and for 1.4 it is (83, 17), upper right.
      const glm::ivec2 at(50 + static_cast<int>(x * 24.0f), 50 - static_cast<int>(x * 24.0f));
      EXPECT_LE(ColourDistance(image.At(at.x, at.y), colour), 2)
          << "the mesh at x " << x << ", round " << round;
    }
    EXPECT_LE(ColourDistance(image.At(50, 50), {0, 0, 0, 1}), 2) << "nothing in the middle, round " << round;
    // Copied first, so that Append does not read from the mesh it is growing.
    const MeshData once = quads[0];
    quads[0].Append(once);  // the same square twice over: more vertices before the second mesh's
    Gl().UpdateMesh(list.meshes[0].mesh, quads[0]);
  }
}

// Each set of meshes shown once is a list of indices kept beside the meshes': sets that change from frame
// to frame, more of them and larger than the room kept for them, must each still draw their own meshes.
TEST_F(RendererTest, MeshesShownOnceDrawRightAsTheSetOfThemChangesFrameAfterFrame) {
  // The lambda runs once, on the first pass, so the four balls are added a single time. With 96 *
  // 64 * 6 = 36864 indices each, a set of three comes to more than 110000.
  static const std::vector<MeshId> balls = [] {
    std::vector<MeshId> ids;
    for (int i = 0; i < 4; ++i)
      ids.push_back(Gl().AddMesh(Sphere(0.45f, 96, 64)));  // some 36000 indices each
    return ids;
  }();
  const std::vector<std::pair<glm::vec2, glm::vec4>> places{
      {{-1, -1}, {1, 0, 0, 1}}, {{1, -1}, {0, 1, 0, 1}}, {{-1, 1}, {0, 0, 1, 1}}, {{1, 1}, {1, 1, 0, 1}}};
  std::vector<std::vector<int>> sets;
  // Gives the 6 pairs, and the next loop the 4 sets of three that leave one ball out; a = 0 gives
  // 1, 2, 3. The second round brings each set back after nine others have been drawn.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) sets.push_back({a, b});
  for (int a = 0; a < 4; ++a) sets.push_back({(a + 1) % 4, (a + 2) % 4, (a + 3) % 4});
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<int>& shown : sets) {
      DrawList list = FlatList();
      for (int i : shown) {
        MeshDraw draw = Unlit(places[static_cast<std::size_t>(i)].second);
        draw.mesh = balls[static_cast<std::size_t>(i)];
        draw.model =
            glm::translate(glm::mat4(1.0f), glm::vec3(places[static_cast<std::size_t>(i)].first, 0.0f));
        draw.closed = true;
        list.meshes.push_back(draw);
      }
      const Image image = Render(list);
      // All four places are looked at, not only those shown: a ball left over from an earlier set
      // would colour a place that should be black.
      for (int i = 0; i < 4; ++i) {
        const glm::vec2 p = places[static_cast<std::size_t>(i)].first;
        // Image rows grow downwards, so y is subtracted: the place (-1, -1) is read at (26, 74).
        const glm::ivec2 at(50 + static_cast<int>(p.x * 24.0f), 50 - static_cast<int>(p.y * 24.0f));
        const bool drawn = std::find(shown.begin(), shown.end(), i) != shown.end();
        EXPECT_LE(ColourDistance(image.At(at.x, at.y),
                                 drawn ? places[static_cast<std::size_t>(i)].second : glm::vec4(0, 0, 0, 1)),
                  2)
            << "ball " << i << (drawn ? " shown" : " not shown") << ", round " << round << ", "
            << shown.size() << " shown";
      }
    }
  }
}

TEST_F(RendererTest, UntintedVerticesKeepTheirOwnColour) {
  MeshData quad;
  // Untinted vertices take nothing from the draw's colour, so the green tint must leave the red
  // alone.
  quad.Append(Plane({2.0f, 2.0f}, {1, 0, 0, 1}).Untinted(),
              glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {1, 0, 0}));
  DrawList list = FlatList();
  MeshDraw draw = Unlit({0, 1, 0, 1});
  draw.mesh = Gl().AddMesh(quad);
  list.meshes = {draw};
  EXPECT_LE(ColourDistance(Render(list).At(50, 50), {1, 0, 0, 1}), 2);
  // At weight 0.5 the tint is mixed half way with white: green becomes (0.5, 1, 0.5), and red
  // times that is (0.5, 0, 0).
  for (Vertex& v : quad.vertices) v.tintWeight = 0.5f;
  Gl().UpdateMesh(draw.mesh, quad);
  EXPECT_LE(ColourDistance(Render(list).At(50, 50), {0.5f, 0, 0, 1}), 2);  // red times half the green tint
}

TEST_F(RendererTest, UnknownMeshIdsAreSkipped) {
  DrawList list = FlatList({0, 0, 1, 1});
  MeshDraw ghost = Unlit({1, 0, 0, 1});
  ghost.mesh = MeshId{9999};
  // Two kinds of unknown id: one that was never handed out and the default one of an empty
  // MeshDraw. Drawing passes over both quietly, whereas UpdateMesh throws for the first, as the
  // next test shows.
  list.meshes = {ghost, MeshDraw{}};
  EXPECT_LE(ColourDistance(Render(list).At(50, 50), {0, 0, 1, 1}), 2);
}

TEST_F(RendererTest, UpdateMeshReplacesTheGeometry) {
  const MeshId id = Gl().AddMesh(Box({0.2f, 0.2f, 0.01f}));
  DrawList list = FlatList();
  MeshDraw draw = Unlit({1, 1, 1, 1});
  draw.mesh = id;
  list.meshes = {draw};
  // Row 20 is 30 pixels above the middle, about 1.24 units: out of reach for the small box and
  // inside the large one.
  EXPECT_LE(ColourDistance(Render(list).At(50, 20), {0, 0, 0, 1}), 2);
  // The draw keeps its id, so new geometry under the same id must show without touching the list.
  Gl().UpdateMesh(id, Box({3.0f, 3.0f, 0.01f}));
  EXPECT_LE(ColourDistance(Render(list).At(50, 20), {1, 1, 1, 1}), 2);
  EXPECT_THROW(Gl().UpdateMesh(MeshId{9999}, Box({1, 1, 1})), std::out_of_range);
}

TEST_F(RendererTest, LineStripIsARibbonOfItsWidthAcrossTheView) {
  DrawList list = FlatList();
  LineStrip strip;
  // The ends at x = -3 and 3 lie outside the 2.07 units in view, so the ribbon crosses the whole
  // picture and columns 20 and 80 are far from its ends.
  strip.points = {{-3, 0, 0}, {0, 0, 0}, {3, 0, 0}};
  strip.width = 0.4f;
  strip.startColour = strip.endColour = {1, 1, 0, 1};
  list.lines.push_back(strip);
  const Image image = Render(list);
  EXPECT_GT(image.At(20, 50).x, 200);
  EXPECT_GT(image.At(80, 50).y, 200);
  EXPECT_LT(image.At(50, 30).x, 10);  // 0.4 units is about 10 px at this distance
}

TEST_F(RendererTest, ParticlesAddLightWhereTheyAre) {
  DrawList list = FlatList();
  Particle glow;
  glow.position = {0, 0, 0};
  glow.size = 1.0f;
  glow.colour = {1, 1, 1, 1};
  glow.additive = true;
  list.particles.push_back(glow);
  Particle drop = glow;
  drop.position = {1.2f, 0, 0};
  drop.shape = ParticleShape::Droplet;
  drop.additive = false;
  list.particles.push_back(drop);
  const Image image = Render(list);
  EXPECT_GT(image.At(50, 50).x, 200);
  // The droplet's centre is at 50 + 1.2 * 24, about column 79, so this reads a little left of it.
  // It is not additive, unlike the glow, so both ways of blending are covered.
  EXPECT_GT(image.At(50 + 25, 50).x, 150);
  EXPECT_LT(image.At(10, 10).x, 5);
}

TEST_F(RendererTest, WorldTextFacingTheCameraShowsItsColour) {
  DrawList list = FlatList();
  WorldText text;
  text.text = "8";
  text.height = 2.0f;
  text.faceCamera = true;
  text.style.colour = {1, 1, 1, 1};
  list.worldTexts.push_back(text);
  const Image image = Render(list);
  // Counts pixels instead of reading one, because the holes of an 8 could fall on a chosen pixel.
  int bright = 0;
  for (int y = 30; y < 70; ++y) {
    for (int x = 30; x < 70; ++x) bright += image.At(x, y).x > 200 ? 1 : 0;
  }
  EXPECT_GT(bright, 100);
  EXPECT_LT(image.At(5, 5).x, 5);
}

TEST_F(RendererTest, TheVeilGoesOverTheWorldAndTheUiButUnderTheOverlayMeshes) {
  struct Case {
    float alpha;
    glm::vec4 world;  // where the world's red square is
    glm::vec4 ui;     // where the UI's green rect is
  };
  // At alpha 0.5 the blue veil turns red into (0.5, 0, 0.5) and green into (0, 0.5, 0.5), and at 1
  // it hides both. The white pointer must look the same in all three cases.
  for (const Case& c :
       {Case{0.0f, {1, 0, 0, 1}, {0, 1, 0, 1}}, Case{0.5f, {0.5f, 0, 0.5f, 1}, {0, 0.5f, 0.5f, 1}},
        Case{1.0f, {0, 0, 1, 1}, {0, 0, 1, 1}}}) {
    DrawList list = FlatList();
    list.meshes.push_back(Unlit({1, 0, 0, 1}));
    UiShape rect;
    rect.position = {0, 0};
    rect.size = {20, 20};
    rect.cornerRadius = 0.0f;
    rect.look = UiLook::Image;
    rect.colour = {0, 1, 0, 1};
    list.ui.emplace_back(rect);
    list.veil = {0, 0, 1, c.alpha};
    MeshDraw pointer = Unlit({1, 1, 1, 1}, 0.0f, 0.2f);
    // Placed at (1.5, -1.5), 36 pixels right and down, to show at (86, 86), clear of the red
    // square and the green rect.
    pointer.model = glm::translate(glm::mat4(1.0f), {1.5f, -1.5f, 0}) * pointer.model;
    list.overlay.push_back(pointer);
    const Image image = Render(list);
    EXPECT_LE(ColourDistance(image.At(50, 50), c.world), 2) << c.alpha;
    EXPECT_LE(ColourDistance(image.At(10, 10), c.ui), 2) << c.alpha;
    EXPECT_LE(ColourDistance(image.At(86, 86), {1, 1, 1, 1}), 2) << c.alpha << ": the pointer shows";
  }
}

TEST_F(RendererTest, WorldTextWithDepthTestHidesBehindOpaqueMeshes) {
  for (bool depthTest : {true, false}) {
    DrawList list = FlatList();
    list.meshes.push_back(Unlit({0, 0, 1, 1}, 1.0f, 2.0f));
    WorldText text;
    text.text = "8";
    text.height = 2.0f;
    text.faceCamera = true;
    text.depthTest = depthTest;
    list.worldTexts.push_back(text);
    const Image image = Render(list);
    // The mesh in front is pure blue, so a red value above 200 can only come from the text.
    int white = 0;
    for (int y = 30; y < 70; ++y) {
      for (int x = 30; x < 70; ++x) white += image.At(x, y).x > 200 ? 1 : 0;
    }
    if (depthTest) {
      // Exactly zero: with the depth test on, no part of the glyph may come through the square.
      EXPECT_EQ(white, 0);
    } else {
      EXPECT_GT(white, 100);
    }
  }
}

TEST_F(RendererTest, OverlayMeshesDrawOverTheUiAndNearerMeshes) {
  DrawList list = FlatList();
  list.meshes.push_back(Unlit({1, 0, 0, 1}, 1.0f, 2.0f));  // nearer than the overlay, still under it
  UiShape panel;
  panel.size = {100, 100};
  panel.colour = {0, 0, 1, 1};
  panel.cornerRadius = 0.0f;
  panel.look = UiLook::Image;
  list.ui.push_back(panel);
  // At z = 0 this lies behind the red mesh at z = 1 and is still expected on top, so the world's
  // depth must not count against the overlay.
  list.overlay.push_back(Unlit({0, 1, 0, 1}, 0.0f, 0.5f));
  const Image image = Render(list);
  EXPECT_LE(ColourDistance(image.At(50, 50), {0, 1, 0, 1}), 2) << "the overlay mesh on top";
  EXPECT_LE(ColourDistance(image.At(5, 5), {0, 0, 1, 1}), 2) << "the UI elsewhere";
}

class UiTest : public RendererTest {
 protected:
  // Square corners and the Image look give one flat colour from edge to edge, so tests can compare
  // pixels almost exactly.
  static UiShape Rect(glm::vec2 position, glm::vec2 size, glm::vec4 colour) {
    UiShape rect;
    rect.position = position;
    rect.size = size;
    rect.colour = colour;
    rect.cornerRadius = 0.0f;
    rect.look = UiLook::Image;
    return rect;
  }
};

TEST_F(UiTest, CanvasTopLeftIsTheImageTopLeft) {
  DrawList list = FlatList();
  list.ui.push_back(Rect({0, 0}, {100, 20}, {1, 0, 0, 1}));
  const Image image = Render(list);
  EXPECT_LE(ColourDistance(image.At(50, 5), {1, 0, 0, 1}), 2);
  // Row 95 is the opposite end; with the y axis upside down, the red strip would show there
  // instead.
  EXPECT_LE(ColourDistance(image.At(50, 95), {0, 0, 0, 1}), 2);
}

TEST_F(UiTest, CanvasScalesUniformlyAndCentresInOtherAspects) {
  DrawList list = FlatList();
  list.ui.push_back(Rect({0, 0}, {100, 100}, {1, 0, 0, 1}));
  // The scale is the smaller of 200 / 100 and 100 / 100, so 1, and the 100 columns left over are
  // shared: the canvas fills columns 50 to 150. Columns 20 and 180 must show the background.
  const Image image = Render(list, {200, 100});  // canvas 100x100 shows as 100x100 in the middle
  EXPECT_LE(ColourDistance(image.At(100, 50), {1, 0, 0, 1}), 2);
  EXPECT_LE(ColourDistance(image.At(20, 50), {0, 0, 0, 1}), 2);
  EXPECT_LE(ColourDistance(image.At(180, 50), {0, 0, 0, 1}), 2);
}

TEST_F(UiTest, FillFractionCutsTheImage) {
  struct Case {
    FillMode mode;
    float fill;
    glm::ivec2 shown;
    glm::ivec2 hidden;
  };
  // Each case gives one pixel that must be filled and one that must be empty; (-1, -1) means there
  // is none to check. A fill of 3 acts as full and -1 as empty, so values out of range are limited
  // to 0 to 1.
  const Case cases[] = {
      {FillMode::Horizontal, 0.5f, {25, 50}, {75, 50}},
      {FillMode::Vertical, 0.5f, {50, 75}, {50, 25}},  // fills from the bottom
      {FillMode::Radial, 0.25f, {70, 30}, {30, 70}},   // clockwise from the top
      {FillMode::Horizontal, 3.0f, {95, 50}, {-1, -1}},
      {FillMode::Horizontal, -1.0f, {-1, -1}, {5, 50}},
  };
  for (const Case& c : cases) {
    DrawList list = FlatList();
    UiShape rect = Rect({0, 0}, {100, 100}, {1, 1, 1, 1});
    rect.fillMode = c.mode;
    rect.fill = c.fill;
    list.ui.push_back(rect);
    const Image image = Render(list);
    const std::string label = fmt::format("mode {} fill {}", static_cast<int>(c.mode), c.fill);
    if (c.shown.x >= 0) {
      EXPECT_GT(image.At(c.shown.x, c.shown.y).x, 250) << label;
    }
    if (c.hidden.x >= 0) {
      EXPECT_LT(image.At(c.hidden.x, c.hidden.y).x, 5) << label;
    }
  }
}

TEST_F(UiTest, RoundedCornersAreCutAway) {
  DrawList list = FlatList();
  UiShape rect = Rect({0, 0}, {100, 100}, {1, 1, 1, 1});
  // The corner's arc is centred at (30, 30). Pixel (2, 2) is about 39.6 from there, beyond the
  // radius of 30, and so is cut, while the middles of the edges stay.
  rect.cornerRadius = 30.0f;
  list.ui.push_back(rect);
  const Image image = Render(list);
  EXPECT_LT(image.At(2, 2).x, 5);
  EXPECT_GT(image.At(50, 2).x, 250);
  EXPECT_GT(image.At(2, 50).x, 250);
}

TEST_F(UiTest, ButtonStatesLookDifferent) {
  auto render = [](ButtonState state) {
    // The white background has a red of 255 and the button's colour only 0.2 * 255 = 51, so the
    // red channel tells face from background in the checks below.
    DrawList list = FlatList({1, 1, 1, 1});
    UiShape button;
    button.position = {10, 20};
    button.size = {80, 50};
    button.colour = {0.2f, 0.8f, 0.2f, 1};
    button.look = UiLook::Button;
    button.state = state;
    list.ui.push_back(button);
    return Render(list);
  };
  const Image normal = render(ButtonState::Normal);
  const Image pressed = render(ButtonState::Pressed);
  const Image disabled = render(ButtonState::Disabled);
  const glm::u8vec4 n = normal.At(50, 50);
  // The plain colour has 204 green against 51 red, a gap of 153; asking for more than 80 leaves
  // room for shading on the face.
  EXPECT_GT(n.y, n.x + 80);  // the face shows its colour
  // Pressed sinks: the top edge row of the face is background again.
  EXPECT_LT(normal.At(50, 21).x, 200);
  // The button begins at row 20, so row 21 is its top edge. When pressed, the white background has
  // to show there.
  EXPECT_GT(pressed.At(50, 21).x, 200);
  EXPECT_LT(pressed.At(50, 50).y, n.y);
  const glm::u8vec4 d = disabled.At(50, 50);
  EXPECT_LT(std::abs(int(d.y) - int(d.x)), 40);  // greyed out
}

TEST_F(UiTest, TexturedImageShowsItsPixels) {
  // 2x1: left red, right blue.
  const TextureId texture = Gl().AddTexture({2, 1}, {255, 0, 0, 255, 0, 0, 255, 255});
  DrawList list = FlatList();
  UiShape rect = Rect({0, 0}, {100, 100}, {1, 1, 1, 1});
  rect.texture = texture;
  list.ui.push_back(rect);
  const Image image = Render(list);
  // Read near the edges because filtering may mix the two colours around the middle.
  EXPECT_LE(ColourDistance(image.At(5, 50), {1, 0, 0, 1}), 3);
  EXPECT_LE(ColourDistance(image.At(95, 50), {0, 0, 1, 1}), 3);
  // A 2 by 2 texture needs 2 * 2 * 4 = 16 bytes, so 3 must be refused.
  EXPECT_THROW(Gl().AddTexture({2, 2}, {1, 2, 3}), std::invalid_argument);
}

TEST_F(UiTest, LaterItemsDrawOnTopAndTextShowsItsColour) {
  DrawList list = FlatList();
  list.ui.push_back(Rect({0, 0}, {100, 100}, {0, 0, 1, 1}));
  UiText text;
  text.text = "$ 120";
  text.position = {50, 50};
  text.pixelHeight = 40.0f;
  text.style.colour = {1, 1, 0, 1};
  list.ui.push_back(text);
  const Image image = Render(list);
  int yellow = 0;
  for (int y = 30; y < 70; ++y) {
    // A distance below 30 counts only pixels solidly inside a glyph; smoothed edges mix with the
    // blue behind and drop out.
    for (int x = 0; x < 100; ++x) yellow += ColourDistance(image.At(x, y), {1, 1, 0, 1}) < 30 ? 1 : 0;
  }
  EXPECT_GT(yellow, 150);
  EXPECT_LE(ColourDistance(image.At(50, 5), {0, 0, 1, 1}), 2);
}

TEST_F(UiTest, TextOutlineDrawsAroundTheGlyphs) {
  auto darkPixels = [](float outline) {
    DrawList list = FlatList({1, 1, 1, 1});
    UiText text;
    text.text = "III";
    text.position = {50, 50};
    text.pixelHeight = 50.0f;
    // White text on white cannot be seen, so dark pixels can only come from the outline. That is
    // why no outline must give exactly 0.
    text.style.colour = {1, 1, 1, 1};
    text.style.outline = outline;
    text.style.outlineColour = {0, 0, 0, 1};
    list.ui.push_back(text);
    const Image image = Render(list);
    int dark = 0;
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) dark += image.At(x, y).x < 100 ? 1 : 0;
    }
    return dark;
  };
  EXPECT_EQ(darkPixels(0.0f), 0);  // white on white
  EXPECT_GT(darkPixels(0.1f), 100);
}

class ScreenshotTest : public GlTest {};

TEST_F(ScreenshotTest, PngIsWrittenAndABadPathIsAnErrorNamingIt) {
  Image image;
  image.size = {4, 2};
  // Width times height times 4 bytes, 32 in all, the size a 4 by 2 RGBA image needs.
  image.rgba.assign(4 * 2 * 4, 200);
  const std::string path = testing::TempDir() + "finlines_shot.png";
  WritePng(path, image);
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  // A PNG begins with a byte that is not text, followed by these three letters, so the comparison
  // starts at the second byte.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::remove(path.c_str());
  try {
    WritePng("/nonexistent/dir/shot.png", image);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/shot.png"), std::string::npos);
  }
  // The path could be written a moment ago, so here it is the empty image that has to cause the
  // error.
  EXPECT_THROW(WritePng(path, Image{}), std::runtime_error);
}

}  // namespace
}  // namespace finlines::render
