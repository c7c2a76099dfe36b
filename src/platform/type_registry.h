#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/component.h"
#include "platform/field_codec.h"
#include "platform/misuse.h"

namespace finlines {

class Task;

struct FieldDesc {
  std::string name;
  std::string typeName;
  std::function<void(Component&, const Json&, FieldContext&)> apply;
  std::function<Json(const Component&)> dump;
  std::string meaning;  // one line for designers (`finlines describe`, docs/components.md)
  // How many copies of a template this field names the game may hold at once (saved fish); the loader
  // counts a scene's size with it.
  int copies = 1;
};

struct MethodDesc {
  std::string name;
  std::function<void(Component&)> call;
};

// Engine hooks a behaviour type has; empty when the type does not define them, so it pays nothing.
struct Hooks {
  void (*awake)(Component&) = nullptr;
  void (*start)(Component&) = nullptr;
  void (*update)(Component&) = nullptr;
  void (*onTriggerEnter)(Component&, const Collision&) = nullptr;
  void (*onCollisionEnter)(Component&, const Collision&) = nullptr;
  void (*onMouseDown)(Component&) = nullptr;
  void (*onDestroy)(Component&) = nullptr;
};

// The descriptor of one component type: how to make it, its designer fields, its methods callable by name.
// It serves the scene loader, button bindings, deferred calls by name and the state dump.
struct TypeInfo {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldDesc> fields;
  std::vector<MethodDesc> methods;
  Hooks hooks;
  // Checks that need every designer value at once (list lengths, cross-field rules); throws FieldError.
  std::function<void(const Component&)> validate;

  const FieldDesc* FindField(std::string_view field) const;
  const MethodDesc* FindMethod(std::string_view method) const;
};

template <class T>
TypeInfo& TypeOf() {
  static TypeInfo info;
  return info;
}

class TypeRegistry {
 public:
  static TypeRegistry& Get();
  const TypeInfo* Find(std::string_view name) const;
  // Throws MisuseError when a type of that name is registered already.
  void RequireFreeName(std::string_view name) const;
  void Add(TypeInfo& info);
  std::vector<const TypeInfo*> All() const { return types_; }

 private:
  std::vector<const TypeInfo*> types_;
};

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info, bool fresh) : info_(info), fresh_(fresh) {}

  template <class F>
  TypeBuilder& Field(std::string name, F T::*member, std::string meaning = {}) {
    if (!fresh_) return *this;
    info_.fields.push_back(FieldDesc{
        std::move(name), FieldCodec<F>::Name(),
        [member](Component& c, const Json& value, FieldContext& ctx) {
          FieldCodec<F>::Apply(static_cast<T&>(c).*member, value, ctx);
        },
        [member](const Component& c) { return FieldCodec<F>::Dump(static_cast<const T&>(c).*member); },
        std::move(meaning)});
    return *this;
  }

  // The last field's templates may be copied this many times at once (e.g. one per saved fish).
  TypeBuilder& Copies(int most) {
    if (fresh_ && !info_.fields.empty()) info_.fields.back().copies = most;
    return *this;
  }

  TypeBuilder& Validate(std::function<void(const T&)> check) {
    if (fresh_) info_.validate = [check](const Component& c) { check(static_cast<const T&>(c)); };
    return *this;
  }

  template <class R>
  TypeBuilder& Method(std::string name, R (T::*method)()) {
    if (!fresh_) return *this;
    info_.methods.push_back(MethodDesc{std::move(name), [method](Component& c) {
                                         if constexpr (std::is_same_v<R, Task>) {
                                           static_cast<T&>(c).StartTask((static_cast<T&>(c).*method)());
                                         } else {
                                           (static_cast<T&>(c).*method)();
                                         }
                                       }});
    return *this;
  }

 private:
  TypeInfo& info_;
  bool fresh_;
};

// Throws MisuseError naming the component type, which was never registered.
[[noreturn]] void ThrowUnregistered(const std::string& typeName);
// Throws MisuseError: a type registered as `registered` was registered again as `asked`.
[[noreturn]] void ThrowRenamed(const char* typeidName, const std::string& registered,
                               const std::string& asked);

// Registers T under `name` once; later calls with the same name return a builder that changes nothing, so
// registration functions may run more than once (every test fixture calls them). A name already taken by
// another type, or a second name for T, throws MisuseError.
template <class T>
TypeBuilder<T> RegisterType(std::string name) {
  TypeInfo& info = TypeOf<T>();
  bool fresh = info.name.empty();
  if (!fresh && info.name != name) ThrowRenamed(typeid(T).name(), info.name, name);
  if (fresh) {
    TypeRegistry::Get().RequireFreeName(name);
    info.name = std::move(name);
    info.create = [] { return std::unique_ptr<Component>(new T()); };
    Hooks& h = info.hooks;
    if constexpr (requires(T & t) { t.Awake(); }) h.awake = [](Component& c) { static_cast<T&>(c).Awake(); };
    if constexpr (requires(T & t) { t.Start(); }) h.start = [](Component& c) { static_cast<T&>(c).Start(); };
    if constexpr (requires(T & t) { t.Update(); })
      h.update = [](Component& c) { static_cast<T&>(c).Update(); };
    if constexpr (requires(T & t, const Collision& o) { t.OnTriggerEnter(o); })
      h.onTriggerEnter = [](Component& c, const Collision& o) { static_cast<T&>(c).OnTriggerEnter(o); };
    if constexpr (requires(T & t, const Collision& o) { t.OnCollisionEnter(o); })
      h.onCollisionEnter = [](Component& c, const Collision& o) { static_cast<T&>(c).OnCollisionEnter(o); };
    if constexpr (requires(T & t) { t.OnMouseDown(); })
      h.onMouseDown = [](Component& c) { static_cast<T&>(c).OnMouseDown(); };
    if constexpr (requires(T & t) { t.OnDestroy(); })
      h.onDestroy = [](Component& c) { static_cast<T&>(c).OnDestroy(); };
    TypeRegistry::Get().Add(info);
  }
  return TypeBuilder<T>(info, fresh);
}

}  // namespace finlines
