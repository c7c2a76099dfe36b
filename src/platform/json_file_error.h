#pragma once
#include <stdexcept>
#include <string>

namespace finlines {

// A fault in a JSON file the game or a tool reads: which file, where in it (a JSON path, empty for the
// file as a whole) and why. what() reads "FILE: /json/path: reason".
class JsonFileError : public std::runtime_error {
 public:
  JsonFileError(std::string file, std::string jsonPath, std::string reason);
  const std::string& file() const { return file_; }
  const std::string& jsonPath() const { return jsonPath_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_, jsonPath_, reason_;
};

}  // namespace finlines
