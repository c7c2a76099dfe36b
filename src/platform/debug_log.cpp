/*
 * Keeps recent lines in a ring and copies each one to the enabled outputs; the ordered view is
 * rebuilt only when read after a write.
 */
#include "platform/debug_log.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace finlines {

DebugLog::DebugLog() = default;

void DebugLog::Write(std::string_view line) {
  if (ring_.size() < kMaxLines) {
    ring_.emplace_back(line);
  } else {
    ring_[next_].assign(line);
    next_ = (next_ + 1) % kMaxLines;
  }
  ordered_stale_ = true;
  if (stderr_enabled_) WriteTo(stderr, line);
  if (file_) WriteTo(file_.get(), line);
}

void DebugLog::OpenFile(const std::filesystem::path& file) {
  std::FILE* stream = std::fopen(file.c_str(), "w");
  if (!stream) {
    throw DebugLogError(fmt::format("cannot open debug log \"{}\": {}", file.string(), std::strerror(errno)));
  }
  // Replacing the stream closes any earlier file; a failed open has already thrown, leaving that
  // one in use.
  file_.reset(stream);
}

const std::vector<std::string>& DebugLog::lines() const {
  if (ordered_stale_) {
    ordered_.assign(ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
    ordered_.insert(ordered_.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
    ordered_stale_ = false;
  }
  return ordered_;
}

void DebugLog::WriteTo(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace finlines
