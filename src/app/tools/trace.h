#pragma once
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/engine_observer.h"
#include "platform/settings_store.h"

namespace finlines {

class Engine;

struct TraceOptions {
  std::filesystem::path file;
  int every = 1;                       // a line every K-th frame
  std::vector<std::string> filters{};  // tag, name or path; an object matching any is traced (none: all)
};

// The settings store as the engine sees it during a traced run: every write goes on to `inner` and is
// noted as an event.
class TracedSettingsStore final : public SettingsStore {
 public:
  TracedSettingsStore(SettingsStore& inner, std::vector<nlohmann::json>& events, const double& time)
      : inner_(inner), events_(events), time_(time) {}
  int32_t GetInt(std::string_view key) const override { return inner_.GetInt(key); }
  void SetInt(std::string_view key, int32_t value) override;
  void SetInts(std::span<const StoreWrite> writes) override;
  std::vector<std::pair<std::string, int32_t>> All() const override { return inner_.All(); }
  void Reset() override;

 private:
  SettingsStore& inner_;
  std::vector<nlohmann::json>& events_;
  const double& time_;
};

// --trace: one JSON line per traced frame with the frame number, the time, the traced objects (the
// dump's record of each) and the engine events since the previous line.
class TraceRecorder final : public EngineObserver {
 public:
  // Throws std::runtime_error naming the file when it cannot be created.
  TraceRecorder(TraceOptions options, SettingsStore& store);

  // The store to give the engine, so its writes are traced.
  SettingsStore& store() { return store_; }
  // Watches `engine` (events) from now on; call before the first scene opens.
  void Attach(Engine& engine);
  // After the scene has ended: writes the events since the last line (the saves made on quitting) as a
  // last line with `"end": true` and no objects.
  void Finish();

  void SceneLoaded(const Scene& scene) override;
  void ObjectCreated(const SceneObject& object) override;
  void ObjectRemoved(const SceneObject& object) override;
  void ContactBegan(const SceneObject& a, const SceneObject& b, bool trigger) override;
  // Writes a line when this frame is a traced one.
  void FrameEnded() override;

  // The line of one frame (for tests): frame, time, objects, events.
  static nlohmann::json Line(long long frame, double time, nlohmann::json objects,
                             std::vector<nlohmann::json> events);
  bool Matches(const SceneObject& object) const;

 private:
  void Note(nlohmann::json event);
  void Write(const nlohmann::json& line);

  TraceOptions options_;
  std::ofstream out_;
  Engine* engine_ = nullptr;
  double time_ = 0.0;
  long long frame_ = 0;
  std::vector<nlohmann::json> events_;
  TracedSettingsStore store_;
};

}  // namespace finlines
