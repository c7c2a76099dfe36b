/*
 * Checks the analytics and attribution services together with the sinks that receive their events.
 * A service takes a sink and a clock, and turns one call into one event stamped with one clock
 * reading. The fixture owns the temporary directory, the memory sink and the counter behind the
 * clocks, so services built in one test share a single time line. Tests about text, files or
 * failures mostly call Record directly with their own values.
 */
#include "platform/services.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <ostream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace finlines {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ServiceEvent; inside the unnamed namespace below it would not be picked up and failures would
// print raw bytes.
void PrintTo(const ServiceEvent& event, std::ostream* out) {
  *out << ToJsonLine(event);
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A game clock that advances by a quarter second per reading, so each event shows which reading it got.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
    // that ends with them.
    std::string pattern = ::testing::TempDir() + "services-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The overload with an error code keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(dir_, ignored);
  }

  std::function<double()> Clock() {
    // Each clock adds to the same now_, so two services calling in turn read 0.25, 0.5, 0.75.
    // Quarters are exact in binary, which lets the tests compare times with ==.
    return [this] { return now_ += 0.25; };
  }

  fs::path dir_;
  double now_ = 0;
  MemoryEventSink memory_;
};

TEST_F(ServicesTest, ServicesRecordTheirEventsWithTheClockTime) {
  Analytics analytics(memory_, Clock());
  Attribution attribution(memory_, Clock());
  analytics.Initialize();
  attribution.TrackEvent("af_level", {{"af_level", "0"}});
  analytics.Progression(ProgressionStatus::Start, "1");
  analytics.Progression(ProgressionStatus::Complete, "1");
  attribution.TrackEvent("no_params", {});

  EXPECT_THAT(
      memory_.events,
      ElementsAre(ServiceEvent{0.25, "analytics", "initialize", {}},
                  ServiceEvent{0.5, "attribution", "af_level", {{"af_level", "0"}}},
                  ServiceEvent{0.75, "analytics", "progression", {{"status", "start"}, {"name", "1"}}},
                  ServiceEvent{1.0, "analytics", "progression", {{"status", "complete"}, {"name", "1"}}},
                  ServiceEvent{1.25, "attribution", "no_params", {}}));
}

TEST_F(ServicesTest, JsonLinesHoldOneObjectPerEventInFieldOrder) {
  const fs::path file = dir_ / "events.jsonl";
  JsonLinesEventSink sink(file);
  Analytics analytics(sink, Clock());
  Attribution attribution(sink, Clock());
  analytics.Initialize();
  analytics.Progression(ProgressionStatus::Start, "12");
  // "b" comes before "a" here, so an implementation that sorted the fields would fail.
  attribution.TrackEvent("af_level", {{"af_level", "12"}, {"b", "x"}, {"a", "y"}});

  // Read while the sink is still open: each event must already be flushed.
  EXPECT_THAT(ReadLines(file),
              ElementsAre(R"({"time":0.25,"service":"analytics","kind":"initialize","fields":{}})",
                          R"({"time":0.5,"service":"analytics","kind":"progression",)"
                          R"("fields":{"status":"start","name":"12"}})",
                          R"({"time":0.75,"service":"attribution","kind":"af_level",)"
                          R"("fields":{"af_level":"12","b":"x","a":"y"}})"));
}

TEST_F(ServicesTest, AwkwardTextStaysOnOneValidJsonLine) {
  const fs::path file = dir_ / "events.jsonl";
  const std::string awkward = "line\nbreak \"quoted\" back\\slash tab\t";
  {
    JsonLinesEventSink sink(file);
    // Neither \xff nor \xfe can occur in UTF-8. Each is replaced by U+FFFD, whose bytes are EF BF
    // BD, so two bad bytes read back as six.
    sink.Record({1.5, "attribution", awkward, {{awkward, awkward}, {"bad utf8", "\xff\xfe"}}});
  }
  const std::vector<std::string> lines = ReadLines(file);
  // A raw line break in the text would have split the event over several lines.
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json parsed = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(parsed["kind"], awkward);
  EXPECT_EQ(parsed["fields"][awkward], awkward);
  EXPECT_EQ(parsed["fields"]["bad utf8"], "\xEF\xBF\xBD\xEF\xBF\xBD");  // replacement characters
  EXPECT_EQ(parsed["time"], 1.5);
}

TEST_F(ServicesTest, ReopenedFileIsAppendedTo) {
  const fs::path file = dir_ / "events.jsonl";
  for (const char* kind : {"first", "second"}) {
    // The sink is destroyed at the end of each round. If opening truncated the file, only "second"
    // would remain.
    JsonLinesEventSink sink(file);
    sink.Record({0, "analytics", kind, {}});
  }
  const std::vector<std::string> lines = ReadLines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("first"));
  EXPECT_THAT(lines[1], HasSubstr("second"));
}

TEST_F(ServicesTest, FileThatCannotBeOpenedThrowsWithThePath) {
  const fs::path file = dir_ / "missing-dir" / "events.jsonl";
  try {
    JsonLinesEventSink sink(file);
    FAIL() << "expected SinkError";
  } catch (const SinkError& error) {
    EXPECT_THAT(error.what(), HasSubstr(file.string()));
  }
}

TEST_F(ServicesTest, WriteFailureIsKeptInsteadOfThrown) {
  // Linux lets this device be opened but fails writes to it as if the disk were full, so the error
  // arises in Record and not in the constructor.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  JsonLinesEventSink sink("/dev/full");
  EXPECT_NO_THROW(sink.Record({0, "analytics", "initialize", {}}));
  EXPECT_THAT(sink.error(), HasSubstr("/dev/full"));
  // A sink that has already failed must still accept events without throwing.
  EXPECT_NO_THROW(sink.Record({0, "analytics", "initialize", {}}));
}

TEST_F(ServicesTest, FanOutRecordsIntoEverySinkInOrder) {
  MemoryEventSink second;
  FanOutSink fan_out{memory_, second};
  Analytics analytics(fan_out, Clock());
  analytics.Initialize();
  analytics.Progression(ProgressionStatus::Complete, "3");
  // Checked first, because two empty sinks would also compare equal.
  ASSERT_EQ(memory_.events.size(), 2u);
  EXPECT_EQ(second.events, memory_.events);
}

}  // namespace
}  // namespace finlines
