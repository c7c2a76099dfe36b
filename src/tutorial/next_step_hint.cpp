#include "tutorial/next_step_hint.h"

#include <algorithm>
#include <cmath>

#include "fish/fish_actor.h"
#include "input/fish_selection.h"
#include "input/path_drawing.h"
#include "level/game_manager.h"
#include "level/shop.h"
#include "platform/physics.h"
#include "platform/type_registry.h"

namespace finlines {

namespace {

Vec3 Above(const SceneObject& object, float y) {
  const Vec3 p = object.transform().position();
  return Vec3{p.x, y, p.z};
}

float Distance2D(Vec3 a, Vec3 b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

// Across the water: whether the segment a-b passes through the rectangle, clipping it to each pair of
// sides in turn.
bool Crosses(Vec2 a, Vec2 b, Vec2 low, Vec2 high) {
  float enter = 0.0f, leave = 1.0f;
  const Vec2 d = b - a;
  for (int axis = 0; axis < 2; ++axis) {
    if (std::fabs(d[axis]) < 1e-9f) {
      if (a[axis] < low[axis] || a[axis] > high[axis]) return false;
      continue;
    }
    float t0 = (low[axis] - a[axis]) / d[axis], t1 = (high[axis] - a[axis]) / d[axis];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave;
}

// From p to the nearest point of the segment a-b.
float DistanceToSegment2D(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab = b - a, ap = p - a;
  const float length2 = glm::dot(ab, ab);
  const float t = length2 > 0.0f ? std::clamp(glm::dot(ap, ab) / length2, 0.0f, 1.0f) : 0.0f;
  return glm::length(ap - ab * t);
}

// From the segment a-b to the nearest point of the rectangle: nought when it crosses it, else the
// nearest of its ends to the rectangle and of the rectangle's corners to it.
float SegmentToRectangle(Vec2 a, Vec2 b, Vec2 low, Vec2 high) {
  if (Crosses(a, b, low, high)) return 0.0f;
  float least =
      std::min(glm::length(a - glm::clamp(a, low, high)), glm::length(b - glm::clamp(b, low, high)));
  for (const Vec2 corner : {low, high, Vec2{low.x, high.y}, Vec2{high.x, low.y}})
    least = std::min(least, DistanceToSegment2D(corner, a, b));
  return least;
}

Vec2 Across(Vec3 v) {
  return Vec2{v.x, v.z};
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
  const std::vector<TankFish> tank = Survey(FindActiveWithTag("fish"));
  if (PlayerIsActing()) {
    idleSince = time();
    return Hide();
  }
  if (TutorialSpeaks() || time() - idleSince < IdleNeeded()) return Hide();
  Show(ChooseStep(tank));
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

namespace {

// What the hint reads of a fish, found in one walk over its components: every frame asks it of every
// fish, and a walk per part would visit most of a fish's components three times.
struct FishParts {
  const Player* drawer = nullptr;
  const MergeScripts* selection = nullptr;
  const BoxCollider* collider = nullptr;
};

FishParts PartsOf(const SceneObject& fish) {
  const TypeInfo& drawer = TypeOf<Player>();
  const TypeInfo& selection = TypeOf<MergeScripts>();
  const TypeInfo& collider = TypeOf<BoxCollider>();
  FishParts parts;
  for (const auto& c : fish.components()) {
    const TypeInfo* type = &c->type();
    if (type == &drawer && !parts.drawer) parts.drawer = static_cast<const Player*>(c.get());
    if (type == &selection && !parts.selection) parts.selection = static_cast<const MergeScripts*>(c.get());
    if (type == &collider && !parts.collider) parts.collider = static_cast<const BoxCollider*>(c.get());
    if (parts.drawer && parts.selection && parts.collider) break;
  }
  return parts;
}

}  // namespace

// Notes the fish walking a line (the last of them is the player's last line) and answers the fish that can
// be drawn now: in the tank (their collider on, so not out on a route or in a merge) and not walking a line.
std::vector<NextStepHint::TankFish> NextStepHint::Survey(const std::vector<ObjectRef>& fish) {
  std::vector<TankFish> tank;
  for (const ObjectRef& ref : fish) {
    SceneObject* f = ref.get();
    if (!f) continue;
    const FishParts parts = PartsOf(*f);
    const bool walking = parts.drawer && parts.drawer->steering();
    if (walking) {
      lastDrawn = ref;
      drawnOnce = true;
    }
    if (parts.selection && parts.collider && parts.collider->enabled() && !walking)
      tank.push_back({f, parts.selection->fishLevel});
  }
  return tank;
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
      if (fish[i].level == fish[j].level) return {Step::Merge, fish[i].object, fish[j].object, {}};
    }
  }
  if (std::optional<Step> button = NewlyAffordable()) return {*button, nullptr, nullptr, {}};
  const SceneObject* drop = dropPos.get();
  // Every fish away, or none yet after a bite: one comes back, or a new one within seconds.
  if (fish.empty()) return {Step::Wait, nullptr, nullptr, {}};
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

// Where the shark may be by the time a drawn fish passes: the rectangle it patrols, or where it is now.
std::optional<NextStepHint::Patrol> NextStepHint::SharkPatrol() const {
  const SceneObject* shark = Shark();
  if (!shark) return std::nullopt;
  if (patrolMin.x <= patrolMax.x && patrolMin.z <= patrolMax.z)
    return Patrol{Across(patrolMin), Across(patrolMax)};
  const Vec2 at = Across(shark->transform().position());
  return Patrol{at, at};
}

// Where a fish coming from `from` touches the drop point.
Vec3 NextStepHint::Touch(Vec3 from) const {
  const Vec3 to = dropPos.get()->transform().position();
  const float length = Distance2D(from, to);
  return length > kDropReach ? to + (from - to) * (kDropReach / length) : from;
}

// Every leg of the way (its corners, the last at the drop point) keeps the clearance from the shark's
// patrol until the fish touches the drop point.
bool NextStepHint::Clear(const std::vector<Vec3>& way) const {
  const std::optional<Patrol> patrol = SharkPatrol();
  if (!patrol || way.size() < 2) return true;
  for (std::size_t i = 0; i + 1 < way.size(); ++i) {
    const Vec3 end = i + 2 == way.size() ? Touch(way[i]) : way[i + 1];
    if (SegmentToRectangle(Across(way[i]), Across(end), patrol->min, patrol->max) < sharkClearance - 1e-4f)
      return false;
  }
  return true;
}

// The straight line from `from` passes within reach of the shark before the fish touches the drop point.
bool NextStepHint::Blocked(Vec3 from) const {
  const SceneObject* drop = dropPos.get();
  return drop && !Clear({from, drop->transform().position()});
}

// Round the end of the shark's patrol on the fish's side (or the other, where that side is too narrow or
// the way is not clear) and into the drop point from beyond the patrol, so the shark's turns cannot bring
// it into the way. Empty when the straight line is clear or no way round is.
std::vector<Vec3> NextStepHint::Detour(Vec3 from) const {
  const std::optional<Patrol> patrol = SharkPatrol();
  if (!patrol || !Blocked(from)) return {};
  const Vec3 drop = dropPos.get()->transform().position();
  const float side = from.x >= (patrol->min.x + patrol->max.x) * 0.5f ? 1.0f : -1.0f;
  for (const float s : {side, -side}) {
    std::vector<Vec3> way = WayRound(from, *patrol, s);
    std::vector<Vec3> whole{from};
    whole.insert(whole.end(), way.begin(), way.end());
    whole.push_back(drop);
    if (!way.empty() && Clear(whole)) return way;
  }
  return {};
}

// The corners of a way round the patrol on `side` (+1 right, -1 left): out of its reach on the fish's
// side of it, along the water's side past it, and across beyond it to above the drop point.
std::vector<Vec3> NextStepHint::WayRound(Vec3 from, const Patrol& patrol, float side) const {
  const Vec3 drop = dropPos.get()->transform().position();
  const float beyond = std::max(patrol.max.y + sharkClearance, drop.z);
  const Vec3 overDrop{drop.x, from.y, beyond};
  if (from.z >= patrol.max.y) {  // already beyond it: out to that far, then across
    if (from.z >= beyond) return {overDrop};
    return {Vec3{from.x, from.y, beyond}, overDrop};
  }
  const float x = side > 0.0f ? patrol.max.x + sharkClearance : patrol.min.x - sharkClearance;
  if (x < sideLeft || x > sideRight) return {};
  const float near = std::min(from.z, patrol.min.y - sharkClearance);
  return {Vec3{x, from.y, near}, Vec3{x, from.y, beyond}, overDrop};
}

void NextStepHint::Show(const Choice& choice) {
  if (choice.step == Step::None) return Hide();
  if (choice.step != shown) shownSince = time();
  shown = choice.step;
  shownWay.clear();
  if (Label* label = message.get()) label->text = TextOf(choice.step);
  if (choice.step == Step::Wait) return SetActive(hand, false);
  if (choice.step == Step::AddFish || choice.step == Step::Income) {
    SetActive(hand, false);
    return Pulse(choice.step == Step::AddFish ? addFishButton : incomeButton);
  }
  if (choice.step == Step::Draw) {
    shownWay = {choice.first->transform().position()};
    shownWay.insert(shownWay.end(), choice.via.begin(), choice.via.end());
    if (const SceneObject* drop = dropPos.get()) shownWay.push_back(drop->transform().position());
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
  shownWay.clear();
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
  const SceneObject* drop = dropPos.get();
  std::vector<Vec3> way{Above(*choice.first, kHandHeight)};
  for (const Vec3 corner : choice.via) way.push_back(Vec3{corner.x, kHandHeight, corner.z});
  if (drop) way.push_back(Above(*drop, kHandHeight));
  const float t = std::fmod(seconds, kDrawCycle) / kDrawCycle;  // 0..1 through the cycle
  const float slide = std::clamp((t - 0.2f) / 0.5f, 0.0f, 1.0f);
  // Along every leg at one speed.
  float total = 0.0f;
  for (std::size_t i = 0; i + 1 < way.size(); ++i) total += glm::distance(way[i], way[i + 1]);
  float along = slide * total;
  for (std::size_t i = 0; i + 1 < way.size(); ++i) {
    const float leg = glm::distance(way[i], way[i + 1]);
    if (along <= leg) return leg > 0.0f ? way[i] + (way[i + 1] - way[i]) * (along / leg) : way[i + 1];
    along -= leg;
  }
  return way.back();
}

}  // namespace finlines
