/*
 * Drives a fish through tasks that Start launches and that talk through shared fields. Touching
 * the drop point only records a request, in setWayPoint and isfollowPath; the CallPath loop picks
 * it up and starts the path tween, whose completion calls EndRoute to put the fish back in the
 * tank. The handle flags set for that time are read by a second loop, which turns the handles.
 * Timers end the protection and the blink.
 */
#include "fish/fish_actor.h"

#include "fish/tank_wandering.h"
#include "input/fish_selection.h"
#include "level/game_events.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/physics.h"

namespace finlines {
namespace {

constexpr float kTaskStep = 0.01f;
// Applied once per pass of the Handel_1 loop, so a full turn takes 36 passes.
constexpr float kHandleDegreesPerStep = 10.0f;
constexpr float kReturnScale = 0.75279f;
constexpr Vec3 kTankSplash{0.05f, 0.02f, 1.36f};

// Holds pointers to members rather than objects, so one constant table serves any fish and level;
// they are resolved with this-> or level-> at the point of use.
struct Route {
  std::vector<Vec3> CharacterController::*points;
  bool CharacterController::*handleFlag;
  ObjectRef GameManager::*handle;
  Vec3 splash;
};

// Routes 1 to 3, by route number - 1.
const Route kRoutes[] = {
    {&CharacterController::pathval_1,
     &CharacterController::isHandel1,
     &GameManager::handel1,
     {-0.707f, -0.3f, -3.351f}},
    {&CharacterController::pathval_2,
     &CharacterController::isHandel2,
     &GameManager::handel2,
     {0.497f, 1.304f, 2.779f}},
    {&CharacterController::pathval_3,
     &CharacterController::ishandel3,
     &GameManager::handel3,
     {0.497f, 1.304f, -2.2f}},
};

// Null for 0 (in the tank) and for numbers outside the table, so the index is checked before it is
// used.
const Route* RouteOf(int number) {
  return number >= 1 && number <= 3 ? &kRoutes[number - 1] : nullptr;
}

}  // namespace

void CharacterController::Start() {
  // Cleared before the tasks start, so CallPath begins with no route requested. The handles are
  // looked up further down; until then SpinHandles finds no level and returns.
  isfollowPath = false;
  eatAible = true;
  StartTask(CallPath());
  StartTask(Handel_1());
  StartTask(MoneyImageSpwan());
  StartTask(EatAbail());
  StartTask(CallBlinkFish());
  _Player = &gameObject();
  _gameManager = FindFirst<GameManager>();
  _buttonManager = FindFirst<ButtonManager>();
  // The fish's own level, not whichever fish a scene-wide search meets first.
  _mergescript = GetComponent<MergeScripts>();
  _agent = GetComponent<NavAgent>();
  Instantiate(RediusObject, transform().position(), kIdentity, &gameObject());
}

void CharacterController::OnTriggerEnter(const Collision& other) {
  if (other.tag == "dropPoint") ReachDropPoint();
  // eatAible true means protected, the reverse of how it reads, so the bite needs it to be false.
  if (other.tag == "shark" && !eatAible) BittenByShark();
}

void CharacterController::ReachDropPoint() {
  GameManager* level = _gameManager.get();
  // A fish already out on a route ignores the drop point, so a route never starts twice on one fish.
  if (!level || setWayPoint != 0) return;
  isfollowPath = true;
  // Being non-zero from here on, it blocks a second contact even before CallPath has started the
  // route.
  setWayPoint = random().Range(1, level->maxWaypoint);
  // The collider and the wandering stay off for the run; EndRoute turns both on again.
  SetOwnCollider(false);
  SetWandering(false);
  Log("Collide With DropBox.........");
  if (SceneObject* water = Instantiate(aquariumWater, kTankSplash)) {
    water->transform().Rotate(Vec3{1.0f, 0.0f, 0.0f}, -90.0f);
    Remove(*water, 1.0f);
    Announce(*this, GameEvent::Splash);
  }
}

void CharacterController::BittenByShark() {
  Splash(transform().position(), 0.5f);
  Remove(gameObject(), 0.6f);
}

Task CharacterController::CallPath() {
  for (;;) {
    if (isfollowPath) StartRoute();
    co_await Seconds{kTaskStep};
  }
}

void CharacterController::StartRoute() {
  // Runs beside the path tween: the money is paid 0.3 s in and the popup follows at about 0.7 s,
  // well within the 4 s route.
  StartTask(WaterDropFX());
  eatAible = true;
  if (const Route* route = RouteOf(setWayPoint); route && _Player) {
    SetHandleFlag(setWayPoint, true);
    // The fish may be removed while the tween runs, so the callback goes through a handle and does
    // nothing when the fish is gone.
    Handle<CharacterController> self(this);
    // Copied for the callback, because EndRoute resets setWayPoint before it needs the route's
    // flag and splash.
    int number = setWayPoint;
    tweens()
        .Path(*_Player, this->*route->points, kRouteSeconds, AlongPath(pathsystem))
        .SetEase(Ease::Linear)
        .OnComplete([self, number] {
          if (CharacterController* c = self.get()) c->EndRoute(number);
        });
  }
  // Without this CallPath would start the same route again on its next pass.
  isfollowPath = false;
}

// Expects a route number from 1 to 3: the table entry is used without a null check. StartRoute
// passes only numbers that RouteOf has found.
void CharacterController::EndRoute(int route) {
  setWayPoint = 0;
  SetWandering(true);
  // Equal counters stop the coin task: with 12 owed and 5 shown, the other 7 never appear.
  MaxSpwanVal = 0;
  MinSpwanValue = 0;
  // The protection set at the route's start may have been cleared on the way by an older timer (one
  // started less than 1.5 s before the route): the fish comes back protected for its whole blink.
  eatAible = true;
  StartTask(EatAbail());
  StartTask(CallBlinkFish());
  SetHandleFlag(route, false);
  SetOwnCollider(true);
  // Undoes the shrinking that WaterDropFX did for the route.
  tweens().Scale(gameObject(), kReturnScale, 0.01f);
  Splash(RouteOf(route)->splash, 1.0f);
}

void CharacterController::SetHandleFlag(int route, bool on) {
  this->*RouteOf(route)->handleFlag = on;
}

Task CharacterController::Handel_1() {
  for (;;) {
    SpinHandles();
    co_await Seconds{kTaskStep};
  }
}

void CharacterController::SpinHandles() const {
  const GameManager* level = _gameManager.get();
  if (!level) return;
  for (const Route& route : kRoutes) {
    // The flags belong to this fish but the handles to the level, so a fish turns only the handle
    // of the route it is on.
    if (!(this->*route.handleFlag)) continue;
    if (SceneObject* handle = (level->*route.handle).get()) {
      handle->transform().Rotate(Vec3{0.0f, 0.0f, 1.0f}, kHandleDegreesPerStep);
    }
  }
}

// Only ends the protection; whoever starts this sets eatAible to true first.
Task CharacterController::EatAbail() {
  co_await Seconds{kProtectedSeconds};
  eatAible = false;
}

// Lasts as long as EatAbail and is started next to it, so that the blinking look matches the
// protection. A change to one wait needs the same in the other.
Task CharacterController::CallBlinkFish() {
  SetActive(noneBlink_obj, false);
  SetActive(Blink_Obj, true);
  co_await Seconds{kProtectedSeconds};
  SetActive(noneBlink_obj, true);
  SetActive(Blink_Obj, false);
}

Ai* CharacterController::Wanderer() const {
  SceneObject* holder = PlayerComponent ? PlayerComponent.get() : &gameObject();
  return holder->GetComponent<Ai>();
}

// The splash event is announced only when a splash object was really made.
void CharacterController::Splash(Vec3 at, float lifetime) const {
  SceneObject* splash = Instantiate(WaterDrop, at);
  if (!splash) return;
  Remove(*splash, lifetime);
  Announce(*this, GameEvent::Splash);
}

void CharacterController::SetOwnCollider(bool on) const {
  if (BoxCollider* collider = GetComponent<BoxCollider>()) collider->SetEnabled(on);
}

}  // namespace finlines
