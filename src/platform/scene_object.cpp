/*
 * Runs the life of one object in a scene tree: its tag, active state, components and child lookup,
 * plus the conversion of object references to and from JSON. Changes to tag, activity or a
 * component's enabled flag store the new value first and then tell the scene. Setting a value it
 * already has returns early and notifies nobody. The scene's hierarchy version decides when a
 * cached activity answer is stale.
 */
#include "platform/scene_object.h"

#include "platform/scene.h"

namespace finlines {

SceneObject::SceneObject(Scene& scene, std::string objectName, uint64_t creationIndex)
    : scene_(&scene), transform_(*this), name(std::move(objectName)), creationIndex_(creationIndex) {}

SceneObject::~SceneObject() {
  // Components go first, newest first, while their object still exists.
  while (!components_.empty()) {
    // The scene is told while the component is still alive, since the reference passed here
    // dangles after the pop.
    scene_->StopUpdating(*components_.back());
    components_.pop_back();
  }
  scene_->HierarchyChanged();  // children that outlive it become roots
  for (const ObjectRef& child : transform_.children()) {
    if (SceneObject* c = child.get()) scene_->ActivityMayHaveChanged(*c);
  }
}

void SceneObject::SetTag(std::string newTag) {
  if (newTag == tag_) return;
  std::string old = std::move(tag_);
  tag_ = std::move(newTag);
  scene_->Retag(*this, old);
}

bool SceneObject::activeInHierarchy() const {
  const uint64_t version = scene_->hierarchyVersion();
  if (activeCheckedAt_ != version) {
    const SceneObject* parent = transform_.parent();
    // Asking the parent fills the caches up the chain as well; an object whose own flag is off
    // never asks.
    activeInHierarchy_ = active_ && (!parent || parent->activeInHierarchy());
    activeCheckedAt_ = version;
  }
  return activeInHierarchy_;
}

void SceneObject::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // Must precede the next call, or activity cached under the current version could still be
  // returned.
  scene_->HierarchyChanged();
  scene_->ActivityMayHaveChanged(*this);
}

Component& SceneObject::AddComponent(const TypeInfo& type) {
  if (!type.create) ThrowUnregistered("a component type");
  return scene_->Attach(*this, type, true);
}

Component* SceneObject::GetComponent(const TypeInfo& type) const {
  for (const auto& c : components_) {
    // Compares descriptor addresses, so only the very same TypeInfo matches, and the first match
    // in the list wins.
    if (&c->type() == &type) return c.get();
  }
  return nullptr;
}

std::string SceneObject::path() const {
  std::string out = name;
  // Prepends each ancestor, so Hull under Boat gives "Boat/Hull"; siblings sharing a name share a
  // path.
  for (const SceneObject* p = transform_.parent(); p; p = p->transform_.parent()) out = p->name + "/" + out;
  return out;
}

SceneObject* SceneObject::FindChild(std::string_view childName) const {
  for (const ObjectRef& child : transform_.children()) {
    if (SceneObject* c = child.get(); c && c->name == childName) return c;
  }
  return nullptr;
}

// --- Component ---

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  owner_->scene().RefreshUpdating(*this);
  // Follows the flag alone, so it also runs when the owner is inactive in the hierarchy.
  OnEnabledChanged(on);
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && owner_->activeInHierarchy();
}

// --- helpers the field codecs use without the full types ---

Component* FindComponentOn(const SceneObject& object, const TypeInfo& type) {
  return object.GetComponent(type);
}
std::string ObjectPathOf(const SceneObject& object) {
  return object.path();
}
const std::string& TypeNameOf(const TypeInfo& type) {
  return type.name;
}
SceneObject* OwnerOf(const Component& component) {
  return &component.gameObject();
}

void FieldCodec<Handle<SceneObject>>::Apply(Handle<SceneObject>& field, const Json& v, FieldContext& ctx) {
  if (v.is_null()) {
    field.reset();
    return;
  }
  // Searching backwards from position 0 tests the prefix only: "@Boat/Hull" passes on "Boat/Hull",
  // while "Boat" throws.
  if (!v.is_string() || v.get<std::string>().rfind('@', 0) != 0)
    throw FieldError("expected an object reference \"@Path/To/Object\", got " + JsonKind(v));
  field = &ctx.ResolveObject(std::string_view(v.get_ref<const std::string&>()).substr(1));
}

Json FieldCodec<Handle<SceneObject>>::Dump(const Handle<SceneObject>& h) {
  // A handle with no object is written as null, which Apply reads back as an empty field.
  if (SceneObject* o = h.get()) return "@" + o->path();
  return nullptr;
}

std::string JsonKind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "an integer";
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unsupported value";
  }
}

}  // namespace finlines
