// Files no tool may block on, fill memory with or crash on, in every place a tool reads one: an unused
// template for `check`, a watched template for --watch, an input script for --script.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/game_types.h"
#include "app/tools/asset_check.h"
#include "app/tools/level_watch.h"
#include "app/tools/script.h"
#include "platform/behaviour.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/scene_file.h"
#include "platform/services.h"
#include "platform/settings_store.h"
#include "support/portable_test.h"

namespace finlines::testing {
namespace {

namespace fs = std::filesystem;

// There are two reasons because one kind can be refused on different grounds. The link to
// /dev/zero is turned down in the assets folder for where it leads, but as a script for being a
// device, since a script has no folder it must stay in.
struct HostileKind {
  const char* name;
  std::function<void(const fs::path&)> make;
  const char* reason;        // what the error says of the file in the game's folder
  const char* scriptReason;  // and of a script, which may lie anywhere
};

// The list is a function-local static, built on the first call and shared by the tests that loop
// over it, so a kind added here is tried on check, watch and script alike. It needs both reasons
// filled in.
const std::vector<HostileKind>& HostileKinds() {
  static const std::vector<HostileKind> kinds = {
      {"a FIFO", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); },
       "is not a regular file (a FIFO, device or socket)",
       "is not a regular file (a FIFO, device or socket)"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "leads to \"/dev/zero\", outside the assets folder",
       "is not a regular file (a FIFO, device or socket)"},
      {"a sparse 6 GB file",
       [](const fs::path& f) {
         // The file has to exist before resize_file can grow it. The new size is 6 * 2^30 =
         // 6,442,450,944 bytes, which needs the ull suffix because the shift would overflow a
         // 32-bit int. On a file system with holes the growth takes almost no disk space.
         WriteFile(f, "{");
         fs::resize_file(f, 6ull << 30);
       },
       "is larger than 16 MB", "is larger than 1 MB"},
      {"1,000,000 nested [", [](const fs::path& f) { WriteFile(f, std::string(1'000'000, '[')); },
       "nested deeper than 256 levels", "nested deeper than 256 levels"},
  };
  return kinds;
}

// Puts the hostile file where a good one may stand. The old entry has to go first: mkfifo and
// create_symlink fail on a name that is taken, and WriteFile would open whatever is there.
// fs::remove deletes a link itself and not its target, and an absent file is no error to it.
void Replace(const fs::path& file, const HostileKind& kind) {
  fs::create_directories(file.parent_path());
  fs::remove(file);
  kind.make(file);
}

TEST(HostileFilesTest, CheckReportsAnUnusedTemplateOfEveryKindAndFinishes) {
  FINLINES_SKIP_UNDER_NODE("the host's /dev and FIFOs are not in the module's file system");
  for (const HostileKind& kind : HostileKinds()) {
    // Each kind gets a fresh folder, so the single error expected below can come only from that
    // kind.
    TempDir dir;
    WriteAssets(dir.path(), {R"({"objects": [{"name": "Cam", "components": [{"type": "Camera"}]}]})"});
    // No scene names Trap, so the check can find it only by going through the templates
    // themselves, not by following references from a level.
    Replace(dir / "templates/Trap.json", kind);
    std::vector<std::string> errors;
    for (const CheckFinding& f : CheckAssets(dir.path()))
      if (f.error) errors.push_back(f.text);
    // This is an ASSERT because the next lines read errors[0], which does not exist in an empty
    // list.
    ASSERT_EQ(errors.size(), 1u) << kind.name;
    // rfind with start position 0 can match only at the very beginning, so this tests that the
    // message starts with the file's path and a colon.
    EXPECT_EQ(errors[0].rfind((dir / "templates/Trap.json").string() + ": ", 0), 0u) << errors[0];
    EXPECT_NE(errors[0].find(kind.reason), std::string::npos) << kind.name << ": " << errors[0];
  }
}

// A field of type TemplateRef is what turns a "#Name" in the JSON into a real reference. The
// fixture uses it to reach Coin and the chain test to link one template to the next.
struct TrapSpawner : Behaviour {
  TemplateRef what;
};

// Level 1 names the Coin template in a field and "#Trap" in a label's text (only a text, but the watcher
// follows every name that looks like a template).
class HostileWatchTest : public ::testing::Test {
 protected:
  // The order matters: the types are registered and the files written before OpenScene reads a
  // level that names them. Trap.json is not written here, and level 1 still opens, because "#Trap"
  // stands only in a label's text.
  HostileWatchTest() {
    RegisterGameTypes();
    RegisterType<TrapSpawner>("TrapSpawner").Field("what", &TrapSpawner::what, "a template");
    WriteAssets(dir.path(), {R"({"objects": [{"name": "Loader"}]})", R"({"objects": [
        {"name": "Spawner", "components": [{"type": "TrapSpawner", "what": "#Coin"}]},
        {"name": "Sign", "components": [{"type": "Label", "text": "#Trap"}]}]})"});
    WriteFile(dir / "templates/Coin.json", R"({"name": "Coin"})");
    options.assetsDir = dir.path();
    engine = std::make_unique<Engine>(options, store, events);
    engine->OpenScene(1);
  }
  TempDir dir;
  EngineOptions options;
  MemorySettingsStore store;
  MemoryEventSink events;
  // Declared last, so it is destroyed first, while the options, store and event sink it was built
  // with still exist.
  std::unique_ptr<Engine> engine;
};

TEST_F(HostileWatchTest, AWatchedFileOfAnyKindLeavesTheLevelRunningWithItsError) {
  FINLINES_SKIP_UNDER_NODE("the host's /dev and FIFOs are not in the module's file system");
  for (const HostileKind& kind : HostileKinds()) {
    fs::remove(dir / "templates/Coin.json");  // never written through: it may be the last kind's FIFO
    WriteFile(dir / "templates/Coin.json", R"({"name": "Coin"})");
    // The watcher is made while the good Coin file is in place, so the swap below is a change it
    // has to notice. A new watcher for each kind also starts without the previous kind's error.
    LevelWatcher watcher(*engine);
    Scene* running = &engine->scene();
    Replace(dir / "templates/Coin.json", kind);
    EXPECT_FALSE(watcher.Poll()) << kind.name;
    // The same address means that the running scene was not exchanged for another one.
    EXPECT_EQ(&engine->scene(), running) << kind.name;
    EXPECT_NE(watcher.error().find((dir / "templates/Coin.json").string()), std::string::npos)
        << kind.name << ": " << watcher.error();
    EXPECT_NE(watcher.error().find(kind.reason), std::string::npos) << kind.name << ": " << watcher.error();
  }
}

// Here the hostile file is in place before the watcher is made, so the constructor itself has to
// cope with it. Nothing measures time or memory: a block or a crash would stop the run before the
// Poll below.
TEST_F(HostileWatchTest, ATemplateNamedOnlyInATextIsNeverOpenedWhateverItIs) {
  FINLINES_SKIP_UNDER_NODE("the host's /dev and FIFOs are not in the module's file system");
  for (const HostileKind& kind : HostileKinds()) {
    Replace(dir / "templates/Trap.json", kind);
    LevelWatcher watcher(*engine);  // reads every watched file once: must not block or fill memory
    EXPECT_FALSE(watcher.Poll()) << kind.name;
  }
}

TEST_F(HostileWatchTest, CheckReportsATemplateChainTooDeep) {
  // Writes T0 to T19, each naming the next one in its "what" field: T0 holds "#T1", T18 holds
  // "#T19". T19 leaves the field out, so the chain ends there and is no cycle.
  for (int i = 0; i < 20; ++i)
    WriteFile(dir / "templates" / ("T" + std::to_string(i) + ".json"),
              "{\"name\": \"T" + std::to_string(i) + "\", \"components\": [{\"type\": \"TrapSpawner\"" +
                  (i < 19 ? ", \"what\": \"#T" + std::to_string(i + 1) + "\"" : "") + "}]}");
  // Overwrites level 1 so that it enters the chain at T0.
  WriteFile(dir / "scenes/s1.json",
            R"({"objects": [{"name": "S", "components": [{"type": "TrapSpawner", "what": "#T0"}]}]})");
  std::vector<std::string> errors;
  for (const CheckFinding& f : CheckAssets(dir.path()))
    if (f.error) errors.push_back(f.text);
  // The message lists T0 to T16, which is 17 names and so one more than the 16 allowed. The text
  // is searched for among the errors because chains starting at later templates, such as T1 to
  // T17, are too long as well.
  EXPECT_NE(
      std::find(
          errors.begin(), errors.end(),
          (dir / "templates/T0.json").string() +
              ": /components/0/what: a chain of templates deeper than 16: #T0 -> #T1 -> #T2 -> #T3 -> #T4 "
              "-> #T5 -> #T6 -> #T7 -> #T8 -> #T9 -> #T10 -> #T11 -> #T12 -> #T13 -> #T14 -> #T15 -> #T16"),
      errors.end());
}

TEST(HostileFilesTest, AScriptOfEveryKindIsRefusedByName) {
  FINLINES_SKIP_UNDER_NODE("the host's /dev and FIFOs are not in the module's file system");
  for (const HostileKind& kind : HostileKinds()) {
    TempDir dir;
    Replace(dir / "script.json", kind);
    try {
      ReadScriptFile(dir / "script.json");
      // Reached only when the read returns normally, which would mean that the hostile file was
      // accepted.
      ADD_FAILURE() << kind.name << " was read";
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.file(), (dir / "script.json").string()) << kind.name;
      EXPECT_NE(std::string(e.what()).find(kind.scriptReason), std::string::npos)
          << kind.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace finlines::testing
