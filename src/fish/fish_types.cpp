#include "fish/fish_types.h"

#include "fish/blink_effect.h"
#include "fish/fish_actor.h"
#include "fish/tank_wandering.h"

namespace finlines {

void RegisterFishTypes() {
  RegisterType<CharacterController>("CharacterController")
      .Field("PlayerComponent", &CharacterController::PlayerComponent)
      .Field("WaterDrop", &CharacterController::WaterDrop)
      .Field("aquariumWater", &CharacterController::aquariumWater)
      .Field("noneBlink_obj", &CharacterController::noneBlink_obj)
      .Field("Blink_Obj", &CharacterController::Blink_Obj)
      .Field("RediusObject", &CharacterController::RediusObject)
      .Field("PlusText", &CharacterController::PlusText)
      .Field("MoneyImage", &CharacterController::MoneyImage)
      .Field("pathsystem", &CharacterController::pathsystem)
      .Field("pathval_1", &CharacterController::pathval_1)
      .Field("pathval_2", &CharacterController::pathval_2)
      .Field("pathval_3", &CharacterController::pathval_3)
      .Field("setWayPoint", &CharacterController::setWayPoint)
      .Field("MaxSpwanVal", &CharacterController::MaxSpwanVal)
      .Field("MinSpwanValue", &CharacterController::MinSpwanValue)
      .Field("isfollowPath", &CharacterController::isfollowPath)
      .Field("eatAible", &CharacterController::eatAible)
      .Field("isHandel1", &CharacterController::isHandel1)
      .Field("isHandel2", &CharacterController::isHandel2)
      .Field("ishandel3", &CharacterController::ishandel3)
      .Method("CallPath", &CharacterController::CallPath)
      .Method("Handel_1", &CharacterController::Handel_1)
      .Method("MoneyImageSpwan", &CharacterController::MoneyImageSpwan)
      .Method("EatAbail", &CharacterController::EatAbail)
      .Method("CallBlinkFish", &CharacterController::CallBlinkFish)
      .Method("WaterDropFX", &CharacterController::WaterDropFX);
  RegisterType<GetPoint>("GetPoint").Field("Range", &GetPoint::Range);
  RegisterType<Ai>("Ai").Field("radius", &Ai::radius);
  RegisterType<BlinkEffect>("BlinkEffect")
      .Field("StartColor", &BlinkEffect::StartColor)
      .Field("endColor", &BlinkEffect::endColor)
      .Field("speed", &BlinkEffect::speed)
      .Field("mat_Index", &BlinkEffect::mat_Index)
      .Validate(ValidateBlinkEffect);
}

}  // namespace finlines
