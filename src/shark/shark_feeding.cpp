#include "shark/shark_feeding.h"

#include "fish/fish_actor.h"
#include "level/game_events.h"
#include "level/game_manager.h"
#include "level/shop.h"

namespace finlines {

namespace {

// Scales to `peak` and then back to `rest`; stops silently once the object is removed.
void Pulse(SceneObject& target, float peak, float peakSeconds, float rest, float restSeconds) {
  ObjectRef ref = &target;
  target.scene().tweens().Scale(target, peak, peakSeconds).OnComplete([ref, rest, restSeconds] {
    if (SceneObject* o = ref.get()) o->scene().tweens().Scale(*o, rest, restSeconds);
  });
}

void SetEat(const Handle<Animator>& animator, bool on) {
  if (Animator* a = animator.get()) a->SetBool("isEat", on);
}

}  // namespace

void SharkScripts::Start() {
  if (SceneObject* model = shark.get()) S_Animator = model->GetComponent<Animator>();
  _characterController = FindFirst<CharacterController>();
  _butonManager = FindFirst<ButtonManager>();
}

// Only an entry counts: a fish whose protection ends inside the volume is safe until it enters again.
void SharkScripts::OnTriggerEnter(const Collision& other) {
  if (other.tag != "fish") return;
  SceneObject* fish = other.gameObject.get();
  // A fish already being eaten can cross the volume's edge again while it is drawn in; one fish, one bite.
  if (!fish || fish->removalPending()) return;
  const CharacterController* actor = fish->GetComponent<CharacterController>();
  if (!actor || actor->eatAible) return;
  Bite(*fish);
}

void SharkScripts::Bite(SceneObject& fish) {
  const Vec3 body = transform().position();
  StartTask(PlayEatAnimation());
  Announce(*this, GameEvent::Bitten);
  Pulse(fish, 0.8f, 0.2f, 0.2f, 0.1f);
  tweens().Move(fish, body, 0.6f);
  Blast(body);
  Pulse(gameObject(), 1.3f, 0.3f, 1.0f, 0.1f);
  StartTask(PlayComic());
  if (ButtonManager* shop = _butonManager.get()) shop->AddFishPrice /= 2;
  Invoke("ResetData", 0.7f);
}

void SharkScripts::Blast(Vec3 at) {
  if (SceneObject* blast = Instantiate(blastPrefab, at, kIdentity)) Remove(*blast, 1.0f);
}

Task SharkScripts::PlayEatAnimation() {
  SetEat(S_Animator, true);
  co_await Seconds{0.5f};
  SetEat(S_Animator, false);
}

Task SharkScripts::PlayComic() {
  co_await Seconds{0.3f};
  const TemplateRef* comic = DrawComic();
  SceneObject* at = ComicSpwanPos.get();
  if (!comic || !at) co_return;
  SceneObject* popup = Instantiate(*comic, at->transform().position(), kIdentity);
  if (!popup) co_return;
  popup->transform().Rotate(Vec3{90.0f, 0.0f, 0.0f});
  Pulse(*popup, 1.0f, 0.3f, 0.5f, 0.3f);
  Remove(*popup, 0.7f);
}

// Any of the popups, each as likely; none when there are none.
const TemplateRef* SharkScripts::DrawComic() {
  if (ComicPrefabs.empty()) return nullptr;
  const int32_t count = static_cast<int32_t>(ComicPrefabs.size());
  return &ComicPrefabs[static_cast<size_t>(random().Range(0, count))];
}

// The first pending save of a burst of bites runs and drops the others: the census it takes already
// leaves out every fish whose removal is pending, bitten later or not.
// A bite's census save still waiting when the level closes runs now, so the eaten fish is not stored.
void SharkScripts::OnDestroy() {
  FlushInvoke("ResetData");
}

void SharkScripts::ResetData() {
  CancelInvoke("ResetData");
  if (GameManager* level = GameManager::gManager.get()) level->SaveOnScreenFishNumber();
}

}  // namespace finlines
