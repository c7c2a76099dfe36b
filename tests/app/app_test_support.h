/*
 * Helpers for tests that start the real program: a temporary folder, small file readers and
 * writers, a builder for an asset folder, and a runner that captures exit code and output. A test
 * can make a TempDir, fill it with WriteAssets or WriteFile, pass its path through Quote into the
 * arguments, and inspect the Run that RunFinlines returns.
 */
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace finlines::testing {

// A fresh directory under the test temp folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "finlines-app-XXXXXX").string();
    // mkdtemp replaces the six X characters in the buffer itself, so pattern holds the real folder
    // name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A data folder with a build list of the given scene texts (build index = position).
inline std::filesystem::path WriteAssets(const std::filesystem::path& dir,
                                         const std::vector<std::string>& scenes) {
  std::string list;
  for (size_t i = 0; i < scenes.size(); ++i) {
    std::string file = "scenes/s" + std::to_string(i) + ".json";
    WriteFile(dir / file, scenes[i]);
    // Two scenes give "scenes/s0.json", "scenes/s1.json", with a comma before each entry but the
    // first.
    list += (i ? ", \"" : "\"") + file + "\"";
  }
  WriteFile(dir / "build.json", "{\"scenes\": [" + list + "]}");
  return dir;
}

struct Run {
  int code = -1;
  std::string out, err;
};

// Runs the real executable with `args` (already shell-quoted where needed).
inline Run RunFinlines(const std::string& args, const std::filesystem::path& scratch) {
  std::filesystem::path out = scratch / "stdout.txt", err = scratch / "stderr.txt";
  std::string command = std::string("'") + FINLINES_BINARY_DIR "/src/app/finlines' " + args + " >'" +
                        out.string() + "' 2>'" + err.string() + "'";
  int status = std::system(command.c_str());
  Run run;
  // A shell that was ended by a signal has no exit code and gives -1.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  return run;
}

inline std::string Quote(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

}  // namespace finlines::testing
