// The real executable's window runs: screenshots, timed play, quitting on a signal, and no display.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "app/app_test_support.h"
#include "app/options.h"
#include "platform/settings_store.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// this process's environment, DISPLAY included.
extern char** environ;

namespace finlines {
namespace {

using finlines::testing::Quote;
using finlines::testing::ReadFile;
using finlines::testing::RunFinlines;
using finlines::testing::TempDir;
using finlines::testing::WriteAssets;

// A red box filling the middle of the view, a label at the top.
const char* kTinyScene = R"({"name": "tiny", "objects": [
  {"name": "Main Camera", "tag": "MainCamera", "position": [0, 0, -10],
   "components": [{"type": "Camera", "background": [0.1, 0.2, 0.6, 1]}]},
  {"name": "Box", "scale": [4, 4, 4],
   "components": [{"type": "MeshRenderer", "mesh": "box", "colors": [[1, 0, 0, 1]]}]},
  {"name": "MoneyText", "components": [{"type": "UiRect"}, {"type": "Label", "text": "$ 5"}]}]})";

// Looks just at whether the variable is set, not at whether a display server answers.
bool HasDisplay() {
  return std::getenv("DISPLAY") != nullptr;
}

// A PNG decoded to four bytes per pixel. The deleter is stbi_image_free because stb allocates the
// buffer. A failed load leaves pixels null, so callers check it before reading any pixel.
struct Png {
  int width = 0, height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> pixels{nullptr, stbi_image_free};

  explicit Png(const std::filesystem::path& file) {
    int channels = 0;
    // The final 4 asks stb for four channels whatever the file holds; At relies on that stride.
    // The count stored in channels is the file's own and is not used.
    pixels.reset(stbi_load(file.c_str(), &width, &height, &channels, 4));
  }
  // Rows are packed with no padding, top row first. In a 540-wide image (270, 480) starts at byte
  // 4 * (480 * 540 + 270) = 1037880. The coordinates must lie inside the image.
  const unsigned char* At(int x, int y) const { return pixels.get() + 4 * (y * width + x); }
  // Red must lead both other channels by more than 60, which leaves room for shading on the box.
  // The scene's background has more blue than red, so it fails. The bytes are promoted to int, so
  // adding 60 cannot wrap.
  bool Reddish(int x, int y) const {
    const unsigned char* p = At(x, y);
    return p[0] > p[1] + 60 && p[0] > p[2] + 60;
  }
};

// GoogleTest builds a new fixture for each test, so the tests share neither assets nor a save
// file. The directory member is constructed before the constructor body writes into it.
class WindowAppTest : public ::testing::Test {
 protected:
  WindowAppTest() { assets = WriteAssets(dir / "assets", {kTinyScene}); }

  // Nothing here creates save.db, so a test can take its existence after a run as proof that the
  // game opened its store.
  std::string Args(const std::string& more) const {
    return fmt::format("--assets {} --save {} {}", Quote(assets), Quote(dir / "save.db"), more);
  }

  TempDir dir;
  std::filesystem::path assets;
};

TEST_F(WindowAppTest, ScreenshotIsTheLastFrameAtPhoneSize) {
  if (!HasDisplay()) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  std::filesystem::path shot = dir / "shot.png";
  finlines::testing::Run run = RunFinlines(
      Args(fmt::format("--seconds 0.5 --screenshot {} --dump {}", Quote(shot), Quote(dir / "d.json"))),
      dir.path());
  // A failed run may leave no file, so this stops the test before the image is loaded.
  ASSERT_EQ(run.code, 0) << run.err;
  Png png(shot);
  ASSERT_TRUE(png.pixels) << "not a PNG: " << shot;
  EXPECT_EQ(png.width, 540);
  EXPECT_EQ(png.height, 960);
  // (270, 480) is the exact centre of a 540 x 960 image, where the camera looks straight at the
  // box.
  EXPECT_TRUE(png.Reddish(270, 480)) << "the box in the middle";
  EXPECT_FALSE(png.Reddish(10, 950)) << "the background below it";
  EXPECT_EQ(nlohmann::json::parse(ReadFile(dir / "d.json"))["time"], 0.5)
      << "the run finished after the shot";
}

// There is no display check here: the bad path has to be reported with code 2 even on a machine
// where opening a window would end with code 1.
TEST_F(WindowAppTest, ScreenshotToAnUnwritablePathFailsBeforeTheRun) {
  finlines::testing::Run run = RunFinlines(Args("--screenshot /nonexistent-dir/shot.png"), dir.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("--screenshot"), std::string::npos) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "save.db")) << "the store is not touched";
}

TEST_F(WindowAppTest, PlayForGivenSecondsThenQuitsCleanly) {
  if (!HasDisplay()) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  finlines::testing::Run run = RunFinlines(
      Args(fmt::format("--seconds 0.5 --mute --log --dump {}", Quote(dir / "d.json"))), dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  nlohmann::json dump = nlohmann::json::parse(ReadFile(dir / "d.json"));
  // Exact equality works because time advances in fixed steps: 30 steps making 0.5 s are 1/60 s
  // each, and real frame times do not enter the sum.
  EXPECT_EQ(dump["time"], 0.5) << "30 fixed steps, however fast the frames were";
  EXPECT_NE(run.err.find("sound: muted"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" frames; frame work median "), std::string::npos) << run.err;
}

// A multisampled context costs a software rasteriser about 150 ms more to make, and a second context
// after it more again, before the first frame; the first frames at full resolution cost 30-45 ms each.
TEST_F(WindowAppTest, UnderSoftwareGlTheWindowIsMadeOnceWithoutMultisamplingAndStartsAtALowScale) {
  if (!HasDisplay()) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  const char* before = std::getenv("LIBGL_ALWAYS_SOFTWARE");
  // The text is copied because setenv may invalidate the pointer getenv returned. After that,
  // before serves just to tell whether the variable was set.
  const std::string kept = before ? before : "";
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  finlines::testing::Run run = RunFinlines(Args("--seconds 0.2 --mute --log"), dir.path());
  // The environment is restored before the first ASSERT, since a failing ASSERT returns at once
  // and would leave software rendering forced for later tests in this process.
  if (before)
    ::setenv("LIBGL_ALWAYS_SOFTWARE", kept.c_str(), 1);
  else
    ::unsetenv("LIBGL_ALWAYS_SOFTWARE");
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("GL context after "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(0 samples, made once)"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("renderer and sound after "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("drawing the world at scale 0.375 to start"), std::string::npos)
      << "the render scale's floor, climbing only when frames are quick: " << run.err;
}

TEST_F(WindowAppTest, TerminateSignalEndsPlayCleanly) {
  if (!HasDisplay()) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  std::filesystem::path err = dir / "stderr.txt", dump = dir / "d.json";
  // With exec the shell is replaced by the game, so pid is the game's own. Without it the signal
  // and the exit status could belong to sh instead.
  std::string command = fmt::format("exec '{}/src/app/finlines' {} 2>{}", FINLINES_BINARY_DIR,
                                    Args(fmt::format("--mute --log --dump {}", Quote(dump))), Quote(err));
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // The window reports its GL context once SDL (and its signal handling) is up, however long a slow
  // machine takes to get there; a game that never gets there fails the test by ending on its own (or
  // by the test's timeout), not by a deadline of this test's.
  int status = 0;
  bool up = false;
  while (!(up = ReadFile(err).find("window: ") != std::string::npos)) {
    // WNOHANG keeps the poll from blocking. If the child has ended, this call also reaps it, and
    // pid must not be signalled afterwards; the ASSERT on up below guarantees that.
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(up) << "the game ended before its window was up: " << ReadFile(err);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A process killed by SIGTERM's default action does not count as exited, so this tells a handled
  // signal from an abrupt death.
  ASSERT_TRUE(WIFEXITED(status)) << ReadFile(err);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
  // No --seconds is given, so the signal is what ends the run, and the dump shows that the closing
  // work was still done.
  EXPECT_TRUE(std::filesystem::exists(dump)) << "the run was finished, not cut off";
}

// The store as another process sees it, read-only and without disturbing the game's writes (WAL);
// nothing while it cannot be read, as for the moments the game's opening of it holds its locks.
std::optional<std::map<std::string, int32_t>> PeekStore(const std::filesystem::path& file) {
  std::map<std::string, int32_t> values;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (code == SQLITE_OK)
    code = sqlite3_prepare_v2(db, "SELECT key, value FROM settings", -1, &select, nullptr);
  while (code == SQLITE_OK && (code = sqlite3_step(select)) == SQLITE_ROW) {
    values[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))] = sqlite3_column_int(select, 1);
    code = SQLITE_OK;
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  if (code != SQLITE_DONE) return std::nullopt;
  return values;
}

// The window plays in real time, so the census save comes a fifth of a second after the purchase; a
// phone's tab, or a desktop game, may be killed in between. The purchase must already hold both.
TEST_F(WindowAppTest, AGameKilledRightAfterAPurchaseKeepsTheMoneyAndTheFish) {
  if (!HasDisplay()) GTEST_SKIP() << "no display (the test script runs under xvfb-run)";
  const std::filesystem::path save = dir / "save.db", script = dir / "buy.json", err = dir / "stderr.txt";
  {
    auto store = SqliteSettingsStore::Open(save, nullptr);
    store->SetInt("money", 1000);
    store->SetInt("lvl1Fish", 1);
  }
  finlines::testing::WriteFile(script, R"({"steps": [{"at": 4.0, "click": "AddFishButton"}]})");
  const std::string command = fmt::format(
      "exec '{}/src/app/finlines' --assets {} --save {} --script {} --mute 2>{}", FINLINES_BINARY_DIR,
      Quote(FINLINES_SOURCE_DIR "/assets"), Quote(save), Quote(script), Quote(err));
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Killed the moment the store shows the money spent, however slowly the machine got there. A store
  // that cannot be read at that moment has not shown it: killing then would prove nothing.
  const auto spent = [&] {
    std::optional<std::map<std::string, int32_t>> values = PeekStore(save);
    return values && (*values)["money"] != 1000;
  };
  int status = 0;
  bool ended = false;
  while (!spent()) {
    if ((ended = ::waitpid(pid, &status, WNOHANG) == pid)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_FALSE(ended) << "the game ended before it bought: " << ReadFile(err);
  ::kill(pid, SIGKILL);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::optional<std::map<std::string, int32_t>> peeked = PeekStore(save);
  ASSERT_TRUE(WIFSIGNALED(status)) << ReadFile(err);
  ASSERT_TRUE(peeked) << "the store left by the killed game cannot be read";
  std::map<std::string, int32_t>& seen = *peeked;
  EXPECT_EQ(seen["money"], 996) << "the fish's price is spent";
  EXPECT_EQ(seen["lvl1Fish"], 2) << "the scene's fish and the one bought";
  const auto reopened = SqliteSettingsStore::Open(save, nullptr)->All();
  const std::map<std::string, int32_t> read(reopened.begin(), reopened.end());
  EXPECT_EQ(read, seen) << "the game reads what was left";
}

// `env` runs the executable with the display variables removed and SDL choosing its own driver.
finlines::testing::Run RunWithoutDisplay(const std::string& args, const std::filesystem::path& scratch,
                                         const std::string& sdlDriver = "") {
  // Either form fits the same slot in the command: env takes its -u options first and NAME=value
  // assignments after them, just before the program.
  std::string env = sdlDriver.empty() ? "-u SDL_VIDEODRIVER" : "SDL_VIDEODRIVER=" + sdlDriver;
  std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  std::string command =
      fmt::format("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR {} '{}/src/app/finlines' {} >{} 2>{}",
                  env, FINLINES_BINARY_DIR, args, Quote(out), Quote(err));
  int status = std::system(command.c_str());
  finlines::testing::Run run;
  // std::system returns a wait status, not an exit code, so it has to be decoded. A shell that did
  // not exit normally gives -1, which matches no code expected here.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

TEST_F(WindowAppTest, PlayWithoutADisplaySaysSoInOneLine) {
  finlines::testing::Run run = RunWithoutDisplay(Args(""), dir.path());
  EXPECT_EQ(run.code, 1);
  EXPECT_EQ(run.err,
            "finlines: there is no display to open the window on; use --headless to run without one\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "save.db")) << "the store is not touched";
}

// SDL has no driver called "nonesuch", so video cannot start at all, whereas the test above lets
// SDL pick a driver itself.
TEST_F(WindowAppTest, ScreenshotWithoutAnyVideoSaysSoInOneLine) {
  finlines::testing::Run run = RunWithoutDisplay(
      Args(fmt::format("--screenshot {}", Quote(dir / "shot.png"))), dir.path(), "nonesuch");
  EXPECT_EQ(run.code, 1);
  // rfind with position 0 can match just at the start, which makes it a prefix test.
  EXPECT_EQ(run.err.rfind("finlines: --screenshot needs a display", 0), 0u) << run.err;
  // The first newline must be the last character. Empty output would also pass, as both sides
  // become npos, but the prefix check above rules that out.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "shot.png"));
}

TEST(WindowOptions, MuteAndTimedPlay) {
  // The count passed to ParseCommandLine includes the program name, so it must follow the array's
  // length when flags are added.
  const char* timed[] = {"finlines", "--mute", "--seconds", "3"};
  ParsedCommandLine parsed = ParseCommandLine(4, timed);
  ASSERT_FALSE(parsed.exitCode) << parsed.message;
  EXPECT_TRUE(parsed.options.mute);
  EXPECT_TRUE(parsed.options.secondsGiven);
  EXPECT_EQ(parsed.options.seconds, 3.0);

  const char* plain[] = {"finlines"};
  parsed = ParseCommandLine(1, plain);
  EXPECT_FALSE(parsed.options.mute);
  EXPECT_FALSE(parsed.options.secondsGiven) << "the window plays until it is closed";

  const char* help[] = {"finlines", "--help"};
  parsed = ParseCommandLine(2, help);
  for (const char* flag : {"--headless", "--seconds", "--fps", "--seed", "--level", "--script", "--dump",
                           "--screenshot", "--assets", "--save", "--log", "--mute", "store"})
    EXPECT_NE(parsed.message.find(flag), std::string::npos) << flag << " missing from:\n" << parsed.message;
}

}  // namespace
}  // namespace finlines
