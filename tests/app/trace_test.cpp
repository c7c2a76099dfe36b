/*
 * Runs an engine with a TraceRecorder attached and reads back the trace, a file with one JSON
 * object per line. The recorder sits between the engine and the real settings store, passing
 * writes on while noting them, and gathers scene events until the next line is due. A line comes
 * every so many frames with the filtered objects and the events gathered so far, and Finish writes
 * what is left. Further tests start the executable to show that tracing does not alter a run, and
 * check the file's permissions and the error on a full disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/tools/trace.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/services.h"
#include "platform/settings_store.h"
#include "support/portable_test.h"

namespace finlines::testing {
namespace {

using Json = nlohmann::json;

// Parses each line separately, so a record spread over two lines or cut short throws and fails the
// test.
std::vector<Json> TraceLines(const std::filesystem::path& file) {
  std::vector<Json> lines;
  std::istringstream text(ReadFile(file));
  for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
  return lines;
}

std::vector<std::string> Kinds(const Json& events) {
  std::vector<std::string> kinds;
  for (const Json& e : events) kinds.push_back(e["kind"]);
  return kinds;
}

// A tank with a fish sitting in a trigger, a rock and a coin template, traced on a memory store.
class TraceTest : public ::testing::Test {
 protected:
  // The order matters: the recorder comes first because the engine is built on its store, and it
  // is attached before the scene opens, or the sceneLoaded event would be missed.
  void Open(TraceOptions options) {
    options.file = dir / "trace.jsonl";
    trace = std::make_unique<TraceRecorder>(options, store);
    EngineOptions engineOptions;
    engine = std::make_unique<Engine>(engineOptions, trace->store(), events);
    trace->Attach(*engine);
    engine->OpenSceneText(R"({"templates": [{"name": "Coin"}], "objects": [
        {"name": "Net", "components": [{"type": "BoxCollider", "isTrigger": true, "size": [2, 2, 2]}]},
        {"name": "Fish1", "tag": "fish", "components": [{"type": "BoxCollider"}]},
        {"name": "Rock", "position": [5, 0, 0]}]})",
                          "tank.json", 1);
  }
  // A quarter of a second is exact in binary, so the times 0.25 and 0.5 can be compared without
  // tolerance.
  void Frame() { engine->Step(0.25f); }

  // Members are destroyed from the bottom up: the engine goes before the recorder whose store it
  // uses, and the recorder before the store behind it.
  TempDir dir;
  MemorySettingsStore store;
  MemoryEventSink events;
  std::unique_ptr<TraceRecorder> trace;
  std::unique_ptr<Engine> engine;
};

TEST_F(TraceTest, EveryKthFrameHasTheFilteredObjectsAndEveryEventSinceTheLastLine) {
  // The file is left empty since Open fills it in; then come one line every 2 frames and a filter
  // that matches a tag or a name.
  Open({{}, 2, {"fish", "Rock"}});
  Frame();  // the trigger entry
  engine->settings().SetInt("money", 7);
  SceneObject* coin = engine->scene().Instantiate(engine->scene().FindTemplate("Coin"), Vec3{0.0f});
  Frame();
  // Removed during the third frame's turn, which writes no line, so the event must be kept for the
  // line of frame 4.
  engine->scene().Remove(*coin);
  Frame();
  Frame();

  std::vector<Json> lines = TraceLines(dir / "trace.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["frame"], 2);
  EXPECT_EQ(lines[0]["time"], 0.5);
  EXPECT_EQ(lines[1]["frame"], 4);
  ASSERT_EQ(lines[0]["objects"].size(), 2u)
      << "the fish by tag and the rock by name; the net and the coin not";
  EXPECT_EQ(lines[0]["objects"][0]["path"], "Fish1");
  EXPECT_EQ(lines[0]["objects"][1]["position"], Json::parse("[5, 0, 0]"));
  EXPECT_EQ(lines[0]["objects"][0]["components"][0]["type"], "BoxCollider") << "the dump's own record";
  // The events keep the order in which they happened, across both frames: opening the scene, the
  // first frame's trigger, then the write and the new coin made between the frames.
  EXPECT_EQ(Kinds(lines[0]["events"]),
            (std::vector<std::string>{"sceneLoaded", "triggerEntered", "store", "created"}));
  const Json& ev = lines[0]["events"];
  EXPECT_EQ(ev[0]["scene"], 1);
  EXPECT_EQ(ev[1]["a"], "Net");
  EXPECT_EQ(ev[1]["b"], "Fish1");
  // Compares the whole record, so a missing or an extra field fails. Its time is that of the one
  // frame done before the write.
  EXPECT_EQ(ev[2], Json::parse(R"({"kind": "store", "key": "money", "value": 7, "time": 0.25})"));
  EXPECT_EQ(ev[3]["template"], "#Coin");
  EXPECT_EQ(Kinds(lines[1]["events"]), (std::vector<std::string>{"removed"}));
  EXPECT_EQ(lines[1]["events"][0]["template"], "#Coin");
  EXPECT_EQ(store.GetInt("money"), 7) << "writes reach the real store";
}

TEST_F(TraceTest, EventsAfterTheLastFrameGoInAnEndLine) {
  Open({{}, 1, {"nothing matches this"}});
  Frame();
  engine->settings().SetInt("closed", 1);
  trace->Finish();
  std::vector<Json> lines = TraceLines(dir / "trace.jsonl");
  ASSERT_EQ(lines.size(), 2u);
  // A filter without matches leaves an empty array, and the line is still written.
  EXPECT_EQ(lines[0]["objects"], Json::array());
  EXPECT_EQ(lines[1]["end"], true);
  EXPECT_EQ(Kinds(lines[1]["events"]), (std::vector<std::string>{"store"}));
}

// The trace only watches: the same run with and without it gives the same dump, the same debug log.
TEST(TraceRunTest, ARunTracedGivesTheSameDumpAndLogAsOneUntraced) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  TempDir dir;
  // Both runs share the seed, level and length but have their own save file, so the second does
  // not start from what the first stored.
  std::string common = "--headless --seconds 3 --level 1 --seed 5 --assets '" FINLINES_SOURCE_DIR "/assets' ";
  finlines::testing::Run plain =
      RunFinlines(common + "--save " + Quote(dir / "a.db") + " --dump " + Quote(dir / "a.json"), dir.path());
  finlines::testing::Run traced =
      RunFinlines(common + "--save " + Quote(dir / "b.db") + " --dump " + Quote(dir / "b.json") +
                      " --trace " + Quote(dir / "t.jsonl") + " --trace-every 30 --trace-filter fish",
                  dir.path());
  ASSERT_EQ(plain.code, 0) << plain.err;
  ASSERT_EQ(traced.code, 0) << traced.err;
  EXPECT_EQ(ReadFile(dir / "a.json"), ReadFile(dir / "b.json"));
  std::vector<Json> lines = TraceLines(dir / "t.jsonl");
  // At least six, since an end line may follow. The sixth, at index 5, belongs to frame 6 * 30 =
  // 180.
  ASSERT_GE(lines.size(), 6u) << "180 frames, one line every 30";
  EXPECT_EQ(lines[5]["frame"], 180);
  for (const Json& object : lines[5]["objects"]) EXPECT_EQ(object["tag"], "fish");
  // Without this the loop above would pass on an empty list having checked nothing.
  EXPECT_FALSE(lines[5]["objects"].empty());
  // A fresh save opened at --level 1 is first given its level number: the trace holds that write too.
  Json first;
  // Takes the first store event of the whole trace; first stays null until one is found, and later
  // events are then passed over.
  for (const Json& line : lines)
    for (const Json& event : line["events"])
      if (first.is_null() && event["kind"] == "store") first = event;
  EXPECT_EQ(first, (Json{{"kind", "store"}, {"time", 0.0}, {"key", "levelNumber"}, {"value", 1}}));
}

TEST(TraceFileTest, TheTraceIsPrivateLikeTheStoreWhateverTheUmask) {
  TempDir dir;
  MemorySettingsStore store;
  for (bool existing : {false, true}) {
    const std::filesystem::path file = dir / (existing ? "old.jsonl" : "new.jsonl");
    if (existing) {
      WriteFile(file, "old");
      ::chmod(file.c_str(), 0666);
    }
    const mode_t oldMask = ::umask(0);
    // The constructor opens the file, so the mask matters only here and can be restored straight
    // after. The file left at 0666 must end up as private as the new one.
    TraceRecorder trace(TraceOptions{file}, store);
    ::umask(oldMask);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
  }
}

TEST(TraceFileTest, AFullDiskIsNamedWithItsReason) {
  FINLINES_SKIP_UNDER_NODE("the host's /dev is not in the module's file system");
  MemorySettingsStore store;
  // On Linux every write to /dev/full fails as if no space were left, which gives a full disk
  // without filling one.
  TraceRecorder trace(TraceOptions{"/dev/full"}, store);
  // Buffering can delay a failed write, so the test accepts the error from any of these calls and
  // fails only when all of them succeed.
  try {
    trace.Finish();
    trace.store().SetInt("money", 1);
    trace.Finish();
    ADD_FAILURE() << "written to /dev/full";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot write the trace \"/dev/full\": No space left on device");
  }
}

}  // namespace
}  // namespace finlines::testing
