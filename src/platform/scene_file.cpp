/*
 * Turns JSON text into scenes and templates, and checks both against the limits on size and
 * nesting. Text is parsed, read strictly into plain specs, built into objects and components, and
 * then given its field values, so that a value can refer to an object built later. Applying values
 * in a scratch scene also records which templates a template names. These records form a graph,
 * which is walked to find cycles, chains that are too deep and totals that are too large. A
 * SceneError either stops the work or joins a caller's list, in which case reading goes on with
 * the next part. The asset library keeps templates it has read and checks a new one together with
 * those it names.
 */
#include "platform/scene_file.h"

#include <fmt/format.h>

#include <algorithm>

#include "platform/engine.h"
#include "platform/game_data_file.h"
#include "platform/json_limits.h"
#include "platform/scene.h"
#include "platform/type_registry.h"

namespace finlines {

std::string TemplateNameOf(const Blueprint& blueprint) {
  return blueprint.name;
}

namespace {

// The text is scanned by FindJsonTextFault before the library sees it, so a fault found there is
// reported with its own reason. Both kinds of fault give a byte offset, which TextPosition turns
// into a place in the text.
Json ParseJson(const std::string& text, const std::string& file) {
  if (std::optional<JsonTextFault> fault = FindJsonTextFault(text))
    throw SceneError(file, "",
                     fmt::format("malformed JSON at {}: {}", TextPosition(text, fault->byte), fault->reason));
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    std::string what = e.what();
    // The library puts its exception id and position before "syntax error". They are cut off
    // because the position is already in our message; if the phrase is absent, the whole text is
    // kept.
    size_t at = what.find("syntax error");
    throw SceneError(file, "",
                     fmt::format("malformed JSON at {}: {}", TextPosition(text, e.byte),
                                 ShortParserMessage(at == std::string::npos ? what : what.substr(at))));
  } catch (const Json::out_of_range&) {
    // Raised by the library for a number that overflows a double, such as 1e999. This exception
    // carries no byte offset, so no position is given.
    throw SceneError(file, "", "malformed JSON: a number is too large to read");
  }
}

// One row ties a JSON key to the member it sets, so ReadNav needs no branch for each setting. The
// maximum is part of the range; the minimum is too only when minIncluded is set. An agentRadius of
// 0 is therefore refused, while a cellSize of 0.01 is accepted.
struct NavRange {
  const char* name;
  float SceneNavSettings::*field;
  double min, max;
  bool minIncluded;
};

// Well beyond the tanks' scale; a cell size under 0.01 would grow the mesh builder's grid past memory.
constexpr NavRange kNavRanges[] = {
    {"agentRadius", &SceneNavSettings::agentRadius, 0.0, 10.0, false},
    {"agentHeight", &SceneNavSettings::agentHeight, 0.0, 10.0, false},
    {"agentClimb", &SceneNavSettings::agentClimb, 0.0, 10.0, false},
    {"cellSize", &SceneNavSettings::cellSize, 0.01, 1.0, true},
};

const NavRange* FindNavRange(std::string_view name) {
  for (const NavRange& r : kNavRanges)
    if (name == r.name) return &r;
  return nullptr;
}

// A fault stops the load, or, when a list is given, is noted there so the caller can go on with the next
// part and a designer sees every fault of a file at once.
template <class F>
void Attempt(std::vector<SceneError>* collected, F&& read) {
  // Only SceneError is caught, so any other exception passes through even when a list is given.
  // What `read` had already written before it threw stays written.
  try {
    read();
  } catch (const SceneError& e) {
    if (!collected) throw;
    collected->push_back(e);
  }
}

// Reads designer data strictly: every key must be known, every value of the right kind.
class SpecReader {
 public:
  // Without a list the first fault leaves the reader as an exception. With one, each step wrapped
  // in Attempt drops just its own part.
  explicit SpecReader(std::string file, std::vector<SceneError>* collected = nullptr)
      : file_(std::move(file)), collected_(collected) {}

  // Being noreturn lets a method with a return value, such as ReadLayer, end in a call to Fail.
  [[noreturn]] void Fail(const std::string& path, const std::string& reason) const {
    throw SceneError(file_, path, reason);
  }

  template <class F>
  void Attempt(F&& read) const {
    finlines::Attempt(collected_, std::forward<F>(read));
  }

  void ExpectObject(const Json& v, const std::string& path) const {
    if (!v.is_object()) Fail(path, "expected an object, got " + JsonKind(v));
  }

  Vec3 ReadVec3(const Json& v, const std::string& path) const {
    // A bare number is accepted in place of a list and handed to Vec3's constructor for a single
    // value. This holds for position and rotation as well as for scale.
    if (v.is_number()) return Vec3{v.get<float>()};
    if (!v.is_array() || v.size() != 3) Fail(path, "expected [x, y, z], got " + JsonKind(v));
    Vec3 out;
    for (int i = 0; i < 3; ++i) {
      if (!v[size_t(i)].is_number())
        Fail(path + "/" + std::to_string(i), "expected a number, got " + JsonKind(v[size_t(i)]));
      out[i] = v[size_t(i)].get<float>();
    }
    return out;
  }

  int ReadLayer(const Json& v, const std::string& path) const {
    // The range is tested in 64 bits before the value is narrowed: 4294967296 would become layer 0
    // as a 32-bit int. A number written as 3.0 is not an integer to the parser and is refused.
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() < 32) return v.get<int>();
    if (v.is_string()) {
      const std::string& s = v.get_ref<const std::string&>();
      if (s == "Default") return 0;
      if (s == "IgnoreRaycast") return 2;
      if (s == "UI") return 5;
    }
    Fail(path, "expected a layer 0..31, \"Default\", \"IgnoreRaycast\" or \"UI\", got " + JsonExcerpt(v));
  }

  std::string ReadString(const Json& v, const std::string& path) const {
    if (!v.is_string()) Fail(path, "expected a string, got " + JsonKind(v));
    return v.get<std::string>();
  }

  // The type is looked up before the other keys are read, because they are matched against its
  // fields. A missing or unknown type therefore fails the whole component, whereas a bad field
  // fails alone when faults are collected.
  ComponentSpec ReadComponent(const Json& v, const std::string& path) const {
    ExpectObject(v, path);
    ComponentSpec spec;
    spec.jsonPath = path;
    if (!v.contains("type")) Fail(path, "component has no \"type\"");
    std::string typeName = ReadString(v["type"], path + "/type");
    spec.type = TypeRegistry::Get().Find(typeName);
    if (!spec.type) Fail(path + "/type", "unknown component type " + QuotedExcerpt(typeName));
    // The name is tested first, so the counter moves for box colliders alone. It counts across the
    // whole file, not within one object.
    if (typeName == "BoxCollider" && ++colliders_ > kMaxSceneColliders)
      Fail(path, fmt::format("more than {} box colliders in one file", kMaxSceneColliders));
    for (auto& [key, value] : v.items()) {
      // The init-captures give the lambda ordinary references, since structured bindings cannot be
      // captured directly before C++20.
      Attempt([&, &key = key, &value = value] {
        if (key == "type") return;
        // "type" and "enabled" belong to every component and are taken before the field lookup, so
        // they are not looked up among the type's own fields.
        if (key == "enabled") {
          if (!value.is_boolean()) Fail(path + "/enabled", "expected true or false, got " + JsonKind(value));
          spec.enabled = value.get<bool>();
          return;
        }
        const FieldDesc* field = spec.type->FindField(key);
        if (!field)
          Fail(path + "/" + NameExcerpt(key), "unknown field " + QuotedExcerpt(key) + " of " + typeName);
        // The value's kind is not checked here. The field's own apply does that later, in
        // ApplyValues.
        spec.values.emplace_back(field, value);
      });
    }
    return spec;
  }

  // `depth` counts the object itself: a root object is at depth 1.
  ObjectSpec ReadObject(const Json& v, const std::string& path, int depth = 1) const {
    ExpectObject(v, path);
    // Checked before the children are read, which bounds the recursion here and in BuildObject,
    // which walks the same tree.
    if (depth > kMaxObjectDepth)
      Fail(path, fmt::format("objects are nested deeper than {} levels", kMaxObjectDepth));
    if (++objects_ > kMaxSceneObjects)
      Fail(path, fmt::format("more than {} objects in one file", kMaxSceneObjects));
    ObjectSpec spec;
    spec.jsonPath = path;
    for (auto& [key, value] : v.items()) {
      Attempt([&, &key = key, &value = value] {
        ReadObjectKey(spec, key, value, path + "/" + NameExcerpt(key), depth);
      });
    }
    // An empty name counts as missing. The test comes after the loop because the keys may stand in
    // any order. When faults are collected, a name of the wrong kind is noted first and then leads
    // here too, and the object is dropped.
    if (spec.name.empty()) Fail(path, "object has no \"name\"");
    return spec;
  }

  // Handles one key of an object. A throw leaves the other keys of `spec` as they were, so a
  // collecting reader can continue with the same spec.
  void ReadObjectKey(ObjectSpec& spec, const std::string& key, const Json& value, const std::string& at,
                     int depth) const {
    if (key == "name") {
      spec.name = ReadString(value, at);
      // ResolveObject splits paths at '/', so an object with a slash in its name could not be
      // reached by one. The name is stored before this test, so a collected fault here is not
      // followed by a second one about a missing name.
      if (spec.name.find('/') != std::string::npos) Fail(at, "an object name may not contain '/'");
    } else if (key == "tag") {
      spec.tag = ReadString(value, at);
    } else if (key == "layer") {
      spec.layer = ReadLayer(value, at);
    } else if (key == "active") {
      if (!value.is_boolean()) Fail(at, "expected true or false, got " + JsonKind(value));
      spec.active = value.get<bool>();
    } else if (key == "position") {
      spec.position = ReadVec3(value, at);
    } else if (key == "rotation") {
      spec.rotation = QuatFromEuler(ReadVec3(value, at));
    } else if (key == "scale") {
      spec.scale = ReadVec3(value, at);
    } else if (key == "components") {
      if (!value.is_array()) Fail(at, "expected a list of components, got " + JsonKind(value));
      // Each element has its own Attempt, so a bad one is left out and its neighbours stay. Paths
      // use the index in the JSON: if element 1 is dropped, element 2 sits at position 1 of the
      // vector but still reports as "/2".
      for (size_t i = 0; i < value.size(); ++i)
        Attempt([&] { spec.components.push_back(ReadComponent(value[i], at + "/" + std::to_string(i))); });
    } else if (key == "children") {
      if (!value.is_array()) Fail(at, "expected a list of objects, got " + JsonKind(value));
      for (size_t i = 0; i < value.size(); ++i)
        Attempt(
            [&] { spec.children.push_back(ReadObject(value[i], at + "/" + std::to_string(i), depth + 1)); });
    } else {
      Fail(at, "unknown key " + QuotedExcerpt(key) + " of an object");
    }
  }

  // Settings that are left out keep the defaults of SceneNavSettings. There is no Attempt inside,
  // so the first fault ends the read, and the caller, which assigns the result as a whole, keeps
  // the settings it had.
  SceneNavSettings ReadNav(const Json& v, const std::string& path) const {
    ExpectObject(v, path);
    SceneNavSettings s;
    for (auto& [key, value] : v.items()) {
      const NavRange* range = FindNavRange(key);
      if (!range) Fail(path + "/" + NameExcerpt(key), "unknown navigation setting " + QuotedExcerpt(key));
      // Checked as a double: the mesh builder turns these into cell counts, which must fit an int.
      bool inRange = value.is_number() && value.get<double>() >= range->min &&
                     value.get<double>() <= range->max &&
                     (range->minIncluded || value.get<double>() > range->min);
      if (!inRange)
        Fail(path + "/" + key,
             fmt::format("expected a number {} {} to {}, got {}", range->minIncluded ? "from" : "above",
                         range->min, range->max, JsonExcerpt(value)));
      // Narrowed to float only after the range test on the double has passed.
      s.*(range->field) = value.get<float>();
    }
    return s;
  }

  // {"ignoreLayerCollisions": [[a, b], ...]}: pairs of layers whose colliders never touch.
  std::vector<std::pair<int, int>> ReadPhysics(const Json& v, const std::string& path) const {
    ExpectObject(v, path);
    // Keys are checked before the known one is read, so a misspelt setting is reported instead of
    // being taken for an empty list.
    for (auto& item : v.items()) {
      if (item.key() != "ignoreLayerCollisions")
        Fail(path + "/" + NameExcerpt(item.key()), "unknown physics setting " + QuotedExcerpt(item.key()));
    }
    std::vector<std::pair<int, int>> ignored;
    if (!v.contains("ignoreLayerCollisions")) return ignored;
    const Json& pairs = v["ignoreLayerCollisions"];
    const std::string at = path + "/ignoreLayerCollisions";
    if (!pairs.is_array()) Fail(at, "expected a list of layer pairs, got " + JsonKind(pairs));
    for (size_t i = 0; i < pairs.size(); ++i) {
      const std::string pairAt = at + "/" + std::to_string(i);
      if (!pairs[i].is_array() || pairs[i].size() != 2) Fail(pairAt, "expected a pair of layers [a, b]");
      // Names work here as they do for an object's layer: ["UI", 0] becomes the pair (5, 0).
      ignored.emplace_back(ReadLayer(pairs[i][0], pairAt + "/0"), ReadLayer(pairs[i][1], pairAt + "/1"));
    }
    return ignored;
  }

 private:
  std::string file_;
  // The counters are mutable because the read methods are const. They are not reset, so the
  // templates and objects of a scene file count together towards the limits; use a new reader for
  // each file.
  mutable int objects_ = 0;
  mutable int colliders_ = 0;
  std::vector<SceneError>* collected_;
};

// Resolves "@Path" against a template instance (relative to its root) or a scene (from its roots).
class InstanceContext final : public FieldContext {
 public:
  // A null root makes paths start from the scene's roots. A null `uses` turns off the recording of
  // templates, as when a template is instantiated.
  InstanceContext(Scene& scene, SceneObject* root, std::vector<TemplateUse>* uses = nullptr)
      : scene_(scene), root_(root), uses_(uses) {}
  // The JSON path of the field being applied and the copies it may make, for the record of template uses.
  std::string field;
  int copies = 1;

  // In a template, "" and "." mean the root itself. For "A/B" the loop looks up "A" among the
  // root's children, then "B" among those of the result, and stops at the first part not found.
  // The test `start <= path.size()` makes a trailing slash count as one more, empty part instead
  // of being ignored.
  SceneObject& ResolveObject(std::string_view path) override {
    SceneObject* found = nullptr;
    if (root_) {
      found = root_;
      if (!path.empty() && path != ".") {
        size_t start = 0;
        while (found && start <= path.size()) {
          size_t slash = path.find('/', start);
          std::string_view part =
              path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
          found = found->FindChild(part);
          if (slash == std::string_view::npos) break;
          start = slash + 1;
        }
      }
    } else {
      found = scene_.FindByPath(path);
    }
    if (!found)
      throw FieldError("no object " + QuotedExcerpt("@" + std::string(path)) +
                       (root_ ? " in this template" : " in the scene"));
    return *found;
  }

  TemplateRef ResolveTemplate(std::string_view name) override {
    TemplateRef t = scene_.FindTemplate(name);
    if (!t) throw FieldError("no template " + QuotedExcerpt("#" + std::string(name)));
    // The record takes the field and copy count that ApplyValues set just before the apply.
    // ExpandTemplates later follows these records, so a template that is not resolved through here
    // does not count.
    if (uses_) uses_->push_back(TemplateUse{t, field, copies});
    return t;
  }

 private:
  Scene& scene_;
  SceneObject* root_;
  std::vector<TemplateUse>* uses_;
};

// Joins a built component to the spec whose values it still awaits. Neither pointer owns anything:
// the scene and the spec tree must both stay alive and unmoved until the values are applied.
struct Pending {
  Component* component;
  const ComponentSpec* spec;
};

// Makes the whole tree without applying any field value, since an "@Path" in one component may
// name an object that is built later. Components are added to `out` with a parent's before those
// of its children, and ApplyValues keeps that order.
SceneObject& BuildObject(Scene& scene, const ObjectSpec& spec, SceneObject* parent,
                         std::vector<Pending>& out) {
  SceneObject& object = scene.CreateObject(spec.name, parent);
  object.SetTag(spec.tag);
  object.layer = spec.layer;
  object.SetActive(spec.active);
  object.transform().localPosition = spec.position;
  object.transform().localRotation = spec.rotation;
  object.transform().localScale = spec.scale;
  for (const ComponentSpec& c : spec.components) {
    // Attached with false here; InstantiateBlueprint calls Awaken itself once the values are in.
    Component& made = scene.Attach(object, *c.type, false);
    made.SetEnabled(c.enabled);
    out.push_back(Pending{&made, &c});
  }
  for (const ObjectSpec& child : spec.children) BuildObject(scene, child, &object, out);
  return object;
}

// Works in two passes: all values of all components first, then the validators. A validator
// therefore runs when the values of other components have been applied too.
void ApplyValues(const std::vector<Pending>& pending, InstanceContext& ctx, const std::string& file,
                 std::vector<SceneError>* collected = nullptr) {
  for (const Pending& p : pending) {
    for (const auto& [field, value] : p.spec->values) {
      // Set before apply runs, because ResolveTemplate copies both into the record of a template
      // use.
      ctx.field = p.spec->jsonPath + "/" + field->name;
      ctx.copies = field->copies;
      Attempt(collected, [&, &field = field, &value = value] {
        try {
          field->apply(*p.component, value, ctx);
        } catch (const FieldError& e) {
          // A field knows only the place inside its own value. The component's path and the
          // field's name are put in front here, so the message points to the place in the file.
          throw SceneError(file, p.spec->jsonPath + "/" + field->name + e.where, e.what());
        }
      });
    }
  }
  for (const Pending& p : pending) {
    if (!p.spec->type->validate) continue;
    Attempt(collected, [&] {
      try {
        p.spec->type->validate(*p.component);
      } catch (const FieldError& e) {
        // A validator's `where` is relative to the component, so a slash is added; when it is
        // empty, the component itself is named.
        throw SceneError(file, p.spec->jsonPath + (e.where.empty() ? "" : "/" + e.where), e.what());
      }
    });
  }
}

// Builds a copy of the template in a scratch scene, applying every value; records the templates it names.
void CheckBlueprint(Engine& engine, Blueprint& blueprint,
                    const std::unordered_map<std::string, TemplateRef>& templates,
                    std::vector<SceneError>* collected = nullptr) {
  // The scratch scene and the copy in it are destroyed on return. What remains is the list of uses
  // in the blueprint and any faults collected.
  Scene scratch(engine, "check:" + blueprint.name, -1);
  scratch.templates = templates;
  std::vector<Pending> pending;
  SceneObject& root = BuildObject(scratch, blueprint.root, nullptr, pending);
  // Emptied first, so that checking the same blueprint again does not count its uses twice.
  blueprint.uses.clear();
  InstanceContext ctx(scratch, &root, &blueprint.uses);
  ApplyValues(pending, ctx, blueprint.file, collected);
}

constexpr int64_t kCountCap = int64_t{1} << 40;  // counts saturate here: far past any limit, never wrapping

// Gives a + b * times, or the cap. The division tests for overflow before anything is multiplied:
// with a = 0, b = 2^30 and times = 2000, the quotient is 549755813, which is less than b, so the
// cap is returned. The test on zero avoids a division by zero. Expects counts that are not
// negative and an `a` no larger than the cap.
int64_t Saturated(int64_t a, int64_t b, int64_t times = 1) {
  if (times != 0 && b > (kCountCap - a) / times) return kCountCap;
  return std::min(kCountCap, a + b * times);
}

// Objects and box colliders of one tree, without recursion.
void CountTree(const ObjectSpec& root, int& objects, int& colliders) {
  // Adds to the two counters instead of setting them, so a scene can sum up several roots by
  // calling this once for each.
  std::vector<const ObjectSpec*> todo{&root};
  while (!todo.empty()) {
    const ObjectSpec* spec = todo.back();
    todo.pop_back();
    ++objects;
    for (const ComponentSpec& c : spec->components) colliders += c.type && c.type->name == "BoxCollider";
    for (const ObjectSpec& child : spec->children) todo.push_back(&child);
  }
}

// The uses of `from` gathered by target, in the order first met: how many copies of each it makes.
std::vector<std::pair<const Blueprint*, int64_t>> CopiesByTarget(const Blueprint& from) {
  // Two fields that make 3 and 2 copies of the same template give one entry of 5. A use whose
  // template no longer exists is skipped. The returned pointers do not own their templates, so
  // something else must keep those alive.
  std::vector<std::pair<const Blueprint*, int64_t>> out;
  for (const TemplateUse& use : from.uses) {
    TemplateRef target = use.target.lock();
    if (!target) continue;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == target.get(); });
    if (it == out.end()) it = out.insert(out.end(), {target.get(), 0});
    it->second = Saturated(it->second, use.copies);
  }
  return out;
}

const std::string& PathOfUse(const Blueprint& from, const Blueprint* target) {
  // Gives the reference something lasting to refer to when no use matches. Otherwise the result
  // refers into from.uses and is valid only while that list stays unchanged.
  static const std::string none;
  for (const TemplateUse& use : from.uses)
    if (use.target.lock().get() == target) return use.jsonPath;
  return none;
}

// The chain from `from` along the templates that weigh most by `measure` (or reach deepest), as
// "#A -> 10 x #B -> #C"; `from` itself is left out when `withStart` is false (a scene).
template <class Measure>
std::string HeaviestChain(const Blueprint& from, Measure measure, bool withStart) {
  // Goes one step at a time and takes the heaviest direct target at each, without multiplying by
  // the copies further up. Ten copies of a template with 5 objects weigh 50 and win over one copy
  // with 40. The bound on steps ends the walk.
  std::string chain = withStart ? "#" + NameExcerpt(from.name) : "";
  const Blueprint* at = &from;
  for (int step = 0; step <= kMaxTemplateDepth; ++step) {
    const Blueprint* next = nullptr;
    int64_t copies = 0, best = -1;
    for (auto [target, n] : CopiesByTarget(*at)) {
      if (!target->expansion) continue;
      int64_t weight = measure(*target->expansion, n);
      // On a tie the target met first is kept.
      if (weight <= best) continue;
      next = target;
      copies = n;
      best = weight;
    }
    // A weight of zero also ends the chain: when counting colliders, a template that makes none
    // adds nothing to the explanation.
    if (!next || best <= 0) break;
    if (!chain.empty()) chain += " -> ";
    chain += (copies > 1 ? fmt::format("{} x ", copies) : "") + "#" + NameExcerpt(next->name);
    at = next;
  }
  return chain;
}

// What one copy of `bp` grows to, its targets known.
Expansion Combine(const Blueprint& bp) {
  // With 2 objects of its own and three copies of a template that grows to 4, the total is 2 + 3 *
  // 4 = 14. Depth is one more than that of the deepest target, so a template that names no others
  // has depth 1.
  Expansion e{bp.ownObjects, bp.ownColliders, 0};
  for (auto [target, copies] : CopiesByTarget(bp)) {
    if (!target->expansion) continue;
    e.objects = Saturated(e.objects, target->expansion->objects, copies);
    e.colliders = Saturated(e.colliders, target->expansion->colliders, copies);
    e.depth = std::max(e.depth, target->expansion->depth);
  }
  e.depth += 1;
  return e;
}

// `label` names what grows ("one copy of #Fish1", "the scene").
void CheckExpansion(const Blueprint& bp, const std::string& label, bool isScene) {
  // The expansion must already be set. Reaching a limit exactly is allowed; only passing it fails.
  const Expansion& e = *bp.expansion;
  // Builds the message for either limit. The fault is placed at the field that leads to the
  // heaviest direct target. If there is no such target, the tree's own objects or colliders pass
  // the limit and the path stays empty.
  auto fail = [&](int64_t limit, const char* what, auto measure) {
    std::string chain = HeaviestChain(bp, measure, !isScene);
    const Blueprint* first = nullptr;
    int64_t best = -1;
    for (auto [target, n] : CopiesByTarget(bp)) {
      if (!target->expansion || measure(*target->expansion, n) <= best) continue;
      first = target;
      best = measure(*target->expansion, n);
    }
    throw SceneError(bp.file, first ? PathOfUse(bp, first) : "",
                     fmt::format("{} makes more than {} {}: {}", label, limit, what, chain));
  };
  if (e.objects > kMaxExpandedObjects)
    fail(kMaxExpandedObjects, "objects",
         [](const Expansion& t, int64_t n) { return Saturated(0, t.objects, n); });
  if (e.colliders > kMaxExpandedColliders)
    fail(kMaxExpandedColliders, "box colliders",
         [](const Expansion& t, int64_t n) { return Saturated(0, t.colliders, n); });
}

SceneError CycleError(const Blueprint& blueprint, const std::vector<const Blueprint*>& cycle);

// The chain must not be empty. Its first entry gives the file and field to report, even for a
// scene, whose own name is left out of the message.
SceneError DepthError(const std::vector<const Blueprint*>& chain, bool startIsScene) {
  const Blueprint& first = *chain.front();
  std::string names;
  for (size_t i = startIsScene ? 1 : 0; i < chain.size(); ++i)
    names += (names.empty() ? "#" : " -> #") + NameExcerpt(chain[i]->name);
  return SceneError(first.file, chain.size() > 1 ? PathOfUse(first, chain[1]) : "",
                    fmt::format("a chain of templates deeper than {}: {}", kMaxTemplateDepth, names));
}

// Works out the expansion of `start` and every template it reaches, depth first without recursion, and
// checks it against the limits. Throws SceneError for a cycle, a chain too deep or a limit passed.
void ExpandTemplates(const Blueprint& start, bool isScene = false) {
  // An expansion that is already known has passed its checks, so work shared between templates is
  // done once.
  if (start.expansion) return;
  // The scene takes a place on the stack but is not a template, so it gets one extra level.
  const int deepest = kMaxTemplateDepth + (isScene ? 1 : 0);
  // `next` is the index of the use to look at when control comes back to this blueprint.
  struct Frame {
    const Blueprint* bp;
    size_t next;
  };
  std::vector<Frame> stack{{&start, 0}};
  auto chainTo = [&](const Blueprint* last) {
    std::vector<const Blueprint*> chain;
    for (const Frame& f : stack) chain.push_back(f.bp);
    chain.push_back(last);
    return chain;
  };
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.bp->uses.size()) {
      TemplateRef next = top.bp->uses[top.next++].target.lock();
      if (!next) continue;
      // A template that is still on the stack is waiting for its own targets, so meeting it again
      // closes a cycle. With A, B, C on the stack and C naming B, the cycle is B, C; A only leads
      // to it and is left out.
      auto onStack =
          std::find_if(stack.begin(), stack.end(), [&](const Frame& f) { return f.bp == next.get(); });
      if (onStack != stack.end()) {
        std::vector<const Blueprint*> cycle;
        for (auto f = onStack; f != stack.end(); ++f) cycle.push_back(f->bp);
        throw CycleError(*next, cycle);
      }
      // A template not yet expanded counts as one level; its own uses are tested once it is on the
      // stack. A known one counts in full: with 3 on the stack and a known depth of 2 below, the
      // chain is 5 long.
      const int below = next->expansion ? next->expansion->depth : 1;
      if (static_cast<int>(stack.size()) + below > deepest) {
        std::vector<const Blueprint*> chain = chainTo(next.get());
        // Down the deepest known chain below, so the message shows where it goes on.
        for (const Blueprint* at = next.get(); at->expansion && at->expansion->depth > 1;) {
          // A depth is one more than that of the deepest target, so a target one level shallower
          // carries on the longest chain. The depth falls with each step, which ends the loop.
          const Blueprint* deeper = nullptr;
          for (auto [target, n] : CopiesByTarget(*at))
            if (target->expansion && target->expansion->depth == at->expansion->depth - 1) deeper = target;
          if (!deeper) break;
          chain.push_back(at = deeper);
        }
        // One entry past the limit is enough to show where the chain becomes too deep.
        if (static_cast<int>(chain.size()) > deepest + 1) chain.resize(static_cast<size_t>(deepest + 1));
        throw DepthError(chain, isScene);
      }
      // The push may move the stack's storage and leave `top` dangling, so the loop starts over
      // and takes it anew.
      if (!next->expansion) stack.push_back({next.get(), 0});
      continue;
    }
    // Its uses have all been visited, so the targets that still exist have their expansions and
    // can be summed. The reference is to the blueprint, not the frame, and stays valid after the
    // pop.
    const Blueprint& done = *top.bp;
    done.expansion = Combine(done);
    stack.pop_back();
    try {
      CheckExpansion(done,
                     isScene && &done == &start ? "the scene" : "one copy of #" + NameExcerpt(done.name),
                     isScene && &done == &start);
    } catch (...) {
      // Without this, a later call would find the expansion set, return at once and let a template
      // that is too large pass.
      done.expansion.reset();
      throw;
    }
  }
}

SceneError CycleError(const Blueprint& blueprint, const std::vector<const Blueprint*>& cycle) {
  std::string names;
  // For the cycle B, C this gives "#B -> #C -> #B", with the repeated name at the end closing the
  // loop.
  for (const Blueprint* b : cycle) names += "#" + NameExcerpt(b->name) + " -> ";
  names += "#" + NameExcerpt(blueprint.name);
  // The field of the first template that leads into the cycle.
  std::string at;
  // A template that names itself gives a cycle of one entry, so the field to look for is the one
  // that leads back to it.
  const Blueprint* second = cycle.size() > 1 ? cycle[1] : &blueprint;
  for (const TemplateUse& use : blueprint.uses) {
    if (use.target.lock().get() == second) {
      at = use.jsonPath;
      break;
    }
  }
  return SceneError(blueprint.file, at, "a template cycle: " + names);
}

// Accepts ASCII letters, digits, '_' and '-' and refuses an empty name. As dots and slashes are
// excluded, a file path made from the name stays directly in the templates folder.
bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The root is read outside any Attempt: without a usable root object there is no template, so that
// fault is thrown even when others are collected. The template takes the name of its root object.
// Its uses are filled in later by CheckBlueprint, and its expansion by ExpandTemplates.
std::shared_ptr<Blueprint> ReadBlueprint(const std::string& text, const std::string& fileLabel,
                                         std::vector<SceneError>* collected) {
  Json json = ParseJson(text, fileLabel);
  SpecReader reader(fileLabel, collected);
  auto blueprint = std::make_shared<Blueprint>();
  blueprint->file = fileLabel;
  blueprint->root = reader.ReadObject(json, "");
  blueprint->name = blueprint->root.name;
  CountTree(blueprint->root, blueprint->ownObjects, blueprint->ownColliders);
  return blueprint;
}

std::unique_ptr<Scene> ReadScene(Engine& engine, const std::string& text, const std::string& file,
                                 int buildIndex, std::vector<SceneError>* collected);

}  // namespace

// Searches lists and the values of objects at any depth, but not the keys. With the sigil '#',
// "#Fish1" adds "Fish1", while a lone "#" adds nothing.
void CollectReferences(const Json& json, char sigil, std::set<std::string>& names) {
  if (json.is_string()) {
    const std::string& s = json.get_ref<const std::string&>();
    if (s.size() > 1 && s[0] == sigil) names.insert(s.substr(1));
  } else if (json.is_structured()) {
    for (const Json& item : json) CollectReferences(item, sigil, names);
  }
}

std::shared_ptr<Blueprint> ParseBlueprint(const std::string& text, const std::string& fileLabel) {
  return ReadBlueprint(text, fileLabel, nullptr);
}

SceneObject& InstantiateBlueprint(Scene& scene, const Blueprint& blueprint, Vec3 position, Quat rotation,
                                  SceneObject* parent) {
  std::vector<Pending> pending;
  SceneObject& root = BuildObject(scene, blueprint.root, nullptr, pending);
  // The given pose replaces the template's own, while its scale is kept. It is set while the root
  // has no parent, when a local pose is also the pose in the scene.
  root.transform().localPosition = position;
  root.transform().localRotation = rotation;
  if (parent) root.transform().SetParent(parent, true);
  InstanceContext ctx(scene, &root);
  ApplyValues(pending, ctx, blueprint.file);
  // Left until all values are applied and validated, so that no component wakes half configured.
  // If the scene is not active, nothing is woken here.
  if (scene.active()) {
    for (const Pending& p : pending) scene.Awaken(*p.component);
  }
  return root;
}

std::unique_ptr<Scene> LoadSceneJson(Engine& engine, const std::string& text, const std::string& file,
                                     int buildIndex) {
  return ReadScene(engine, text, file, buildIndex, nullptr);
}

namespace {

// The order matters: templates are read and checked before the objects that may name them, and
// navigation is built last. A name of the wrong kind, or "templates" or "objects" that are not
// lists, is thrown even when faults are collected.
std::unique_ptr<Scene> ReadScene(Engine& engine, const std::string& text, const std::string& file,
                                 int buildIndex, std::vector<SceneError>* collected) {
  Json json = ParseJson(text, file);
  SpecReader reader(file, collected);
  reader.ExpectObject(json, "");
  for (auto& [key, value] : json.items()) {
    if (key != "name" && key != "objects" && key != "templates" && key != "navigation" && key != "physics")
      reader.Attempt([&, &key = key] {
        reader.Fail("/" + NameExcerpt(key), "unknown key " + QuotedExcerpt(key) + " of a scene");
      });
  }
  // A scene without a name takes that of its file: "scenes/boot.json" gives "boot".
  std::string name = json.contains("name") ? reader.ReadString(json["name"], "/name")
                                           : std::filesystem::path(file).stem().string();
  auto scene = std::make_unique<Scene>(engine, name, buildIndex);
  if (json.contains("navigation"))
    reader.Attempt([&] { scene->navSettings = reader.ReadNav(json["navigation"], "/navigation"); });
  if (json.contains("physics")) {
    // The pairs are all read before the first is applied, so one bad pair means that none takes
    // effect.
    reader.Attempt([&] {
      for (auto [a, b] : reader.ReadPhysics(json["physics"], "/physics"))
        scene->physics().IgnoreLayerCollision(a, b);
    });
  }

  // Keeps the templates in file order, so the faults collected from them come in that order too.
  std::vector<std::shared_ptr<Blueprint>> inline_;
  if (json.contains("templates")) {
    const Json& list = json["templates"];
    if (!list.is_array()) reader.Fail("/templates", "expected a list of objects, got " + JsonKind(list));
    for (size_t i = 0; i < list.size(); ++i) {
      reader.Attempt([&] {
        auto bp = std::make_shared<Blueprint>();
        bp->file = file;
        bp->root = reader.ReadObject(list[i], "/templates/" + std::to_string(i));
        bp->name = bp->root.name;
        CountTree(bp->root, bp->ownObjects, bp->ownColliders);
        if (scene->templates.count(bp->name))
          reader.Fail("/templates/" + std::to_string(i) + "/name",
                      "a second template named " + QuotedExcerpt(bp->name));
        // All templates are in the map before any is checked, so one may name another that stands
        // further down in the file.
        scene->templates[bp->name] = bp;
        inline_.push_back(bp);
      });
    }
  }
  // Every template must have its uses recorded before the first is expanded; otherwise the walk
  // would take one still unchecked for a template that names nothing.
  for (const auto& bp : inline_) CheckBlueprint(engine, *bp, scene->templates, collected);
  for (const auto& bp : inline_) reader.Attempt([&] { ExpandTemplates(*bp); });

  std::vector<ObjectSpec> roots;
  if (json.contains("objects")) {
    const Json& list = json["objects"];
    if (!list.is_array()) reader.Fail("/objects", "expected a list of objects, got " + JsonKind(list));
    for (size_t i = 0; i < list.size(); ++i)
      reader.Attempt([&] { roots.push_back(reader.ReadObject(list[i], "/objects/" + std::to_string(i))); });
  }
  std::vector<Pending> pending;
  // All roots have been read by now, because each Pending entry points into `roots` and adding to
  // the vector could move the specs. All are built before values are applied, so "@Path" can reach
  // a later root.
  for (const ObjectSpec& spec : roots) BuildObject(*scene, spec, nullptr, pending);
  // The scene as a template of its own, to count what it grows to with the most fish a save may hold.
  Blueprint whole;
  whole.name = name;
  whole.file = file;
  for (const ObjectSpec& spec : roots) CountTree(spec, whole.ownObjects, whole.ownColliders);
  InstanceContext ctx(*scene, nullptr, &whole.uses);
  ApplyValues(pending, ctx, file, collected);
  reader.Attempt([&] { ExpandTemplates(whole, true); });
  reader.Attempt([&] {
    // Runs even if the file has no "navigation" key, using the default settings. Other exceptions
    // become a SceneError here, so the caller can collect them like the rest.
    try {
      scene->navigation().Build(scene->navSettings);
    } catch (const std::exception& e) {
      throw SceneError(file, "/navigation", e.what());
    }
  });
  return scene;
}

}  // namespace

std::unique_ptr<Scene> LoadSceneFile(Engine& engine, const std::filesystem::path& file, int buildIndex) {
  return LoadSceneJson(engine, ReadGameDataFile(file), file.string(), buildIndex);
}

// The scene can be returned together with errors, when the faults were confined to parts. It stays
// null when reading had to stop, as for malformed JSON.
SceneCheck CheckSceneFile(Engine& engine, const std::filesystem::path& file, int buildIndex) {
  SceneCheck check;
  Attempt(&check.errors, [&] {
    std::string text = ReadGameDataFile(file, &engine.assets().root());
    check.scene = ReadScene(engine, text, file.string(), buildIndex, &check.errors);
  });
  return check;
}

std::vector<SceneError> CheckTemplateFile(Engine& engine, const std::filesystem::path& file) {
  std::vector<SceneError> errors;
  Attempt(&errors, [&] {
    std::shared_ptr<Blueprint> bp =
        ReadBlueprint(ReadGameDataFile(file, &engine.assets().root()), file.string(), &errors);
    // Noted without stopping, so the template's contents are still checked.
    if (bp->name != file.stem().string())
      errors.emplace_back(file.string(), "/name",
                          "the template's name must be \"" + file.stem().string() + "\" like its file");
    // "#Name" is looked up with the current scene's own templates at hand, or with none of these
    // if the engine has no scene.
    CheckBlueprint(engine, *bp, engine.hasScene() ? engine.scene().templates : decltype(Scene::templates){},
                   &errors);
  });
  return errors;
}

std::unique_ptr<Scene> LoadBuildScene(Engine& engine, int buildIndex) {
  AssetLibrary& assets = engine.assets();
  // sceneCount reads the build list if needed. The index is tested here so that a bad one is
  // reported against the build file, not as a plain out_of_range from ScenePath.
  if (buildIndex < 0 || buildIndex >= assets.sceneCount())
    throw SceneError(assets.buildFile().string(), "",
                     fmt::format("no scene with build index {}", buildIndex));
  std::filesystem::path file = assets.ScenePath(buildIndex);
  return LoadSceneJson(engine, ReadGameDataFile(file, &assets.root()), file.string(), buildIndex);
}

void AssetLibrary::ReadBuildList() const {
  if (buildRead_) return;
  buildRead_ = true;
  std::string file = buildFile().string();
  Json json = ParseJson(ReadGameDataFile(buildFile(), &root_), file);
  if (!json.is_object() || !json.contains("scenes") || !json["scenes"].is_array())
    throw SceneError(file, "", "expected {\"scenes\": [\"scenes/boot.json\", ...]}");
  const Json& list = json["scenes"];
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].is_string())
      throw SceneError(file, "/scenes/" + std::to_string(i), "expected a scene file path");
    std::filesystem::path p = list[i].get<std::string>();
    // The path is normalised as text, without touching the disk: "scenes/../../x.json" becomes
    // "../x.json" and is refused, while "scenes/../boot.json" stays inside and is accepted.
    std::filesystem::path normal = p.lexically_normal();
    if (p.is_absolute() || (!normal.empty() && *normal.begin() == ".."))
      throw SceneError(file, "/scenes/" + std::to_string(i), "scene paths stay inside the assets folder");
    scenes_.push_back(root_ / p);
  }
}

// A missing build file means no scenes and is no error. A file that exists but cannot be read as a
// list of scenes throws.
int AssetLibrary::sceneCount() const {
  std::error_code ec;
  // The link itself, so that a broken or looping link is read (and named) rather than taken for none.
  if (!buildRead_ && !std::filesystem::exists(std::filesystem::symlink_status(buildFile(), ec))) return 0;
  ReadBuildList();
  return static_cast<int>(scenes_.size());
}

std::filesystem::path AssetLibrary::ScenePath(int buildIndex) const {
  ReadBuildList();
  // `at` throws for an index past the end; a negative one becomes a huge size_t and is refused the
  // same way.
  return scenes_.at(static_cast<size_t>(buildIndex));
}

// Returns null when the name is not plain or has no file, which ResolveTemplate reports as a
// FieldError; a file with faults throws. The outermost call checks everything queued behind it,
// while a call made during that check just reads, stores and queues its template.
TemplateRef AssetLibrary::Template(std::string_view name) {
  auto it = templates_.find(std::string(name));
  if (it != templates_.end()) return it->second;
  if (!IsPlainName(name)) return nullptr;
  std::filesystem::path file = root_ / "templates" / (std::string(name) + ".json");
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return nullptr;
  std::shared_ptr<Blueprint> bp = ParseBlueprint(ReadGameDataFile(file, &root_), file.string());
  // The cache is keyed by the requested name, but the cleanup below looks entries up by the
  // blueprint's own name, so the two must agree.
  if (bp->name != name)
    throw SceneError(file.string(), "/name",
                     "the template's name must be " + QuotedExcerpt(name) + " like its file");
  templates_[std::string(name)] = bp;  // before the check, so templates may refer to each other
  // Checking needs an engine for its scratch scene, so without one the template is returned
  // unchecked.
  if (!engine_) return bp;
  unchecked_.push_back(Unchecked{bp});
  // Met while checking another: that first check goes on to check this one.
  if (checking_) return bp;
  checking_ = true;
  try {
    CheckUnchecked();
    // Comes after the whole queue is checked, because it follows the uses which those checks
    // record.
    ExpandTemplates(*bp);
  } catch (...) {
    // Nothing read for this check may stay: each was kept only so the others could name it.
    for (const Unchecked& u : unchecked_) {
      // The pointer is compared as well as the name, so an entry is removed only if it holds this
      // very blueprint.
      auto cached = templates_.find(u.blueprint->name);
      if (cached != templates_.end() && cached->second == u.blueprint) templates_.erase(cached);
    }
    unchecked_.clear();
    checking_ = false;
    throw;
  }
  // On success only the queue is emptied; the templates stay in the cache for later calls.
  unchecked_.clear();
  checking_ = false;
  return bp;
}

// Breadth first: each template's check reads the templates it names, which are checked after it. A
// chain is refused as soon as it is too deep, before the rest of it is read.
void AssetLibrary::CheckUnchecked() {
  // Loops by index and tests the size anew each time, because a check may add entries to the
  // vector.
  for (size_t i = 0; i < unchecked_.size(); ++i) {
    const size_t before = unchecked_.size();
    // Holds its own pointer, since a reference into the vector would dangle if the check made it
    // grow.
    std::shared_ptr<Blueprint> bp = unchecked_[i].blueprint;
    CheckBlueprint(*engine_, *bp, engine_->hasScene() ? engine_->scene().templates : decltype(templates_){});
    for (size_t j = before; j < unchecked_.size(); ++j) {
      // Entries from `before` on were added during this check, so template i was the first to name
      // them and becomes their parent.
      unchecked_[j].depth = unchecked_[i].depth + 1;
      unchecked_[j].parent = static_cast<int>(i);
      if (unchecked_[j].depth <= kMaxTemplateDepth) continue;
      std::vector<const Blueprint*> chain;
      // Follows the parents up to a negative index, putting each in front. If entry 5 came from 2
      // and 2 from 0, the chain reads 0, 2, 5, from the template first asked for down to the one
      // that is too deep.
      for (int at = static_cast<int>(j); at >= 0; at = unchecked_[static_cast<size_t>(at)].parent)
        chain.insert(chain.begin(), unchecked_[static_cast<size_t>(at)].blueprint.get());
      throw DepthError(chain, false);
    }
  }
}

}  // namespace finlines
