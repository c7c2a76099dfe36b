#include "shark/shark_types.h"

#include "shark/danger_indicator.h"
#include "shark/shark_feeding.h"

namespace finlines {

void RegisterSharkTypes() {
  RegisterType<SharkScripts>("SharkScripts")
      .Field("shark", &SharkScripts::shark)
      .Field("blastPrefab", &SharkScripts::blastPrefab)
      .Field("ComicSpwanPos", &SharkScripts::ComicSpwanPos)
      .Field("ComicPrefabs", &SharkScripts::ComicPrefabs)
      .Method("ResetData", &SharkScripts::ResetData);
  RegisterType<Redius>("Redius")
      .Field("dangerImage", &Redius::dangerImage)
      .Field("D_shark", &Redius::D_shark)
      .Field("D_player", &Redius::D_player);
}

}  // namespace finlines
