// The first minute of a new game as scripts/first-minute plays it: a player who does only what the screen
// says and acts 1.2 s after each prompt, whose first line stops short of the drop point.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app_test_support.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using finlines::testing::Quote;
using finlines::testing::ReadFile;
using finlines::testing::TempDir;

// The seconds the report gives on the line that starts with `label`, or a negative number.
double Figure(const std::string& report, const std::string& label) {
  const size_t at = report.find(label);
  if (at == std::string::npos) return -1.0;
  return std::stod(report.substr(at + label.size()));
}

TEST(FirstMinute, APromptedPlayerIsNeverLeftWithoutGuidanceAndFinishesLevelOneInAMinute) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  TempDir dir;
  const fs::path report = dir / "report.txt";
  const std::string command = "python3 " + Quote(fs::path(FINLINES_SOURCE_DIR) / "scripts/first-minute") +
                              " --binary " + Quote(FINLINES_BINARY_DIR "/src/app/finlines") +
                              " --player prompted --reaction 1.2 --miss-first --seconds 80 > " +
                              Quote(report);
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string text = ReadFile(report);
  struct Goal {
    const char* label;
    double most;
  };
  const Goal goals[] = {{"first purchase: ", 12.0},
                        {"level complete: ", 60.0},
                        {"missed line prompted again: ", 2.0},
                        {"longest stretch without guidance: ", 4.0}};
  for (const Goal& goal : goals) {
    const double seconds = Figure(text, goal.label);
    EXPECT_GE(seconds, 0.0) << goal.label << "never reached:\n" << text;
    EXPECT_LE(seconds, goal.most) << goal.label << "\n" << text;
  }
}

}  // namespace
}  // namespace finlines
