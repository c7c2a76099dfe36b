#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace finlines {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // broken data or a failure while running
inline constexpr int kExitUsage = 2;    // unknown flag, bad value, unusable path

// A command line that cannot be carried out; the message names the flag or path and the problem.
struct UsageError : std::runtime_error {
  using runtime_error::runtime_error;
};

enum class AppCommand { Play, Headless, Store, Check, Describe };
enum class StoreAction { List, Get, Set, Reset };

struct WindowSize {
  int width = 0;
  int height = 0;
};

struct AppOptions {
  AppCommand command = AppCommand::Play;

  // Play and headless runs.
  double seconds = 10.0;
  bool secondsGiven = false;  // the window plays until it is closed unless --seconds was given
  int fps = 60;
  std::optional<uint64_t> seed;
  std::optional<uint64_t> monkey;  // seed of the random input of a soak run (headless only)
  std::optional<int> level;        // build index to open instead of the boot scene (0)
  std::optional<std::filesystem::path> script;
  std::optional<std::filesystem::path> dump;
  std::optional<std::filesystem::path> screenshot;
  std::optional<WindowSize> windowSize;  // the window's (and the screenshot's) size in pixels
  std::optional<std::filesystem::path> assets;
  std::optional<std::filesystem::path> trace;
  int traceEvery = 1;
  std::vector<std::string> traceFilters;  // tag, name or path
  bool log = false;
  bool mute = false;     // no sound effects in the window
  bool watch = false;    // reload the running level when its files change (window)
  bool inspect = false;  // start with the debug panel shown (window)

  // Play, headless runs and the store tool.
  std::optional<std::filesystem::path> save;

  // The store tool.
  StoreAction storeAction = StoreAction::List;
  std::string storeKey;
  int32_t storeValue = 0;
};

// What to do after parsing: run `options`, or stop at once with `exitCode`, printing `message` (help text
// to stdout when the exit code is 0, an error to stderr otherwise).
struct ParsedCommandLine {
  AppOptions options;
  std::optional<int> exitCode;
  std::string message;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

}  // namespace finlines
