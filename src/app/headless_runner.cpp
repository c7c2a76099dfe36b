/*
 * Opens a session, steps it at a fixed rate and finishes it, all inside one callable whose outcome
 * ExitCodeOf turns into the process exit code.
 */
#include "app/headless_runner.h"

#include "app/session.h"
#include "platform/engine.h"
#include "platform/runner.h"

namespace finlines {

int RunHeadless(const AppOptions& options, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    std::unique_ptr<AppSession> session = OpenSession(options, err);
    FixedStepRunner::AtFps(*session->engine, options.fps).Frames(FramesIn(options.seconds, options.fps));
    FinishSession(*session, options);
    return kExitOk;
  });
}

}  // namespace finlines
