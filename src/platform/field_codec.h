/*
 * Converts designer values between JSON and typed fields. The field's type picks a FieldCodec at
 * compile time: Name labels the kind of value, Apply checks the JSON and writes the field, and
 * Dump turns the field back into JSON. Apply throws FieldError for a value that does not fit, and
 * asks the FieldContext for what an "@" or "#" reference names. Codecs nest, as a list calls the
 * codec of its elements, and the error's path grows on the way out.
 */
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"
#include "platform/json_limits.h"
#include "platform/math.h"

namespace finlines {

using Json = nlohmann::json;

// Only declared, so that the codecs need no scene headers; the free functions below do the work
// that needs the complete types.
class SceneObject;
class Component;
struct TypeInfo;
struct Blueprint;
template <class T>
TypeInfo& TypeOf();

// A stored object tree that copies are made of ("#Name" in scene files).
using TemplateRef = std::shared_ptr<const Blueprint>;

// A designer value that does not fit its field. `where` is the JSON path below the field ("/2/x").
struct FieldError : std::runtime_error {
  FieldError(const std::string& reason, std::string where = "")
      : std::runtime_error(reason), where(std::move(where)) {}
  std::string where;
};

// Resolves references while designer values are applied.
class FieldContext {
 public:
  virtual ~FieldContext() = default;
  // `path` is the text after '@'. Throws FieldError when nothing is there.
  virtual SceneObject& ResolveObject(std::string_view path) = 0;
  // `name` is the text after '#'. Throws FieldError when there is no such template.
  virtual TemplateRef ResolveTemplate(std::string_view name) = 0;
};

std::string JsonKind(const Json& value);
Component* FindComponentOn(const SceneObject& object, const TypeInfo& type);
std::string ObjectPathOf(const SceneObject& object);
std::string TemplateNameOf(const Blueprint& blueprint);
const std::string& TypeNameOf(const TypeInfo& type);
SceneObject* OwnerOf(const Component& component);

// Declared without a body, so a field type that has no codec fails to compile. The second
// parameter exists for the enable_if specialisations.
template <class T, class = void>
struct FieldCodec;

template <>
struct FieldCodec<int32_t> {
  static const char* Name() { return "int"; }
  static void Apply(int32_t& field, const Json& v, FieldContext&) {
    if (!v.is_number_integer()) throw FieldError("expected an integer, got " + JsonKind(v));
    int64_t n = v.get<int64_t>();
    // get<int64_t> wraps a very large unsigned value: 18446744073709551615 would arrive as -1 and
    // pass the range check. Any unsigned value above the 32-bit limit becomes 2147483648 here, one
    // past it, so the check refuses it; the message still prints the original from v.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT32_MAX)) n = int64_t(INT32_MAX) + 1;
    if (n < INT32_MIN || n > INT32_MAX) throw FieldError("integer " + v.dump() + " does not fit in 32 bits");
    field = static_cast<int32_t>(n);
  }
  static Json Dump(int32_t v) { return v; }
};

template <>
struct FieldCodec<float> {
  static const char* Name() { return "float"; }
  static void Apply(float& field, const Json& v, FieldContext&) {
    if (!v.is_number()) throw FieldError("expected a number, got " + JsonKind(v));
    field = v.get<float>();
  }
  static Json Dump(float v) { return v; }
};

template <>
struct FieldCodec<bool> {
  static const char* Name() { return "bool"; }
  static void Apply(bool& field, const Json& v, FieldContext&) {
    if (!v.is_boolean()) throw FieldError("expected true or false, got " + JsonKind(v));
    field = v.get<bool>();
  }
  static Json Dump(bool v) { return v; }
};

template <>
struct FieldCodec<std::string> {
  static const char* Name() { return "string"; }
  static void Apply(std::string& field, const Json& v, FieldContext&) {
    if (!v.is_string()) throw FieldError("expected a string, got " + JsonKind(v));
    field = v.get<std::string>();
  }
  static Json Dump(const std::string& v) { return v; }
};

template <glm::length_t N>
struct FieldCodec<glm::vec<N, float, glm::defaultp>> {
  using V = glm::vec<N, float, glm::defaultp>;
  static const char* Name() { return N == 2 ? "vec2" : N == 3 ? "vec3" : "vec4"; }
  static void Apply(V& field, const Json& v, FieldContext&) {
    bool colourWithoutAlpha = N == 4 && v.is_array() && v.size() == 3;
    if (!v.is_array() || (v.size() != size_t(N) && !colourWithoutAlpha))
      throw FieldError("expected an array of " + std::to_string(N) + " numbers, got " + JsonKind(v));
    // Starts at all ones, so a colour given as [0.2, 0.4, 0.6] keeps 1 as its alpha. Elements are
    // read into `out` first, so a bad one throws with the field unchanged.
    V out{1.0f};
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number())
        throw FieldError("expected a number, got " + JsonKind(v[i]), "/" + std::to_string(i));
      out[glm::length_t(i)] = v[i].get<float>();
    }
    field = out;
  }
  static Json Dump(const V& v) {
    Json out = Json::array();
    for (glm::length_t i = 0; i < N; ++i) out.push_back(v[i]);
    return out;
  }
};

template <>
struct FieldCodec<Handle<SceneObject>> {
  static const char* Name() { return "object"; }
  static void Apply(Handle<SceneObject>& field, const Json& v, FieldContext& ctx);
  static Json Dump(const Handle<SceneObject>& h);
};

// A component field takes "@Path" and finds the component of the field's type on that object.
template <class C>
struct FieldCodec<Handle<C>, std::enable_if_t<!std::is_same_v<C, SceneObject>>> {
  static const char* Name() { return "component"; }
  static void Apply(Handle<C>& field, const Json& v, FieldContext& ctx) {
    if (v.is_null()) {
      field.reset();
      return;
    }
    if (!v.is_string() || v.get<std::string>().rfind('@', 0) != 0)
      throw FieldError("expected an object reference \"@Path/To/Object\", got " + JsonKind(v));
    SceneObject& object = ctx.ResolveObject(std::string_view(v.get_ref<const std::string&>()).substr(1));
    Component* c = FindComponentOn(object, TypeOf<C>());
    if (!c)
      throw FieldError("object " + NameExcerpt(v.get_ref<const std::string&>()) + " has no " +
                       TypeNameOf(TypeOf<C>()) + " component");
    // The cast relies on FindComponentOn returning only a component of the type it was asked for,
    // here C's own.
    field = static_cast<C*>(c);
  }
  static Json Dump(const Handle<C>& h) {
    // A handle whose target was destroyed reads as empty and is written as null, which Apply takes
    // back as an empty field. The component's type is not written, since the field's type supplies
    // it.
    if (C* c = h.get()) return "@" + ObjectPathOf(*OwnerOf(*c));
    return nullptr;
  }
};

template <>
struct FieldCodec<TemplateRef> {
  static const char* Name() { return "template"; }
  static void Apply(TemplateRef& field, const Json& v, FieldContext& ctx) {
    if (v.is_null()) {
      field.reset();
      return;
    }
    if (!v.is_string() || v.get<std::string>().rfind('#', 0) != 0)
      throw FieldError("expected a template reference \"#Name\", got " + JsonKind(v));
    field = ctx.ResolveTemplate(std::string_view(v.get_ref<const std::string&>()).substr(1));
  }
  static Json Dump(const TemplateRef& t) {
    if (t) return "#" + TemplateNameOf(*t);
    return nullptr;
  }
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static const char* Name() { return "list"; }
  static void Apply(std::vector<T>& field, const Json& v, FieldContext& ctx) {
    if (!v.is_array()) throw FieldError("expected a list, got " + JsonKind(v));
    // Built apart and moved in at the end: the list replaces the old contents, [] empties the
    // field, and a failing element leaves it as it was.
    std::vector<T> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      try {
        FieldCodec<T>::Apply(out[i], v[i], ctx);
      } catch (FieldError& e) {
        // Puts this index in front of the path from inside: in a list of vec2, [[1, 2], ["a", 4]]
        // fails with "/0" in the inner codec and leaves here as "/1/0".
        throw FieldError(e.what(), "/" + std::to_string(i) + e.where);
      }
    }
    field = std::move(out);
  }
  static Json Dump(const std::vector<T>& list) {
    Json out = Json::array();
    for (const T& item : list) out.push_back(FieldCodec<T>::Dump(item));
    return out;
  }
};

template <>
struct FieldCodec<std::map<std::string, bool>> {
  static const char* Name() { return "flags"; }
  static void Apply(std::map<std::string, bool>& field, const Json& v, FieldContext&) {
    if (!v.is_object()) throw FieldError("expected an object of name: true/false, got " + JsonKind(v));
    // Merges rather than replaces: with a and b both true in the field, {"b": false} leaves a true
    // and turns b false. Entries are written as they are read, so those ahead of a bad one stay.
    for (auto& [key, flag] : v.items()) {
      if (!flag.is_boolean())
        throw FieldError("expected true or false, got " + JsonKind(flag), "/" + NameExcerpt(key));
      field[key] = flag.get<bool>();
    }
  }
  static Json Dump(const std::map<std::string, bool>& flags) { return Json(flags); }
};

// Enums list their names once: template <> struct EnumNames<E> { static constexpr ... kNames[] = {...}; };
// An enum whose names are a designer's vocabulary also says what one is (kWhat = "mesh"), and an
// unknown name is then refused as `unknown mesh "fsh" (one of: ...)`.
template <class E>
struct EnumNames;

// The enum's value is the index into kNames, so the names must stand in the enumerators' order,
// counted from 0 without gaps.
template <class E>
const char* EnumName(E e) {
  return EnumNames<E>::kNames[static_cast<int>(e)];
}

// The reverse of EnumName: the position of an exact, case-sensitive match becomes the value. An
// unknown name gives nullopt and leaves the error to the caller.
template <class E>
std::optional<E> EnumNamed(std::string_view name) {
  int i = 0;
  for (const char* known : EnumNames<E>::kNames) {
    if (name == known) return static_cast<E>(i);
    ++i;
  }
  return std::nullopt;
}

template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const char* Name() { return "enum"; }
  static void Apply(E& field, const Json& v, FieldContext&) {
    if (v.is_string()) {
      if (std::optional<E> e = EnumNamed<E>(v.get_ref<const std::string&>())) {
        field = *e;
        return;
      }
    }
    // Reached only when no name matched, so the list of options is built just for the message.
    std::string options;
    for (const char* name : EnumNames<E>::kNames) options += std::string(options.empty() ? "" : ", ") + name;
    const std::string got = v.is_string() ? QuotedExcerpt(v.get_ref<const std::string&>()) : JsonKind(v);
    // Decided at compile time, so an enum may leave kWhat out. A value that is not a string, such
    // as 3, gets the general message below even when kWhat exists.
    if constexpr (requires { EnumNames<E>::kWhat; }) {
      if (v.is_string())
        throw FieldError(std::string("unknown ") + EnumNames<E>::kWhat + " " + got + " (one of: " + options +
                         ")");
    }
    throw FieldError("expected one of " + options + ", got " + got);
  }
  static Json Dump(E e) { return EnumName(e); }
};

}  // namespace finlines
