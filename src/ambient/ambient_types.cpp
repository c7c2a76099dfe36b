/*
 * Registers the ambient behaviours under string names, and for two of them the public fields that
 * can be reached by name, each with a description.
 */
#include "ambient/ambient_types.h"

#include "ambient/ai_movement.h"
#include "ambient/destroyer.h"
#include "ambient/random_walker.h"
#include "ambient/spinner.h"

namespace finlines {

void RegisterAmbientTypes() {
  RegisterType<AiMovementScripts>("AiMovementScripts")
      .Field("movementSpeed", &AiMovementScripts::movementSpeed,
             "force along the object's forward direction while walking")
      .Field("rotationSpeed", &AiMovementScripts::rotationSpeed, "turning rate in degrees per second");
  // Start overwrites WalkingTime, Rotating and RotateDir, so values put in them before it runs do
  // not last. Speed and the four edges are not changed by the behaviour's own code.
  RegisterType<RandomWalkingNPC>("RandomWalkingNPC")
      .Field("WalkingTime", &RandomWalkingNPC::WalkingTime,
             "time left in the current walking or turning phase, seconds")
      .Field("Speed", &RandomWalkingNPC::Speed,
             "walking speed in units per second; turns at 15 x Speed degrees per second")
      .Field("Rotating", &RandomWalkingNPC::Rotating, "a turning phase is under way")
      .Field("RotateDir", &RandomWalkingNPC::RotateDir, "direction of the turn: 1 positive angle, 2 negative")
      .Field("MaxX", &RandomWalkingNPC::MaxX, "east edge of the walking rectangle, world x")
      .Field("MinX", &RandomWalkingNPC::MinX, "west edge of the walking rectangle, world x")
      .Field("MaxZ", &RandomWalkingNPC::MaxZ, "far edge of the walking rectangle, world z")
      .Field("MinZ", &RandomWalkingNPC::MinZ, "near edge of the walking rectangle, world z");
  // These two are registered by name alone; the removal delay of Destroyer, for one, is a constant
  // inside its Start.
  RegisterType<RotateScripts>("RotateScripts");
  RegisterType<Destroyer>("Destroyer");
}

}  // namespace finlines
