#pragma once
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/options.h"

namespace finlines {

// One line of the check's report: "error: FILE: /json/path: reason" or "warning: ...".
struct CheckFinding {
  bool error = true;
  std::string text;
};

// Reads the build list, every scene it names and every template file the way the game would, and lists
// every fault (errors) and likely mistake (warnings) instead of stopping at the first.
std::vector<CheckFinding> CheckAssets(const std::filesystem::path& assets);

// `finlines check [--assets DIR]`: prints the findings one a line and a count; exit 1 on any error.
int RunAssetCheck(const AppOptions& options, std::ostream& out, std::ostream& err);

}  // namespace finlines
