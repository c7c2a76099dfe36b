#pragma once
#include <iosfwd>

#include "app/options.h"

namespace finlines {

// `finlines store list|get KEY|set KEY VALUE|reset [--save PATH]`. list prints "KEY VALUE" lines in key
// order; get prints the value (0 for a missing key). list and get never create a store file.
int RunStoreTool(const AppOptions& options, std::ostream& out, std::ostream& err);

}  // namespace finlines
