/*
 * Parses the command line, then hands the options to the one tool or run they select and returns
 * its exit code. Parsing that ends in help or an error stops here, before any tool starts.
 */
#include <csignal>
#include <iostream>

#include "app/headless_runner.h"
#include "app/options.h"
#include "app/tools/asset_check.h"
#include "app/tools/describe.h"
#include "app/tools/monkey.h"
#include "app/tools/store_tool.h"
#ifdef FINLINES_HAS_WINDOW
#include "app/window/window_app.h"
#endif

namespace finlines {
namespace {

int Play(const AppOptions& options) {
#ifdef FINLINES_HAS_WINDOW
  return RunWindow(options);
#else
  // With no window to close, the run needs an end, so options.seconds applies even when --seconds
  // was not given (10 by default).
  std::cerr << "finlines: this build has no window; running headless for " << options.seconds
            << " simulated seconds" << (options.screenshot ? " (no screenshot without a window)" : "")
            << '\n';
  return RunHeadless(options, std::cerr);
#endif
}

int Main(int argc, const char* const* argv) {
  // Past `ulimit -f` a write then fails with EFBIG, which the store reports and survives, instead of the
  // signal killing the game without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  ParsedCommandLine parsed = ParseCommandLine(argc, argv);
  if (parsed.exitCode) {
    (*parsed.exitCode == kExitOk ? std::cout : std::cerr) << parsed.message << '\n';
    return *parsed.exitCode;
  }
  const AppOptions& options = parsed.options;
  switch (options.command) {
    case AppCommand::Headless:
      // Only this case looks at monkey, because parsing refuses --monkey without --headless.
      if (options.monkey) return RunMonkey(options, std::cout, std::cerr);
      return RunHeadless(options, std::cerr);
    case AppCommand::Store:
      return RunStoreTool(options, std::cout, std::cerr);
    case AppCommand::Check:
      return RunAssetCheck(options, std::cout, std::cerr);
    case AppCommand::Describe:
      return RunDescribe(std::cout);
    // There is no default case, so a command added without its own case would also reach Play
    // below.
    case AppCommand::Play:
      break;
  }
  return Play(options);
}

}  // namespace
}  // namespace finlines

int main(int argc, char** argv) {
  return finlines::Main(argc, argv);
}
