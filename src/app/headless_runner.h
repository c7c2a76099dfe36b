#pragma once
#include <iosfwd>

#include "app/options.h"

namespace finlines {

class Engine;
class TraceRecorder;

// Steps the engine at 1/fps for round(seconds * fps) frames, telling `trace` of each.
void PlayFrames(Engine& engine, double seconds, int fps, TraceRecorder* trace = nullptr);

// `finlines --headless`: opens the session, plays the frames, quits cleanly and writes the dump.
// Messages go to `err`; answers the exit code.
int RunHeadless(const AppOptions& options, std::ostream& err);

}  // namespace finlines
