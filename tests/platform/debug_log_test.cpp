/*
 * Checks a log that always keeps its newest lines in memory and can also copy them to a file and
 * to stderr. The two copies are switched on separately and get only the lines written from then
 * on, while memory holds earlier lines as well.
 */
#include "platform/debug_log.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/portable_test.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Binary mode keeps line ends exactly as written. A file that cannot be opened reads as an empty
// string.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DebugLogTest, MemoryKeepsOnlyTheLastLinesInOrder) {
  DebugLog log;
  const size_t total = DebugLog::kMaxLines + 2500;
  for (size_t i = 0; i < total; ++i) {
    log.Write(std::to_string(i));
    if (i == DebugLog::kMaxLines + 7) {  // reading after the wrap must not disturb later order
      EXPECT_EQ(log.lines().back(), std::to_string(i));
    }
  }
  const std::vector<std::string>& lines = log.lines();
  ASSERT_EQ(lines.size(), DebugLog::kMaxLines);
  // Numbers 0 to total - 1 were written, so with 2500 more than fit, the oldest line left is
  // "2500".
  EXPECT_EQ(lines.front(), std::to_string(total - DebugLog::kMaxLines));
  EXPECT_EQ(lines.back(), std::to_string(total - 1));
  // Each number must follow the one before it, which rules out a gap or a swap where the storage
  // wraps.
  for (size_t i = 1; i < lines.size(); ++i)
    ASSERT_EQ(std::stoul(lines[i]), std::stoul(lines[i - 1]) + 1) << i;
}

TEST(DebugLogTest, FileGetsEachLineFlushedAsItIsWritten) {
  // mkdtemp replaces the six X characters in place, so it needs this writable string, which
  // afterwards holds the real directory name.
  std::string pattern = ::testing::TempDir() + "debug-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path file = fs::path(pattern) / "debug.log";
  // The temporary stream closes at the end of the statement, so the old text is on disk before the
  // log opens the file and has to discard it.
  std::ofstream(file) << "old run\n";

  DebugLog log;
  log.Write("before the file");
  log.OpenFile(file);
  log.Write("Same Fish..........");
  // The log still has the file open, so the line can only be seen here if it was flushed.
  EXPECT_EQ(ReadBytes(file), "Same Fish..........\n");
  log.Write("");
  log.Write("shark is very close");
  EXPECT_EQ(ReadBytes(file), "Same Fish..........\n\nshark is very close\n");
  EXPECT_THAT(log.lines(), ElementsAre("before the file", "Same Fish..........", "", "shark is very close"));
  fs::remove_all(pattern);
}

TEST(DebugLogTest, FileThatCannotBeOpenedThrowsWithThePath) {
  DebugLog log;
  try {
    log.OpenFile("/nonexistent-dir/debug.log");
    // Reached only when nothing was thrown; an exception of another type leaves the try block and
    // fails the test too.
    FAIL() << "expected DebugLogError";
  } catch (const DebugLogError& error) {
    EXPECT_THAT(error.what(), HasSubstr("/nonexistent-dir/debug.log"));
  }
}

TEST(DebugLogTest, StderrGetsLinesOnlyWhileEnabled) {
  FINLINES_SKIP_UNDER_NODE("captures stderr through file descriptors");
  DebugLog log;
  ::testing::internal::CaptureStderr();
  log.Write("hidden");
  log.EnableStderr(true);
  log.Write("Clicked on Shop");
  log.EnableStderr(false);
  log.Write("hidden again");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Clicked on Shop\n");
}

}  // namespace
}  // namespace finlines
