#pragma once
#include <iosfwd>

#include "app/options.h"

namespace finlines {

// `finlines --headless`: opens the session, plays the frames, quits cleanly and writes the dump.
// Messages go to `err`; answers the exit code.
int RunHeadless(const AppOptions& options, std::ostream& err);

}  // namespace finlines
