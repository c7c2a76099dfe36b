#include "tutorial/next_step_hint.h"

#include <algorithm>
#include <cmath>

#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "platform/physics.h"

namespace finlines {

namespace {

Vec3 Above(const SceneObject& object, float y) {
  const Vec3 p = object.transform().position();
  return Vec3{p.x, y, p.z};
}

float Distance2D(Vec3 a, Vec3 b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

void NextStepHint::Start() {
  _gameManager = FindFirst<GameManager>();
  idleSince = time();
  Hide();
}

void NextStepHint::Update() {
  const GameManager* level = _gameManager.get();
  if (!level || level->isGameComplete) return Hide();
  const std::vector<ObjectRef> fish = FindActiveWithTag("fish");
  if (PlayerIsActing(fish)) {
    idleSince = time();
    return Hide();
  }
  if (TutorialSpeaks() || time() - idleSince < idleSeconds) return Hide();
  Show(ChooseStep(FishInTheTank(fish)));
}

// A press, a finger down or a fish on a drawn line: the player is busy. A fish left selected is not:
// the player may not know what a second tap does.
bool NextStepHint::PlayerIsActing(const std::vector<ObjectRef>& fish) const {
  const InputState& in = input();
  if (in.pointer.wentDown || in.pointer.held) return true;
  return std::any_of(fish.begin(), fish.end(), [](const ObjectRef& ref) {
    const SceneObject* f = ref.get();
    const Player* drawer = f ? f->GetComponent<Player>() : nullptr;
    return drawer && drawer->steering();
  });
}

bool NextStepHint::TutorialSpeaks() const {
  if (const Label* label = quietWhileText.get(); label && !label->text.empty()) return true;
  for (const ObjectRef& ref : quietWhileShown) {
    if (const SceneObject* shownHand = ref.get(); shownHand && shownHand->activeInHierarchy()) return true;
  }
  return false;
}

// A pair of one level merges into a fish that earns more; otherwise the fish nearest the drop point
// makes the quickest run.
NextStepHint::Choice NextStepHint::ChooseStep(const std::vector<TankFish>& fish) const {
  for (size_t i = 0; i < fish.size(); ++i) {
    for (size_t j = i + 1; j < fish.size(); ++j) {
      if (fish[i].level == fish[j].level) return {Step::Merge, fish[i].object, fish[j].object};
    }
  }
  const SceneObject* drop = dropPos.get();
  if (fish.empty() || !drop) return {};
  const Vec3 target = drop->transform().position();
  const auto distance = [&](const TankFish& f) {
    return Distance2D(f.object->transform().position(), target);
  };
  const auto nearer = [&](const TankFish& a, const TankFish& b) { return distance(a) < distance(b); };
  return {Step::Draw, std::min_element(fish.begin(), fish.end(), nearer)->object, nullptr};
}

// Fish that can be pressed now: in the tank (their collider on, so not out on a route or in a merge).
std::vector<NextStepHint::TankFish> NextStepHint::FishInTheTank(const std::vector<ObjectRef>& fish) {
  std::vector<TankFish> out;
  for (const ObjectRef& ref : fish) {
    SceneObject* f = ref.get();
    const MergeScripts* selection = f ? f->GetComponent<MergeScripts>() : nullptr;
    if (!selection) continue;
    const BoxCollider* collider = f->GetComponent<BoxCollider>();
    if (collider && collider->enabled()) out.push_back({f, selection->fishLevel});
  }
  return out;
}

void NextStepHint::Show(const Choice& choice) {
  if (choice.step == Step::None) return Hide();
  if (choice.step != shown) shownSince = time();
  shown = choice.step;
  if (Label* label = message.get()) label->text = choice.step == Step::Merge ? mergeText : drawText;
  SceneObject* h = hand.get();
  if (!h) return;
  h->SetActive(true);
  h->transform().SetPosition(HandPosition(choice, static_cast<float>(time() - shownSince)));
}

void NextStepHint::Hide() {
  shown = Step::None;
  if (Label* label = message.get()) label->text = "";
  SetActive(hand, false);
}

// Drawing: rest on the fish, slide to the drop point, rest there. Merging: a tap on one fish, then on
// the other.
Vec3 NextStepHint::HandPosition(const Choice& choice, float seconds) const {
  if (choice.step == Step::Merge) {
    bool onFirst = std::fmod(seconds, kMergeCycle) < kMergeCycle / 2;
    return Above(onFirst ? *choice.first : *choice.second, kHandHeight);
  }
  Vec3 from = Above(*choice.first, kHandHeight);
  const SceneObject* drop = dropPos.get();
  if (!drop) return from;
  Vec3 to = Above(*drop, kHandHeight);
  float t = std::fmod(seconds, kDrawCycle) / kDrawCycle;  // 0..1 through the cycle
  float slide = std::clamp((t - 0.2f) / 0.5f, 0.0f, 1.0f);
  return from + (to - from) * slide;
}

}  // namespace finlines
