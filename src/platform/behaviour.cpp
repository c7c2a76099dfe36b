/*
 * Turns method names into registered descriptors before handing them to the scene's deferred
 * calls, so an unknown name throws here.
 */
#include "platform/behaviour.h"

namespace finlines {

void Behaviour::Invoke(std::string_view method, float delay) {
  scene().deferred().Schedule(*this, RegisteredMethod(method, "Invoke"), delay);
}

void Behaviour::CancelInvoke(std::string_view method) {
  scene().deferred().Cancel(*this, RegisteredMethod(method, "CancelInvoke").name);
}

void Behaviour::FlushInvoke(std::string_view method) {
  const MethodDesc& m = RegisteredMethod(method, "FlushInvoke");
  // IsInvoking() does not check the name, so the lookup above must come first for a misspelt one
  // to throw.
  if (IsInvoking(m.name)) scene().deferred().Flush(*this, m.name);
}

const MethodDesc& Behaviour::RegisteredMethod(std::string_view method, std::string_view caller) const {
  const MethodDesc* m = type().FindMethod(method);
  if (!m) {
    throw MisuseError(std::string(caller) + ": " + type().name + " has no registered method \"" +
                      std::string(method) + "\"");
  }
  return *m;
}

}  // namespace finlines
