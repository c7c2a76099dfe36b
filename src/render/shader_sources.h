/*
 * Gives other code access to GLSL text through named constants, and lists the vertex and fragment
 * pairs in one array for code that handles them all alike.
 */
#pragma once

// The renderer's GLSL bodies, without #version lines (see shader.h).

#include <string_view>

namespace finlines::render {

struct ShaderSource {
  std::string_view name;
  std::string_view vertex;
  std::string_view fragment;
};

extern const ShaderSource kBackgroundShader;
extern const ShaderSource kMeshShader;
// Text alone, not a vertex and fragment pair, so it cannot stand in kAllShaders.
extern const std::string_view kMeshLighting;
extern const ShaderSource kLineShader;
extern const ShaderSource kParticleShader;
extern const ShaderSource kTextShader;
extern const ShaderSource kUiShader;
extern const ShaderSource kCompositeShader;

// A new pair must be added here by hand, or loops over the array miss it.
inline constexpr const ShaderSource* kAllShaders[] = {&kBackgroundShader, &kMeshShader, &kLineShader,
                                                      &kParticleShader,   &kTextShader, &kUiShader,
                                                      &kCompositeShader};

// Values of the mesh shader's uSurface, matching render::Surface.
inline constexpr int kSurfaceLit = 0;
inline constexpr int kSurfaceUnlit = 1;
inline constexpr int kSurfaceWater = 2;
inline constexpr int kSurfaceGlass = 3;

}  // namespace finlines::render
