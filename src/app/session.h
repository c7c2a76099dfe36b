#pragma once
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>

#include "app/options.h"
#include "app/tools/script.h"
#include "app/tools/trace.h"
#include "platform/engine.h"
#include "platform/services.h"
#include "platform/settings_store.h"

namespace finlines {

// The engine's view of the run's store. A write that fails throws as the store does, except while the
// session closes: the scene's last saves then run inside destructors (components' OnDestroy), where a
// throw would end the process; the first such failure is kept for FinishSession to report.
class SessionStore final : public SettingsStore {
 public:
  explicit SessionStore(SettingsStore& target) : target_(target) {}
  int32_t GetInt(std::string_view key) const override { return target_.GetInt(key); }
  void SetInt(std::string_view key, int32_t value) override;
  void SetInts(std::span<const StoreWrite> writes) override;
  std::vector<std::pair<std::string, int32_t>> All() const override { return target_.All(); }
  void Reset() override;

  void BeginClosing() { closing_ = true; }
  const std::string& closingFailure() const { return closingFailure_; }

 private:
  void Guarded(const std::function<void()>& write);

  SettingsStore& target_;
  bool closing_ = false;
  std::string closingFailure_;
};

// Everything one run of the game holds: the store, the event sinks and the engine on its first scene.
// The headless runner and the window share it.
struct AppSession {
  ~AppSession();

  std::filesystem::path savePath;
  std::unique_ptr<SqliteSettingsStore> store;
  std::unique_ptr<SessionStore> engineStore;  // what the engine writes through
  std::unique_ptr<JsonLinesEventSink> eventLog;
  MemoryEventSink recorded;  // for the dump
  FanOutSink events;
  std::unique_ptr<ScriptPlayer> script;  // the engine's input source when --script was given
  std::unique_ptr<TraceRecorder> trace;  // --trace: sees the store's writes and the engine's events
  std::unique_ptr<Engine> engine;        // last, so it ends before what it uses
};

// Checks the command line's data and paths first (the store is not touched when one is wrong), then opens
// the store, the event log and the engine on build index --level (else 0). Store notices go to `err`.
// Throws UsageError (exit 2), ScriptError (exit 2) or SceneError (exit 1).
std::unique_ptr<AppSession> OpenSession(const AppOptions& options, std::ostream& err);

// Ends the run: takes the scene's part of the dump, shuts the engine down (so pending saves run), then
// writes the dump when --dump was given. Throws std::runtime_error when the dump cannot be written.
void FinishSession(AppSession& session, const AppOptions& options);

// Runs `body` and turns what it throws into a message on `err` and the exit code.
int ExitCodeOf(std::ostream& err, const std::function<int()>& body);

}  // namespace finlines
