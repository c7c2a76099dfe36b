// Every input a fuzzer found a fault with is kept under fuzz/regressions/ and replayed here through the
// same code the fuzz targets run, in the ordinary build.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/harness.h"
#include "app/app_test_support.h"

namespace finlines::testing {
namespace {

namespace fs = std::filesystem;

// Lists the entries directly inside the target's folder, in whatever order the file system gives
// them. A missing folder makes directory_iterator throw, which fails the test.
std::vector<fs::path> Findings(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& entry :
       fs::directory_iterator(fs::path(FINLINES_SOURCE_DIR) / "fuzz/regressions" / target))
    files.push_back(entry.path());
  return files;
}

void Replay(const std::string& target, void (*run)(const uint8_t*, size_t)) {
  std::vector<fs::path> files = Findings(target);
  // With no files the loop below would pass without running anything, so an empty folder counts as
  // a failure.
  EXPECT_FALSE(files.empty());
  for (const fs::path& file : files) {
    std::string bytes = ReadFile(file);
    // The pointer refers to this pass's string and is valid only during the call. A throw is
    // reported with the file's path, and the loop goes on to the next file.
    EXPECT_NO_THROW(run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << file;
  }
}

TEST(FuzzRegressionsTest, SceneFilesAreReadOrRefused) {
  Replay("scene_loader", &fuzz::RunSceneInput);
}

TEST(FuzzRegressionsTest, ScriptsAreReadOrRefused) {
  Replay("script_reader", &fuzz::RunScriptInput);
}

TEST(FuzzRegressionsTest, SaveFilesEndInAWorkingStore) {
  Replay("settings_store", &fuzz::RunStoreInput);
}

TEST(FuzzRegressionsTest, ANumberTooLargeForJsonIsAnErrorNamingTheFile) {
  // EXPECT_THROW checks only the type, so the inner catch compares the message and rethrows. 1e400
  // is beyond a double's largest value, about 1.8e308.
  EXPECT_THROW(
      {
        try {
          ParseScript(R"({"steps": [{"at": 1e400, "release": {}}]})", "big.json");
        } catch (const ScriptError& e) {
          EXPECT_STREQ(e.what(), "big.json: not valid JSON: a number is too large to read");
          throw;
        }
      },
      ScriptError);
  fuzz::FuzzEngine fuzz;
  try {
    // If this returns normally, the next line records the failure, since the catch block would
    // never run.
    fuzz.engine.OpenSceneText(R"({"objects": [{"name": "Far", "position": [1e400, 0, 0]}]})", "far.json", 1);
    ADD_FAILURE() << "the scene was accepted";
  } catch (const SceneError& e) {
    EXPECT_STREQ(e.what(), "far.json: malformed JSON: a number is too large to read");
  }
}

}  // namespace
}  // namespace finlines::testing
