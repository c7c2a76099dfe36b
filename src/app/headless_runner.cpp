#include "app/headless_runner.h"

#include <cmath>

#include "app/session.h"
#include "app/trace.h"
#include "platform/engine.h"

namespace finlines {

void PlayFrames(Engine& engine, double seconds, int fps, TraceRecorder* trace) {
  // A frame count, not a clock comparison, so no rounding decides whether the last frame runs.
  long long frames = std::llround(seconds * fps);
  float step = 1.0f / static_cast<float>(fps);
  for (long long i = 0; i < frames; ++i) {
    engine.Step(step);
    if (trace) trace->AfterFrame();
  }
}

int RunHeadless(const AppOptions& options, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    std::unique_ptr<AppSession> session = OpenSession(options, err);
    PlayFrames(*session->engine, options.seconds, options.fps, session->trace.get());
    FinishSession(*session, options);
    return kExitOk;
  });
}

}  // namespace finlines
