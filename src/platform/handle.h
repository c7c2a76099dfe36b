#pragma once
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <vector>

namespace finlines {

class Tracked;

namespace detail {
// Process-wide table of live scene things. A slot's generation changes when its thing dies, so an old
// handle can always be checked, even after its scene (or its engine) is gone. Generations skip 0 when they
// wrap; a handle older than 2^32 - 1 deaths of its slot could name the slot's new thing.
//
// One table for the process, used by one thread at a time, and a check on every use that aborts when
// another thread touches it. A table per engine was the other choice: every handle would then have to
// carry or look up its engine's table on each resolve, and handles are meant to outlive their engine
// (they read as empty). A lock would cost every resolve more and still let two threads share scene
// things that are not thread-safe themselves. The thread that may use it is the first one that does, until
// another takes it over with AdoptSceneThings (the window opens its session on a worker and hands it to
// the main thread before play starts).
class SlotTable {
 public:
  // The generation a slot starts with; tests start near the top to see the wrap.
  explicit SlotTable(uint32_t firstGeneration = 1) : firstGeneration_(firstGeneration) {}
  // Inline: every handle resolves through it, many times a frame.
  static SlotTable& Get() {
    // Never destroyed: things with static lifetime may still release their slots at exit.
    static SlotTable* table = new SlotTable;
    return *table;
  }
  uint32_t Acquire(Tracked* thing);
  void Release(uint32_t index);
  Tracked* Resolve(uint32_t index, uint32_t generation) const {
    RequireOwnThread();
    if (index >= generations_.size()) return nullptr;
    return generations_[index] == generation ? things_[index] : nullptr;
  }
  uint32_t GenerationOf(uint32_t index) const { return generations_[index]; }
  void AdoptThisThread() { user_ = &threadMark; }

 private:
  friend class SlotPass;
  // Each thread's own address: comparing it costs a load, where asking for the thread id is a call.
  static inline thread_local const char threadMark = 0;
  void RequireOwnThread() const {
    if (user_ != &threadMark) [[unlikely]]
      ClaimOrAbort();
  }
  void ClaimOrAbort() const;
  mutable const char* user_ = nullptr;  // the mark of the thread that may use the table
  uint32_t firstGeneration_;
  // By slot, apart: a pass that keeps its things' addresses checks only the dense generations.
  std::vector<Tracked*> things_;
  std::vector<uint32_t> generations_;
  std::vector<uint32_t> free_;
};
[[noreturn]] void AbortEmptyHandle(const std::type_info& type);

// The table as it is now, for a pass that resolves many handles: the thread is checked once, when it is
// made, where every Handle::get checks it again. It holds the table's storage as it was, so it lasts
// until a scene thing is made: make a new one after anything that may make one.
class SlotPass {
 public:
  SlotPass() {
    const SlotTable& table = SlotTable::Get();
    table.RequireOwnThread();
    things_ = table.things_.data();
    // No bounds check per handle: a set handle names a slot the table handed out, and the table never
    // shrinks; an empty one names slot 0, which this keeps readable (and not live) in an empty table.
    static constexpr uint32_t kNoSlots[1] = {1};
    generations_ = table.generations_.empty() ? kNoSlots : table.generations_.data();
  }
  bool Live(uint32_t index, uint32_t generation) const { return generations_[index] == generation; }
  Tracked* Resolve(uint32_t index, uint32_t generation) const {
    return Live(index, generation) ? things_[index] : nullptr;
  }

 private:
  Tracked* const* things_;
  const uint32_t* generations_;
};
}  // namespace detail

// Makes the calling thread the one that may create, destroy and resolve scene things, once the thread that
// used them has finished with them (it must not touch them again).
inline void AdoptSceneThings() {
  detail::SlotTable::Get().AdoptThisThread();
}

// Base of everything a handle can point at: scene objects and components.
class Tracked {
 public:
  Tracked() : index_(detail::SlotTable::Get().Acquire(this)) {
    generation_ = detail::SlotTable::Get().GenerationOf(index_);
  }
  virtual ~Tracked() { detail::SlotTable::Get().Release(index_); }
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;

  uint32_t slotIndex() const { return index_; }
  uint32_t slotGeneration() const { return generation_; }

 private:
  uint32_t index_;
  uint32_t generation_ = 0;
};

// A weak reference to a scene object or component. It reads as empty once its target is destroyed.
template <class T>
class Handle {
 public:
  Handle() = default;
  Handle(T* thing) {  // NOLINT: implicit on purpose, `ref = &component` reads naturally
    if (thing) {
      index_ = thing->slotIndex();
      generation_ = thing->slotGeneration();
    }
  }
  Handle(T& thing) : Handle(&thing) {}  // NOLINT

  T* get() const { return static_cast<T*>(detail::SlotTable::Get().Resolve(index_, generation_)); }
  T* get(const detail::SlotPass& pass) const { return static_cast<T*>(pass.Resolve(index_, generation_)); }
  // Whether it names a live thing; true until the thing is destroyed, so an address taken from it
  // while this holds is still good.
  bool alive(const detail::SlotPass& pass) const { return pass.Live(index_, generation_); }
  explicit operator bool() const { return get() != nullptr; }
  // Aborts with a message, in every build, when the handle is empty: going on would use a freed thing.
  T* operator->() const {
    T* thing = get();
    if (!thing) [[unlikely]]
      detail::AbortEmptyHandle(typeid(T));
    return thing;
  }
  T& operator*() const { return *operator->(); }
  void reset() { *this = Handle(); }
  // Equal when both name the same live thing or both read as empty (never set, reset, or expired).
  bool operator==(const Handle& other) const { return get() == other.get(); }
  bool refersTo(const T* thing) const { return thing && get() == thing; }

 private:
  uint32_t index_ = 0;
  uint32_t generation_ = 0;  // generation 0 is never live
};

}  // namespace finlines
