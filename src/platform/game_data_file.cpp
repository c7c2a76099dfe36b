/*
 * Reads whole files under a size limit and turns each refusal into an error that names the file
 * and the reason. ReadBoundedFile resolves the links, compares the result with the root if one is
 * given, checks kind and size by path, then opens the file and checks again before reading.
 * ReadGameDataFile adds the game's limit and error type, while ParseBoundedJson works on text
 * already in memory.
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

#include "platform/json_limits.h"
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
  if (!real) throw FileReadError(label, LookupFailure(errno));
  fs::path out(real);
  std::free(real);
  return out;
}

void CheckInside(const fs::path& real, const fs::path& root, const std::string& label) {
  char* realRoot = ::realpath(root.c_str(), nullptr);
  fs::path base = realRoot ? fs::path(realRoot) : root;
  std::free(realRoot);
  fs::path relative = real.lexically_relative(base);
  // With the root /data/assets, /data/assets/a/b.json becomes a/b.json and passes, while
  // /data/assets2/b.json becomes ../assets2/b.json and is refused, which comparing the text's
  // beginning would miss. An empty result means no relative path exists, and "." is the root
  // itself.
  bool inside = !relative.empty() && relative != "." && *relative.begin() != "..";
  if (!inside)
    throw FileReadError(label, fmt::format("leads to \"{}\", outside the assets folder \"{}\"", real.string(),
                                           base.string()));
}

std::string TooLarge(std::uintmax_t maxBytes) {
  if (maxBytes % (1024 * 1024) == 0) return fmt::format("is larger than {} MB", maxBytes / (1024 * 1024));
  return fmt::format("is larger than {} bytes", maxBytes);
}

// Only a regular file of a bounded size is read; a directory is named as one.
void CheckKind(const struct stat& st, const std::string& label, std::uintmax_t maxBytes) {
  if (S_ISDIR(st.st_mode)) throw FileReadError(label, "is a directory");
  if (!S_ISREG(st.st_mode)) throw FileReadError(label, "is not a regular file (a FIFO, device or socket)");
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) throw FileReadError(label, TooLarge(maxBytes));
}

// Closes the file on every way out, the throws included. A copy would close the same descriptor
// twice, so it is built in place and not passed on.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

FileReadError::FileReadError(std::string file, std::string reason)
    : std::runtime_error(fmt::format("{}: {}", file, reason)),
      file_(std::move(file)),
      reason_(std::move(reason)) {}

std::string ReadBoundedFile(const fs::path& file, std::uintmax_t maxBytes, const fs::path* root) {
  const std::string label = file.string();
  const fs::path real = RealPath(file, label);
  if (root) CheckInside(real, *root, label);
  // Checked before opening, since opening a device can already act on it.
  struct stat before {};
  if (::stat(real.c_str(), &before) != 0) throw FileReadError(label, LookupFailure(errno));
  CheckKind(before, label, maxBytes);
  // Non-blocking, so that a FIFO put in the file's place since the check cannot stall the open.
  Descriptor in{::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW)};
  // The path was resolved above, so its last part was no link then; O_NOFOLLOW makes the open fail
  // if one has taken its place.
  if (in.fd < 0) throw FileReadError(label, LookupFailure(errno));
  // Asks about the open descriptor, not the path, so the file checked here is the very one read
  // below.
  struct stat opened {};
  if (::fstat(in.fd, &opened) != 0) throw FileReadError(label, LookupFailure(errno));
  CheckKind(opened, label, maxBytes);
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(in.fd, buffer, sizeof buffer);
    // A signal interrupted the read before it got any data, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileReadError(label, LookupFailure(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // The file may grow after the size check.
    if (text.size() > maxBytes) throw FileReadError(label, TooLarge(maxBytes));
  }
  return text;
}

std::string ReadGameDataFile(const fs::path& file, const fs::path* root) {
  try {
    return ReadBoundedFile(file, kMaxGameDataBytes, root);
  } catch (const FileReadError& e) {
    throw SceneError(e.file(), "", e.reason());
  }
}

std::optional<nlohmann::json> ParseBoundedJson(const std::string& text) {
  if (FindJsonTextFault(text)) return std::nullopt;
  try {
    // The false turns a syntax error into a discarded value instead of an exception. The text
    // "null" is sound JSON and returns a null value, not an empty optional.
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;  // a number too large for a double
  }
}

}  // namespace finlines
