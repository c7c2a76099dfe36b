#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

namespace finlines {

// No scene, template or build list comes near this; a larger file is refused rather than read.
inline constexpr std::uintmax_t kMaxGameDataBytes = 16u * 1024u * 1024u;

// Reads one file of game data. It must be a regular file (never a FIFO, device or socket, which could
// block or never end) of at most kMaxGameDataBytes. Given `root`, the file must lie inside that folder
// once every link is resolved. Throws SceneError naming the file.
std::string ReadGameDataFile(const std::filesystem::path& file, const std::filesystem::path* root = nullptr);

}  // namespace finlines
