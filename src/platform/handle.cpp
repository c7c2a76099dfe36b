/*
 * Hands out table slots to tracked things and reuses freed ones, most recently freed first.
 */
#include "platform/handle.h"

namespace finlines::detail {

uint32_t SlotTable::Acquire(Tracked* thing) {
  if (!free_.empty()) {
    uint32_t index = free_.back();
    free_.pop_back();
    slots_[index].thing = thing;
    return index;
  }
  slots_.push_back(Slot{thing, firstGeneration_});
  return static_cast<uint32_t>(slots_.size() - 1);
}

void SlotTable::Release(uint32_t index) {
  Slot& slot = slots_[index];
  slot.thing = nullptr;
  // The new generation makes old handles resolve to null.
  if (++slot.generation == 0) slot.generation = 1;
  free_.push_back(index);
}

}  // namespace finlines::detail
