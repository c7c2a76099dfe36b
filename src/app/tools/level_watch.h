#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace finlines {

class Engine;

// --watch: reloads the running level in place when one of its files changes on disk: the scene file of
// its build index and every template file that scene reaches. The store is kept, so the level opens with
// the saved progress as it stands. A version that does not load leaves the running level as it is; its
// error is kept for the screen until a later version loads.
class LevelWatcher {
 public:
  explicit LevelWatcher(Engine& engine);

  // Call between frames. Compares the level's files with what was seen last; reloads when one changed.
  // Answers true when the level was reloaded.
  bool Poll();
  // The error of the newest version when it does not load, else empty.
  const std::string& error() const { return error_; }
  // The files watched for the running level, scene file first.
  std::vector<std::filesystem::path> LevelFiles() const;

 private:
  std::map<std::filesystem::path, std::string> ReadFiles() const;
  bool Reload();

  Engine& engine_;
  int buildIndex_ = -1;
  std::map<std::filesystem::path, std::string> seen_;
  std::string error_;
};

}  // namespace finlines
