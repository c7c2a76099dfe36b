#include "ambient/ambient_types.h"

#include "ambient/ai_movement.h"
#include "ambient/destroyer.h"
#include "ambient/random_walker.h"
#include "ambient/spinner.h"

namespace finlines {

void RegisterAmbientTypes() {
  RegisterType<AiMovementScripts>("AiMovementScripts")
      .Field("movementSpeed", &AiMovementScripts::movementSpeed)
      .Field("rotationSpeed", &AiMovementScripts::rotationSpeed);
  RegisterType<RandomWalkingNPC>("RandomWalkingNPC")
      .Field("WalkingTime", &RandomWalkingNPC::WalkingTime)
      .Field("Speed", &RandomWalkingNPC::Speed)
      .Field("Rotating", &RandomWalkingNPC::Rotating)
      .Field("RotateDir", &RandomWalkingNPC::RotateDir)
      .Field("MaxX", &RandomWalkingNPC::MaxX)
      .Field("MinX", &RandomWalkingNPC::MinX)
      .Field("MaxZ", &RandomWalkingNPC::MaxZ)
      .Field("MinZ", &RandomWalkingNPC::MinZ);
  RegisterType<RotateScripts>("RotateScripts");
  RegisterType<Destroyer>("Destroyer");
}

}  // namespace finlines
