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

#include "render/shader_sources.h"

namespace finlines::render {
namespace {

enum class TextPass : std::uint8_t { All, DepthTested, Undepthed };

// A text's colours seen through a veil laid over it: blended as usual, the text then gives the pixels that
// drawing it and then the veil would.
TextStyle Veiled(TextStyle style, const glm::vec4& veil) {
  const float amount = glm::clamp(veil.w, 0.0f, 1.0f);
  if (amount <= 0.0f) return style;
  for (glm::vec4* colour : {&style.colour, &style.outlineColour})
    *colour = glm::vec4(glm::mix(glm::vec3(*colour), glm::vec3(veil), amount), colour->w);
  return style;
}

struct GpuMesh {
  GLuint vao = 0;
  GLuint vbo = 0;
  GLuint ebo = 0;
  GLsizei count = 0;
};

struct LineVertex {
  glm::vec3 position;
  glm::vec4 colour;
  float across;
};

struct ParticleVertex {
  glm::vec3 centre;
  glm::vec2 corner;
  glm::vec4 colour;
  glm::vec3 params;  // size, rotation, shape
};

struct TextVertex {
  glm::vec4 position;  // clip space
  glm::vec2 uv;
  glm::vec4 colour;
  glm::vec4 outlineColour;
  float outline;  // in the atlas's distance values
};

struct Attribute {
  GLuint location;
  GLint components;
  std::size_t offset;
};

// What one copy of a mesh has of its own: the mesh shader's attributes 4-11, set once for a single draw
// or read per instance.
struct MeshInstance {
  glm::mat4 model;
  glm::mat3 normalMatrix;
  glm::vec4 tint;
};

const Attribute kInstanceAttributes[] = {
    {4, 4, offsetof(MeshInstance, model)},
    {5, 4, offsetof(MeshInstance, model) + sizeof(glm::vec4)},
    {6, 4, offsetof(MeshInstance, model) + 2 * sizeof(glm::vec4)},
    {7, 4, offsetof(MeshInstance, model) + 3 * sizeof(glm::vec4)},
    {8, 3, offsetof(MeshInstance, normalMatrix)},
    {9, 3, offsetof(MeshInstance, normalMatrix) + sizeof(glm::vec3)},
    {10, 3, offsetof(MeshInstance, normalMatrix) + 2 * sizeof(glm::vec3)},
    {11, 4, offsetof(MeshInstance, tint)},
};

MeshInstance InstanceOf(const MeshDraw& draw) {
  return {draw.model, glm::transpose(glm::inverse(glm::mat3(draw.model))), draw.colour};
}

// The same values as constant attributes, for a draw of one.
void SetInstanceAttributes(const MeshInstance& instance) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&instance);
  for (const Attribute& a : kInstanceAttributes) {
    const auto* values = reinterpret_cast<const GLfloat*>(bytes + a.offset);
    if (a.components == 4)
      glVertexAttrib4fv(a.location, values);
    else
      glVertexAttrib3fv(a.location, values);
  }
}

// A vertex buffer refilled every frame, with its attribute layout fixed once.
class StreamBuffer {
 public:
  void Create(GLsizei stride, std::initializer_list<Attribute> attributes) {
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    for (const Attribute& a : attributes) {
      glEnableVertexAttribArray(a.location);
      glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(0);
  }
  void Destroy() {
    glDeleteBuffers(1, &vbo_);
    glDeleteVertexArrays(1, &vao_);
  }
  template <typename T>
  void Upload(const std::vector<T>& vertices) {
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Orphaning the old storage keeps the driver from waiting on last frame.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(T)), vertices.data(),
                 GL_STREAM_DRAW);
  }

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

struct RoundRect {
  glm::vec2 min{0.0f};
  glm::vec2 size{0.0f};
  float radius = 0.0f;
  float softness = 0.0f;
  glm::vec4 top{1.0f};
  glm::vec4 bottom{1.0f};
  glm::vec4 borderColour{0.0f};
  float border = 0.0f;
  FillMode fillMode = FillMode::None;
  float fill = 1.0f;
  GLuint texture = 0;
};

glm::vec4 Shade(glm::vec4 c, float factor) {
  return {glm::clamp(glm::vec3(c) * factor, 0.0f, 1.0f), c.w};
}
glm::vec4 Lighten(glm::vec4 c, float amount) {
  return {glm::mix(glm::vec3(c), glm::vec3(1.0f), amount), c.w};
}
glm::vec4 Desaturate(glm::vec4 c) {
  const float luma = glm::dot(glm::vec3(c), glm::vec3(0.299f, 0.587f, 0.114f));
  return {glm::mix(glm::vec3(c), glm::vec3(luma), 0.85f) * 0.9f + 0.08f, c.w * 0.8f};
}

bool IsTransparent(const MeshDraw& draw) {
  return (draw.colour.w < 1.0f && !draw.overTransparent) || draw.surface == Surface::Water ||
         draw.surface == Surface::Glass;
}

// Drawn after the water and glass, blended over them (a fish fading in and out).
bool IsFading(const MeshDraw& draw) {
  return draw.colour.w < 1.0f && draw.overTransparent && !IsTransparent(draw);
}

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
constexpr std::size_t kMeshProgramCount = 5;

int MeshProgramIndex(const MeshDraw& draw) {
  return draw.lightPerVertex && draw.surface == Surface::Lit ? kLitPerVertex : SurfaceCode(draw.surface);
}

GLuint MakeTexture(glm::ivec2 size, GLenum internalFormat, GLenum format, const void* pixels) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), size.x, size.y, 0, format,
               GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

}  // namespace

struct Renderer::Impl {
  FontAtlas font;
  ShaderProgram background;
  // By MeshProgramIndex, each linked the first time a mesh that needs it is drawn: every program costs the
  // driver a megabyte or so, and a scene may never use some surfaces.
  std::array<std::optional<ShaderProgram>, kMeshProgramCount> meshPrograms;
  GlslDialect dialect;
  Environment meshEnvironment;  // what the mesh programs were last given
  struct FrameUniforms {
    glm::mat4 viewProj;
    glm::vec3 cameraPos;
    Environment environment;
  };
  std::array<std::optional<FrameUniforms>, kMeshProgramCount> uniformsGiven;
  // What the mesh draws of the current pass have set so far (see UseMeshLook).
  struct MeshLook {
    const ShaderProgram* program = nullptr;
    std::array<float, kMeshProgramCount> emissive{};  // by MeshProgramIndex
    GLenum frontFace = 0;
    int culled = -1;  // GL_CULL_FACE on (1), off (0) or not known
  };
  MeshLook look;
  ShaderProgram line;
  ShaderProgram particle;
  ShaderProgram text;
  ShaderProgram ui;
  ShaderProgram copy;
  ShaderProgram veiledCopy;      // made the first time a fade needs it
  std::vector<GpuMesh> meshes;   // id - 1
  std::vector<GLuint> textures;  // id - 1
  GLuint fontTexture = 0;
  GLuint emptyVao = 0;
  GLuint uiVao = 0;
  GLuint uiVbo = 0;
  GLuint instanceVbo = 0;
  StreamBuffer lines;
  StreamBuffer particles;
  StreamBuffer texts;
  std::vector<TextVertex> textBatch;

  // Per frame.
  glm::mat4 view{1.0f};
  glm::mat4 viewProj{1.0f};
  glm::vec3 cameraPos{0.0f};
  glm::vec3 cameraRight{1.0f, 0.0f, 0.0f};
  glm::vec3 cameraUp{0.0f, 1.0f, 0.0f};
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
        copy(Build(kCopyShader, options.dialect)) {
    fontTexture = MakeTexture(font.AtlasSize(), GL_R8, GL_RED, font.Pixels().data());
    font.DiscardPixels();  // laying out text needs only the glyphs
    glGenVertexArrays(1, &emptyVao);
    glGenBuffers(1, &instanceVbo);
    CreateUiQuad();
    lines.Create(sizeof(LineVertex), {{0, 3, offsetof(LineVertex, position)},
                                      {1, 4, offsetof(LineVertex, colour)},
                                      {2, 1, offsetof(LineVertex, across)}});
    particles.Create(sizeof(ParticleVertex), {{0, 3, offsetof(ParticleVertex, centre)},
                                              {1, 2, offsetof(ParticleVertex, corner)},
                                              {2, 4, offsetof(ParticleVertex, colour)},
                                              {3, 3, offsetof(ParticleVertex, params)}});
    texts.Create(sizeof(TextVertex), {{0, 4, offsetof(TextVertex, position)},
                                      {1, 2, offsetof(TextVertex, uv)},
                                      {2, 4, offsetof(TextVertex, colour)},
                                      {3, 4, offsetof(TextVertex, outlineColour)},
                                      {4, 1, offsetof(TextVertex, outline)}});
  }

  ~Impl() {
    for (GpuMesh& m : meshes) DestroyMesh(m);
    for (GLuint t : textures) glDeleteTextures(1, &t);
    glDeleteTextures(1, &fontTexture);
    glDeleteVertexArrays(1, &emptyVao);
    glDeleteVertexArrays(1, &uiVao);
    glDeleteBuffers(1, &uiVbo);
    glDeleteBuffers(1, &instanceVbo);
    lines.Destroy();
    particles.Destroy();
    texts.Destroy();
  }

  static ShaderProgram Build(const ShaderSource& source, GlslDialect dialect) {
    return ShaderProgram(source.name, dialect, source.vertex, source.fragment);
  }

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

  void CreateUiQuad() {
    const float unit[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
    glGenVertexArrays(1, &uiVao);
    glGenBuffers(1, &uiVbo);
    glBindVertexArray(uiVao);
    glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(unit), unit, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
    glBindVertexArray(0);
  }

  static void DestroyMesh(GpuMesh& m) {
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ebo);
    glDeleteVertexArrays(1, &m.vao);
    m = GpuMesh{};
  }

  static void Upload(GpuMesh& m, const MeshData& data) {
    if (m.vao == 0) {
      glGenVertexArrays(1, &m.vao);
      glGenBuffers(1, &m.vbo);
      glGenBuffers(1, &m.ebo);
    }
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)), data.indices.data(),
                 GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(Vertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, colour)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(Vertex, tintWeight)));
    glBindVertexArray(0);
    m.count = static_cast<GLsizei>(data.indices.size());
  }

  const GpuMesh* Find(MeshId id) const {
    if (!id.Valid() || id.value > meshes.size()) return nullptr;
    return &meshes[id.value - 1];
  }

  void BeginFrame(const DrawList& list, glm::ivec2 viewport) {
    view = list.camera.view;
    viewProj = list.camera.projection * list.camera.view;
    const glm::mat4 world = glm::inverse(view);
    cameraPos = glm::vec3(world[3]);
    cameraRight = glm::normalize(glm::vec3(world[0]));
    cameraUp = glm::normalize(glm::vec3(world[1]));
    uiProjection = UiProjection(list.uiCanvas, viewport);
    glViewport(0, 0, viewport.x, viewport.y);
  }

  void Clear(const DrawList& list) {
    glClearColor(list.environment.backgroundBottom.x, list.environment.backgroundBottom.y,
                 list.environment.backgroundBottom.z, 1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  void DrawBackground(const Environment& env) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    background.Use();
    background.Set("uTop", env.backgroundTop);
    background.Set("uBottom", env.backgroundBottom);
    background.Set("uGlow", env.backgroundGlow);
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }

  void SetFrameUniforms(const ShaderProgram& mesh, const Environment& env) const {
    mesh.Use();
    mesh.Set("uViewProj", viewProj);
    mesh.Set("uCameraPos", cameraPos);
    mesh.Set("uLightDir", glm::normalize(env.lightDirection));
    mesh.Set("uLightColour", env.lightColour);
    mesh.Set("uSkyAmbient", env.skyAmbient);
    mesh.Set("uGroundAmbient", env.groundAmbient);
    mesh.Set("uRimColour", env.rimColour);
    mesh.Set("uRimStrength", env.rimStrength);
    mesh.Set("uTime", env.time);
  }

  // The passes of a frame share its camera and light: a program is given them again only when they
  // changed (uniforms stay with their program). Each pass then starts from no mesh look known.
  void SetMeshFrameUniforms(const Environment& env) {
    const FrameUniforms now{viewProj, cameraPos, env};
    for (std::size_t i = 0; i < meshPrograms.size(); ++i) {
      if (!meshPrograms[i] || (uniformsGiven[i] && std::memcmp(&*uniformsGiven[i], &now, sizeof now) == 0))
        continue;
      SetFrameUniforms(*meshPrograms[i], env);
      uniformsGiven[i] = now;
    }
    meshEnvironment = env;
    ForgetMeshLook();
  }

  void ForgetMeshLook() {
    look = MeshLook{};
    look.emissive.fill(std::numeric_limits<float>::quiet_NaN());
  }

  const ShaderProgram& MeshProgram(const MeshDraw& draw) {
    const int index = MeshProgramIndex(draw);
    std::optional<ShaderProgram>& mesh = meshPrograms[static_cast<std::size_t>(index)];
    if (!mesh) {
      mesh = BuildMesh(index, dialect);
      SetFrameUniforms(*mesh, meshEnvironment);
      uniformsGiven[static_cast<std::size_t>(index)].reset();
      look.program = nullptr;  // SetFrameUniforms made it the current one
    }
    return *mesh;
  }

  bool Mirrored(const MeshDraw& draw) const { return glm::determinant(glm::mat3(view * draw.model)) < 0.0f; }

  // What the mesh shader reads per draw as uniforms. Opaque passes skip the far sides of closed meshes:
  // on a software rasteriser the small triangles of a crowd cost far more than their pixels.
  // Within a pass only what differs from the draw before is set: each GL call is a call out to
  // JavaScript on the page.
  void UseMeshLook(const MeshDraw& draw, bool cullClosed) {
    const ShaderProgram& mesh = MeshProgram(draw);
    if (look.program != &mesh) {
      mesh.Use();
      look.program = &mesh;
    }
    float& emissive = look.emissive[static_cast<std::size_t>(MeshProgramIndex(draw))];
    if (emissive != draw.emissive) {  // never equal while unknown (NaN)
      mesh.Set("uEmissive", draw.emissive);
      emissive = draw.emissive;
    }
    // A mirroring view (a left-handed world) or model turns windings round;
    // keep "front" meaning the side the normals point to.
    const GLenum front = Mirrored(draw) ? GL_CW : GL_CCW;
    if (look.frontFace != front) {
      glFrontFace(front);
      look.frontFace = front;
    }
    if (cullClosed && look.culled != static_cast<int>(draw.closed)) {
      if (draw.closed)
        glEnable(GL_CULL_FACE);
      else
        glDisable(GL_CULL_FACE);
      look.culled = static_cast<int>(draw.closed);
    }
  }

  void DrawMesh(const MeshDraw& draw, bool cullClosed = false) {
    const GpuMesh* m = Find(draw.mesh);
    if (!m || m->count == 0) return;
    UseMeshLook(draw, cullClosed);
    SetInstanceAttributes(InstanceOf(draw));
    glBindVertexArray(m->vao);
    glDrawElements(GL_TRIANGLES, m->count, GL_UNSIGNED_INT, nullptr);
  }

  // Copies of one mesh with one look, as one draw: a software rasteriser pays for every draw call.
  void DrawBatch(const std::vector<const MeshDraw*>& batch) {
    const GpuMesh* m = Find(batch.front()->mesh);
    if (!m || m->count == 0) return;
    if (batch.size() == 1) {
      DrawMesh(*batch.front(), true);
      return;
    }
    UseMeshLook(*batch.front(), true);
    std::vector<MeshInstance> instances;
    instances.reserve(batch.size());
    for (const MeshDraw* draw : batch) instances.push_back(InstanceOf(*draw));
    glBindVertexArray(m->vao);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instances.size() * sizeof(MeshInstance)),
                 instances.data(), GL_STREAM_DRAW);
    for (const Attribute& a : kInstanceAttributes) {
      glEnableVertexAttribArray(a.location);
      glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, sizeof(MeshInstance),
                            reinterpret_cast<const void*>(a.offset));
      glVertexAttribDivisor(a.location, 1);
    }
    glDrawElementsInstanced(GL_TRIANGLES, m->count, GL_UNSIGNED_INT, nullptr,
                            static_cast<GLsizei>(instances.size()));
    for (const Attribute& a : kInstanceAttributes) glDisableVertexAttribArray(a.location);
  }

  // Opaque draws grouped by mesh and look, each group in the order of its first draw. Depth sorts
  // opaque pixels out whatever the order.
  std::vector<std::vector<const MeshDraw*>> OpaqueBatches(const DrawList& list, bool overTransparent) const {
    using Key = std::tuple<std::uint32_t, int, float, bool, bool>;
    std::map<Key, std::size_t> index;
    std::vector<std::vector<const MeshDraw*>> batches;
    for (const MeshDraw& draw : list.meshes) {
      if (IsTransparent(draw) || IsFading(draw) || draw.overTransparent != overTransparent) continue;
      const Key key{draw.mesh.value, MeshProgramIndex(draw), draw.emissive, draw.closed, Mirrored(draw)};
      auto [at, fresh] = index.emplace(key, batches.size());
      if (fresh) batches.emplace_back();
      batches[at->second].push_back(&draw);
    }
    return batches;
  }

  // Opaque meshes in one of two passes: before the water and glass, or after them (`overTransparent`),
  // so meshes inside the water keep their colours.
  void DrawOpaque(const DrawList& list, bool overTransparent) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    // Sheets (planes) are drawn on both sides, the shader lighting either; closed meshes lose their far
    // sides.
    glCullFace(GL_BACK);
    SetMeshFrameUniforms(list.environment);
    for (const auto& batch : OpaqueBatches(list, overTransparent)) DrawBatch(batch);
    glDisable(GL_CULL_FACE);
  }

  float ViewDepth(const glm::vec3& p) const { return -(view * glm::vec4(p, 1.0f)).z; }

  // Far to near over what is drawn, their near sides only, each hiding what of itself lies behind.
  void DrawFading(const DrawList& list) {
    std::vector<const MeshDraw*> sorted;
    for (const MeshDraw& draw : list.meshes) {
      if (IsFading(draw)) sorted.push_back(&draw);
    }
    if (sorted.empty()) return;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const MeshDraw* a, const MeshDraw* b) {
      return ViewDepth(glm::vec3(a->model[3])) > ViewDepth(glm::vec3(b->model[3]));
    });
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glCullFace(GL_BACK);
    SetMeshFrameUniforms(list.environment);
    for (const MeshDraw* draw : sorted) DrawMesh(*draw, true);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
  }

  // Far to near; inside faces of every transparent body first, then outside
  // faces, so nested volumes (water in glass) blend in the right order.
  void DrawTransparent(const DrawList& list) {
    std::vector<const MeshDraw*> sorted;
    for (const MeshDraw& draw : list.meshes) {
      if (IsTransparent(draw)) sorted.push_back(&draw);
    }
    if (sorted.empty()) return;
    std::stable_sort(sorted.begin(), sorted.end(), [this](const MeshDraw* a, const MeshDraw* b) {
      return ViewDepth(glm::vec3(a->model[3])) - a->sortBias >
             ViewDepth(glm::vec3(b->model[3])) - b->sortBias;
    });
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_CULL_FACE);
    SetMeshFrameUniforms(list.environment);
    for (GLenum culled : {GL_FRONT, GL_BACK}) {
      glCullFace(culled);
      for (const MeshDraw* draw : sorted) DrawMesh(*draw);
    }
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
  }

  void AppendRibbon(const LineStrip& strip, std::vector<LineVertex>& out) const {
    const std::vector<glm::vec3>& p = strip.points;
    if (p.size() < 2) return;
    std::vector<float> along(p.size(), 0.0f);
    for (std::size_t i = 1; i < p.size(); ++i) along[i] = along[i - 1] + glm::distance(p[i - 1], p[i]);
    const float total = std::max(along.back(), 1e-6f);
    std::vector<LineVertex> left(p.size());
    std::vector<LineVertex> right(p.size());
    for (std::size_t i = 0; i < p.size(); ++i) {
      glm::vec3 tangent = p[std::min(i + 1, p.size() - 1)] - p[i == 0 ? 0 : i - 1];
      if (glm::length(tangent) < 1e-6f) tangent = cameraRight;
      glm::vec3 side = glm::cross(glm::normalize(tangent), cameraPos - p[i]);
      side = glm::length(side) > 1e-6f ? glm::normalize(side) : cameraUp;
      const glm::vec4 colour = glm::mix(strip.startColour, strip.endColour, along[i] / total);
      left[i] = {p[i] + side * strip.width * 0.5f, colour, -1.0f};
      right[i] = {p[i] - side * strip.width * 0.5f, colour, 1.0f};
    }
    for (std::size_t i = 0; i + 1 < p.size(); ++i) {
      out.insert(out.end(), {left[i], right[i], right[i + 1], left[i], right[i + 1], left[i + 1]});
    }
  }

  void DrawLines(const DrawList& list) {
    std::vector<LineVertex> vertices;
    for (const LineStrip& strip : list.lines) AppendRibbon(strip, vertices);
    if (vertices.empty()) return;
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    line.Use();
    line.Set("uViewProj", viewProj);
    lines.Upload(vertices);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
  }

  static void AppendParticle(const Particle& p, std::vector<ParticleVertex>& out) {
    const glm::vec3 params(p.size, p.rotation, static_cast<float>(p.shape));
    auto corner = [&](float x, float y) { return ParticleVertex{p.position, {x, y}, p.colour, params}; };
    out.insert(out.end(),
               {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, -1), corner(1, 1), corner(-1, 1)});
  }

  void DrawParticleBatch(const std::vector<const Particle*>& batch) {
    if (batch.empty()) return;
    std::vector<ParticleVertex> vertices;
    vertices.reserve(batch.size() * 6);
    for (const Particle* p : batch) AppendParticle(*p, vertices);
    particles.Upload(vertices);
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
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    particle.Use();
    particle.Set("uViewProj", viewProj);
    particle.Set("uCameraRight", cameraRight);
    particle.Set("uCameraUp", cameraUp);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    DrawParticleBatch(blended);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE);
    DrawParticleBatch(added);
  }

  // Glyph quads in clip space with their style, so texts of one pass go in one draw.
  void AppendText(std::string_view content, const TextStyle& style, const glm::mat4& mvp) {
    const TextLayout layout = font.Layout(content, style.align);
    const float outline = std::clamp(style.outline, 0.0f, 0.16f) * font.SdfValuePerEm();
    auto corner = [&](glm::vec2 position, glm::vec2 uv) {
      return TextVertex{mvp * glm::vec4(position, 0.0f, 1.0f), uv, style.colour, style.outlineColour,
                        outline};
    };
    for (const GlyphQuad& q : layout.quads) {
      const TextVertex a = corner(q.min, q.uvMin);
      const TextVertex b = corner({q.max.x, q.min.y}, {q.uvMax.x, q.uvMin.y});
      const TextVertex c = corner(q.max, q.uvMax);
      const TextVertex d = corner({q.min.x, q.max.y}, {q.uvMin.x, q.uvMax.y});
      textBatch.insert(textBatch.end(), {a, b, c, a, c, d});
    }
  }

  void FlushTexts() {
    if (textBatch.empty()) return;
    text.Use();
    text.Set("uAtlas", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, fontTexture);
    texts.Upload(textBatch);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(textBatch.size()));
    textBatch.clear();
  }

  void DrawText(std::string_view content, const TextStyle& style, const glm::mat4& mvp) {
    AppendText(content, style, mvp);
    FlushTexts();
  }

  glm::mat4 WorldTextModel(const WorldText& t) const {
    if (!t.faceCamera) return t.transform * glm::scale(glm::mat4(1.0f), glm::vec3(t.height));
    glm::mat4 facing(1.0f);
    facing[0] = glm::vec4(cameraRight, 0.0f);
    facing[1] = glm::vec4(cameraUp, 0.0f);
    facing[2] = glm::vec4(glm::cross(cameraRight, cameraUp), 0.0f);
    facing[3] = t.transform[3];
    return facing * glm::scale(glm::mat4(1.0f), glm::vec3(t.height));
  }

  void DrawWorldTexts(const DrawList& list, TextPass pass, const glm::vec4& veil = glm::vec4(0.0f)) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    // Those tested against depth, then the others, each in list order and in one draw.
    for (bool depthTest : {true, false}) {
      if ((pass == TextPass::DepthTested && !depthTest) || (pass == TextPass::Undepthed && depthTest))
        continue;
      for (const WorldText& t : list.worldTexts) {
        if (t.depthTest == depthTest) AppendText(t.text, Veiled(t.style, veil), viewProj * WorldTextModel(t));
      }
      if (depthTest)
        glEnable(GL_DEPTH_TEST);
      else
        glDisable(GL_DEPTH_TEST);
      FlushTexts();
    }
  }

  void DrawRoundRect(const RoundRect& r) {
    ui.Use();
    ui.Set("uProjection", uiProjection);
    ui.Set("uRectMin", r.min);
    ui.Set("uRectSize", glm::max(r.size, glm::vec2(1e-3f)));
    ui.Set("uMargin", r.softness + 2.0f);
    ui.Set("uRadius", r.radius);
    ui.Set("uSoftness", r.softness);
    ui.Set("uTop", r.top);
    ui.Set("uBottom", r.bottom);
    ui.Set("uBorderColour", r.borderColour);
    ui.Set("uBorder", r.border);
    ui.Set("uFillMode", static_cast<int>(r.fillMode));
    ui.Set("uFill", std::clamp(r.fill, 0.0f, 1.0f));
    ui.Set("uTextured", r.texture != 0 ? 1 : 0);
    ui.Set("uTexture", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.texture);
    glBindVertexArray(uiVao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
  }

  GLuint TextureOf(TextureId id) const {
    if (!id.Valid() || id.value > textures.size()) return 0;
    return textures[id.value - 1];
  }

  void DrawPanel(const UiShape& rect) {
    const glm::vec4 colour = rect.state == ButtonState::Disabled ? Desaturate(rect.colour) : rect.colour;
    RoundRect shadow{rect.position + glm::vec2(0.0f, 3.0f), rect.size, rect.cornerRadius, 4.0f};
    shadow.top = shadow.bottom = {0.0f, 0.0f, 0.0f, 0.18f * colour.w};
    if (rect.look == UiLook::Panel) DrawRoundRect(shadow);
    RoundRect face{rect.position, rect.size, rect.cornerRadius};
    face.top = rect.look == UiLook::Panel ? Lighten(colour, 0.1f) : colour;
    face.bottom = colour;
    face.fillMode = rect.fillMode;
    face.fill = rect.fill;
    face.texture = TextureOf(rect.texture);
    DrawRoundRect(face);
  }

  // A raised candy button: soft shadow, darker lip below, gradient face with
  // a gloss band. Pressed sinks the face onto the lip; disabled greys it out.
  void DrawButton(const UiShape& rect) {
    const bool pressed = rect.state == ButtonState::Pressed;
    glm::vec4 colour = rect.state == ButtonState::Disabled ? Desaturate(rect.colour) : rect.colour;
    if (pressed) colour = Shade(colour, 0.9f);
    const float lip = std::min(8.0f, rect.size.y * 0.12f);
    const float sink = pressed ? lip * 0.75f : 0.0f;
    const glm::vec2 facePos = rect.position + glm::vec2(0.0f, sink);

    RoundRect shadow{rect.position + glm::vec2(0.0f, lip + 4.0f - sink * 0.5f), rect.size, rect.cornerRadius,
                     5.0f};
    shadow.top = shadow.bottom = {0.0f, 0.0f, 0.0f, 0.25f * colour.w};
    DrawRoundRect(shadow);
    RoundRect base{rect.position + glm::vec2(0.0f, lip), rect.size, rect.cornerRadius};
    base.top = base.bottom = Shade(colour, 0.62f);
    DrawRoundRect(base);
    RoundRect face{facePos, rect.size, rect.cornerRadius};
    face.top = Lighten(colour, 0.22f);
    face.bottom = colour;
    face.border = 2.5f;
    face.borderColour = Shade(colour, 0.7f);
    face.texture = TextureOf(rect.texture);
    DrawRoundRect(face);
    const float inset = std::min(rect.cornerRadius * 0.5f + 3.0f, rect.size.x * 0.2f);
    RoundRect gloss{facePos + glm::vec2(inset, 4.0f),
                    {rect.size.x - 2.0f * inset, rect.size.y * 0.36f},
                    std::max(rect.cornerRadius - 5.0f, 2.0f)};
    gloss.top = {1.0f, 1.0f, 1.0f, 0.42f * colour.w};
    gloss.bottom = {1.0f, 1.0f, 1.0f, 0.08f * colour.w};
    DrawRoundRect(gloss);
  }

  void BeginUi() {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }

  void DrawUiItem(const UiItem& item) {
    if (item.kind == UiItem::Kind::Rect) {
      if (item.rect.look == UiLook::Button)
        DrawButton(item.rect);
      else
        DrawPanel(item.rect);
    } else {
      const UiText& label = item.text;
      const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(label.position, 0.0f)),
                                         glm::vec3(label.pixelHeight, -label.pixelHeight, 1.0f));
      DrawText(label.text, label.style, uiProjection * model);
    }
  }

  void DrawUi(const DrawList& list) {
    BeginUi();
    for (const UiItem& item : list.ui) DrawUiItem(item);
  }

  // The clips do not overlap, so drawing item by item gives each pixel the items in list order.
  void DrawUiWithin(const DrawList& list, const std::vector<PixelRect>& itemBoxes,
                    const std::vector<PixelRect>& clips) {
    BeginUi();
    glEnable(GL_SCISSOR_TEST);
    for (std::size_t i = 0; i < list.ui.size() && i < itemBoxes.size(); ++i) {
      for (const PixelRect& clip : clips) {
        const PixelRect r{glm::max(itemBoxes[i].min, clip.min), glm::min(itemBoxes[i].max, clip.max)};
        if (r.Empty()) continue;
        glScissor(r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y);
        DrawUiItem(list.ui[i]);
      }
    }
    glDisable(GL_SCISSOR_TEST);
  }

  // Canvas to viewport pixels, from the bottom-left; rounded outwards and kept inside the viewport.
  static PixelRect ToPixels(glm::vec2 canvasMin, glm::vec2 canvasMax, glm::vec2 canvas, glm::ivec2 viewport) {
    const glm::mat4 toClip = UiProjection(canvas, viewport);
    auto pixel = [&](glm::vec2 c) {
      return (glm::vec2(toClip * glm::vec4(c, 0.0f, 1.0f)) * 0.5f + 0.5f) * glm::vec2(viewport);
    };
    const glm::vec2 a = pixel(canvasMin);
    const glm::vec2 b = pixel(canvasMax);
    const glm::ivec2 low(glm::floor(glm::min(a, b)));
    const glm::ivec2 high(glm::ceil(glm::max(a, b)));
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

  void DrawTexture(GLuint texture, glm::ivec2 viewport, const std::vector<PixelRect>& rects, Copy mode,
                   const glm::vec4& veil) {
    glViewport(0, 0, viewport.x, viewport.y);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    if (mode == Copy::PremultipliedOver) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
    const ShaderProgram& program = veil.w > 0.0f ? VeiledCopy() : copy;
    program.Use();
    program.Set("uViewport", glm::vec2(viewport));
    program.Set("uTexture", 0);
    program.Set("uVeil", glm::vec4(glm::vec3(veil), std::min(veil.w, 1.0f)));
    program.Set("uPremultiplied", mode == Copy::PremultipliedOver ? 1.0f : 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindVertexArray(uiVao);
    for (const PixelRect& r : rects) {
      if (r.Empty()) continue;
      program.Set("uRect", glm::vec4(glm::vec2(r.min), glm::vec2(r.max - r.min)));
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
  }

  // Only fades need it; with it every copied pixel costs a software rasteriser some 16 instructions more.
  const ShaderProgram& VeiledCopy() {
    if (!veiledCopy.Id()) {
      veiledCopy = ShaderProgram("veiled copy", dialect, kCopyShader.vertex,
                                 "#define VEIL\n" + std::string(kCopyShader.fragment));
    }
    return veiledCopy;
  }

  void DrawVeil(const DrawList& list, glm::ivec2 viewport) {
    if (list.veil.w <= 0.0f) return;
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // In pixels rather than on the canvas, so it covers the bars of another aspect too.
    const glm::vec2 pixels(viewport);
    RoundRect veil{glm::vec2(0.0f), pixels, 0.0f};
    veil.top = veil.bottom = list.veil;
    const glm::mat4 canvasProjection = uiProjection;
    uiProjection = glm::ortho(0.0f, pixels.x, pixels.y, 0.0f, -1.0f, 1.0f);
    DrawRoundRect(veil);
    uiProjection = canvasProjection;
  }

  // Cleared depth, so these meshes show whole over the UI while still hiding their own far sides.
  void DrawOverlay(const DrawList& list) {
    if (list.overlay.empty()) return;
    glDepthMask(GL_TRUE);  // before the clear, which writes depth only through the mask
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    SetMeshFrameUniforms(list.environment);
    for (const MeshDraw& draw : list.overlay) DrawMesh(draw, true);
    glDisable(GL_CULL_FACE);
  }

  void EndFrame() {
    glFrontFace(GL_CCW);
    glBindVertexArray(0);
    glUseProgram(0);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
  }
};

Renderer::Renderer(const RendererOptions& options) : impl_(std::make_unique<Impl>(options)) {}

Renderer::~Renderer() = default;

MeshId Renderer::AddMesh(const MeshData& mesh) {
  impl_->meshes.emplace_back();
  Impl::Upload(impl_->meshes.back(), mesh);
  return MeshId{static_cast<std::uint32_t>(impl_->meshes.size())};
}

void Renderer::UpdateMesh(MeshId id, const MeshData& mesh) {
  if (!id.Valid() || id.value > impl_->meshes.size()) {
    throw std::out_of_range(fmt::format("UpdateMesh: no mesh with id {}", id.value));
  }
  Impl::Upload(impl_->meshes[id.value - 1], mesh);
}

TextureId Renderer::AddTexture(glm::ivec2 size, const std::vector<std::uint8_t>& rgba) {
  if (size.x <= 0 || size.y <= 0 ||
      rgba.size() != static_cast<std::size_t>(size.x) * static_cast<std::size_t>(size.y) * 4) {
    throw std::invalid_argument(
        fmt::format("AddTexture: {} bytes do not make a {}x{} RGBA image", rgba.size(), size.x, size.y));
  }
  impl_->textures.push_back(MakeTexture(size, GL_RGBA8, GL_RGBA, rgba.data()));
  return TextureId{static_cast<std::uint32_t>(impl_->textures.size())};
}

void Renderer::Draw(const DrawList& list, glm::ivec2 viewport) {
  if (list.veil.w >= 1.0f) {
    DrawVeiled(list, viewport);
    return;
  }
  DrawWorld(list, viewport, false);
  DrawScreen(list, viewport, true);
}

void Renderer::DrawVeiled(const DrawList& list, glm::ivec2 viewport) {
  impl_->BeginFrame(list, viewport);
  glClearColor(list.veil.x, list.veil.y, list.veil.z, 1.0f);
  // Depth is left alone (the overlay clears its own): a software rasteriser drawing the world into its
  // own target may then never touch the window's depth buffer at all.
  glClear(GL_COLOR_BUFFER_BIT);
  impl_->DrawOverlay(list);
  impl_->EndFrame();
}

void Renderer::DrawWorld(const DrawList& list, glm::ivec2 viewport, bool depthTestedTextsOnly) {
  impl_->BeginFrame(list, viewport);
  impl_->Clear(list);
  impl_->DrawBackground(list.environment);
  impl_->DrawOpaque(list, false);
  impl_->DrawTransparent(list);
  // The tank so far goes to the rasteriser now: a software one's threads then draw it while this thread
  // turns the fish into triangles, instead of waiting for the whole world first.
  glFlush();
  impl_->DrawOpaque(list, true);
  impl_->DrawFading(list);
  impl_->DrawLines(list);
  impl_->DrawParticles(list);
  impl_->DrawWorldTexts(list, depthTestedTextsOnly ? TextPass::DepthTested : TextPass::All);
  impl_->EndFrame();
}

void Renderer::DrawScreen(const DrawList& list, glm::ivec2 viewport, bool worldTextsDrawn) {
  impl_->BeginFrame(list, viewport);
  if (!worldTextsDrawn) impl_->DrawWorldTexts(list, TextPass::Undepthed);
  impl_->DrawUi(list);
  impl_->DrawVeil(list, viewport);
  impl_->DrawOverlay(list);
  impl_->EndFrame();
}

void Renderer::DrawUndepthedTexts(const DrawList& list, glm::ivec2 viewport, const glm::vec4& veil) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawWorldTexts(list, TextPass::Undepthed, veil);
  impl_->EndFrame();
}

void Renderer::DrawUi(const DrawList& list, glm::ivec2 viewport) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawUi(list);
  impl_->EndFrame();
}

void Renderer::DrawUiWithin(const DrawList& list, glm::ivec2 viewport,
                            const std::vector<PixelRect>& itemBoxes, const std::vector<PixelRect>& clips) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawUiWithin(list, itemBoxes, clips);
  impl_->EndFrame();
}

void Renderer::DrawOverlay(const DrawList& list, glm::ivec2 viewport) {
  impl_->BeginFrame(list, viewport);
  impl_->DrawOverlay(list);
  impl_->EndFrame();
}

std::vector<PixelRect> Renderer::UiBoxes(const DrawList& list, glm::ivec2 viewport) const {
  std::vector<PixelRect> boxes;
  boxes.reserve(list.ui.size());
  for (const UiItem& item : list.ui) boxes.push_back(impl_->UiBox(item, list.uiCanvas, viewport));
  return boxes;
}

void Renderer::DrawTexture(GLuint texture, glm::ivec2 viewport, const std::vector<PixelRect>& rects,
                           Copy copy, const glm::vec4& veil) {
  impl_->DrawTexture(texture, viewport, rects, copy, veil);
  impl_->EndFrame();
}

const FontAtlas& Renderer::Font() const {
  return impl_->font;
}

glm::mat4 Renderer::UiProjection(glm::vec2 canvas, glm::ivec2 viewport) {
  const glm::vec2 pixels(viewport);
  const float scale = std::min(pixels.x / canvas.x, pixels.y / canvas.y);
  const glm::vec2 offset = (pixels - canvas * scale) * 0.5f;
  const glm::mat4 toPixels =
      glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(offset, 0.0f)), glm::vec3(scale, scale, 1.0f));
  return glm::ortho(0.0f, pixels.x, pixels.y, 0.0f, -1.0f, 1.0f) * toPixels;
}

}  // namespace finlines::render
