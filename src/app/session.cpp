#include "app/session.h"

#include <ostream>

#include <fmt/format.h>

#include "app/game_types.h"
#include "app/probe_engine.h"
#include "app/save_location.h"
#include "app/tools/state_dump.h"
#include "level/game_manager.h"
#include "platform/scene.h"
#include "platform/scene_file.h"

namespace finlines {
namespace {

int CheckedBuildIndex(const AppOptions& options, const std::filesystem::path& assets) {
  int index = options.level.value_or(0);
  AssetLibrary library(assets);
  int count = library.sceneCount();  // a broken build list throws SceneError
  // Tested before the range, so a wrong assets directory gets this hint and not a complaint about
  // --level.
  if (count == 0)
    throw UsageError(
        fmt::format("assets \"{}\": there is no build list \"{}\" (use --assets DIR or $FINLINES_ASSETS)",
                    assets.string(), library.buildFile().string()));
  // Indices run from 0, so with 5 scenes --level 4 is the last one accepted.
  if (index >= count)
    throw UsageError(fmt::format("--level {}: no scene with that build index (\"{}\" lists {} scene{})",
                                 index, library.buildFile().string(), count, count == 1 ? "" : "s"));
  return index;
}

// Reads and checks every scene of the build list with a scratch engine, so that a broken file stops the
// run before the store opens, not when the player reaches it (a Next into it has already saved progress).
void CheckScenes(const std::filesystem::path& assets) {
  ProbeEngine probe(assets);
  for (int i = 0; i < probe->assets().sceneCount(); ++i) LoadBuildScene(*probe, i);
}

std::unique_ptr<SqliteSettingsStore> OpenStore(const std::filesystem::path& file, std::ostream& err) {
  std::string notice;
  try {
    auto store = SqliteSettingsStore::Open(file, &notice, SavedProgressKeys());
    if (!notice.empty()) err << "finlines: " << notice << '\n';
    return store;
  } catch (const StoreError& e) {
    throw UsageError(e.what());
  }
}

std::unique_ptr<JsonLinesEventSink> OpenEventLog(const std::filesystem::path& saveFile) {
  try {
    return std::make_unique<JsonLinesEventSink>(EventLogPath(saveFile));
  } catch (const SinkError& e) {
    throw UsageError(e.what());
  }
}

// A save that has never played reads level number 1, so `--level K` would show "Level 1" on level K and
// its Next would lead to level 2. It starts at K instead; a save with a level number keeps it.
void StartAFreshSaveAtItsLevel(SettingsStore& store, int buildIndex) {
  // With --level 3, a stored 0 becomes 3 and a stored 7 stays. Build index 0 writes nothing.
  if (buildIndex >= 1 && store.GetInt("levelNumber") == 0) store.SetInt("levelNumber", buildIndex);
}

// An output written over the save would replace the player's progress with JSON; over the game's data
// or the script, what the run reads.
void RefuseOutputsOverInputs(const AppOptions& options, const std::filesystem::path& saveFile,
                             const std::filesystem::path& assets) {
  std::vector<RunInput> inputs = SaveFiles(saveFile);
  inputs.push_back({assets, "the game's data folder", true});
  if (options.script) inputs.push_back({*options.script, "the --script file"});
  const std::pair<const std::optional<std::filesystem::path>*, const char*> outputs[] = {
      {&options.dump, "--dump"}, {&options.trace, "--trace"}, {&options.screenshot, "--screenshot"}};
  for (const auto& [output, flag] : outputs) {
    if (!*output) continue;
    std::vector<RunInput> others = inputs;
    for (const auto& [other, otherFlag] : outputs)
      if (*other && other != output) others.push_back({**other, fmt::format("the {} file", otherFlag)});
    RefuseOutputOverInput(**output, flag, others);
  }
}

}  // namespace

std::unique_ptr<AppSession> OpenSession(const AppOptions& options, std::ostream& err) {
  RegisterGameTypes();
  std::filesystem::path assets = ResolveAssetsDir(options);
  int buildIndex = CheckedBuildIndex(options, assets);
  std::optional<Script> script;
  if (options.script) script = ReadScriptFile(*options.script);
  if (options.dump) CheckWritableFile(*options.dump, "--dump");
  if (options.trace) CheckWritableFile(*options.trace, "--trace");
  auto session = std::make_unique<AppSession>();
  session->savePath = ResolveSavePath(options);
  RefuseOutputsOverInputs(options, session->savePath, assets);
  CheckSaveLocation(session->savePath, options.save.has_value());
  CheckScenes(assets);

  session->store = OpenStore(session->savePath, err);
  session->eventLog = OpenEventLog(session->savePath);
  session->events.Add(*session->eventLog);
  session->events.Add(session->recorded);
  EngineOptions engineOptions;
  engineOptions.assetsDir = assets;
  engineOptions.seed = options.seed.value_or(1);
  session->engineStore = std::make_unique<SessionStore>(*session->store);
  SettingsStore* store = session->engineStore.get();
  if (options.trace) {
    session->trace = std::make_unique<TraceRecorder>(
        TraceOptions{*options.trace, options.traceEvery, options.traceFilters}, *session->engineStore);
    store = &session->trace->store();
  }
  // Through the trace, which would otherwise miss a fresh save's first write.
  StartAFreshSaveAtItsLevel(*store, buildIndex);
  session->engine = std::make_unique<Engine>(engineOptions, *store, session->events);
  if (session->trace) session->trace->Attach(*session->engine);
  session->engine->log().EnableStderr(options.log);
  if (script) {
    session->script = std::make_unique<ScriptPlayer>(std::move(*script));
    session->engine->SetInputSource(session->script.get());
  }
  session->engine->OpenScene(buildIndex);
  return session;
}

void SessionStore::SetInt(std::string_view key, int32_t value) {
  Guarded([&] { target_.SetInt(key, value); });
}

void SessionStore::SetInts(std::span<const StoreWrite> writes) {
  Guarded([&] { target_.SetInts(writes); });
}

void SessionStore::Reset() {
  Guarded([&] { target_.Reset(); });
}

void SessionStore::Guarded(const std::function<void()>& write) {
  // Before closing, a failed write reaches whoever made it. Afterwards only a StoreError is
  // caught, and the first message is kept, since later failures often follow from it; other
  // exceptions still pass.
  if (!closing_) return write();
  try {
    write();
  } catch (const StoreError& e) {
    if (closingFailure_.empty()) closingFailure_ = e.what();
  }
}

// A run that ends by an error closes here, while that error is on its way to the caller.
AppSession::~AppSession() {
  // An exception that leaves a destructor during unwinding ends the program, so store failures
  // must be held back before the engine goes. engineStore is null if OpenSession failed early.
  if (engineStore) engineStore->BeginClosing();
  // Destroyed by hand so that the store, events, trace and script it was given are still alive,
  // whatever order the members are declared in.
  engine.reset();
}

void FinishSession(AppSession& session, const AppOptions& options) {
  Engine& engine = *session.engine;
  nlohmann::json dump = nlohmann::json::object();
  if (options.dump && engine.hasScene()) dump = DumpScene(engine.scene());
  session.engineStore->BeginClosing();
  engine.Shutdown();
  engine.SetInputSource(nullptr);
  if (session.trace) {
    session.trace->Finish();
    engine.RemoveObserver(*session.trace);
  }
  if (!session.engineStore->closingFailure().empty()) throw StoreError(session.engineStore->closingFailure());
  if (!options.dump) return;
  AddServiceState(dump, engine.time(), *session.store, session.recorded.events, engine.log());
  WriteDump(dump, *options.dump);
}

// The handlers are tried in order, so the general one must stay last. Bad input gives kExitUsage;
// a broken scene or any other std::exception gives kExitFailure.
int ExitCodeOf(std::ostream& err, const std::function<int()>& body) {
  try {
    return body();
  } catch (const UsageError& e) {
    err << "finlines: " << e.what() << '\n';
    return kExitUsage;
  } catch (const ScriptError& e) {
    err << "finlines: script " << e.what() << '\n';
    return kExitUsage;
  } catch (const SceneError& e) {
    err << "finlines: " << e.what() << '\n';
    return kExitFailure;
  } catch (const std::exception& e) {
    err << "finlines: " << e.what() << '\n';
    return kExitFailure;
  }
}

}  // namespace finlines
