/*
 * Feeds command lines written as plain strings to ParseCommandLine and checks the options or the
 * error that comes back. The result has two forms: without an exitCode the options are to be used,
 * and with one the program should stop and show the message. Most tests walk a table of lines,
 * each under a SCOPED_TRACE so that a failure names its line. No engine, window or file is
 * involved.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"

namespace finlines {
namespace {

// Splits the line at white space, so an argument cannot contain a blank and quotes have no
// meaning. The first word stands for the program name, as in a real argv.
ParsedCommandLine Parse(const std::string& line) {
  std::vector<std::string> words{"finlines"};
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  // The pointers are collected only once words is complete, since a push_back that reallocates
  // would leave earlier c_str pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Options that were not given stay unset rather than taking a made-up value, so the caller can
// tell "no seed" from a seed of 0.
TEST(OptionsTest, NoFlagsPlaysWithDefaults) {
  ParsedCommandLine p = Parse("");
  ASSERT_FALSE(p.exitCode);
  EXPECT_EQ(p.options.command, AppCommand::Play);
  EXPECT_EQ(p.options.seconds, 10.0);
  EXPECT_EQ(p.options.fps, 60);
  EXPECT_FALSE(p.options.seed);
  EXPECT_FALSE(p.options.level);
  EXPECT_FALSE(p.options.save);
  EXPECT_FALSE(p.options.log);
}

TEST(OptionsTest, HeadlessRunTakesEveryFlag) {
  ParsedCommandLine p = Parse(
      "--headless --seconds 2.5 --fps 30 --seed 18446744073709551615 --level 3 --script s.json --dump d.json "
      "--save p.db --assets A --log");
  ASSERT_FALSE(p.exitCode) << p.message;
  const AppOptions& o = p.options;
  EXPECT_EQ(o.command, AppCommand::Headless);
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.fps, 30);
  // The largest 64-bit value must come through exactly; the next number up is among the rejected
  // lines below.
  EXPECT_EQ(o.seed, UINT64_MAX);
  EXPECT_EQ(o.level, 3);
  EXPECT_EQ(o.script, "s.json");
  EXPECT_EQ(o.dump, "d.json");
  EXPECT_EQ(o.save, "p.db");
  EXPECT_EQ(o.assets, "A");
  EXPECT_TRUE(o.log);
}

TEST(OptionsTest, WindowSizeIsWidthByHeight) {
  ParsedCommandLine p = Parse("--window-size 412x915 --screenshot s.png");
  ASSERT_FALSE(p.exitCode) << p.message;
  ASSERT_TRUE(p.options.windowSize);
  EXPECT_EQ(p.options.windowSize->width, 412);
  EXPECT_EQ(p.options.windowSize->height, 915);
  // Without the flag the size stays unset.
  EXPECT_FALSE(Parse("").options.windowSize);
}

// Covers where --save may stand, before the word store, between it and the action or after the
// action's words, and how keys and values that begin with '-' are read.
TEST(OptionsTest, StoreActions) {
  struct Case {
    const char* line;
    StoreAction action;
    const char* key;
    int32_t value;
    const char* save;
  };
  // Fields that an action does not use are expected at their defaults, an empty key and 0. An
  // empty save means the flag was not given. The value -2147483648 needs no "--" before it: a
  // negative number in the VALUE place is not taken for a flag.
  const Case cases[] = {
      {"store list", StoreAction::List, "", 0, ""},
      {"store get Money", StoreAction::Get, "Money", 0, ""},
      {"store set Money -2147483648", StoreAction::Set, "Money", INT32_MIN, ""},
      {"store set lvl1Fish 3 --save a.db", StoreAction::Set, "lvl1Fish", 3, "a.db"},
      {"--save b.db store reset", StoreAction::Reset, "", 0, "b.db"},
      {"store --save c.db list", StoreAction::List, "", 0, "c.db"},
      // After "--" every word is the action's, so a key may begin with '-'.
      {"store --save d.db set -- -x -5", StoreAction::Set, "-x", -5, "d.db"},
      {"store get -- --save", StoreAction::Get, "--save", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommandLine p = Parse(c.line);
    ASSERT_FALSE(p.exitCode) << p.message;
    EXPECT_EQ(p.options.command, AppCommand::Store);
    EXPECT_EQ(p.options.storeAction, c.action);
    EXPECT_EQ(p.options.storeKey, c.key);
    EXPECT_EQ(p.options.storeValue, c.value);
    EXPECT_EQ(p.options.save.value_or(""), c.save);
  }
}

// The check command accepts --assets on either side of its name. The describe command is tested
// bare, because with --assets it is one of the rejected lines below.
TEST(OptionsTest, CheckAndDescribeTakeOnlyTheDataFolder) {
  struct Case {
    const char* line;
    AppCommand command;
    const char* assets;
  };
  const Case cases[] = {
      {"check", AppCommand::Check, ""},
      {"check --assets data", AppCommand::Check, "data"},
      {"--assets data check", AppCommand::Check, "data"},
      {"describe", AppCommand::Describe, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommandLine p = Parse(c.line);
    ASSERT_FALSE(p.exitCode) << p.message;
    EXPECT_EQ(p.options.command, c.command);
    EXPECT_EQ(p.options.assets.value_or("").string(), c.assets);
  }
}

// Each --trace-filter adds to the list, in the order given, instead of replacing the one before.
TEST(OptionsTest, TraceTakesAFileAStepAndRepeatedFilters) {
  ParsedCommandLine p =
      Parse("--headless --trace t.jsonl --trace-every 5 --trace-filter fish --trace-filter Canvas/Money");
  ASSERT_FALSE(p.exitCode) << p.message;
  EXPECT_EQ(p.options.trace.value_or("").string(), "t.jsonl");
  EXPECT_EQ(p.options.traceEvery, 5);
  EXPECT_EQ(p.options.traceFilters, (std::vector<std::string>{"fish", "Canvas/Money"}));
}

// Each row pairs a line with a part of the message it must produce, so the rest of the wording may
// change freely. A new flag that needs a window, a trace file or a certain command should get a
// row here.
TEST(OptionsTest, BadCommandLinesNameTheProblemAndExitWithUsage) {
  struct Case {
    const char* line;
    const char* message;
  };
  // Several rows sit just past a limit: fps 0 and 1001 around 1 to 1000, seed 2^64, and
  // 2147483648, one above the int32 maximum. "nan" and "inf" are there because common number
  // parsers accept them, and "2s" because a parser may stop at the digits. In "store set -- a 1
  // --save x.db" the four words after "--" all belong to the action, which is too many for KEY
  // VALUE.
  const Case cases[] = {
      {"--bogus", "--bogus"},
      {"stray", "stray"},
      {"--seconds", "--seconds"},
      {"--seconds -1", "--seconds: expected a number of seconds, 0 or more, got \"-1\""},
      {"--seconds abc", "--seconds: expected a number of seconds, 0 or more, got \"abc\""},
      {"--seconds 2s", "got \"2s\""},
      {"--seconds nan", "got \"nan\""},
      {"--seconds inf", "got \"inf\""},
      {"--fps 0", "--fps: expected a whole number from 1 to 1000, got \"0\""},
      {"--fps 1001", "--fps: expected a whole number from 1 to 1000, got \"1001\""},
      {"--fps 2.5", "--fps: expected a whole number from 1 to 1000, got \"2.5\""},
      {"--seed -1", "--seed: expected a whole number, 0 or more, got \"-1\""},
      {"--seed 18446744073709551616", "--seed: expected a whole number"},
      {"--level -1", "--level: expected a build index (a whole number, 0 or more), got \"-1\""},
      {"--level one", "--level: expected a build index"},
      {"--headless --screenshot out.png", "--screenshot needs a window"},
      {"store", "store: missing action"},
      {"store drop", "store: unknown action \"drop\""},
      {"store get", "store get: expected exactly one KEY"},
      {"store set Money", "store set: expected KEY VALUE"},
      {"store set Money 2147483648", "store set VALUE: expected a 32-bit integer"},
      {"store set Money ten", "store set VALUE: expected a 32-bit integer"},
      {"store list extra", "store list: takes no arguments"},
      {"store set -- a 1 --save x.db", "store set: expected KEY VALUE"},
      {"--headless -- store list", "\"--\" is only for the store tool's KEY and VALUE"},
      {"store list --seconds 3", "store: --seconds does not apply"},
      {"--headless store list", "store: --headless does not apply"},
      {"check --headless", "--headless"},
      {"--headless check", "check: --headless does not apply"},
      {"--save a.db check", "check: --save does not apply"},
      {"describe --assets data", "--assets"},
      {"check extra", "extra"},
      {"--headless --trace-every 2", "--trace-every needs --trace FILE"},
      {"--headless --trace-filter fish", "--trace-filter needs --trace FILE"},
      {"--headless --trace t.jsonl --trace-every 0", "--trace-every: expected a whole number, 1 or more"},
      {"store list --trace t.jsonl", "store: --trace does not apply"},
      {"--headless --watch", "--watch needs a window"},
      {"--headless --inspect", "--inspect needs a window"},
      {"--headless --window-size 412x915", "--window-size needs a window"},
      {"--window-size 412", "--window-size: expected a size WxH in pixels"},
      {"--window-size 412x", "--window-size: expected a size WxH in pixels"},
      {"--window-size 40x915", "got \"40x915\""},
      {"--window-size 412x915x3", "--window-size: expected a size WxH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommandLine p = Parse(c.line);
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(p.exitCode);
    EXPECT_EQ(*p.exitCode, kExitUsage);
    EXPECT_NE(p.message.find(c.message), std::string::npos) << p.message;
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
    // that does not search the whole message.
    EXPECT_EQ(p.message.rfind("finlines: ", 0), 0u) << p.message;
  }
}

// Help also sets exitCode, so the caller stops without playing, but with the success code instead
// of the usage one.
TEST(OptionsTest, HelpExitsCleanlyWithTheFlags) {
  ParsedCommandLine p = Parse("--help");
  ASSERT_TRUE(p.exitCode);
  EXPECT_EQ(*p.exitCode, kExitOk);
  for (const char* flag : {"--headless", "--seconds", "--fps", "--seed", "--save", "--level", "--script",
                           "--dump", "--log", "--assets", "store", "check", "describe"}) {
    EXPECT_NE(p.message.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
}  // namespace finlines
