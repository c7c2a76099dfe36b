#include "app/headless_runner.h"

#include "app/session.h"
#include "app/trace.h"
#include "platform/engine.h"
#include "platform/runner.h"

namespace finlines {

int RunHeadless(const AppOptions& options, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    std::unique_ptr<AppSession> session = OpenSession(options, err);
    TraceRecorder* trace = session->trace.get();
    FixedStepRunner::AtFps(*session->engine, options.fps).Frames(FramesIn(options.seconds, options.fps), [&] {
      if (trace) trace->AfterFrame();
      return true;
    });
    FinishSession(*session, options);
    return kExitOk;
  });
}

}  // namespace finlines
