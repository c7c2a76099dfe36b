#pragma once
#include <filesystem>

#include "platform/engine.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines {

// An engine of its own on a throw-away store and event log, to read and check game data (before a run
// opens its store, in `check`, before a live reload) without touching the running game's.
class ProbeEngine {
 public:
  explicit ProbeEngine(const std::filesystem::path& assets) : engine_(Options(assets), store_, events_) {}
  Engine& operator*() { return engine_; }
  Engine* operator->() { return &engine_; }

 private:
  static EngineOptions Options(const std::filesystem::path& assets) {
    EngineOptions options;
    options.assetsDir = assets;
    return options;
  }

  MemorySettingsStore store_;
  MemoryEventSink events_;
  Engine engine_;
};

}  // namespace finlines
