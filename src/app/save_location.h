#pragma once
#include <filesystem>
#include <string>
#include <vector>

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

// A file the run reads or keeps, which no output may name: the save, its SQLite side files and event
// log, a script, the game's data folder (anything inside it).
struct RunInput {
  std::filesystem::path path;
  std::string what;  // "the save", "--script"
  bool folder = false;
};
std::vector<RunInput> SaveFiles(const std::filesystem::path& saveFile);
// Throws UsageError when the output (`what` names it: "--dump") resolves to one of `inputs`, by its
// path once links are resolved or, when both exist, by being the same file.
void RefuseOutputOverInput(const std::filesystem::path& output, const std::string& what,
                           const std::vector<RunInput>& inputs);
// The same for a descriptor already open for output (the store tool's standard output).
void RefuseDescriptorOverInput(int fd, const std::string& what, const std::vector<RunInput>& inputs);

}  // namespace finlines
