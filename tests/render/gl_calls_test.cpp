// Every GL entry point the renderer calls is counted (render/gl_api.h), so the calls per frame the window
// and the page report are all of them.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>


namespace finlines::render {
namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GlCallsTest, EveryEntryPointTheRendererCallsIsCounted) {
  const std::filesystem::path folder = FINLINES_SOURCE_DIR "/src/render";
  const std::string api = Read(folder / "gl_api.h");
  std::set<std::string> counted;
  const std::regex defined(R"(#define (gl[A-Z]\w*)\(\.\.\.\))");
  for (auto it = std::sregex_iterator(api.begin(), api.end(), defined); it != std::sregex_iterator(); ++it)
    counted.insert((*it)[1]);
  ASSERT_GT(counted.size(), 50u);
  const std::regex call(R"(\b(gl[A-Z]\w*)\s*\()");
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename() == "gl_api.h") continue;
    const std::string text = Read(entry.path());
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(counted.count((*it)[1]))
          << (*it)[1] << " in " << entry.path().filename() << " is not counted";
    }
  }
}

}  // namespace
}  // namespace finlines::render
