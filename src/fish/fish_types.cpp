/*
 * Describes the fish components to the type registry: each is registered under a string name, with
 * its fields as a name, a member pointer and a help text. The names are plain strings, so renaming
 * a C++ member leaves the registered name as it was. The help texts state behaviour that lives in
 * other sources and have to be kept in step with it by hand.
 */
#include "fish/fish_types.h"

#include "fish/blink_effect.h"
#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"

namespace finlines {

void RegisterFishTypes() {
  // Some of these fields are running state rather than settings. Start overwrites isfollowPath and
  // eatAible, so values given to them earlier are lost. It leaves setWayPoint and the two coin
  // counters alone: a non-zero setWayPoint makes the fish ignore the drop point, and counters of
  // 12 and 10 make the coin task show two coins. _Player and _agent are left out, as Start fills
  // them in.
  RegisterType<CharacterController>("CharacterController")
      .Field("PlayerComponent", &CharacterController::PlayerComponent,
             "the object whose wanderer is switched off for a route and on again after it")
      .Field("WaterDrop", &CharacterController::WaterDrop,
             "splash made at the end of a route, when the fish is eaten, and when it earns")
      .Field("aquariumWater", &CharacterController::aquariumWater,
             "tank-water splash made when the fish reaches the drop point")
      .Field("noneBlink_obj", &CharacterController::noneBlink_obj,
             "the fish's normal look, shown outside the blink window")
      .Field("Blink_Obj", &CharacterController::Blink_Obj,
             "the fish's blinking look, shown while it is protected")
      .Field("RediusObject", &CharacterController::RediusObject,
             "the danger-radius template, made as a child of the fish at start")
      .Field("PlusText", &CharacterController::PlusText, "the world text that shows the earning (\"$12\")")
      .Field("MoneyImage", &CharacterController::MoneyImage, "the coin popup template of the earnings")
      .Field("pathsystem", &CharacterController::pathsystem,
             "the curve through the route points: Linear, CatmullRom or CubicBezier")
      .Field("pathval_1", &CharacterController::pathval_1, "the waypoints of route 1, world coordinates")
      .Field("pathval_2", &CharacterController::pathval_2, "the waypoints of route 2, world coordinates")
      .Field("pathval_3", &CharacterController::pathval_3, "the waypoints of route 3, world coordinates")
      .Field("setWayPoint", &CharacterController::setWayPoint,
             "the current route: 0 in the tank, 1 to 3 from the drop point to the route's end")
      .Field("MaxSpwanVal", &CharacterController::MaxSpwanVal, "coin popups owed for the current run")
      .Field("MinSpwanValue", &CharacterController::MinSpwanValue,
             "coin popups already shown for the current run")
      .Field("isfollowPath", &CharacterController::isfollowPath,
             "a route is requested: from the drop-point contact until the route starts")
      .Field("eatAible", &CharacterController::eatAible, "the fish is protected from the shark while true")
      .Field("isHandel1", &CharacterController::isHandel1, "route 1 is running (its handle spins)")
      .Field("isHandel2", &CharacterController::isHandel2, "route 2 is running")
      .Field("ishandel3", &CharacterController::ishandel3, "route 3 is running")
      .Method("CallPath", &CharacterController::CallPath)
      .Method("Handel_1", &CharacterController::Handel_1)
      .Method("MoneyImageSpwan", &CharacterController::MoneyImageSpwan)
      .Method("EatAbail", &CharacterController::EatAbail)
      .Method("CallBlinkFish", &CharacterController::CallBlinkFish)
      .Method("WaterDropFX", &CharacterController::WaterDropFX);
  RegisterType<GetPoint>("GetPoint")
      .Field("Range", &GetPoint::Range,
             "search radius for a wander point when a wanderer asks with radius 0");
  // This radius and the GetPoint's Range work as a pair, so their help texts should change
  // together.
  RegisterType<Ai>("Ai").Field("radius", &Ai::radius,
                               "search radius for the next wander point; 0 uses the GetPoint's Range");
  // The check rejects a mat_Index outside the renderer's colours, where Awake corrects only a
  // negative one. The slot coloor is not registered, because Awake derives it from mat_Index. A
  // speed of 0.5 makes a rise last 2 seconds, 0 holds StartColor, and a negative speed pulses just
  // like its positive counterpart, since the blend is symmetric around time 0.
  RegisterType<BlinkEffect>("BlinkEffect")
      .Field("StartColor", &BlinkEffect::StartColor, "colour at the low end of the pulse")
      .Field("endColor", &BlinkEffect::endColor, "colour at the high end of the pulse")
      .Field("speed", &BlinkEffect::speed, "pulse rate: one rise or one fall takes 1 / speed seconds")
      .Field("mat_Index", &BlinkEffect::mat_Index, "which material slot of the renderer pulses")
      .Validate(ValidateBlinkEffect);
}

}  // namespace finlines
