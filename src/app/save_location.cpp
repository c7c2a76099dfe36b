/*
 * Works out where the save, its event log, the cache and the game data live, and checks paths
 * before a run writes to them. The Check functions test that a file can be written or created; the
 * Refuse functions compare an output with the run's inputs, which SaveFiles lists for the save. A
 * failed check throws UsageError naming the flag or file.
 */
#include "app/save_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/settings_store.h"

#ifndef FINLINES_DEFAULT_ASSETS_DIR
#define FINLINES_DEFAULT_ASSETS_DIR ""
#endif

namespace fs = std::filesystem;

namespace finlines {
namespace {

std::string Quoted(const fs::path& p) {
  return fmt::format("\"{}\"", p.string());
}

bool Writable(const fs::path& p) {
  // Creating a file in a directory takes search permission as well as write permission, hence both
  // bits.
  return ::access(p.c_str(), W_OK | X_OK) == 0;
}

fs::path DirectoryOf(const fs::path& file) {
  // Made absolute first, so that a bare file name yields the current directory instead of an empty
  // path.
  fs::path parent = fs::absolute(file).parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// Any lets an output go to a device such as /dev/null; directories are refused for both kinds.
enum class FileKind { RegularOnly, Any };

// The store and its log must be regular files: a device or FIFO would block or be read without end.
void CheckExistingFile(const fs::path& file, const std::string& what, FileKind kind) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  // A missing file passes; whether it can be created is for CheckDirectory to tell.
  if (!fs::exists(status)) return;
  if (fs::is_directory(status)) throw UsageError(fmt::format("{} {}: is a directory", what, Quoted(file)));
  if (kind == FileKind::RegularOnly && !fs::is_regular_file(status))
    throw UsageError(
        fmt::format("{} {}: is not a regular file (a device, FIFO or socket)", what, Quoted(file)));
  if (::access(file.c_str(), R_OK | W_OK) != 0)
    throw UsageError(fmt::format("{} {}: cannot be written: {}", what, Quoted(file), std::strerror(errno)));
}

void CheckDirectory(const fs::path& dir, const fs::path& file, const std::string& what) {
  std::error_code ec;
  if (!fs::exists(dir, ec))
    throw UsageError(fmt::format("{} {}: the directory {} does not exist", what, Quoted(file), Quoted(dir)));
  if (!fs::is_directory(dir, ec))
    throw UsageError(fmt::format("{} {}: {} is not a directory", what, Quoted(file), Quoted(dir)));
  if (!Writable(dir))
    throw UsageError(fmt::format("{} {}: the directory {} is not writable", what, Quoted(file), Quoted(dir)));
}

// The first directory up the path that exists: the one the store's directories would be made in.
fs::path NearestExisting(fs::path dir) {
  std::error_code ec;
  // Stops at the root, whose parent is itself. If only /home/u exists, /home/u/a/b gives /home/u.
  // A regular file in the way also ends the walk, and CheckDirectory then reports it as not a
  // directory.
  while (!dir.empty() && !fs::exists(dir, ec) && dir.has_parent_path() && dir.parent_path() != dir) {
    dir = dir.parent_path();
  }
  return dir;
}

}  // namespace

fs::path ResolveSavePath(const AppOptions& options) {
  return options.save ? *options.save : DefaultSavePath();
}

fs::path EventLogPath(const fs::path& saveFile) {
  return DirectoryOf(saveFile) / "events.jsonl";
}

// An empty variable counts as unset. With neither variable usable the result is an empty path,
// which callers must expect.
fs::path DefaultCacheDir() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) return fs::path(cache) / "finlines";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".cache" / "finlines";
  return {};
}

// The first match wins: the flag, the environment variable, the built-in folder if it exists, then
// "assets" relative to the current directory. Neither the flag nor the variable is checked for
// existence here.
fs::path ResolveAssetsDir(const AppOptions& options) {
  if (options.assets) return *options.assets;
  if (const char* env = std::getenv("FINLINES_ASSETS"); env && *env) return env;
  std::error_code ec;
  fs::path source = FINLINES_DEFAULT_ASSETS_DIR;
  if (!source.empty() && fs::is_directory(source, ec)) return source;
  return "assets";
}

void CheckSaveLocation(const fs::path& saveFile, bool givenByFlag) {
  const std::string what = givenByFlag ? "--save" : "save file";
  CheckExistingFile(saveFile, what, FileKind::RegularOnly);
  fs::path dir = DirectoryOf(saveFile);
  // A directory named by the user must already exist. The default one may still have to be made,
  // so the nearest existing ancestor is tested instead.
  CheckDirectory(givenByFlag ? dir : NearestExisting(dir), saveFile, what);
  CheckExistingFile(EventLogPath(saveFile), "event log", FileKind::RegularOnly);
}

void CheckWritableFile(const fs::path& file, const std::string& what) {
  CheckExistingFile(file, what, FileKind::Any);
  CheckDirectory(DirectoryOf(file), file, what);
}

std::vector<RunInput> SaveFiles(const fs::path& saveFile) {
  std::vector<RunInput> files{{saveFile, "the save"}};
  // Each suffix is appended to the whole file name, so "a.db" gives "a.db-wal".
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    files.push_back({fs::path(saveFile.string() + suffix), fmt::format("the save's {} file", suffix)});
  files.push_back({EventLogPath(saveFile), "the save's event log"});
  return files;
}

namespace {

// Where a path leads once every link it can be followed through is resolved; a missing end stays.
fs::path Resolved(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  // If links cannot be resolved, for instance because they form a loop, the path is only tidied as
  // text.
  return ec ? fs::absolute(path, ec).lexically_normal() : resolved;
}

// Compares whole path components, so both paths must be resolved first. Against /a/b, /a/b/c gives
// "c" and is inside, while /a/bc gives "../bc" and is not. The folder itself gives "." and counts
// as inside.
bool Inside(const fs::path& file, const fs::path& folder) {
  const fs::path relative = file.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

[[noreturn]] void Refuse(const std::string& what, const std::string& shown, const RunInput& input) {
  throw UsageError(fmt::format("{}: \"{}\" is {} \"{}\"; choose another file", what, shown,
                               input.folder ? "inside " + input.what : input.what, input.path.string()));
}

}  // namespace

// Two tests complement each other: device and inode numbers reveal a hard link under another name,
// and resolved paths catch a file that does not exist yet, such as a save still to be created.
void RefuseOutputOverInput(const fs::path& output, const std::string& what,
                           const std::vector<RunInput>& inputs) {
  const fs::path resolved = Resolved(output);
  struct stat out {};
  const bool outExists = ::stat(output.c_str(), &out) == 0;
  for (const RunInput& input : inputs) {
    const fs::path target = Resolved(input.path);
    struct stat in {};
    const bool same = outExists && ::stat(input.path.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
                      in.st_ino == out.st_ino && !input.folder;
    if (same || (input.folder ? Inside(resolved, target) : resolved == target))
      Refuse(what, output.string(), input);
  }
}

void RefuseDescriptorOverInput(int fd, const std::string& what, const std::vector<RunInput>& inputs) {
  struct stat out {};
  // Only a regular file can be one of the inputs, so a terminal or pipe passes. A descriptor
  // carries no path, which leaves device and inode as the only comparison.
  if (::fstat(fd, &out) != 0 || !S_ISREG(out.st_mode)) return;
  for (const RunInput& input : inputs) {
    struct stat in {};
    if (!input.folder && ::stat(input.path.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino)
      Refuse(what, "standard output", input);
  }
}

}  // namespace finlines
