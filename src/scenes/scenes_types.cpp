#include "scenes/scenes_types.h"

#include "scenes/level_loader.h"

namespace finlines {

namespace {

template <class L>
void RegisterLoader(const char* name) {
  RegisterType<L>(name)
      .template Field<ObjectRef>("loadingScreen", &L::loadingScreen)
      .template Field<Handle<Label>>("loadingText", &L::loadingText)
      .template Field<std::string>("sceneToLoad", &L::sceneToLoad)
      .template Field<int32_t>("currentSaveLevelNumber", &L::currentSaveLevelNumber)
      .template Method<void>("NextLevel", &L::NextLevel)
      .template Method<void>("ReloadLevel", &L::ReloadLevel);
}

}  // namespace

void RegisterScenesTypes() {
  RegisterLoader<Load_Level>("Load_Level");
  RegisterLoader<Loading>("Loading");
}

}  // namespace finlines
