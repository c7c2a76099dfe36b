#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/frame_clock.h"

namespace finlines {

struct MethodDesc;

// Methods of behaviours called by name after a delay ("Invoke"), cancellable by name per behaviour.
class DeferredCalls {
 public:
  explicit DeferredCalls(const FrameClock& clock) : clock_(clock) {}

  void Schedule(Component& owner, const MethodDesc& method, float delay);
  void Cancel(const Component& owner, std::string_view method);
  bool IsPending(const Component& owner, std::string_view method) const;
  // Runs the calls that are due, in due order (ties in scheduling order). A call cancelled by an earlier
  // one in the same pass does not run; calls scheduled during the pass wait for a later frame.
  void Run();
  // Runs every pending call of `method` on `owner` now (used when a scene closes with work pending).
  void Flush(Component& owner, std::string_view method);
  size_t pendingCount() const;

 private:
  struct Call {
    Handle<Component> owner;
    const MethodDesc* method;
    double due;
    uint64_t sequence;
    bool live;
  };
  void Prune();

  const FrameClock& clock_;
  std::vector<Call> calls_;
  uint64_t nextSequence_ = 0;
};

}  // namespace finlines
