#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace finlines {

// Thrown when the log file cannot be opened; the message names the file and the reason.
struct DebugLogError : std::runtime_error {
  using runtime_error::runtime_error;
};

// Plain text lines for development. Every line goes to memory (read by tests and the state dump) and,
// when switched on, to stderr and to a file; each written line is flushed.
class DebugLog {
 public:
  static constexpr size_t kMaxLines = 100000;

  DebugLog();
  void Write(std::string_view line);
  void EnableStderr(bool enabled) { stderr_enabled_ = enabled; }
  // Truncates the file; throws DebugLogError. Later lines are appended and flushed one by one.
  void OpenFile(const std::filesystem::path& file);
  // The last kMaxLines lines, oldest first.
  const std::vector<std::string>& lines() const;

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  void WriteTo(std::FILE* stream, std::string_view line);

  // A ring once full, so a long run costs no shifting; lines() unrolls it on demand.
  std::vector<std::string> ring_;
  size_t next_ = 0;
  mutable std::vector<std::string> ordered_;
  mutable bool ordered_stale_ = false;
  bool stderr_enabled_ = false;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace finlines
