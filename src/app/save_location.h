#pragma once
#include <filesystem>
#include <string>

#include "app/options.h"

namespace finlines {

// --save, else the user's default store file.
std::filesystem::path ResolveSavePath(const AppOptions& options);
// The analytics and attribution log beside the store file.
std::filesystem::path EventLogPath(const std::filesystem::path& saveFile);
// Where the window keeps what it makes once and reuses (baked font atlases): $XDG_CACHE_HOME/finlines,
// else ~/.cache/finlines; empty when neither is known.
std::filesystem::path DefaultCacheDir();
// --assets, else $FINLINES_ASSETS, else the source tree's assets/ when it exists, else ./assets.
std::filesystem::path ResolveAssetsDir(const AppOptions& options);

// Each throws UsageError naming the path and the problem, before anything is written.
// A store file given by --save must sit in an existing, writable directory; the default one may have
// its directories made.
void CheckSaveLocation(const std::filesystem::path& saveFile, bool givenByFlag);
// A file the run will write (`what` names it in the message: "--dump").
void CheckWritableFile(const std::filesystem::path& file, const std::string& what);

}  // namespace finlines
