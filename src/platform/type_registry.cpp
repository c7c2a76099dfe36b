/*
 * Looks up component types by name, and the fields and methods within a type, by walking short
 * lists from the front; a miss gives null. RegisterType in the header fills the lists, and the two
 * throwing helpers serve its error paths.
 */
#include "platform/type_registry.h"

namespace finlines {

const FieldDesc* TypeInfo::FindField(std::string_view field) const {
  for (const FieldDesc& f : fields) {
    if (f.name == field) return &f;
  }
  return nullptr;
}

const MethodDesc* TypeInfo::FindMethod(std::string_view method) const {
  for (const MethodDesc& m : methods) {
    if (m.name == method) return &m;
  }
  return nullptr;
}

TypeRegistry& TypeRegistry::Get() {
  static TypeRegistry registry;
  return registry;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
  for (const TypeInfo* t : types_) {
    if (t->name == name) return t;
  }
  return nullptr;
}

void TypeRegistry::RequireFreeName(std::string_view name) const {
  if (Find(name))
    throw MisuseError("RegisterType: the type name \"" + std::string(name) + "\" is taken by another type");
}

// Keeps the address, not a copy, so the descriptor must outlive its use here; RegisterType passes
// the static one from TypeOf. Duplicates are not checked, so RequireFreeName has to run first.
void TypeRegistry::Add(TypeInfo& info) {
  types_.push_back(&info);
}

void ThrowUnregistered(const std::string& typeName) {
  throw MisuseError("AddComponent: " + typeName +
                    " is not a registered component type (RegisterType was never called for it)");
}

void ThrowRenamed(const char* typeidName, const std::string& registered, const std::string& asked) {
  throw MisuseError("RegisterType: " + ReadableTypeName(typeidName) + " is registered as \"" + registered +
                    "\" and cannot be registered again as \"" + asked + "\"");
}

}  // namespace finlines
