// The committed game data is what its generator writes: hand edits to assets/ would be lost the next
// time a designer runs the generator, and a generator change not run would never reach the game.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/app_test_support.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;
using finlines::testing::Quote;
using finlines::testing::ReadFile;
using finlines::testing::TempDir;

std::set<std::string> JsonFilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

TEST(GeneratedAssets, CommittedAssetsAreExactlyWhatTheGeneratorWrites) {
  TempDir dir;
  const fs::path source = FINLINES_SOURCE_DIR;
  const std::string command =
      "python3 " + Quote(source / "scripts/generate-assets") + " " + Quote(dir.path() / "assets");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const fs::path written = dir.path() / "assets", committed = source / "assets";
  const std::set<std::string> files = JsonFilesUnder(written);
  EXPECT_EQ(JsonFilesUnder(committed), files) << "the same files";
  for (const std::string& file : files) {
    EXPECT_EQ(ReadFile(committed / file), ReadFile(written / file))
        << file << " differs: run scripts/generate-assets and commit what it writes";
  }
}

}  // namespace
}  // namespace finlines
