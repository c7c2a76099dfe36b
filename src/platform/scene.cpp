/*
 * Runs a scene from creation to close: it makes and indexes objects, finds them again, routes
 * contacts and input to component hooks, runs the frame ticks and removes objects. Attach lists a
 * component by type and queues it for RunStarts if it has a Start or a tick; once started, a
 * ticking component joins updaters_, which RunUpdates walks in attach order. Removal comes in
 * stages: Remove marks and schedules, ProcessRemovals runs the onDestroy hooks, and only then are
 * the objects freed. Hooks may add objects or components while they run, so the loops around them
 * are written to survive growing lists.
 */
#include "platform/scene.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/engine_observer.h"
#include "platform/input.h"
#include "platform/json_limits.h"
#include "platform/physics.h"
#include "platform/scene_file.h"
#include "platform/ui.h"

namespace finlines {

// Members are built in declaration order, and physics_ and navigation_ come before objects_ and
// the indexes. Their constructors may keep the scene's address but must not look at its contents.
// Tasks, deferred calls and tweens all run on the engine's one clock.
Scene::Scene(Engine& engine, std::string name, int buildIndex)
    : engine_(&engine),
      name_(std::move(name)),
      buildIndex_(buildIndex),
      tasks_(engine.clock()),
      deferred_(engine.clock()),
      tweens_(engine.clock()),
      physics_(*this),
      navigation_(*this) {}

Scene::~Scene() {
  // The onDestroy hooks run while every object still exists; this does nothing if the scene was
  // closed before. Clearing objects_ here, rather than leaving it to member destruction, keeps
  // updaters_ and the other members declared after it alive while components are destroyed.
  Close();
  // Children before parents is not needed: handles between objects are weak.
  objects_.clear();
}

SceneObject& Scene::CreateObject(std::string name, SceneObject* parent) {
  objects_.push_back(std::make_unique<SceneObject>(*this, std::move(name), nextCreationIndex_++));
  SceneObject& object = *objects_.back();
  byTag_[object.tag()].push_back(&object);
  if (parent) object.transform().SetParent(parent, false);
  // Silent until the scene is active, and inside Instantiate, which announces the finished copy
  // itself.
  if (active_ && !instantiating_) engine_->Notify([&](EngineObserver& o) { o.ObjectCreated(object); });
  return object;
}

SceneObject* Scene::Instantiate(const TemplateRef& source, Vec3 position, Quat rotation,
                                SceneObject* parent) {
  if (!source) return nullptr;
  // Checked before anything is made, so a refused copy leaves the scene as it was.
  RefuseGrowingPastLimits(*source);
  SceneObject* copy = nullptr;
  {
    // The copy's objects are announced once, as the copy, not one by one.
    struct Counting {
      // A count, not a flag: if one copy is made while another is under way, the end of the inner
      // one must not switch the outer one's silence off. The destructor takes the count back on an
      // exception too.
      int& n;
      explicit Counting(int& c) : n(c) { ++n; }
      ~Counting() { --n; }
    } counting(instantiating_);
    copy = &InstantiateBlueprint(*this, *source, position, rotation, parent);
  }
  copy->templateName = source->name;
  if (active_) engine_->Notify([&](EngineObserver& o) { o.ObjectCreated(*copy); });
  return copy;
}

// The loader counts what a scene grows to; this holds the same limits on copies the count cannot see
// (a behaviour copying a template again and again).
void Scene::RefuseGrowingPastLimits(const Blueprint& source) const {
  const auto colliders = byType_.find(&TypeOf<BoxCollider>());
  const size_t liveColliders = colliders == byType_.end() ? 0 : colliders->second.size();
  const char* what = nullptr;
  int64_t limit = 0;
  // Landing exactly on a limit is allowed: with a limit of 100, 90 objects plus 10 pass and 90
  // plus 11 throw. Objects are tested first, so they are named when both limits would be passed.
  if (static_cast<int64_t>(objects_.size()) + source.ownObjects > kMaxExpandedObjects) {
    what = "objects";
    limit = kMaxExpandedObjects;
  } else if (static_cast<int64_t>(liveColliders) + source.ownColliders > kMaxExpandedColliders) {
    what = "box colliders";
    limit = kMaxExpandedColliders;
  }
  if (what)
    throw SceneError(source.file, "",
                     fmt::format("a copy of #{} would take the scene \"{}\" past {} {}",
                                 NameExcerpt(source.name), NameExcerpt(name_), limit, what));
}

void Scene::Remove(SceneObject& object, float delay) {
  // A negative delay counts as none.
  double due = engine_->clock().time + static_cast<double>(std::max(0.0f, delay));
  for (PendingRemoval& r : removals_) {
    if (r.object.refersTo(&object)) {
      // One entry per object, holding the earliest time asked for: due at 5, then asked for 3,
      // gives 3; a later request for 9 changes nothing.
      r.due = std::min(r.due, due);
      return;
    }
  }
  std::vector<SceneObject*> subtree;
  CollectSubtree(object, subtree);
  // The whole subtree is marked at once, but only its root is scheduled; Destroy collects the
  // subtree again when the time comes.
  for (SceneObject* o : subtree) o->removalPending_ = true;
  removals_.push_back(PendingRemoval{&object, due});
}

// Goes through the type's list in attach order. Only the object's activity counts: a disabled
// component on an active object is still found.
Component* Scene::FindFirst(const TypeInfo& type) const {
  auto it = byType_.find(&type);
  if (it == byType_.end()) return nullptr;
  for (const Handle<Component>& h : it->second) {
    Component* c = h.get();
    if (c && c->gameObject().activeInHierarchy()) return c;
  }
  return nullptr;
}

// The result is a list of its own, so the caller may attach components while walking it.
std::vector<Component*> Scene::FindAll(const TypeInfo& type) const {
  std::vector<Component*> out;
  auto it = byType_.find(&type);
  if (it == byType_.end()) return out;
  for (const Handle<Component>& h : it->second) {
    Component* c = h.get();
    if (c && c->gameObject().activeInHierarchy()) out.push_back(c);
  }
  return out;
}

std::vector<ObjectRef> Scene::FindActiveWithTag(std::string_view tag) const {
  std::vector<ObjectRef> out;
  auto it = byTag_.find(std::string(tag));
  if (it == byTag_.end()) return out;
  for (const ObjectRef& h : it->second) {
    SceneObject* o = h.get();
    if (o && o->activeInHierarchy()) out.push_back(h);
  }
  return out;
}

// Takes "a/b/c" one name at a time: "a" must be an object without a parent, then "b" is looked for
// under it and "c" under that. Only the first root with a matching name is tried, even if the rest
// of the path exists under a later one. Inactive objects are found too.
SceneObject* Scene::FindByPath(std::string_view path) const {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  SceneObject* current = nullptr;
  for (const auto& o : objects_) {
    if (!o->transform().parent() && o->name == first) {
      current = o.get();
      break;
    }
  }
  while (current && slash != std::string_view::npos) {
    path = path.substr(slash + 1);
    slash = path.find('/');
    current = current->FindChild(path.substr(0, slash));
  }
  return current;
}

// Matches at any depth and whether active or not; among duplicates the one created first wins.
SceneObject* Scene::FindByName(std::string_view name) const {
  for (const auto& o : objects_) {
    if (o->name == name) return o.get();
  }
  return nullptr;
}

// Prefers the first active camera tagged "MainCamera", else takes the first active camera of any
// tag; null when there is none.
Camera* Scene::mainCamera() const {
  Camera* first = nullptr;
  for (Component* c : FindAll(TypeOf<Camera>())) {
    if (c->gameObject().tag() == "MainCamera") return static_cast<Camera*>(c);
    if (!first) first = static_cast<Camera*>(c);
  }
  return first;
}

TemplateRef Scene::FindTemplate(std::string_view name) const {
  auto it = templates.find(std::string(name));
  if (it != templates.end()) return it->second;
  return engine_->assets().Template(name);
}

Component& Scene::Attach(SceneObject& object, const TypeInfo& type, bool awakeNow) {
  std::unique_ptr<Component> made = type.create();
  Component& c = *made;
  // Owner, clock and type are filled in before any hook can run, since hooks are reached through
  // the type and may ask for the other two.
  c.owner_ = &object;
  c.clock_ = &engine_->clock();
  c.type_ = &type;
  object.components_.push_back(std::move(made));
  byType_[&type].push_back(&c);
  c.attachOrder_ = nextAttachOrder_++;
  // Only a behaviour with a Start or a frame tick has to wait for its first frame.
  if (type.hooks.start || type.hooks.update) {
    pendingStarts_.push_back(&c);
  } else {
    c.started_ = true;
  }
  // Before activation nothing is awoken here; Activate does it for all components together.
  if (awakeNow && active_) Awaken(c);
  return c;
}

void Scene::Awaken(Component& component) {
  if (component.type().hooks.awake) component.type().hooks.awake(component);
}

// Expects the object to carry its new tag already; the old one is passed in to find the list it
// leaves.
void Scene::Retag(SceneObject& object, const std::string& oldTag) {
  auto& oldList = byTag_[oldTag];
  oldList.erase(std::remove(oldList.begin(), oldList.end(), ObjectRef(&object)), oldList.end());
  auto& list = byTag_[object.tag()];
  // Keeps the list in creation order, which FindActiveWithTag promises. With indexes 2, 5 and 9
  // listed, object 7 goes in before 9.
  auto at =
      std::upper_bound(list.begin(), list.end(), object.creationIndex(),
                       [](uint64_t index, const ObjectRef& h) { return h && index < h->creationIndex(); });
  list.insert(at, &object);
}

void Scene::Activate() {
  // Set before the first Awake, so that components attached by one are awoken in Attach. They are
  // not in the snapshot below and so do not get a second Awake.
  active_ = true;
  // Objects made by an Awake are awoken by their own creation.
  std::vector<Handle<Component>> all;
  for (const auto& o : objects_) {
    for (const auto& c : o->components()) all.push_back(c.get());
  }
  for (const Handle<Component>& h : all) {
    if (Component* c = h.get()) Awaken(*c);
  }
}

void Scene::RunStarts() {
  // Objects created inside a Start start in this same pass.
  std::vector<Handle<Component>> waiting;
  // The size is read again each round because a Start may append to this list.
  for (size_t i = 0; i < pendingStarts_.size(); ++i) {
    Component* c = pendingStarts_[i].get();
    if (!c || c->started_) continue;
    if (!c->isActiveAndEnabled()) {
      // Inactive or disabled components are kept for a later pass, even if another Start in this
      // pass switches them on.
      waiting.push_back(c);
      continue;
    }
    // Set before the hook, since RefreshUpdating lists only started components. The refresh comes
    // after it, so a Start that disables its own component keeps it out of the ticks.
    c->started_ = true;
    if (c->type().hooks.start) c->type().hooks.start(*c);
    RefreshUpdating(*c);
  }
  pendingStarts_ = std::move(waiting);
}

void Scene::StepWorld(float dt) {
  navigation_.Step(dt);
  contacts_.clear();
  physics_.Step(dt, contacts_);
  // Contacts are delivered once the physics step is over, so hooks never run in the middle of it.
  Dispatch(contacts_);
}

void Scene::Dispatch(const std::vector<Contact>& contacts) {
  for (const Contact& contact : contacts) {
    SceneObject* a = contact.a.get();
    SceneObject* b = contact.b.get();
    if (!a || !b) continue;
    engine_->Notify([&](EngineObserver& o) { o.ContactBegan(*a, *b, contact.trigger); });
    DeliverContact(*a, *b, contact.trigger);
    DeliverContact(*b, *a, contact.trigger);
  }
}

void Scene::DeliverContact(SceneObject& to, SceneObject& other, bool trigger) {
  Collision collision{&other, other.tag(), other.name};
  // By index, because a hook may attach a component and move the vector; one added this way is
  // reached by the same loop.
  for (size_t i = 0; i < to.components().size(); ++i) {
    Component& c = *to.components()[i];
    if (!c.isActiveAndEnabled()) continue;
    auto hook = trigger ? c.type().hooks.onTriggerEnter : c.type().hooks.onCollisionEnter;
    if (hook) hook(c, collision);
  }
}

void Scene::HandleInput(const InputState& input) {
  for (const std::string& name : input.buttonClicks) ClickButton(name);
  if (input.pointer.wentDown) Press(input.pointer.position);
  // Runs after the press, so a pointer that goes down and up within one frame still clicks: Press
  // takes hold of the button and this call releases it.
  FollowHeldButton(input.pointer);
}

// A held button clicks when the pointer comes up over it; one that the pointer has left, that has gone
// or been hidden, is let go without a click.
void Scene::FollowHeldButton(const PointerState& pointer) {
  Button* button = heldButton_.get();
  if (!button) return;
  const UiRect* rect = button->gameObject().GetComponent<UiRect>();
  const bool over = button->isActiveAndEnabled() && rect && rect->enabled() &&
                    rect->ScreenRect(engine_->screenSize).Contains(pointer.position);
  if (over && pointer.held) return;
  // Let go first, so whatever the click sets off finds no button held.
  LetGoOfHeldButton();
  if (over && pointer.wentUp) button->Click();
}

void Scene::LetGoOfHeldButton() {
  if (Button* button = heldButton_.get()) button->pressed_ = false;
  heldButton_.reset();
}

bool Scene::ClickButton(std::string_view objectName) {
  for (const auto& o : objects_) {
    // An active object of that name without a Button is passed over; the first one that has a
    // Button decides the answer.
    if (o->name != objectName || !o->activeInHierarchy()) continue;
    if (Button* b = o->GetComponent<Button>()) return b->Click();
  }
  return false;
}

bool Scene::PressUi(Vec2 screen) {
  Vec2 size = engine_->screenSize;
  UiRect* top = nullptr;
  for (Component* c : FindAll(TypeOf<UiRect>())) {
    auto* rect = static_cast<UiRect*>(c);
    SceneObject& o = rect->gameObject();
    Image* image = o.GetComponent<Image>();
    bool takesPress = o.GetComponent<Button>() || (image && image->blocksPointer && image->enabled());
    if (!takesPress || !rect->ScreenRect(size, engine_->safeInsets).Contains(screen)) continue;
    // On equal order the later one in the list wins: orders 0, 5, 5 give the third.
    if (!top || rect->order >= top->order) top = rect;
  }
  if (!top) return false;
  LetGoOfHeldButton();
  if (Button* b = top->gameObject().GetComponent<Button>()) {
    b->pressed_ = true;
    heldButton_ = b;
  }
  // A blocking Image without a Button also ends here: it swallows the press, so nothing in the
  // world behind it is hit.
  return true;
}

// The interface goes first; only a press it does not take is cast into the world, where just the
// object hit by the ray hears of it.
void Scene::Press(Vec2 screen) {
  if (PressUi(screen)) return;
  Camera* camera = mainCamera();
  if (!camera) return;
  Ray ray = camera->ScreenPointToRay(screen);
  std::optional<RaycastHit> hit = physics_.Raycast(ray.origin, ray.direction);
  if (!hit) return;
  SceneObject* object = hit->object.get();
  if (!object) return;
  for (size_t i = 0; i < object->components().size(); ++i) {
    Component& c = *object->components()[i];
    if (c.isActiveAndEnabled() && c.type().hooks.onMouseDown) c.type().hooks.onMouseDown(c);
  }
}

void Scene::RunUpdates() {
  {
    struct UpdatingScope {
      bool& flag;
      explicit UpdatingScope(bool& f) : flag(f) { flag = true; }
      ~UpdatingScope() { flag = false; }
    } scope(updating_);
    // By address: a tick may list or take out others (see RefreshUpdating); listing one may move the
    // list, and then the pass goes on from the running tick's new place.
    updatersMoved_ = false;
    const Updater* end = updaters_.data() + updaters_.size();
    for (const Updater* u = updaters_.data(); u != end; ++u) {
      if (!u->component) continue;
      // RefreshUpdating works out the running tick's index from this, so it must be set before the
      // tick is called.
      running_ = u;
      u->update(*u->component);
      if (updatersMoved_) [[unlikely]] {
        updatersMoved_ = false;
        u = running_;
        end = updaters_.data() + updaters_.size();
      }
    }
  }
  // StopUpdating leaves gaps alone during a pass, so they are cleared here once they exceed a
  // quarter: of 100 entries, 25 gaps stay and 26 are swept.
  if (updaterGaps_ * 4 > updaters_.size()) CompactUpdaters();
}

void Scene::ActivityMayHaveChanged(SceneObject& object) {
  if (closed_ || object.doomed_) return;
  for (const auto& c : object.components()) RefreshUpdating(*c);
  // Children go along because their activity depends on the objects above them.
  for (const ObjectRef& child : object.transform().children()) {
    if (SceneObject* o = child.get()) ActivityMayHaveChanged(*o);
  }
}

void Scene::RefreshUpdating(Component& c) {
  if (!c.type().hooks.update) return;
  bool wanted = !closed_ && c.started_ && c.enabled_ && !c.owner_->doomed_ && c.owner_->activeInHierarchy();
  // Makes repeated calls harmless, so callers need not know whether anything really changed.
  if (wanted == c.updating_) return;
  if (!wanted) {
    StopUpdating(c);
    return;
  }
  c.updating_ = true;
  const size_t at = UpdaterPlace(c.attachOrder_);
  // A gap keeps its order number, so a component switched back on before a compaction is found
  // here without moving the list.
  if (at != updaters_.size() && updaterOrders_[at] == c.attachOrder_) {
    updaters_[at].component = &c;  // back in its old place
    --updaterGaps_;
    return;
  }
  // Listed before the tick running now: it runs from the next frame on, as it would have had it
  // been on all along; listed after it: in this frame's pass.
  const auto offset = static_cast<std::ptrdiff_t>(at);
  const std::ptrdiff_t running = updating_ ? running_ - updaters_.data() : 0;
  updaters_.insert(updaters_.begin() + offset, Updater{&c, c.type().hooks.update});
  updaterOrders_.insert(updaterOrders_.begin() + offset, c.attachOrder_);
  if (updating_) {
    // The insert may have reallocated, so the address is rebuilt from the index. With the tick at
    // index 2 running, an insert at 1 pushes it to 3, while one at 5 leaves it at 2 and is reached
    // later in the pass.
    running_ = updaters_.data() + running + (offset <= running ? 1 : 0);
    updatersMoved_ = true;
  }
}

void Scene::StopUpdating(Component& c) {
  if (!c.updating_) return;
  c.updating_ = false;
  updaters_[UpdaterPlace(c.attachOrder_)].component = nullptr;
  ++updaterGaps_;
  // Never compacts during a pass, which would shift entries under the address RunUpdates is
  // walking by.
  if (!updating_ && updaterGaps_ * 4 > updaters_.size()) CompactUpdaters();
}

size_t Scene::UpdaterPlace(uint64_t order) const {
  // Appending is the common case: a new component's order is the highest.
  if (updaterOrders_.empty() || updaterOrders_.back() < order) return updaterOrders_.size();
  // Needs updaterOrders_ sorted ascending. For 3, 8, 12, order 8 gives its own place 1 and order 9
  // gives 2, where it would be inserted.
  return static_cast<size_t>(std::lower_bound(updaterOrders_.begin(), updaterOrders_.end(), order) -
                             updaterOrders_.begin());
}

void Scene::CompactUpdaters() {
  size_t kept = 0;
  for (size_t i = 0; i < updaters_.size(); ++i) {
    if (!updaters_[i].component) continue;
    // Both lists move together, so an index means the same component in each. The order is kept,
    // and kept never passes i, so no unread entry is overwritten.
    updaters_[kept] = updaters_[i];
    updaterOrders_[kept] = updaterOrders_[i];
    ++kept;
  }
  updaters_.resize(kept);
  updaterOrders_.resize(kept);
  updaterGaps_ = 0;
}

void Scene::RunTimers() {
  tasks_.Run();
  deferred_.Run();
  tweens_.Advance();
}

void Scene::ProcessRemovals() {
  const FrameClock& clock = engine_->clock();
  std::vector<ObjectRef> due;
  for (const PendingRemoval& r : removals_) {
    if (clock.Reached(r.due)) due.push_back(r.object);
  }
  if (!due.empty()) {
    // Taken off the list before any hook runs, because an onDestroy may call Remove and append to
    // it.
    removals_.erase(
        std::remove_if(removals_.begin(), removals_.end(),
                       [&](const PendingRemoval& r) { return !r.object || clock.Reached(r.due); }),
        removals_.end());
    for (const ObjectRef& h : due) {
      // When a parent and its child are both due, destroying the parent dooms the child as well;
      // the check keeps its hooks from running twice.
      if (SceneObject* o = h.get(); o && !o->doomed_) Destroy(*o);
    }
    // Freed only after all due objects have had their hooks, so those hooks can still reach one
    // another.
    DeleteDoomed();
  }
  PurgeDead();
}

void Scene::CollectSubtree(SceneObject& object, std::vector<SceneObject*>& out) {
  out.push_back(&object);
  for (const ObjectRef& child : object.transform().children()) {
    if (SceneObject* c = child.get()) CollectSubtree(*c, out);
  }
}

void Scene::Destroy(SceneObject& object) {
  // Observers hear of it first, while the object is still in its place with its children.
  engine_->Notify([&](EngineObserver& o) { o.ObjectRemoved(object); });
  std::vector<SceneObject*> subtree;
  CollectSubtree(object, subtree);
  for (SceneObject* o : subtree) {
    for (size_t i = 0; i < o->components().size(); ++i) {
      Component& c = *o->components()[i];
      // A component that never started gets no onDestroy.
      if (c.started_ && c.type().hooks.onDestroy) c.type().hooks.onDestroy(c);
    }
  }
  // Detached after the hooks, which can still see the parent, and before deletion, so a surviving
  // parent does not keep it as a child.
  object.transform().SetParent(nullptr, false);
  for (SceneObject* o : subtree) {
    o->removalPending_ = true;
    o->doomed_ = true;
  }
  dead_ = true;
}

void Scene::DeleteDoomed() {
  std::vector<std::unique_ptr<SceneObject>> dying;
  // Stable, because searches by name and path rely on the survivors staying in creation order.
  auto firstDoomed = std::stable_partition(objects_.begin(), objects_.end(),
                                           [](const std::unique_ptr<SceneObject>& o) { return !o->doomed_; });
  if (firstDoomed == objects_.end()) return;
  std::move(firstDoomed, objects_.end(), std::back_inserter(dying));
  objects_.erase(firstDoomed, objects_.end());
  // The objects are destroyed only after leaving objects_, so a destructor that looks through the
  // scene meets survivors alone.
  dying.clear();
  tasks_.OwnersMayBeGone();
}

void Scene::PurgeDead() {
  // Lookups skip dead entries anyway; sweeping the indexes in every frame that removes a coin would
  // cost more than the few dead entries it clears.
  if (!dead_ || ++framesSincePurge_ < kPurgeEveryFrames) return;
  framesSincePurge_ = 0;
  for (auto& [type, list] : byType_) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const Handle<Component>& h) { return !h; }),
               list.end());
  }
  for (auto& [tag, list] : byTag_) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const ObjectRef& h) { return !h; }), list.end());
  }
  dead_ = false;
}

void Scene::Close() {
  if (closed_) return;
  // Set before the hooks, so a hook that closes the scene again returns at once and no component
  // joins the frame ticks any more.
  closed_ = true;
  for (size_t i = 0; i < objects_.size(); ++i) {
    SceneObject& o = *objects_[i];
    for (size_t k = 0; k < o.components().size(); ++k) {
      Component& c = *o.components()[k];
      if (c.started_ && c.type().hooks.onDestroy) c.type().hooks.onDestroy(c);
    }
  }
}

}  // namespace finlines
