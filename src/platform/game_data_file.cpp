/*
 * Reads a game data file whole into memory, refusing anything that is not a regular file of
 * bounded size. ReadGameDataFile resolves the links, checks the real path against the root if one
 * is given, then checks the file's kind before opening it and again on the open descriptor.
 * Failures become a SceneError carrying the path as the caller gave it, with LookupFailure wording
 * the system errors.
 */
#include "platform/game_data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "platform/scene_file.h"

namespace finlines {
namespace {

namespace fs = std::filesystem;

std::string LookupFailure(int error) {
  switch (error) {
    case ELOOP:
      return "is a symbolic link loop";
    case ENOENT:
    case ENOTDIR:
      return "no such file";
    case EACCES:
      return "cannot be read";
    default:
      return fmt::format("cannot be read: {}", std::strerror(error));
  }
}

// The file's path with every link resolved.
fs::path RealPath(const fs::path& file, const std::string& label) {
  char* real = ::realpath(file.c_str(), nullptr);
  if (!real) throw SceneError(label, "", LookupFailure(errno));
  fs::path out(real);
  std::free(real);
  return out;
}

void CheckInside(const fs::path& real, const fs::path& root, const std::string& label) {
  char* realRoot = ::realpath(root.c_str(), nullptr);
  // If the root itself cannot be resolved, it is compared as given.
  fs::path base = realRoot ? fs::path(realRoot) : root;
  std::free(realRoot);
  fs::path relative = real.lexically_relative(base);
  // For the root /g/assets, /g/assets/a.json gives "a.json" and passes, /g/b.json gives
  // "../b.json" and fails, and the root itself gives "." and fails. The empty test comes first
  // because begin() must not be dereferenced on an empty path.
  bool inside = !relative.empty() && relative != "." && *relative.begin() != "..";
  if (!inside)
    throw SceneError(
        label, "",
        fmt::format("leads to \"{}\", outside the assets folder \"{}\"", real.string(), base.string()));
}

// Only a regular file of a bounded size is read; a directory is named as one.
void CheckKind(const struct stat& st, const std::string& label) {
  if (S_ISDIR(st.st_mode)) throw SceneError(label, "", "is a directory");
  if (!S_ISREG(st.st_mode)) throw SceneError(label, "", "is not a regular file (a FIFO, device or socket)");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxGameDataBytes)
    throw SceneError(label, "", fmt::format("is larger than {} MB", kMaxGameDataBytes / (1024 * 1024)));
}

// Closes the descriptor on every way out, including the throws in the read loop.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

std::string ReadGameDataFile(const fs::path& file, const fs::path* root) {
  const std::string label = file.string();
  const fs::path real = RealPath(file, label);
  if (root) CheckInside(real, *root, label);
  // Checked before opening, since opening a device can already act on it.
  struct stat before {};
  if (::stat(real.c_str(), &before) != 0) throw SceneError(label, "", LookupFailure(errno));
  CheckKind(before, label);
  // Non-blocking, so that a FIFO put in the file's place since the check cannot stall the open.
  Descriptor in{::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW)};
  if (in.fd < 0) throw SceneError(label, "", LookupFailure(errno));
  struct stat opened {};
  // Asks the descriptor, not the path, so the answer describes the very file that will be read.
  if (::fstat(in.fd, &opened) != 0) throw SceneError(label, "", LookupFailure(errno));
  CheckKind(opened, label);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw SceneError(label, "", LookupFailure(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // The file may grow after the size check, so the limit is also applied to the bytes actually
    // read.
    if (text.size() > kMaxGameDataBytes)
      throw SceneError(label, "", fmt::format("is larger than {} MB", kMaxGameDataBytes / (1024 * 1024)));
  }
  return text;
}

}  // namespace finlines
