/*
 * Holds the GLSL the renderer draws with, each entry a name, a vertex body and a fragment body.
 * Bodies start without a version line, since ComposeShaderSource adds it, and so keep to what both
 * dialects accept. Vertex inputs have fixed locations that the vertex layouts set up in C++ must
 * match, while uniforms are found by name. The mesh and composite bodies change with the macros
 * SURFACE, LIGHT_PER_VERTEX and VEIL, which must be defined ahead of them. Text, lines, particles
 * and UI put coverage into alpha and leave colour unmultiplied; the composite instead takes a
 * premultiplied layer.
 */
#include "render/shader_sources.h"

#include <string>

namespace finlines::render {

// Needs no vertex attributes, just a draw of three vertices. Ids 0, 1 and 2 give p = (0,0), (2,0)
// and (0,2), so clip corners (-1,-1), (3,-1) and (-1,3): the screen is the part where vUv runs
// from 0 to 1, bottom to top. With depth cleared to 1, the depth test has to accept equal values
// for it to show. The glow is strongest at (0.5, 0.72), where it adds all of uGlow to each
// channel; at the bottom left corner the scaled distance is about 0.83, leaving 0.17 squared, or
// about 0.03 of it.
const ShaderSource kBackgroundShader{"background", R"(
uniform float uClockwise;  // 1 to wind the triangle clockwise
out vec2 vUv;
void main() {
  // One triangle covering the screen, from the vertex id alone; its x and y swapped wind it the other way.
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  if (uClockwise > 0.5) p = p.yx;
  vUv = p;
  // On the far plane: it passes the cleared depth and leaves it as it was.
  gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
)",
                                     R"(
uniform vec4 uTop;
uniform vec4 uBottom;
uniform float uGlow;
in vec2 vUv;
out vec4 oColour;
void main() {
  vec4 colour = mix(uBottom, uTop, clamp(vUv.y, 0.0, 1.0));
  float glow = 1.0 - clamp(length((vUv - vec2(0.5, 0.72)) * vec2(1.2, 0.8)), 0.0, 1.0);
  oColour = vec4(colour.rgb + glow * glow * uGlow, 1.0);
}
)"};

// One program per surface (SURFACE is its kSurface* value), so no pixel pays for another surface's branch:
// a software rasteriser runs both sides of a branch for every pixel. With LIGHT_PER_VERTEX (lit surfaces
// only) the vertex shader lights and the pixels only carry the colour across, for meshes a few pixels
// across.
const std::string_view kMeshLighting = R"(
#ifndef SURFACE
#define SURFACE 0
#endif
float emissive;  // each stage's main sets it first
uniform vec3 uCameraPos;
uniform vec3 uLightDir;
uniform vec3 uLightColour;
uniform vec3 uSkyAmbient;
uniform vec3 uGroundAmbient;
uniform vec3 uRimColour;
uniform float uRimStrength;
uniform float uTime;

float Glints(vec2 p) {
  float w = sin(p.x * 5.0 + uTime * 1.3) + sin(p.y * 4.3 - uTime * 1.1) + sin((p.x + p.y) * 3.1 + uTime * 0.7);
  return smoothstep(1.7, 2.5, w);
}

// x to the power 40 (lit) or 90 (water, glass) by squaring: pow is a log and an exp per pixel.
float Shine(float x) {
  float x2 = x * x;
  float x8 = x2 * x2;
  x8 *= x8;
  float x16 = x8 * x8;
  float x32 = x16 * x16;
#if SURFACE == 0
  return x32 * x8;
#else
  return x32 * x32 * x16 * x8 * x2;
#endif
}

// `base` lit at `world`, its normal `n` of unit length and facing the viewer's side.
vec4 Shade(vec4 base, vec3 n, vec3 world) {
  vec3 v = normalize(uCameraPos - world);
  // Wrapped diffuse keeps shadowed sides coloured, as a bright casual look wants.
  float diffuse = clamp(dot(n, uLightDir) * 0.6 + 0.4, 0.0, 1.0);
  vec3 ambient = mix(uGroundAmbient, uSkyAmbient, n.y * 0.5 + 0.5);
  vec3 h = normalize(uLightDir + v);
  float specular = Shine(max(dot(n, h), 0.0)) * (SURFACE == 0 ? 0.3 : 0.9);
  float rim = 1.0 - clamp(dot(n, v), 0.0, 1.0);
  float fresnel = rim * rim * rim;
  vec3 colour = base.rgb * (ambient + uLightColour * diffuse) + specular * uLightColour;
  colour += fresnel * uRimStrength * uRimColour;
  float alpha = base.a;
#if SURFACE == 2
  float up = smoothstep(0.5, 0.9, n.y);
  colour += up * Glints(world.xz) * 0.3;
  alpha = mix(alpha, 1.0, fresnel * 0.4);
#elif SURFACE == 3
  alpha = mix(alpha, 0.85, fresnel);
  alpha = clamp(alpha + specular, 0.0, 1.0);
#endif
  colour = mix(colour, base.rgb, emissive);
  return vec4(colour, alpha);
}
)";

namespace {

// The lighting text comes first because main uses its Shade and its global `emissive`, which must
// be set before the call: at 1 Shade returns the base colour unlit. With LIGHT_PER_VERTEX, vBase
// already holds the lit colour, so it is written as it is. Otherwise the normal is made unit
// length again, since interpolation shortens it (halfway between two normals at right angles it is
// about 0.71 long), and turned round on back faces. This string has to stay above kMeshShader,
// which is initialised from it: globals in one file are initialised in order of definition.
const std::string kMeshFragment = std::string(kMeshLighting) + R"(
in vec3 vWorld;
in vec3 vNormal;
in vec4 vBase;
flat in float vEmissive;
out vec4 oColour;
void main() {
  emissive = vEmissive;
#if SURFACE == 1 || defined(LIGHT_PER_VERTEX)
  oColour = vBase;
#else
  vec3 n = normalize(vNormal);
  if (!gl_FrontFacing) n = -n;
  oColour = Shade(vBase, n, vWorld);
#endif
}
)";

}  // namespace

// Its vertex shader needs kMeshLighting ahead of it for LIGHT_PER_VERTEX.
const ShaderSource kMeshShader{"mesh", R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColour;
layout(location = 3) in float aTintWeight;
layout(location = 4) in float aMesh;  // the vertex's mesh in the renderer's pool
uniform mat4 uViewProj;
// Each copy of a mesh in four texels, in one row of 1024: the model matrix's first three rows and the
// tint. The draw's table, from texel uTable on, holds for each mesh of the pool the texel of its first
// copy and its emissive: a draw of one mesh's copies finds them from there one after another, a draw of
// meshes that each show once finds each one's.
uniform highp sampler2D uInstances;
uniform int uTable;
out vec3 vWorld;
out vec3 vNormal;
// The vertex colour under the tint (and the light): one value to carry across the triangle.
out vec4 vBase;
flat out float vEmissive;
void main() {
  int entry = uTable + int(aMesh + 0.5);
  vec4 found = texelFetch(uInstances, ivec2(entry % 1024, entry / 1024), 0);
  int texel = int(found.x + 0.5) + gl_InstanceID * 4;
  vEmissive = found.y;
#ifdef LIGHT_PER_VERTEX
  emissive = found.y;
#endif
  ivec2 at = ivec2(texel % 1024, texel / 1024);
  vec4 row0 = texelFetch(uInstances, at, 0);
  vec4 row1 = texelFetch(uInstances, at + ivec2(1, 0), 0);
  vec4 row2 = texelFetch(uInstances, at + ivec2(2, 0), 0);
  vec4 tint = texelFetch(uInstances, at + ivec2(3, 0), 0);
  vec4 position = vec4(aPosition, 1.0);
  vec3 world = vec3(dot(row0, position), dot(row1, position), dot(row2, position));
  // The inverse transpose of the model's 3x3 part: its cofactors over its determinant.
  vec3 x = vec3(row0.x, row1.x, row2.x);
  vec3 y = vec3(row0.y, row1.y, row2.y);
  vec3 z = vec3(row0.z, row1.z, row2.z);
  vec3 yz = cross(y, z);
  mat3 cofactors = mat3(yz, cross(z, x), cross(x, y));
  vWorld = world;
  vNormal = cofactors * aNormal / dot(x, yz);
  vBase = vec4(aColour.rgb * mix(vec3(1.0), tint.rgb, aTintWeight), aColour.a * tint.a);
#ifdef LIGHT_PER_VERTEX
  vBase = Shade(vBase, normalize(vNormal), vWorld);
#endif
  gl_Position = uViewProj * vec4(world, 1.0);
}
)",
                               kMeshFragment};

// Positions arrive in world space with the line's width already in them; the shader only projects
// them. vAcross is 0 along the middle and is expected to reach 1 in size at either edge. Alpha
// stays full up to 0.75, is half at 0.875 and gone at 1, so the soft border is a fixed share of
// the width and not a number of pixels. The middle is lightened by 0.25 per channel, falling to
// 0.125 at 0.225 and nothing from 0.45. Colour is not multiplied by the edge, so blending has to
// weigh it by alpha.
const ShaderSource kLineShader{"line", R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in float aAcross;
uniform mat4 uViewProj;
out vec4 vColour;
out float vAcross;
void main() {
  vColour = aColour;
  vAcross = aAcross;
  gl_Position = uViewProj * vec4(aPosition, 1.0);
}
)",
                               R"(
in vec4 vColour;
in float vAcross;
out vec4 oColour;
void main() {
  float d = abs(vAcross);
  float edge = 1.0 - smoothstep(0.75, 1.0, d);
  vec3 colour = vColour.rgb + (1.0 - smoothstep(0.0, 0.45, d)) * 0.25;
  oColour = vec4(colour, vColour.a * edge);
}
)"};

// aParams holds size, turn in radians and shape number. With corners at -1 and 1, the size is the
// quad's full side: at size 2 and a quarter turn, corner (1,0) lands one unit along uCameraUp from
// the centre. vCorner keeps the unturned corner, so the pattern turns with its quad. The shape
// travels as a float, so 0.5 is added before int() cuts it, and it is flat because integers cannot
// be interpolated. Numbers other than 0, 1 and 2 fall to the last branch, a disc that is full to
// radius 0.82 and gone at 1. Pixels with next to no cover are discarded.
const ShaderSource kParticleShader{"particle", R"(
layout(location = 0) in vec3 aCentre;
layout(location = 1) in vec2 aCorner;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec3 aParams;
uniform mat4 uViewProj;
uniform vec3 uCameraRight;
uniform vec3 uCameraUp;
out vec2 vCorner;
out vec4 vColour;
flat out int vShape;
void main() {
  float c = cos(aParams.y);
  float s = sin(aParams.y);
  vec2 corner = vec2(aCorner.x * c - aCorner.y * s, aCorner.x * s + aCorner.y * c) * aParams.x * 0.5;
  vec3 world = aCentre + uCameraRight * corner.x + uCameraUp * corner.y;
  vCorner = aCorner;
  vColour = aColour;
  vShape = int(aParams.z + 0.5);
  gl_Position = uViewProj * vec4(world, 1.0);
}
)",
                                   R"(
in vec2 vCorner;
in vec4 vColour;
flat in int vShape;
out vec4 oColour;
void main() {
  float r = length(vCorner);
  float a = 0.0;
  vec3 colour = vColour.rgb;
  if (vShape == 0) {
    float falloff = max(1.0 - r, 0.0);
    a = falloff * falloff + smoothstep(0.35, 0.0, r) * 0.5;
  } else if (vShape == 1) {
    a = smoothstep(0.16, 0.0, abs(r - 0.78)) * step(r, 1.0);
  } else if (vShape == 2) {
    float arms = smoothstep(0.2, 0.0, min(abs(vCorner.x), abs(vCorner.y)));
    a = pow(max(1.0 - r, 0.0), 1.5) * (0.25 + 0.75 * arms);
    colour += arms * 0.3;
  } else {
    a = 1.0 - smoothstep(0.82, 1.0, r);
    colour = mix(colour, vec3(1.0), smoothstep(0.35, 0.0, length(vCorner - vec2(-0.3, 0.35))) * 0.8);
  }
  if (a <= 0.003) discard;
  oColour = vec4(colour, vColour.a * clamp(a, 0.0, 1.0));
}
)"};

const ShaderSource kTextShader{"text", R"(
layout(location = 0) in vec4 aPosition;  // clip space
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
layout(location = 3) in vec4 aOutlineColour;
layout(location = 4) in float aOutline;
out vec2 vUv;
flat out vec4 vColour;
flat out vec4 vOutlineColour;
flat out float vOutline;
void main() {
  vUv = aUv;
  vColour = aColour;
  vOutlineColour = aOutlineColour;
  vOutline = aOutline;
  gl_Position = aPosition;
}
)",
                               R"(
uniform sampler2D uAtlas;
// With uUnderLayer 1, the texts go under a layer: premultiplied colour of the viewport's size, with a veil
// (a colour, and how much of it) laid over it. One program either way: a second costs the driver a
// megabyte or so, and the branch is the same for every pixel.
uniform float uUnderLayer;
uniform sampler2D uLayer;
uniform vec4 uVeil;
vec4 Veil(vec4 layer) {
  return vec4(layer.rgb * (1.0 - uVeil.a) + uVeil.rgb * (uVeil.a * layer.a), layer.a);
}
in vec2 vUv;
flat in vec4 vColour;
flat in vec4 vOutlineColour;
flat in float vOutline;
out vec4 oColour;
void main() {
  float d = texture(uAtlas, vUv).r;
  float w = max(fwidth(d) * 0.7, 0.002);
  float fill = smoothstep(0.5 - w, 0.5 + w, d);
  float edge = 0.5 - vOutline;
  float cover = vOutline > 0.0 ? smoothstep(edge - w, edge + w, d) : fill;
  vec4 colour = mix(vOutlineColour, vColour, fill);
  if (cover <= 0.003) discard;
  oColour = vec4(colour.rgb, colour.a * cover);
  if (uUnderLayer > 0.5) {
    // Blended over a layer already laid on the world (layer + (1 - its cover) * world), this colour gives
    // what the text drawn on the world first and the layer over it would: layer + (1 - cover) * text.
    vec4 layer = Veil(texelFetch(uLayer, ivec2(gl_FragCoord.xy), 0));
    oColour.rgb = layer.rgb + (1.0 - layer.a) * oColour.rgb;
  }
}
)"};

// The UI in one draw (see draw/ui_batch.h): each quad a rounded, shaded rect or a glyph, as its vertices
// say. A quad is one or the other throughout, so each pixel takes one side of the branch.
const ShaderSource kUiShader{"ui", R"(
layout(location = 0) in vec2 aCanvas;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aRect;
layout(location = 3) in vec4 aShape;
layout(location = 4) in vec4 aTop;
layout(location = 5) in vec4 aBottom;
layout(location = 6) in vec4 aBorderColour;
layout(location = 7) in vec3 aModes;
uniform mat4 uProjection;
out vec2 vCanvas;
out vec2 vUv;
flat out vec4 vRect;
flat out vec4 vShape;
flat out vec4 vTop;
flat out vec4 vBottom;
flat out vec4 vBorderColour;
flat out vec3 vModes;
void main() {
  vCanvas = aCanvas;
  vUv = aUv;
  vRect = aRect;
  vShape = aShape;
  vTop = aTop;
  vBottom = aBottom;
  vBorderColour = aBorderColour;
  vModes = aModes;
  gl_Position = uProjection * vec4(aCanvas, 0.0, 1.0);
}
)",
                             R"(
uniform sampler2D uAtlas;
uniform sampler2D uTexture;
in vec2 vCanvas;
in vec2 vUv;
flat in vec4 vRect;     // rects: min, size
flat in vec4 vShape;    // rects: radius, softness, border, fill; glyphs: outline
flat in vec4 vTop;      // rects: colour at the top; glyphs: colour
flat in vec4 vBottom;   // rects: colour at the bottom; glyphs: outline colour
flat in vec4 vBorderColour;
flat in vec3 vModes;    // glyph, fill mode, textured
out vec4 oColour;

float RoundBox(vec2 p, vec2 halfSize, float r) {
  vec2 q = abs(p) - halfSize + r;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void Glyph() {
  float d = texture(uAtlas, vUv).r;
  float w = max(fwidth(d) * 0.7, 0.002);
  float fill = smoothstep(0.5 - w, 0.5 + w, d);
  float edge = 0.5 - vShape.x;
  float cover = vShape.x > 0.0 ? smoothstep(edge - w, edge + w, d) : fill;
  vec4 colour = mix(vBottom, vTop, fill);
  if (cover <= 0.003) discard;
  oColour = vec4(colour.rgb, colour.a * cover);
}

void Rect() {
  vec2 rectMin = vRect.xy;
  vec2 rectSize = vRect.zw;
  float radius = vShape.x;
  float softness = vShape.y;
  float border = vShape.z;
  float fillAmount = vShape.w;
  int fillMode = int(vModes.y + 0.5);
  vec2 halfSize = rectSize * 0.5;
  vec2 p = vCanvas - (rectMin + halfSize);
  vec2 uv = (vCanvas - rectMin) / rectSize;
  if (fillMode == 1 && uv.x > fillAmount) discard;
  if (fillMode == 2 && 1.0 - uv.y > fillAmount) discard;
  if (fillMode == 3) {
    // Clockwise from twelve o'clock; canvas y points down.
    float turn = atan(p.x, -p.y) / 6.28318530718;
    if (turn < 0.0) turn += 1.0;
    if (turn > fillAmount) discard;
  }
  float d = RoundBox(p, halfSize, min(radius, min(halfSize.x, halfSize.y)));
  float aa = max(fwidth(d), 0.0001);
  float cover = softness > 0.0 ? 1.0 - smoothstep(-softness, softness, d) : clamp(0.5 - d / aa, 0.0, 1.0);
  vec4 colour = mix(vTop, vBottom, clamp(uv.y, 0.0, 1.0));
  if (vModes.z > 0.5) colour *= texture(uTexture, clamp(uv, 0.0, 1.0));
  if (border > 0.0) colour = mix(colour, vBorderColour, smoothstep(-border - aa, -border + aa, d));
  if (colour.a * cover <= 0.002) discard;
  oColour = vec4(colour.rgb, colour.a * cover);
}

void main() {
  if (vModes.x > 0.5)
    Glyph();
  else
    Rect();
}
)"};

// The world, drawn at fewer pixels, stretched over the viewport with a layer of premultiplied colour of the
// viewport's own size laid over it, in one pass. With VEIL defined, a veil is laid over both as if over the
// result: the layer brings it only where it covers, the world under it being veiled already.
const ShaderSource kCompositeShader{"composite", R"(
out vec2 vUv;
void main() {
  // Two triangles over the unit square, (0,0) (1,0) (1,1) and (0,0) (1,1) (0,1), from the vertex id alone.
  const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(1, 1), vec2(0, 0), vec2(1, 1), vec2(0, 1));
  vec2 unit = corners[gl_VertexID];
  vUv = unit;
  gl_Position = vec4(unit * 2.0 - 1.0, 0.0, 1.0);
}
)",
                                    R"(
uniform sampler2D uWorld;
uniform sampler2D uLayer;
in vec2 vUv;
out vec4 oColour;
#ifdef VEIL
uniform vec4 uVeil;  // a colour, and how much of it
#endif
void main() {
  vec4 world = texture(uWorld, vUv);
  vec4 layer = texelFetch(uLayer, ivec2(gl_FragCoord.xy), 0);
#ifdef VEIL
  world.rgb = world.rgb * (1.0 - uVeil.a) + uVeil.rgb * uVeil.a;
  layer.rgb = layer.rgb * (1.0 - uVeil.a) + uVeil.rgb * (uVeil.a * layer.a);
#endif
  oColour = layer + (1.0 - layer.a) * world;
}
)"};

}  // namespace finlines::render
