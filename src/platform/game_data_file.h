#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace finlines {

// No scene, template or build list comes near this; a larger file is refused rather than read.
inline constexpr std::uintmax_t kMaxGameDataBytes = 16u * 1024u * 1024u;

// A file the bounded reader would not read, or could not: which file and why.
class FileReadError : public std::runtime_error {
 public:
  FileReadError(std::string file, std::string reason);
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_, reason_;
};

// The one way the game and its tools read a file. It must be a regular file (never a FIFO, device or
// socket, which could block or never end) of at most `maxBytes`, checked before anything is read. Given
// `root`, the file must lie inside that folder once every link is resolved. Throws FileReadError.
std::string ReadBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes,
                            const std::filesystem::path* root = nullptr);

// ReadBoundedFile for game data (scenes, templates, the build list): at most kMaxGameDataBytes, and a
// refusal thrown as a SceneError naming the file.
std::string ReadGameDataFile(const std::filesystem::path& file, const std::filesystem::path* root = nullptr);

// JSON text parsed with the nesting and NUL checks of json_limits first; nothing when it is not sound
// JSON. For readers that only look (references, changes); the loaders report the fault itself.
std::optional<nlohmann::json> ParseBoundedJson(const std::string& text);

}  // namespace finlines
