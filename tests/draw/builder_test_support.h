#pragma once

// Scene builders as the renderer makes them, with no GL: meshes kept in a MeshStore, text measured with
// the game's font (loaded once per program).

#include <memory>

#include <gtest/gtest.h>

#include "draw/font_atlas.h"
#include "draw/look_components.h"
#include "draw/mesh_catalogue.h"
#include "draw/scene_builder.h"

namespace finlines::render::testing_support {

class BuilderTest : public testing::Test {
 protected:
  BuilderTest() { RegisterLookComponents(); }
  static const FontAtlas& Font() {
    static const FontAtlas font = FontAtlas::Load(kDefaultFontPath);
    return font;
  }
  std::unique_ptr<SceneBuilder> NewBuilder(const BuildSettings& settings = {}) {
    return std::make_unique<SceneBuilder>(meshes_, Font(), settings);
  }

  MeshStore meshes_;
};

}  // namespace finlines::render::testing_support
