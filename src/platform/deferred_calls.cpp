/*
 * Holds delayed method calls in one list and runs them when the frame clock reaches their due
 * time. Cancelling or running a call only clears its live flag; Prune() erases dead entries after
 * a pass, so positions do not shift when a called method cancels others.
 */
#include "platform/deferred_calls.h"

#include <algorithm>

#include "platform/type_registry.h"

namespace finlines {

void DeferredCalls::Schedule(Component& owner, const MethodDesc& method, float delay) {
  calls_.push_back(Call{&owner, &method, clock_.time + static_cast<double>(delay), nextSequence_++, true});
}

void DeferredCalls::Cancel(const Component& owner, std::string_view method) {
  for (Call& call : calls_) {
    if (call.live && call.owner.refersTo(&owner) && call.method->name == method) call.live = false;
  }
}

bool DeferredCalls::IsPending(const Component& owner, std::string_view method) const {
  return std::any_of(calls_.begin(), calls_.end(), [&](const Call& call) {
    return call.live && call.owner.refersTo(&owner) && call.method->name == method;
  });
}

void DeferredCalls::Run() {
  std::vector<size_t> due;
  // Due calls are collected before any runs, so one scheduled during the pass waits even with zero
  // delay.
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].live && clock_.Reached(calls_[i].due)) due.push_back(i);
  }
  std::sort(due.begin(), due.end(), [&](size_t a, size_t b) {
    if (calls_[a].due != calls_[b].due) return calls_[a].due < calls_[b].due;
    return calls_[a].sequence < calls_[b].sequence;
  });
  for (size_t i : due) {
    if (!calls_[i].live) continue;  // cancelled by a call that ran before it
    // Cleared before the call, so the method sees itself as no longer pending and can schedule
    // itself again.
    calls_[i].live = false;
    Component* owner = calls_[i].owner.get();
    if (owner) calls_[i].method->call(*owner);
  }
  Prune();
}

void DeferredCalls::Flush(Component& owner, std::string_view method) {
  // The size is read afresh each round because the called method may append; a matching call it
  // schedules on this owner also runs in this flush.
  for (size_t i = 0; i < calls_.size(); ++i) {
    if (calls_[i].live && calls_[i].owner.refersTo(&owner) && calls_[i].method->name == method) {
      calls_[i].live = false;
      calls_[i].method->call(owner);
    }
  }
  Prune();
}

size_t DeferredCalls::pendingCount() const {
  return static_cast<size_t>(
      std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.live; }));
}

void DeferredCalls::Prune() {
  // Calls whose owner is gone are dropped too, even if not yet due.
  calls_.erase(
      std::remove_if(calls_.begin(), calls_.end(), [](const Call& c) { return !c.live || !c.owner; }),
      calls_.end());
}

}  // namespace finlines
