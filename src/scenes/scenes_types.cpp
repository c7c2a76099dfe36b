/*
 * Registers both loader classes through one template, so they expose the same field and method
 * names and differ only in the registered type name.
 */
#include "scenes/scenes_types.h"

#include "scenes/level_loader.h"

namespace finlines {

namespace {

// L must derive from LevelLoader, which declares every member named here. The chained calls need
// the template keyword because the type RegisterType returns depends on L.
template <class L>
void RegisterLoader(const char* name) {
  RegisterType<L>(name)
      .template Field<ObjectRef>("loadingScreen", &L::loadingScreen,
                                 "the loading screen, with the progress bar image")
      .template Field<Handle<Label>>("loadingText", &L::loadingText,
                                     "the percentage label of the loading screen")
      .template Field<std::string>("sceneToLoad", &L::sceneToLoad, "not read")
      .template Field<int32_t>("currentSaveLevelNumber", &L::currentSaveLevelNumber,
                               "build index of the scene the boot load opens")
      .template Method<void>("NextLevel", &L::NextLevel)
      .template Method<void>("ReloadLevel", &L::ReloadLevel);
}

}  // namespace

void RegisterScenesTypes() {
  RegisterLoader<Load_Level>("Load_Level");
  RegisterLoader<Loading>("Loading");
}

}  // namespace finlines
