/*
 * Hands out and takes back the slots that handles resolve through, and aborts on use from a second
 * thread or of an empty handle.
 */
#include "platform/handle.h"

#include <string>

#include "platform/misuse.h"

namespace finlines::detail {

void SlotTable::ClaimOrAbort() const {
  if (!user_) {
    user_ = &threadMark;
    return;
  }
  AbortMisuse(
      "scene things (objects, components, handles) used from a second thread; one thread at a "
      "time uses them, and a thread takes them over with AdoptSceneThings");
}

void AbortEmptyHandle(const std::type_info& type) {
  AbortMisuse("dereferenced an empty Handle<" + ReadableTypeName(type.name()) +
              ">: its target was destroyed or never set");
}

uint32_t SlotTable::Acquire(Tracked* thing) {
  RequireOwnThread();
  if (!free_.empty()) {
    // A reused slot keeps the generation Release gave it, so handles to its former thing stay
    // empty.
    uint32_t index = free_.back();
    free_.pop_back();
    things_[index] = thing;
    return index;
  }
  things_.push_back(thing);
  generations_.push_back(firstGeneration_);
  return static_cast<uint32_t>(generations_.size() - 1);
}

void SlotTable::Release(uint32_t index) {
  RequireOwnThread();
  things_[index] = nullptr;
  uint32_t& generation = generations_[index];
  // After 4294967295 the count wraps to 0 and moves on to 1, since a default handle carries
  // generation 0 and must match no slot.
  if (++generation == 0) generation = 1;
  free_.push_back(index);
}

}  // namespace finlines::detail
