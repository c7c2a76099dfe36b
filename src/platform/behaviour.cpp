#include "platform/behaviour.h"

namespace finlines {

void Behaviour::Invoke(std::string_view method, float delay) {
  const MethodDesc* m = type().FindMethod(method);
  if (!m) {
    engine().log().Write("Invoke: " + type().name + " has no method " + std::string(method));
    return;
  }
  scene().deferred().Schedule(*this, *m, delay);
}

}  // namespace finlines
