#include "render/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "draw/mesh_batches.h"
#include "draw/ui_batch.h"
#include "render/gl_context.h"
#include "render/gl_state.h"
#include "render/mesh_pool.h"
#include "render/shader_sources.h"

namespace finlines::render {
namespace {

// Which world texts a pass draws. DepthTested ones need the world's depth buffer, so they go with
// the world; Undepthed ones can wait until the UI is drawn.
enum class TextPass : std::uint8_t { All, DepthTested, Undepthed };

// A text's colours seen through a veil laid over it: blended as usual, the text then gives the pixels that
// drawing it and then the veil would.
TextStyle Veiled(TextStyle style, const glm::vec4& veil) {
  // An alpha above 1 would push the mix past the veil's own colour.
  const float amount = glm::clamp(veil.w, 0.0f, 1.0f);
  if (amount <= 0.0f) return style;
  // With text alpha a and veil amount v, drawing the text and then the veil gives a * mix(text,
  // veil, v) + (1 - a) * mix(behind, veil, v). Mixing only rgb and keeping alpha therefore matches
  // exactly, provided the pixels behind are already veiled.
  for (glm::vec4* colour : {&style.colour, &style.outlineColour})
    *colour = glm::vec4(glm::mix(glm::vec3(*colour), glm::vec3(veil), amount), colour->w);
  return style;
}

// The lines', particles' and texts' vertices in one layout, so that their passes share one vertex array
// and one buffer: attribute i is the i-th four floats, of which each shader reads what it declares.
struct StreamVertex {
  std::array<glm::vec4, 5> attributes{};
};
constexpr std::size_t kStreamAttributes = std::tuple_size_v<decltype(StreamVertex::attributes)>;

StreamVertex LineVertex(const glm::vec3& position, const glm::vec4& colour, float across) {
  return {{glm::vec4(position, 0.0f), colour, glm::vec4(across, 0.0f, 0.0f, 0.0f)}};
}

// `params`: size, rotation, shape.
StreamVertex ParticleVertex(const glm::vec3& centre, glm::vec2 corner, const glm::vec4& colour,
                            const glm::vec3& params) {
  return {{glm::vec4(centre, 0.0f), glm::vec4(corner, 0.0f, 0.0f), colour, glm::vec4(params, 0.0f)}};
}

// `position` in clip space; `outline` in the atlas's distance values.
StreamVertex TextVertex(const glm::vec4& position, glm::vec2 uv, const glm::vec4& colour,
                        const glm::vec4& outlineColour, float outline) {
  return {{position, glm::vec4(uv, 0.0f, 0.0f), colour, outlineColour, glm::vec4(outline, 0.0f, 0.0f, 0.0f)}};
}

// One float attribute of an interleaved record: `components` counts floats, `offset` counts bytes
// from the start of the record.
struct Attribute {
  GLuint location;
  GLint components;
  std::size_t offset;
};

// What one copy of a mesh has of its own, as the mesh shader reads it: four texels, the model matrix's first
// three rows and the tint.
constexpr int kTexelsPerInstance = 4;

// Each texture the passes read has a unit of its own, bound there once and left: a frame then binds none.
// The copies' texture, uploaded every frame, is on the unit left active.
constexpr int kInstanceUnit = 0;
constexpr int kImageUnit = 1;  // the UI's images
constexpr int kFontUnit = 2;
constexpr int kWorldUnit = 3;                // the world drawn at fewer pixels
constexpr int kLayerUnit = 4;                // the UI's layer
constexpr int kInstanceTextureWidth = 1024;  // texels, as the mesh shader reads them

void AppendInstance(const MeshDraw& draw, glm::vec4* out) {
  const glm::mat4& m = draw.model;
  for (int row = 0; row < 3; ++row) out[row] = glm::vec4(m[0][row], m[1][row], m[2][row], m[3][row]);
  out[3] = draw.colour;
}

// A vertex buffer refilled every frame, with its attribute layout fixed once.
class StreamBuffer {
 public:
  void Create(GlState& state, GLsizei stride, std::initializer_list<Attribute> attributes) {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    state.BindVertexArray(vao_);
    state.BindArrayBuffer(vbo_);
    for (const Attribute& a : attributes) {
      glEnableVertexAttribArray(a.location);
      glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(a.offset));
    }
  }
  void Destroy(GlState& state) {
    glDeleteBuffers(1, &vbo_);
    state.ArrayBufferDeleted(vbo_);
    glDeleteVertexArrays(1, &vao_);
    state.VertexArrayDeleted(vao_);
  }
  template <typename T>
  void Upload(GlState& state, const std::vector<T>& vertices) {
    state.BindVertexArray(vao_);
    state.BindArrayBuffer(vbo_);
    // Orphaning the old storage keeps the driver from waiting on last frame.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(T)), vertices.data(),
                 GL_STREAM_DRAW);
  }

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

bool IsTransparent(const MeshDraw& draw) {
  return (draw.colour.w < 1.0f && !draw.overTransparent) || draw.surface == Surface::Water ||
         draw.surface == Surface::Glass;
}

// Drawn after the water and glass, blended over them (a fish fading in and out).
bool IsFading(const MeshDraw& draw) {
  return draw.colour.w < 1.0f && draw.overTransparent && !IsTransparent(draw);
}

// The code serves both as the shader's SURFACE define and as an index into meshPrograms, so the
// codes must differ from one another and from kLitPerVertex. Lit and values outside the enum leave
// the switch and give the lit code.
int SurfaceCode(Surface surface) {
  switch (surface) {
    case Surface::Unlit:
      return kSurfaceUnlit;
    case Surface::Water:
      return kSurfaceWater;
    case Surface::Glass:
      return kSurfaceGlass;
    case Surface::Lit:
      break;
  }
  return kSurfaceLit;
}

// The mesh programs: one per surface code, then the lit one that lights at the vertices.
constexpr int kLitPerVertex = 4;
// Must stay above every index MeshProgramIndex can give, since it sizes the array of programs.
constexpr std::size_t kMeshProgramCount = 5;

// Vertex lighting exists only for the lit surface; on others the flag is ignored.
int MeshProgramIndex(const MeshDraw& draw) {
  return draw.lightPerVertex && draw.surface == Surface::Lit ? kLitPerVertex : SurfaceCode(draw.surface);
}

// Leaves the new texture bound on the active unit.
GLuint MakeTexture(glm::ivec2 size, GLenum internalFormat, GLenum format, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Rows are packed without padding. GL's default alignment of 4 would read a row of 5 one-byte
  // pixels as if it took 8 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), size.x, size.y, 0, format,
               GL_UNSIGNED_BYTE, pixels);
  // No mipmaps are uploaded, and the default minifying filter needs them; without this the texture
  // would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Keeps linear filtering at an edge from blending in texels of the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

}  // namespace

struct Renderer::Impl {
  GlState state;  // first, so it outlives everything that tells it of deletions
  FontAtlas font;
  ShaderProgram background;
  // By MeshProgramIndex, each linked the first time a mesh that needs it is drawn: every program costs the
  // driver a megabyte or so, and a scene may never use some surfaces.
  std::array<std::optional<ShaderProgram>, kMeshProgramCount> meshPrograms;
  GlslDialect dialect;
  Environment meshEnvironment;  // what the mesh programs are given
  ShaderProgram line;
  ShaderProgram particle;
  ShaderProgram text;
  ShaderProgram ui;
  // Made the first time the world is drawn at fewer pixels (the veiled one the first time a fade needs
  // it).
  ShaderProgram composite;
  ShaderProgram veiledComposite;
  MeshPool pool;
  std::vector<GLuint> textures;  // id - 1
  GLuint fontTexture = 0;
  // Every copy of a mesh one call to Draw* draws, four texels each (AppendInstance), uploaded once per call.
  GLuint instanceTexture = 0;
  std::vector<glm::vec4> instanceTexels;
  GLuint emptyVao = 0;
  StreamBuffer worldStream;  // lines, particles and texts, each pass refilling it
  std::vector<StreamVertex> textBatch;
  StreamBuffer uiStream;
  UiBatch uiBatch;

  // Per frame.
  glm::mat4 view{1.0f};
  glm::mat4 viewProj{1.0f};
  glm::vec3 cameraPos{0.0f};
  glm::vec3 cameraRight{1.0f, 0.0f, 0.0f};
  glm::vec3 cameraUp{0.0f, 1.0f, 0.0f};
  // Canvas units to clip space; DrawVeil replaces it for a moment.
  glm::mat4 uiProjection{1.0f};

  explicit Impl(const RendererOptions& options)
      : font(
            options.fontCacheDir.empty()
                ? FontAtlas::Load(options.fontPath, options.fontBakePixelHeight)
                : FontAtlas::LoadCached(options.fontPath, options.fontBakePixelHeight, options.fontCacheDir)),
        background(Build(kBackgroundShader, options.dialect)),
        dialect(options.dialect),
        line(Build(kLineShader, options.dialect)),
        particle(Build(kParticleShader, options.dialect)),
        text(Build(kTextShader, options.dialect)),
        ui(Build(kUiShader, options.dialect)),
        pool(state) {
    fontTexture = MakeTexture(font.AtlasSize(), GL_R8, GL_RED, font.Pixels().data());
    font.DiscardPixels();  // laying out text needs only the glyphs
    instanceTexture = MakeInstanceTexture();
    state.ForgetTextures();
    glGenVertexArrays(1, &emptyVao);
    worldStream.Create(state, sizeof(StreamVertex),
                       {{0, 4, 0},
                        {1, 4, sizeof(glm::vec4)},
                        {2, 4, 2 * sizeof(glm::vec4)},
                        {3, 4, 3 * sizeof(glm::vec4)},
                        {4, 4, 4 * sizeof(glm::vec4)}});
    static_assert(kStreamAttributes == 5);
    uiStream.Create(state, sizeof(UiVertex),
                    {{0, 2, offsetof(UiVertex, canvas)},
                     {1, 2, offsetof(UiVertex, uv)},
                     {2, 4, offsetof(UiVertex, rect)},
                     {3, 4, offsetof(UiVertex, shape)},
                     {4, 4, offsetof(UiVertex, top)},
                     {5, 4, offsetof(UiVertex, bottom)},
                     {6, 4, offsetof(UiVertex, borderColour)},
                     {7, 3, offsetof(UiVertex, modes)}});
  }

  ~Impl() {
    for (GLuint t : textures) glDeleteTextures(1, &t);
    glDeleteTextures(1, &fontTexture);
    glDeleteTextures(1, &instanceTexture);
    glDeleteVertexArrays(1, &emptyVao);
    worldStream.Destroy(state);
    uiStream.Destroy(state);
  }

  static ShaderProgram Build(const ShaderSource& source, GlslDialect dialect) {
    return ShaderProgram(source.name, dialect, source.vertex, source.fragment);
  }

  // `index` is a surface code or kLitPerVertex. Ordinary surfaces differ only in the fragment
  // stage, so just that stage gets the define. Lighting at the vertices changes both, so both get
  // the defines and the lighting source goes ahead of the vertex shader.
  static ShaderProgram BuildMesh(int index, GlslDialect dialect) {
    if (index == kLitPerVertex) {
      const std::string defines = fmt::format("#define SURFACE {}\n#define LIGHT_PER_VERTEX\n", kSurfaceLit);
      return ShaderProgram(fmt::format("{} lit per vertex", kMeshShader.name), dialect,
                           defines + std::string(kMeshLighting) + std::string(kMeshShader.vertex),
                           defines + std::string(kMeshShader.fragment));
    }
    const std::string fragment = fmt::format("#define SURFACE {}\n{}", index, kMeshShader.fragment);
    return ShaderProgram(fmt::format("{} {}", kMeshShader.name, index), dialect, kMeshShader.vertex,
                         fragment);
  }

  // Float texels read one by one (texelFetch): no filtering, which float textures need not support.
  static GLuint MakeInstanceTexture() {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
  }

  // A mesh the pool holds, with indices to draw.
  bool Drawable(const MeshDraw& draw) const { return draw.mesh.Valid() && draw.mesh.value <= pool.size(); }
  static std::uint32_t PoolIndex(const MeshDraw& draw) { return draw.mesh.value - 1; }

  // Every call to Draw* starts here.
  void BeginFrame(const DrawList& list, glm::ivec2 viewport) {
    view = list.camera.view;
    viewProj = list.camera.projection * list.camera.view;
    const glm::mat4 world = glm::inverse(view);
    cameraPos = glm::vec3(world[3]);
    cameraRight = glm::normalize(glm::vec3(world[0]));
    cameraUp = glm::normalize(glm::vec3(world[1]));
    uiProjection = UiProjection(list.uiCanvas, viewport);
    state.Viewport(viewport);
    meshEnvironment = list.environment;
  }

  void Clear(const DrawList& list) {
    state.ClearColour(glm::vec4(glm::vec3(list.environment.backgroundBottom), 1.0f));
    state.DepthMask(true);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // In the state the opaque meshes draw in, which the last frame's last pass mostly left: on the far plane
  // it passes the cleared depth and writes it again, and its winding is the one the front face already
  // has (a mirrored world's meshes leave it clockwise). Its vertices come from their ids alone, so any
  // vertex array will do.
  void DrawBackground(const Environment& env) {
    SetOpaqueState();
    state.Set(GlState::Cap::CullFace, true);
    const bool clockwise = state.FrontFaceIs(GL_CW);
    if (!clockwise) state.FrontFace(GL_CCW);
    state.UseProgram(background.Id());
    background.Set("uClockwise", clockwise ? 1.0f : 0.0f);
    background.Set("uTop", env.backgroundTop);
    background.Set("uBottom", env.backgroundBottom);
    background.Set("uGlow", env.backgroundGlow);
    BindAnyVertexArray();
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void SetOpaqueState() {
    state.Set(GlState::Cap::DepthTest, true);
    state.DepthFunc(GL_LEQUAL);
    state.DepthMask(true);
    state.Set(GlState::Cap::Blend, false);
    // Sheets (planes) are drawn on both sides, the shader lighting either; closed meshes lose their far
    // sides.
    state.CullFace(GL_BACK);
  }

  // For a draw that reads no vertex attributes.
  void BindAnyVertexArray() {
    if (!state.AnyVertexArrayBound()) state.BindVertexArray(emptyVao);
  }

  // The frame's camera and light, to the program in use: only what changed reaches GL.
  void SetFrameUniforms(const ShaderProgram& mesh) const {
    const Environment& env = meshEnvironment;
    mesh.Set("uViewProj", viewProj);
    mesh.Set("uCameraPos", cameraPos);
    mesh.Set("uLightDir", glm::normalize(env.lightDirection));
    mesh.Set("uLightColour", env.lightColour);
    mesh.Set("uSkyAmbient", env.skyAmbient);
    mesh.Set("uGroundAmbient", env.groundAmbient);
    mesh.Set("uRimColour", env.rimColour);
    mesh.Set("uRimStrength", env.rimStrength);
    mesh.Set("uTime", env.time);
    mesh.Set("uInstances", kInstanceUnit);
  }

  const ShaderProgram& MeshProgram(const MeshDraw& draw) {
    const int index = MeshProgramIndex(draw);
    std::optional<ShaderProgram>& mesh = meshPrograms[static_cast<std::size_t>(index)];
    if (!mesh) mesh = BuildMesh(index, dialect);
    return *mesh;
  }

  // A negative determinant means an odd number of flipped axes. A mirrored model under a mirroring
  // view gives -1 * -1 = 1 and counts as not mirrored.
  bool Mirrored(const MeshDraw& draw) const { return glm::determinant(glm::mat3(view * draw.model)) < 0.0f; }

  // The program and state a draw's look needs. Opaque passes skip the far sides of closed meshes: on a
  // software rasteriser the small triangles of a crowd cost far more than their pixels.
  const ShaderProgram& UseMeshLook(const MeshDraw& draw, bool cullClosed) {
    const ShaderProgram& mesh = MeshProgram(draw);
    state.UseProgram(mesh.Id());
    SetFrameUniforms(mesh);
    // A mirroring view (a left-handed world) or model turns windings round;
    // keep "front" meaning the side the normals point to.
    state.FrontFace(Mirrored(draw) ? GL_CW : GL_CCW);
    if (cullClosed) state.Set(GlState::Cap::CullFace, draw.closed);
    return mesh;
  }

  // The next `count` free instance slots, in a row; answers the first.
  int ReserveSlots(std::size_t count) {
    const auto first = static_cast<int>(instanceTexels.size() / kTexelsPerInstance);
    instanceTexels.resize(instanceTexels.size() + count * kTexelsPerInstance, glm::vec4(0.0f));
    return first;
  }
  void WriteSlot(int slot, const MeshDraw& draw) {
    AppendInstance(draw, &instanceTexels[static_cast<std::size_t>(slot) * kTexelsPerInstance]);
  }

  // A draw finds its copies through a table: for each mesh of the pool, the slot of the mesh's first copy
  // and its emissive, one texel. Batches share a table while no mesh shows in two of them, so most draws
  // set no uniform at all. The tables go first in the texture, so where a draw's table starts stays the
  // same from frame to frame while the number of copies changes; once uploaded each holds the first
  // copy's texel rather than its slot.
  std::vector<glm::vec4> tableTexels;
  std::vector<glm::vec4> uploaded;  // the tables, then the copies
  std::vector<bool> inLastTable;    // by pool index
  std::size_t tableStride = 0;      // texels a table: the pool's size when the copies were laid out

  void ClearInstances() {
    instanceTexels.clear();
    tableTexels.clear();
    tableStride = pool.size();
  }

  // The table `batch` can enter its meshes in: the last one, or a new one when one of them is in it.
  int TableFor(const MeshBatch& batch) {
    bool clash = tableTexels.empty();
    for (const MeshDraw* draw : batch.draws) clash = clash || inLastTable[PoolIndex(*draw)];
    if (clash) {
      tableTexels.resize(tableTexels.size() + tableStride, glm::vec4(0.0f));
      inLastTable.assign(tableStride, false);
    }
    return static_cast<int>(tableTexels.size() / tableStride) - 1;
  }

  void Enter(int table, const MeshDraw& draw, int firstSlot) {
    const std::uint32_t mesh = PoolIndex(draw);
    tableTexels[static_cast<std::size_t>(table) * tableStride + mesh] =
        glm::vec4(static_cast<float>(firstSlot), draw.emissive, 0.0f, 0.0f);
    inLastTable[mesh] = true;
  }

  // A batch and the table it finds its copies through: singles each at their own slot, copies one after
  // another from the first's.
  struct PlannedBatch {
    MeshBatch batch;
    int table = 0;
  };

  PlannedBatch Plan(MeshBatch batch) {
    const int table = TableFor(batch);
    const int first = ReserveSlots(batch.draws.size());
    for (std::size_t i = 0; i < batch.draws.size(); ++i)
      WriteSlot(first + static_cast<int>(i), *batch.draws[i]);
    if (batch.singles) {
      for (std::size_t i = 0; i < batch.draws.size(); ++i)
        Enter(table, *batch.draws[i], first + static_cast<int>(i));
    } else {
      Enter(table, *batch.draws.front(), first);
    }
    return {std::move(batch), table};
  }

  std::vector<PlannedBatch> PlanBatches(const std::vector<const MeshDraw*>& draws) {
    std::vector<const MeshDraw*> drawable;
    for (const MeshDraw* draw : draws) {
      if (Drawable(*draw)) drawable.push_back(draw);
    }
    std::vector<PlannedBatch> planned;
    for (MeshBatch& batch : BatchMeshes(drawable, [this](const MeshDraw& d) { return Mirrored(d); }))
      planned.push_back(Plan(std::move(batch)));
    return planned;
  }

  // Blended draws keep their order: a run of copies of one mesh in one look goes in one instanced draw,
  // whose copies GL draws one after another.
  std::vector<PlannedBatch> PlanInOrder(const std::vector<const MeshDraw*>& sorted) {
    std::vector<PlannedBatch> planned;
    std::optional<MeshBatch> run;
    for (const MeshDraw* draw : sorted) {
      if (!Drawable(*draw)) continue;
      const MeshLook look = LookOf(*draw, Mirrored(*draw));
      if (run && (run->look != look || run->draws.front()->mesh.value != draw->mesh.value)) {
        planned.push_back(Plan(std::move(*run)));
        run.reset();
      }
      if (!run) run = MeshBatch{look, false, {}};
      run->draws.push_back(draw);
    }
    if (run) planned.push_back(Plan(std::move(*run)));
    return planned;
  }

  void UploadInstances() {
    if (instanceTexels.empty()) return;
    // A copy's four texels stay in one row: they start at a multiple of four.
    const std::size_t copiesAt =
        (tableTexels.size() + kTexelsPerInstance - 1) / kTexelsPerInstance * kTexelsPerInstance;
    uploaded.assign(tableTexels.begin(), tableTexels.end());
    for (glm::vec4& entry : uploaded) entry.x = static_cast<float>(copiesAt) + entry.x * kTexelsPerInstance;
    uploaded.resize(copiesAt, glm::vec4(0.0f));
    uploaded.insert(uploaded.end(), instanceTexels.begin(), instanceTexels.end());
    constexpr std::size_t width = kInstanceTextureWidth;
    uploaded.resize((uploaded.size() + width - 1) / width * width, glm::vec4(0.0f));
    state.BindTexture(kInstanceUnit, instanceTexture);
    state.ActiveTexture(kInstanceUnit);  // the upload goes to the active unit's texture
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kInstanceTextureWidth,
                 static_cast<GLsizei>(uploaded.size() / width), 0, GL_RGBA, GL_FLOAT, uploaded.data());
  }

  void DrawPlanned(const PlannedBatch& planned, bool cullClosed) {
    const MeshBatch& batch = planned.batch;
    const ShaderProgram& mesh = UseMeshLook(*batch.draws.front(), cullClosed);
    mesh.Set("uTable", planned.table * static_cast<int>(tableStride));
    if (batch.singles) {
      std::vector<std::uint32_t> meshes;
      for (const MeshDraw* draw : batch.draws) meshes.push_back(PoolIndex(*draw));
      const MeshPool::Range range = pool.BindJoined(meshes);
      if (range.count > 0) glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT, range.Offset());
      return;
    }
    pool.Bind();
    const MeshPool::Range range = pool.RangeOf(PoolIndex(*batch.draws.front()));
    if (range.count == 0) return;
    if (batch.draws.size() == 1) {
      glDrawElements(GL_TRIANGLES, range.count, GL_UNSIGNED_INT, range.Offset());
      return;
    }
    glDrawElementsInstanced(GL_TRIANGLES, range.count, GL_UNSIGNED_INT, range.Offset(),
                            static_cast<GLsizei>(batch.draws.size()));
  }

  // What DrawWorld draws of the meshes, in its passes' order, with their copies' texels laid out.
  struct WorldMeshes {
    std::vector<PlannedBatch> opaque;       // before the water and glass
    std::vector<PlannedBatch> transparent;  // far to near
    std::vector<PlannedBatch> overTransparent;
    std::vector<PlannedBatch> fading;  // far to near
  };
  // The overlay of the list DrawWorld last drew, its copies uploaded with the world's: DrawOverlay draws it
  // without an upload of its own when it is given that list next.
  std::vector<PlannedBatch> overlayPlan;
  const DrawList* overlayPlannedFor = nullptr;

  WorldMeshes PlanWorld(const DrawList& list) {
    WorldMeshes plan;
    ClearInstances();
    std::vector<const MeshDraw*> before, after, transparent, fading;
    for (const MeshDraw& draw : list.meshes) {
      if (IsTransparent(draw))
        transparent.push_back(&draw);
      else if (IsFading(draw))
        fading.push_back(&draw);
      else
        (draw.overTransparent ? after : before).push_back(&draw);
    }
    plan.opaque = PlanBatches(before);
    plan.overTransparent = PlanBatches(after);
    std::stable_sort(transparent.begin(), transparent.end(), [this](const MeshDraw* a, const MeshDraw* b) {
      return ViewDepth(glm::vec3(a->model[3])) - a->sortBias >
             ViewDepth(glm::vec3(b->model[3])) - b->sortBias;
    });
    std::stable_sort(fading.begin(), fading.end(), [this](const MeshDraw* a, const MeshDraw* b) {
      return ViewDepth(glm::vec3(a->model[3])) > ViewDepth(glm::vec3(b->model[3]));
    });
    plan.transparent = PlanInOrder(transparent);
    plan.fading = PlanInOrder(fading);
    overlayPlan = PlanBatches(Pointers(list.overlay));
    overlayPlannedFor = &list;
    UploadInstances();
    return plan;
  }

  static std::vector<const MeshDraw*> Pointers(const std::vector<MeshDraw>& draws) {
    std::vector<const MeshDraw*> pointers;
    for (const MeshDraw& draw : draws) pointers.push_back(&draw);
    return pointers;
  }

  // Opaque meshes in one of two passes: before the water and glass, or after them (over transparent), so
  // meshes inside the water keep their colours.
  void DrawOpaque(const std::vector<PlannedBatch>& batches) {
    if (batches.empty()) return;
    SetOpaqueState();
    for (const PlannedBatch& batch : batches) DrawPlanned(batch, true);
  }

  // View space looks down -Z, so the negated z grows with the distance in front of the camera.
  float ViewDepth(const glm::vec3& p) const { return -(view * glm::vec4(p, 1.0f)).z; }

  // Far to near over what is drawn, their near sides only, each hiding what of itself lies behind.
  void DrawFading(const std::vector<PlannedBatch>& sorted) {
    if (sorted.empty()) return;
    state.Set(GlState::Cap::DepthTest, true);
    state.DepthFunc(GL_LEQUAL);
    state.DepthMask(true);
    state.Set(GlState::Cap::Blend, true);
    state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    state.CullFace(GL_BACK);
    for (const PlannedBatch& batch : sorted) DrawPlanned(batch, true);
  }

  // Far to near; inside faces of every transparent body first, then outside
  // faces, so nested volumes (water in glass) blend in the right order.
  void DrawTransparent(const std::vector<PlannedBatch>& sorted) {
    if (sorted.empty()) return;
    state.Set(GlState::Cap::DepthTest, true);
    state.DepthMask(false);
    state.Set(GlState::Cap::Blend, true);
    state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    state.Set(GlState::Cap::CullFace, true);
    for (GLenum culled : {GL_FRONT, GL_BACK}) {
      state.CullFace(culled);
      for (const PlannedBatch& batch : sorted) DrawPlanned(batch, false);
    }
  }

  void AppendRibbon(const LineStrip& strip, std::vector<StreamVertex>& out) const {
    const std::vector<glm::vec3>& p = strip.points;
    if (p.size() < 2) return;
    std::vector<float> along(p.size(), 0.0f);
    for (std::size_t i = 1; i < p.size(); ++i) along[i] = along[i - 1] + glm::distance(p[i - 1], p[i]);
    const float total = std::max(along.back(), 1e-6f);
    std::vector<StreamVertex> left(p.size());
    std::vector<StreamVertex> right(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      glm::vec3 tangent = p[std::min(i + 1, p.size() - 1)] - p[i == 0 ? 0 : i - 1];
      if (glm::length(tangent) < 1e-6f) tangent = cameraRight;
      glm::vec3 side = glm::cross(glm::normalize(tangent), cameraPos - p[i]);
      side = glm::length(side) > 1e-6f ? glm::normalize(side) : cameraUp;
      const glm::vec4 colour = glm::mix(strip.startColour, strip.endColour, along[i] / total);
      left[i] = LineVertex(p[i] + side * strip.width * 0.5f, colour, -1.0f);
      right[i] = LineVertex(p[i] - side * strip.width * 0.5f, colour, 1.0f);
    }
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      out.insert(out.end(), {left[i], right[i], right[i + 1], left[i], right[i + 1], left[i + 1]});
    }
  }

  void DrawLines(const DrawList& list) {
    std::vector<StreamVertex> vertices;
    for (const LineStrip& strip : list.lines) AppendRibbon(strip, vertices);
    if (vertices.empty()) return;
    state.Set(GlState::Cap::DepthTest, true);
    state.DepthMask(false);
    state.Set(GlState::Cap::CullFace, false);
    state.Set(GlState::Cap::Blend, true);
    state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    state.UseProgram(line.Id());
    line.Set("uViewProj", viewProj);
    worldStream.Upload(state, vertices);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  }

  static void AppendParticle(const Particle& p, std::vector<StreamVertex>& out) {
    const glm::vec3 params(p.size, p.rotation, static_cast<float>(p.shape));
    auto corner = [&](float x, float y) { return ParticleVertex(p.position, {x, y}, p.colour, params); };
    out.insert(out.end(),
               {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1), corner(1, 1), corner(-1, 1)});
  }

  void DrawParticleBatch(const std::vector<const Particle*>& batch) {
    if (batch.empty()) return;
    std::vector<StreamVertex> vertices;
    vertices.reserve(batch.size() * 6);
    for (const Particle* p : batch) AppendParticle(*p, vertices);
    worldStream.Upload(state, vertices);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  }

  void DrawParticles(const DrawList& list) {
    if (list.particles.empty()) return;
    std::vector<const Particle*> blended;
    std::vector<const Particle*> added;
    for (const Particle& p : list.particles) (p.additive ? added : blended).push_back(&p);
    std::stable_sort(blended.begin(), blended.end(), [this](const Particle* a, const Particle* b) {
      return ViewDepth(a->position) > ViewDepth(b->position);
    });
    state.Set(GlState::Cap::DepthTest, true);
    state.DepthMask(false);
    state.Set(GlState::Cap::CullFace, false);
    state.Set(GlState::Cap::Blend, true);
    state.UseProgram(particle.Id());
    particle.Set("uViewProj", viewProj);
    particle.Set("uCameraRight", cameraRight);
    particle.Set("uCameraUp", cameraUp);
    if (!blended.empty()) {
      state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      DrawParticleBatch(blended);
    }
    if (!added.empty()) {
      state.BlendFunc(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
      DrawParticleBatch(added);
    }
  }

  // Glyph quads in clip space with their style, so texts of one pass go in one draw.
  void AppendText(std::string_view content, const TextStyle& style, const glm::mat4& mvp) {
    const TextLayout layout = font.Layout(content, style.align);
    const float outline = std::clamp(style.outline, 0.0f, 0.16f) * font.SdfValuePerEm();
    auto corner = [&](glm::vec2 position, glm::vec2 uv) {
      return TextVertex(mvp * glm::vec4(position, 0.0f, 1.0f), uv, style.colour, style.outlineColour,
                        outline);
    };
    for (const GlyphQuad& q : layout.quads) {
      const StreamVertex a = corner(q.min, q.uvMin);
      const StreamVertex b = corner({q.max.x, q.min.y}, {q.uvMax.x, q.uvMin.y});
      const StreamVertex c = corner(q.max, q.uvMax);
      const StreamVertex d = corner({q.min.x, q.max.y}, {q.uvMin.x, q.uvMax.y});
      textBatch.insert(textBatch.end(), {a, b, c, a, c, d});
    }
  }

  // With `layer`, the texts go under the UI's layer already laid over the viewport (see kTextShader).
  void FlushTexts(GLuint layer = 0, const glm::vec4& veil = glm::vec4(0.0f)) {
    if (textBatch.empty()) return;
    state.UseProgram(text.Id());
    text.Set("uAtlas", kFontUnit);
    state.BindTexture(kFontUnit, fontTexture);
    text.Set("uUnderLayer", layer ? 1.0f : 0.0f);
    if (layer) {
      text.Set("uLayer", kLayerUnit);
      text.Set("uVeil", glm::vec4(glm::vec3(veil), std::min(veil.w, 1.0f)));
      state.BindTexture(kLayerUnit, layer);
    }
    worldStream.Upload(state, textBatch);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(textBatch.size()));
    textBatch.clear();
  }

  glm::mat4 WorldTextModel(const WorldText& t) const {
    // Layout is in em, so scaling by the height gives world units.
    if (!t.faceCamera) return t.transform * glm::scale(glm::mat4(1.0f), glm::vec3(t.height));
    // Takes only the position from the text's transform; its rotation and scale give way to the
    // camera's axes.
    glm::mat4 facing(1.0f);
    facing[0] = glm::vec4(cameraRight, 0.0f);
    facing[1] = glm::vec4(cameraUp, 0.0f);
    facing[2] = glm::vec4(glm::cross(cameraRight, cameraUp), 0.0f);
    facing[3] = t.transform[3];
    return facing * glm::scale(glm::mat4(1.0f), glm::vec3(t.height));
  }

  void DrawWorldTexts(const DrawList& list, TextPass pass, const glm::vec4& veil = glm::vec4(0.0f),
                      GLuint layer = 0) {
    state.Set(GlState::Cap::Blend, true);
    state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    state.DepthMask(false);
    state.Set(GlState::Cap::CullFace, false);
    // Those tested against depth, then the others, each in list order and in one draw.
    for (bool depthTest : {true, false}) {
      if ((pass == TextPass::DepthTested && !depthTest) || (pass == TextPass::Undepthed && depthTest))
        continue;
      for (const WorldText& t : list.worldTexts) {
        if (t.depthTest == depthTest) AppendText(t.text, Veiled(t.style, veil), viewProj * WorldTextModel(t));
      }
      if (depthTest)
        state.Set(GlState::Cap::DepthTest, true);
      else
        state.Set(GlState::Cap::DepthTest, false);
      FlushTexts(layer, veil);
    }
  }

  // An unknown id gives 0, which DrawRoundRect takes as untextured.
  GLuint TextureOf(TextureId id) const {
    if (!id.Valid() || id.value > textures.size()) return 0;
    return textures[id.value - 1];
  }

  void BeginUi() {
    state.Set(GlState::Cap::DepthTest, false);
    state.DepthMask(false);
    state.Set(GlState::Cap::CullFace, false);
    state.Set(GlState::Cap::Blend, true);
    state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  // The batch's quads in one upload, drawn run by run (once inside each of `clips`, when given).
  void DrawUiBatch(const UiBatch& batch, const std::vector<PixelRect>* clips = nullptr) {
    if (batch.vertices.empty()) return;
    state.UseProgram(ui.Id());
    ui.Set("uProjection", uiProjection);
    ui.Set("uAtlas", kFontUnit);
    ui.Set("uTexture", kImageUnit);
    uiStream.Upload(state, batch.vertices);
    state.BindTexture(kFontUnit, fontTexture);
    auto drawRuns = [&] {
      for (const UiRun& run : batch.runs) {
        if (run.texture.Valid()) state.BindTexture(kImageUnit, TextureOf(run.texture));
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(run.first), static_cast<GLsizei>(run.count));
      }
    };
    if (!clips) {
      drawRuns();
      return;
    }
    state.Set(GlState::Cap::ScissorTest, true);
    for (const PixelRect& clip : *clips) {
      if (clip.Empty()) continue;
      state.Scissor({clip.min, clip.max - clip.min});
      drawRuns();
    }
    state.Set(GlState::Cap::ScissorTest, false);
  }

  void DrawUi(const DrawList& list) {
    BeginUi();
    uiBatch.Clear();
    AppendUi(list.ui, font, uiBatch);
    DrawUiBatch(uiBatch);
  }

  // The clips do not overlap, so drawing every item inside each clip gives each pixel the items in list
  // order; only the items whose boxes meet a clip are put in the batch.
  void DrawUiWithin(const DrawList& list, const std::vector<PixelRect>& itemBoxes,
                    const std::vector<PixelRect>& clips) {
    BeginUi();
    uiBatch.Clear();
    std::vector<UiItem> meeting;
    for (std::size_t i = 0; i < list.ui.size() && i < itemBoxes.size(); ++i) {
      const bool meets = std::any_of(clips.begin(), clips.end(), [&](const PixelRect& clip) {
        return !PixelRect{glm::max(itemBoxes[i].min, clip.min), glm::min(itemBoxes[i].max, clip.max)}.Empty();
      });
      if (meets) meeting.push_back(list.ui[i]);
    }
    AppendUi(meeting, font, uiBatch);
    DrawUiBatch(uiBatch, &clips);
  }

  // Canvas to viewport pixels, from the bottom-left; rounded outwards and kept inside the viewport.
  static PixelRect ToPixels(glm::vec2 canvasMin, glm::vec2 canvasMax, glm::vec2 canvas, glm::ivec2 viewport) {
    const glm::mat4 toClip = UiProjection(canvas, viewport);
    auto pixel = [&](glm::vec2 c) {
      // Clip space -1..1 becomes 0..1 and then pixels.
      return (glm::vec2(toClip * glm::vec4(c, 0.0f, 1.0f)) * 0.5f + 0.5f) * glm::vec2(viewport);
    };
    const glm::vec2 a = pixel(canvasMin);
    const glm::vec2 b = pixel(canvasMax);
    // The canvas runs down and the viewport up, so the canvas minimum has the larger pixel y;
    // taking min and max puts the corners in order before rounding.
    const glm::ivec2 low(glm::floor(glm::min(a, b)));
    const glm::ivec2 high(glm::ceil(glm::max(a, b)));
    // A box wholly outside the viewport collapses to an empty one.
    return {glm::clamp(low, glm::ivec2(0), viewport), glm::clamp(high, glm::ivec2(0), viewport)};
  }

  // Rects reach past their size by their soft edge and, for buttons, a lip and shadow below.
  PixelRect UiBox(const UiItem& item, glm::vec2 canvas, glm::ivec2 viewport) const {
    constexpr float kRectReach = 24.0f;  // canvas units
    if (item.kind == UiItem::Kind::Rect) {
      const UiShape& r = item.rect;
      return ToPixels(r.position - kRectReach, r.position + r.size + kRectReach, canvas, viewport);
    }
    const UiText& t = item.text;
    const TextLayout layout = font.Layout(t.text, t.style.align);
    if (layout.quads.empty()) return {};
    glm::vec2 low(1e9f), high(-1e9f);
    for (const GlyphQuad& q : layout.quads) {
      low = glm::min(low, q.min);
      high = glm::max(high, q.max);
    }
    // Glyph quads are in em, y up; the canvas is y down. A pixel more for the edge's smoothing.
    const float h = std::abs(t.pixelHeight);
    return ToPixels({t.position.x + low.x * h - 1.0f, t.position.y - high.y * h - 1.0f},
                    {t.position.x + high.x * h + 1.0f, t.position.y - low.y * h + 1.0f}, canvas, viewport);
  }

  // Blended as the texts after it are, which the world's last pass left set: the world is opaque, so the
  // composite's alpha is 1 and it replaces what is there.
  void DrawComposite(GLuint world, GLuint layer, glm::ivec2 viewport, const glm::vec4& veil) {
    state.Viewport(viewport);
    state.Set(GlState::Cap::DepthTest, false);
    state.DepthMask(false);
    state.Set(GlState::Cap::CullFace, false);
    state.Set(GlState::Cap::Blend, true);
    state.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    const ShaderProgram& program = Composite(veil.w > 0.0f);
    state.UseProgram(program.Id());
    program.Set("uWorld", kWorldUnit);
    program.Set("uLayer", kLayerUnit);
    program.Set("uVeil", glm::vec4(glm::vec3(veil), std::min(veil.w, 1.0f)));
    state.BindTexture(kWorldUnit, world);
    state.BindTexture(kLayerUnit, layer);
    BindAnyVertexArray();
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }

  // The veiled one only for fades: with it every pixel costs a software rasteriser some 16 instructions more.
  const ShaderProgram& Composite(bool veiled) {
    ShaderProgram& program = veiled ? veiledComposite : composite;
    if (!program.Id()) {
      program = ShaderProgram(veiled ? "veiled composite" : "composite", dialect, kCompositeShader.vertex,
                              (veiled ? "#define VEIL\n" : "") + std::string(kCompositeShader.fragment));
    }
    return program;
  }

  std::unique_ptr<TextureTarget> MakeTarget(glm::ivec2 size, bool depth) {
    auto target = std::make_unique<TextureTarget>(size, depth);
    state.ForgetTextures();  // made on the active unit
    return target;
  }

  void DrawVeil(const DrawList& list, glm::ivec2 viewport) {
    if (list.veil.w <= 0.0f) return;
    BeginUi();
    // In pixels rather than on the canvas, so it covers the bars of another aspect too.
    const glm::vec2 pixels(viewport);
    RoundRect veil{glm::vec2(0.0f), pixels, 0.0f};
    veil.top = veil.bottom = list.veil;
    uiBatch.Clear();
    AppendRect(veil, uiBatch);
    const glm::mat4 canvasProjection = uiProjection;
    uiProjection = glm::ortho(0.0f, pixels.x, pixels.y, 0.0f, -1.0f, 1.0f);
    DrawUiBatch(uiBatch);
    uiProjection = canvasProjection;
  }

  // Cleared depth, so these meshes show whole over the UI while still hiding their own far sides.
  void DrawOverlay(const DrawList& list) {
    if (list.overlay.empty()) return;
    state.DepthMask(true);  // before the clear, which writes depth only through the mask
    glClear(GL_DEPTH_BUFFER_BIT);
    state.Set(GlState::Cap::DepthTest, true);
    state.DepthFunc(GL_LEQUAL);
    state.Set(GlState::Cap::Blend, false);
    state.CullFace(GL_BACK);
    if (overlayPlannedFor != &list) {
      ClearInstances();
      overlayPlan = PlanBatches(Pointers(list.overlay));
      UploadInstances();
    } else {
      state.BindTexture(kInstanceUnit, instanceTexture);
    }
    overlayPlannedFor = nullptr;
    for (const PlannedBatch& batch : overlayPlan) DrawPlanned(batch, true);
  }
};

Renderer::Renderer(const RendererOptions& options) : impl_(std::make_unique<Impl>(options)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
Renderer::~Renderer() = default;

MeshId Renderer::AddMesh(const MeshData& mesh) {
  return MeshId{impl_->pool.Add(mesh) + 1};
}

void Renderer::UpdateMesh(MeshId id, const MeshData& mesh) {
  if (!id.Valid() || id.value > impl_->pool.size()) {
    throw std::out_of_range(fmt::format("UpdateMesh: no mesh with id {}", id.value));
  }
  impl_->pool.Update(id.value - 1, mesh);
}

TextureId Renderer::AddTexture(glm::ivec2 size, const std::vector<std::uint8_t>& rgba) {
  if (size.x <= 0 || size.y <= 0 ||
      rgba.size() != static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4) {
    throw std::invalid_argument(
        fmt::format("AddTexture: {} bytes do not make a {}x{} RGBA image", rgba.size(), size.x, size.y));
  }
  impl_->textures.push_back(MakeTexture(size, GL_RGBA8, GL_RGBA, rgba.data()));
  impl_->state.ForgetTextures();
  return TextureId{static_cast<std::uint32_t>(impl_->textures.size())};
}

void Renderer::Draw(const DrawList& list, glm::ivec2 viewport) {
  // A full veil hides both the world and the UI, so neither is drawn.
  if (list.veil.w >= 1.0f) {
    DrawVeiled(list, viewport);
    return;
  }
  DrawWorld(list, viewport, false);
  // True, because DrawWorld has just drawn the texts of both kinds.
  DrawScreen(list, viewport, true);
}

void Renderer::DrawVeiled(const DrawList& list, glm::ivec2 viewport) {
  impl_->BeginFrame(list, viewport);
  impl_->overlayPlannedFor = nullptr;
  impl_->state.ClearColour(glm::vec4(glm::vec3(list.veil), 1.0f));
  // Depth is left alone (the overlay clears its own): a software rasteriser drawing the world into its
  // own target may then never touch the window's depth buffer at all.
  glClear(GL_COLOR_BUFFER_BIT);
  impl_->DrawOverlay(list);
}

void Renderer::DrawWorld(const DrawList& list, glm::ivec2 viewport, bool depthTestedTextsOnly) {
  impl_->BeginFrame(list, viewport);
  impl_->Clear(list);
  impl_->DrawBackground(list.environment);
  const Impl::WorldMeshes meshes = impl_->PlanWorld(list);
  impl_->DrawOpaque(meshes.opaque);
  impl_->DrawTransparent(meshes.transparent);
  // The tank so far goes to the rasteriser now: a software one's threads then draw it while this thread
  // turns the fish into triangles, instead of waiting for the whole world first.
  if constexpr (kFlushHandsWorkOn) glFlush();
  impl_->DrawOpaque(meshes.overTransparent);
  impl_->DrawFading(meshes.fading);
  impl_->DrawLines(list);
  impl_->DrawParticles(list);
  impl_->DrawWorldTexts(list, depthTestedTextsOnly ? TextPass::DepthTested : TextPass::All);
}

void Renderer::DrawScreen(const DrawList& list, glm::ivec2 viewport, bool worldTextsDrawn) {
  impl_->BeginFrame(list, viewport);
  if (!worldTextsDrawn) impl_->DrawWorldTexts(list, TextPass::Undepthed);
  impl_->DrawUi(list);
  impl_->DrawVeil(list, viewport);
  impl_->DrawOverlay(list);
}

void Renderer::DrawUndepthedTexts(const DrawList& list, glm::ivec2 viewport, const glm::vec4& veil,
                                  GLuint layer) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawWorldTexts(list, TextPass::Undepthed, veil, layer);
}

void Renderer::DrawUi(const DrawList& list, glm::ivec2 viewport) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawUi(list);
}

void Renderer::DrawUiWithin(const DrawList& list, glm::ivec2 viewport,
                            const std::vector<PixelRect>& itemBoxes, const std::vector<PixelRect>& clips) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawUiWithin(list, itemBoxes, clips);
}

void Renderer::DrawOverlay(const DrawList& list, glm::ivec2 viewport) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawOverlay(list);
}

void Renderer::ClearColour(const std::vector<PixelRect>& rects, const glm::vec4& colour) {
  GlState& state = impl_->state;
  state.ClearColour(colour);
  state.Set(GlState::Cap::ScissorTest, true);
  for (const PixelRect& r : rects) {
    state.Scissor({r.min, r.max - r.min});
    glClear(GL_COLOR_BUFFER_BIT);
  }
  state.Set(GlState::Cap::ScissorTest, false);
}

// One box per UI item in list order, empty ones included, so indexes keep matching.
std::vector<PixelRect> Renderer::UiBoxes(const DrawList& list, glm::ivec2 viewport) const {
  std::vector<PixelRect> boxes;
  boxes.reserve(list.ui.size());
  for (const UiItem& item : list.ui) boxes.push_back(impl_->UiBox(item, list.uiCanvas, viewport));
  return boxes;
}

void Renderer::DrawComposite(GLuint world, GLuint layer, glm::ivec2 viewport, const glm::vec4& veil) {
  impl_->DrawComposite(world, layer, viewport, veil);
}

std::unique_ptr<TextureTarget> Renderer::MakeTarget(glm::ivec2 size, bool depth) {
  return impl_->MakeTarget(size, depth);
}

// The atlas pixels were discarded after the upload; glyph layout still works.
const FontAtlas& Renderer::Font() const {
  return impl_->font;
}

glm::mat4 Renderer::UiProjection(glm::vec2 canvas, glm::ivec2 viewport) {
  const glm::vec2 pixels(viewport);
  // The largest even scale at which the whole canvas fits, centred with bars on the longer side. A
  // 1600x900 canvas in 1600x1000 pixels has scale 1 and offset (0, 50). The canvas must not be
  // zero in either direction.
  const float scale = std::min(pixels.x / canvas.x, pixels.y / canvas.y);
  const glm::vec2 offset = (pixels - canvas * scale) * 0.5f;
  const glm::mat4 toPixels =
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(offset, 0.0f)), glm::vec3(scale, scale, 1.0f));
  // Bottom is given as the height and top as 0, which puts the origin at the top-left with y down.
  return glm::ortho(0.0f, pixels.x, pixels.y, 0.0f, -1.0f, 1.0f) * toPixels;
}

}  // namespace finlines::render
