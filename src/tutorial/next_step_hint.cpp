#include "tutorial/next_step_hint.h"

#include <algorithm>
#include <cmath>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "level/shop.h"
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

// Across the water: from p to the nearest point of the segment a-b.
float DistanceToSegment2D(Vec3 p, Vec3 a, Vec3 b) {
  const Vec2 ab{b.x - a.x, b.z - a.z}, ap{p.x - a.x, p.z - a.z};
  const float length2 = glm::dot(ab, ab);
  const float t = length2 > 0.0f ? std::clamp(glm::dot(ap, ab) / length2, 0.0f, 1.0f) : 0.0f;
  return glm::length(ap - ab * t);
}

}  // namespace

void NextStepHint::Start() {
  _gameManager = FindFirst<GameManager>();
  _shop = FindFirst<ButtonManager>();
  idleSince = time();
  Hide();
}

void NextStepHint::Update() {
  const GameManager* level = _gameManager.get();
  if (!level || level->isGameComplete) return Hide();
  TrackAffordable();
  const std::vector<ObjectRef> fish = FindActiveWithTag("fish");
  NoteLines(fish);
  if (PlayerIsActing()) {
    idleSince = time();
    return Hide();
  }
  if (TutorialSpeaks() || time() - idleSince < IdleNeeded()) return Hide();
  Show(ChooseStep(FishInTheTank(fish)));
}

// A press or a finger down: the player is busy. A fish left selected is not: the player may not know
// what a second tap does. Nor is a fish walking its line: the hands are free again once it is drawn.
bool NextStepHint::PlayerIsActing() {
  const InputState& in = input();
  if (!in.pointer.wentDown && !in.pointer.held) return false;
  // What was shown has been seen; a button named once is not named again until it is affordable anew.
  if (shown == Step::AddFish) addFishNamed = true;
  if (shown == Step::Income) incomeNamed = true;
  return true;
}

void NextStepHint::NoteLines(const std::vector<ObjectRef>& fish) {
  for (const ObjectRef& ref : fish) {
    if (!Walking(ref.get())) continue;
    lastDrawn = ref;
    drawnOnce = true;
  }
}

bool NextStepHint::Walking(const SceneObject* fish) {
  const Player* drawer = fish ? fish->GetComponent<Player>() : nullptr;
  return drawer && drawer->steering();
}

// The last line's fish has stopped among the others without having set off on a route.
bool NextStepHint::LineEndedShort() const {
  const SceneObject* f = lastDrawn.get();
  const CharacterController* actor = f ? f->GetComponent<CharacterController>() : nullptr;
  const BoxCollider* collider = f ? f->GetComponent<BoxCollider>() : nullptr;
  return actor && !Walking(f) && !actor->isfollowPath && actor->setWayPoint == 0 && collider &&
         collider->enabled();
}

float NextStepHint::IdleNeeded() const {
  return LineEndedShort() ? std::min(missedLineSeconds, idleSeconds) : idleSeconds;
}

void NextStepHint::TrackAffordable() {
  const GameManager* level = _gameManager.get();
  const ButtonManager* shop = _shop.get();
  if (!level || !shop) return;
  if (level->Money < shop->AddFishPrice) addFishNamed = false;
  if (level->Money < shop->IncomePrice) incomeNamed = false;
}

// A shown button the player can pay for and has not been told about since it became affordable.
std::optional<NextStepHint::Step> NextStepHint::NewlyAffordable() const {
  const GameManager* level = _gameManager.get();
  const ButtonManager* shop = _shop.get();
  if (!level || !shop) return std::nullopt;
  const auto ready = [&](const ObjectRef& button, int32_t price, bool named) {
    const SceneObject* b = button.get();
    return b && b->activeInHierarchy() && !named && level->Money >= price;
  };
  if (ready(addFishButton, shop->AddFishPrice, addFishNamed)) return Step::AddFish;
  // A button that says "MAX" is not offered, though it still sells its last upgrade.
  if (!shop->IncomeShownAsMax() && ready(incomeButton, shop->IncomePrice, incomeNamed)) return Step::Income;
  return std::nullopt;
}

bool NextStepHint::TutorialSpeaks() const {
  if (const Label* label = quietWhileText.get(); label && !label->text.empty()) return true;
  for (const ObjectRef& ref : quietWhileShown) {
    if (const SceneObject* shownHand = ref.get(); shownHand && shownHand->activeInHierarchy()) return true;
  }
  return false;
}

// A pair of one level merges into a fish that earns more; otherwise the fish nearest the drop point
// makes the quickest run, of those with a clear way past the shark if there are any.
NextStepHint::Choice NextStepHint::ChooseStep(const std::vector<TankFish>& fish) const {
  for (size_t i = 0; i < fish.size(); ++i) {
    for (size_t j = i + 1; j < fish.size(); ++j) {
      if (fish[i].level == fish[j].level) return {Step::Merge, fish[i].object, fish[j].object, std::nullopt};
    }
  }
  if (std::optional<Step> button = NewlyAffordable()) return {*button, nullptr, nullptr, std::nullopt};
  const SceneObject* drop = dropPos.get();
  // Every fish away, or none yet after a bite: one comes back, or a new one within seconds.
  if (fish.empty()) return {Step::Wait, nullptr, nullptr, std::nullopt};
  if (!drop) return {};
  const Vec3 target = drop->transform().position();
  const auto rank = [&](const TankFish& f) {
    const float distance = Distance2D(f.object->transform().position(), target);
    return Blocked(f.object->transform().position()) ? distance + 1000.0f : distance;
  };
  const auto better = [&](const TankFish& a, const TankFish& b) { return rank(a) < rank(b); };
  SceneObject* chosen = std::min_element(fish.begin(), fish.end(), better)->object;
  return {Step::Draw, chosen, nullptr, Detour(chosen->transform().position())};
}

const SceneObject* NextStepHint::Shark() const {
  const GameManager* level = _gameManager.get();
  return level ? level->SharkObject.get() : nullptr;
}

// The straight line from `from` passes within reach of the shark before the fish touches the drop point.
bool NextStepHint::Blocked(Vec3 from) const {
  const SceneObject* shark = Shark();
  const SceneObject* drop = dropPos.get();
  if (!shark || !drop) return false;
  const Vec3 to = drop->transform().position();
  const float length = Distance2D(from, to);
  const Vec3 touch = length > kDropReach ? to + (from - to) * (kDropReach / length) : from;
  return DistanceToSegment2D(shark->transform().position(), from, touch) < sharkClearance;
}

// Up the side of the water beside the shark (the fish's side, or the other where it is too narrow), then
// in to the drop point across.
std::optional<Vec3> NextStepHint::Detour(Vec3 from) const {
  if (!Blocked(from)) return std::nullopt;
  const Vec3 shark = Shark()->transform().position();
  const Vec3 drop = dropPos.get()->transform().position();
  const float side = from.x >= shark.x ? 1.0f : -1.0f;
  for (float s : {side, -side}) {
    const float x = std::clamp(shark.x + s * kDetourReach * sharkClearance, sideLeft, sideRight);
    if (std::fabs(x - shark.x) >= sharkClearance) return Vec3{x, from.y, drop.z};
  }
  return std::nullopt;
}

// Fish that can be drawn now: in the tank (their collider on, so not out on a route or in a merge) and
// not walking a line.
std::vector<NextStepHint::TankFish> NextStepHint::FishInTheTank(const std::vector<ObjectRef>& fish) {
  std::vector<TankFish> out;
  for (const ObjectRef& ref : fish) {
    SceneObject* f = ref.get();
    const MergeScripts* selection = f ? f->GetComponent<MergeScripts>() : nullptr;
    if (!selection) continue;
    const BoxCollider* collider = f->GetComponent<BoxCollider>();
    if (collider && collider->enabled() && !Walking(f)) out.push_back({f, selection->fishLevel});
  }
  return out;
}

void NextStepHint::Show(const Choice& choice) {
  if (choice.step == Step::None) return Hide();
  if (choice.step != shown) shownSince = time();
  shown = choice.step;
  if (Label* label = message.get()) label->text = TextOf(choice.step);
  if (choice.step == Step::Wait) return SetActive(hand, false);
  if (choice.step == Step::AddFish || choice.step == Step::Income) {
    SetActive(hand, false);
    return Pulse(choice.step == Step::AddFish ? addFishButton : incomeButton);
  }
  SceneObject* h = hand.get();
  if (!h) return;
  h->SetActive(true);
  h->transform().SetPosition(HandPosition(choice, static_cast<float>(time() - shownSince)));
}

const std::string& NextStepHint::TextOf(Step step) const {
  switch (step) {
    case Step::Merge:
      return mergeText;
    case Step::AddFish:
      return addFishText;
    case Step::Income:
      return incomeText;
    case Step::Wait:
      return waitText;
    default:
      return drawnOnce ? drawText : firstDrawText;
  }
}

// Pressed in and let out, once a cycle, as the tutorial pulses its buttons.
void NextStepHint::Pulse(const ObjectRef& button) {
  SceneObject* b = button.get();
  if (!b || (pulsedAt >= 0.0 && time() - pulsedAt < kPulseCycle)) return;
  pulsedAt = time();
  ObjectRef ref = b;
  tweens().Scale(*b, 0.9f, kPulseCycle / 2).OnComplete([ref] {
    if (SceneObject* again = ref.get()) again->scene().tweens().Scale(*again, 1.0f, kPulseCycle / 2);
  });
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
  if (!choice.via) return from + (to - from) * slide;
  // Along both legs of the detour at one speed.
  const Vec3 via{choice.via->x, kHandHeight, choice.via->z};
  const float first = glm::distance(from, via), second = glm::distance(via, to);
  const float along = slide * (first + second);
  if (along <= first) return first > 0.0f ? from + (via - from) * (along / first) : via;
  return second > 0.0f ? via + (to - via) * ((along - first) / second) : to;
}

}  // namespace finlines
