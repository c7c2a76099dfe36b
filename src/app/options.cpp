/*
 * Turns the command line into AppOptions, or into a message and exit code. CLI11 splits the words
 * and stores most values as raw text in Parser; Finish then picks the command, converts and
 * range-checks the values that command uses, and refuses flags that do not belong to it. Problems
 * found on the way are thrown as UsageError or as CLI11's own errors, and ParseCommandLine catches
 * both, so its caller sees one result type. Words after "--" bypass CLI11 and are added to the
 * store action before Finish runs.
 */
#include "app/options.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <CLI/CLI.hpp>

namespace finlines {
namespace {

// The text "from 1 to 1000" in ReadRunValues repeats this limit, so the two must change together.
constexpr int kMaxFps = 1000;

// Flags that only mean something to a run; the store tool refuses them instead of ignoring them.
const char* const kRunFlags[] = {"--headless", "--seconds", "--fps",        "--seed",        "--level",
                                 "--script",   "--dump",    "--log",        "--screenshot",  "--assets",
                                 "--mute",     "--monkey",  "--trace",      "--trace-every", "--trace-filter",
                                 "--watch",    "--inspect", "--window-size"};

// Numbers are read here rather than by CLI11 so that a bad value gets a message that says what is expected.
template <class T>
T ParseInteger(const std::string& flag, const std::string& text, T min, T max, const char* expected) {
  // T sets what is readable at all: from_chars takes no leading space or plus sign, and for an
  // unsigned T no minus sign, so "-1" as a seed fails instead of wrapping to a huge number.
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A number too large for T sets ec, and trailing text leaves ptr short of end, so "60fps" is
  // refused rather than read as 60.
  if (ec == std::errc() && ptr == end && value >= min && value <= max) return value;
  throw UsageError(fmt::format("{}: expected {}, got \"{}\"", flag, expected, text));
}

// Accepts plain and exponent notation, so "1.5" and "1e3" (1000 seconds) both pass.
double ParseSeconds(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod also reads hexadecimal ("0x10" is 16), "inf" and "nan": only decimal numbers are seconds.
  const bool decimal = text.find_first_not_of("0123456789.eE+-") == std::string::npos;
  // strtod stops quietly at the first character it cannot use: "1.5.2" has only allowed characters
  // but ends after "1.5", and the end check catches that.
  bool whole = decimal && !text.empty() && end == text.c_str() + text.size();
  // An oversized value such as "1e999" becomes infinity in strtod and is refused here.
  if (whole && std::isfinite(value) && value >= 0.0) return value;
  throw UsageError(fmt::format("--seconds: expected a number of seconds, 0 or more, got \"{}\"", text));
}

// Runs count their frames in a 64-bit integer; a longer run would wrap to nothing and end at once.
void CheckFrameCount(const std::string& text, double seconds, int fps) {
  // 2 to the power 63 is exact as a double. At 60 frames a second the limit is about 1.5e17
  // seconds. The caller must pass an fps of at least 1, which the --fps range and the default both
  // ensure.
  const double limit = std::ldexp(1.0, 63) / fps;
  if (seconds < limit) return;
  throw UsageError(fmt::format("--seconds: expected at most {:g} seconds at {} frames a second, got \"{}\"",
                               limit, fps, text));
}

// Splits at the first lower-case "x": "412x915" gives 412 and 915, while "1x2x3" leaves "2x3" as
// the height, which does not parse.
WindowSize ParseWindowSize(const std::string& text) {
  constexpr const char* kExpected = "a size WxH in pixels, each from 64 to 8192 (e.g. 412x915)";
  size_t x = text.find('x');
  if (x == std::string::npos)
    throw UsageError(fmt::format("--window-size: expected {}, got \"{}\"", kExpected, text));
  // ParseInteger would quote only the half it was given, so its error is replaced by one that
  // shows the whole text.
  try {
    return WindowSize{ParseInteger("--window-size", text.substr(0, x), 64, 8192, kExpected),
                      ParseInteger("--window-size", text.substr(x + 1), 64, 8192, kExpected)};
  } catch (const UsageError&) {
    throw UsageError(fmt::format("--window-size: expected {}, got \"{}\"", kExpected, text));
  }
}

// Declares the command line and holds what it yields. CLI11 keeps references to these members and
// writes through them during parse, so the object must stay where it was built until parsing is
// over. The subcommand pointers refer to objects that app owns.
struct Parser {
  CLI::App app{"Finlines, a fish-tank game.", "finlines"};
  CLI::App* store = nullptr;
  CLI::App* check = nullptr;
  CLI::App* describe = nullptr;
  AppOptions o;
  bool headless = false;
  // Raw text of the options, converted only in Finish. The store and check subcommands have their
  // own variables for --save and --assets, so a value given before the subcommand and one given
  // after it can be told apart.
  std::string seconds, fps, seed, monkey, level, script, dump, screenshot, windowSize, assets, save,
      storeSave, checkAssets;
  std::vector<std::string> storeArgs;
  std::string trace, traceEvery;
  std::vector<std::string> traceFilters;

  Parser() {
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.add_flag("--headless", headless, "Run without a window at a fixed step");
    app.add_option("--seconds", seconds,
                   "Simulated seconds to run (default 10; the window plays until closed unless given)")
        ->type_name("T");
    app.add_option("--fps", fps, "Frames per simulated second; the fixed step is 1/N (default 60)")
        ->type_name("N");
    app.add_option("--seed", seed, "Seed of the random numbers (default 1)")->type_name("N");
    app.add_option("--monkey", monkey, "Play random input with this seed, checking invariants (headless)")
        ->type_name("SEED");
    app.add_option("--level", level, "Open this build index instead of the boot scene (0)")->type_name("K");
    app.add_option("--script", script, "Input script (JSON) to play")->type_name("FILE");
    app.add_option("--dump", dump, "Write the state dump (JSON) here at the end")->type_name("FILE");
    app.add_option("--screenshot", screenshot, "Render one frame after the run into this PNG (window only)")
        ->type_name("FILE");
    app.add_option("--window-size", windowSize,
                   "Window: its size in pixels, also the screenshot's (default 540x960)")
        ->type_name("WxH");
    app.add_option("--assets", assets, "Game data folder (default: $FINLINES_ASSETS, else the source tree's)")
        ->type_name("DIR");
    app.add_option("--save", save, "Settings store file (default: the user's data folder)")
        ->type_name("PATH");
    app.add_option("--trace", trace, "Write a JSON line per frame: traced objects and engine events")
        ->type_name("FILE");
    app.add_option("--trace-every", traceEvery, "Trace every K-th frame only (default 1)")->type_name("K");
    // Each occurrence takes exactly one word and TakeAll keeps them all, so two --trace-filter
    // flags give two filters.
    app.add_option("--trace-filter", traceFilters,
                   "Trace only objects of this tag, name or path (repeatable)")
        ->type_name("TEXT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->expected(1);
    app.add_flag("--log", o.log, "Print the debug log to stderr");
    app.add_flag("--mute", o.mute, "Play without sound effects");
    app.add_flag("--watch", o.watch,
                 "Window: reload the level when one of its scene or template files changes");
    app.add_flag("--inspect", o.inspect,
                 "Window: start with the debug panel shown (F1 toggles, F2 pauses, F3 steps)");
    store = app.add_subcommand(
        "store", "Read or change the settings store: store list | get KEY | set KEY VALUE | reset");
    store->add_option("--save", storeSave, "Settings store file")->type_name("PATH");
    store->add_option("ACTION", storeArgs, "list, get KEY, set KEY VALUE or reset")->type_name("");
    // A run flag written after "store" is passed up to the main command, where RefuseRunFlags
    // finds it and can name it in the error.
    store->fallthrough();
    check = app.add_subcommand(
        "check", "Check the game data: every error and likely mistake, one a line; exit 1 on any error");
    check->add_option("--assets", checkAssets, "Game data folder (default as for a run)")->type_name("DIR");
    describe = app.add_subcommand("describe", "List every component type with its fields (Markdown)");
  }

  // Must run after app.parse, and after the words behind "--" have been added to storeArgs. Values
  // of flags that do not fit the command are never converted: the command is settled first, and
  // its refusals come before any reading.
  void Finish() {
    if (check->parsed() || describe->parsed()) {
      const char* command = check->parsed() ? "check" : "describe";
      // check tolerates --assets in front of the subcommand as well as behind it; describe accepts
      // no run flag at all.
      RefuseRunFlags(command, check->parsed() ? " (it takes only --assets)" : "",
                     check->parsed() ? "--assets" : "");
      if (app.count("--save") || store->parsed())
        throw UsageError(fmt::format("{}: --save does not apply", command));
      // The subcommand's own --assets wins over the one before it: "--assets a check --assets b"
      // uses b. For describe both are empty by now, since the flag was refused above.
      if (!checkAssets.empty())
        o.assets = checkAssets;
      else if (!assets.empty())
        o.assets = assets;
      o.command = check->parsed() ? AppCommand::Check : AppCommand::Describe;
      return;
    }
    if (store->parsed()) {
      RefuseRunFlags("store", " (the store tool takes only --save)");
      ReadStoreAction();
      o.command = AppCommand::Store;
    } else {
      ReadRunValues();
      o.command = headless ? AppCommand::Headless : AppCommand::Play;
    }
    // Shared by runs and the store tool. The --save written after "store" wins over the one before
    // it, and with neither, o.save stays unset so that ResolveSavePath falls back to the default.
    if (!storeSave.empty())
      o.save = storeSave;
    else if (!save.empty())
      o.save = save;
  }

  // Numeric flags are tested by count rather than by empty text, so a flag given with an empty
  // value reaches its parser and is refused instead of passing for the default. Empty paths, by
  // contrast, count as not given.
  void ReadRunValues() {
    if (app.count("--seconds")) {
      o.seconds = ParseSeconds(seconds);
      o.secondsGiven = true;
    }
    if (app.count("--fps")) o.fps = ParseInteger("--fps", fps, 1, kMaxFps, "a whole number from 1 to 1000");
    // Has to follow --fps, because the limit depends on it. The default of 10 seconds needs no
    // check: even at 1000 frames a second it is 10000 frames.
    if (o.secondsGiven) CheckFrameCount(seconds, o.seconds, o.fps);
    if (app.count("--seed"))
      o.seed = ParseInteger<uint64_t>("--seed", seed, 0, UINT64_MAX, "a whole number, 0 or more");
    if (app.count("--level"))
      o.level = ParseInteger("--level", level, 0, INT32_MAX, "a build index (a whole number, 0 or more)");
    if (app.count("--monkey"))
      o.monkey =
          ParseInteger<uint64_t>("--monkey", monkey, 0, UINT64_MAX, "a seed (a whole number, 0 or more)");
    if (!script.empty()) o.script = script;
    if (!dump.empty()) o.dump = dump;
    if (!screenshot.empty()) o.screenshot = screenshot;
    if (app.count("--window-size")) o.windowSize = ParseWindowSize(windowSize);
    if (!assets.empty()) o.assets = assets;
    ReadTraceValues();
    // The combinations are checked once all values are in o, so the order of flags on the command
    // line does not matter.
    if (o.monkey && !headless) throw UsageError("--monkey needs --headless");
    if (o.monkey && o.script) throw UsageError("--monkey cannot be combined with --script");
    if ((o.watch || o.inspect) && headless)
      throw UsageError(fmt::format("{} needs a window; it cannot be used with --headless",
                                   o.watch ? "--watch" : "--inspect"));
    if (o.screenshot && headless)
      throw UsageError("--screenshot needs a window; it cannot be used with --headless");
    if (o.windowSize && headless)
      throw UsageError("--window-size needs a window; it cannot be used with --headless");
  }

  void ReadTraceValues() {
    if (!trace.empty()) o.trace = trace;
    if (app.count("--trace-every"))
      o.traceEvery = ParseInteger("--trace-every", traceEvery, 1, INT32_MAX, "a whole number, 1 or more");
    o.traceFilters = traceFilters;
    // Filters or an interval without a trace file would have no effect, so they are refused; when
    // both are given, the message names --trace-every.
    if (!o.trace && (app.count("--trace-every") || !traceFilters.empty()))
      throw UsageError(fmt::format("{} needs --trace FILE",
                                   app.count("--trace-every") ? "--trace-every" : "--trace-filter"));
  }

  // Each name in kRunFlags must be registered on app, because CLI11's count throws for an option
  // it does not know. A new run flag has to be added to that list too, or the tools will accept
  // and ignore it. --save is left out of the list since the store tool takes it; Finish tests it
  // separately for the other two.
  void RefuseRunFlags(const char* command, const char* hint, std::string_view allowed = "") {
    for (const char* flag : kRunFlags) {
      // allowed is a string_view, so this compares the text and not the pointers.
      if (app.count(flag) && flag != allowed)
        throw UsageError(fmt::format("{}: {} does not apply{}", command, flag, hint));
    }
  }

  void ReadStoreAction() {
    if (storeArgs.empty()) throw UsageError("store: missing action (list, get KEY, set KEY VALUE or reset)");
    const std::string& action = storeArgs[0];
    // Counts the action word itself: "list" is 1, "get KEY" is 2 and "set KEY VALUE" is 3.
    size_t wanted = 1;
    if (action == "list") {
      o.storeAction = StoreAction::List;
    } else if (action == "reset") {
      o.storeAction = StoreAction::Reset;
    } else if (action == "get") {
      o.storeAction = StoreAction::Get;
      wanted = 2;
    } else if (action == "set") {
      o.storeAction = StoreAction::Set;
      wanted = 3;
    } else {
      throw UsageError(fmt::format(
          "store: unknown action \"{}\" (expected list, get KEY, set KEY VALUE or reset)", action));
    }
    // Checked before storeArgs[1] and storeArgs[2] are read, so those indexes exist whenever
    // wanted calls for them.
    if (storeArgs.size() != wanted) throw UsageError(StoreArityMessage(action, wanted));
    if (wanted >= 2) o.storeKey = storeArgs[1];
    if (o.storeKey.empty() && wanted >= 2)
      throw UsageError(fmt::format("store {}: KEY must not be empty", action));
    if (wanted == 3)
      o.storeValue = ParseInteger("store set VALUE", storeArgs[2], INT32_MIN, INT32_MAX,
                                  "a 32-bit integer (-2147483648 to 2147483647)");
  }

  static std::string StoreArityMessage(const std::string& action, size_t wanted) {
    if (wanted == 1) return fmt::format("store {}: takes no arguments", action);
    if (wanted == 2) return fmt::format("store {}: expected exactly one KEY", action);
    return fmt::format("store {}: expected KEY VALUE", action);
  }
};

// CLI11's own messages name the flag; the prefix names the program, the hint says where to look.
std::string UsageMessage(const std::string& what) {
  return fmt::format("finlines: {}\nRun 'finlines --help' for usage.", what);
}

// CLI11 hands the words after "--" to the main command, which takes none; they are the store action's
// (a key may begin with '-').
int EndOfOptions(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    // Only the first "--" separates; a later one is an ordinary word and can itself be a key.
    if (std::string_view(argv[i]) == "--") return i;
  }
  return argc;
}

}  // namespace

// Does not let usage problems escape as exceptions: exitCode is set for help and for errors, and
// options are filled in only when Finish succeeds.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  Parser p;
  ParsedCommandLine result;
  try {
    const int end = EndOfOptions(argc, argv);
    // Passing end as the argument count hides "--" and what follows from CLI11. For "finlines
    // store set -- -x 5" end is 3, so CLI11 sees "store set" and storeArgs holds "set".
    p.app.parse(end, argv);
    if (end < argc && !p.store->parsed())
      throw UsageError("\"--\" is only for the store tool's KEY and VALUE (store set -- KEY VALUE)");
    // Appends the rest behind the words CLI11 stored, giving "set", "-x", "5" in the example.
    // Without "--", end equals argc and the loop does nothing.
    for (int i = end + 1; i < argc; ++i) p.storeArgs.emplace_back(argv[i]);
    p.Finish();
    result.options = p.o;
  } catch (const CLI::CallForHelp&) {
    // CLI11's help exceptions derive from ParseError, so their handlers must stay ahead of the
    // general one; otherwise asking for help would end as a usage error.
    result.exitCode = kExitOk;
    result.message = p.app.help();
  } catch (const CLI::CallForAllHelp&) {
    result.exitCode = kExitOk;
    result.message = p.app.help("", CLI::AppFormatMode::All);
  } catch (const CLI::ParseError& e) {
    result.exitCode = kExitUsage;
    result.message = UsageMessage(e.what());
  } catch (const UsageError& e) {
    result.exitCode = kExitUsage;
    result.message = UsageMessage(e.what());
  }
  return result;
}

}  // namespace finlines
