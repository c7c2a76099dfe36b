/*
 * Checks which paths the game data reader accepts and how it words each refusal. The fixture
 * builds a temporary assets folder of plain files, links, a FIFO, a folder and two files at the
 * size limit, and a table reads them one by one with that folder as the boundary. The other tests
 * read without a boundary, and through a build list whose entries the asset library checks before
 * the reader gets a path.
 */
#include "platform/game_data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/app_test_support.h"
#include "platform/scene_file.h"
#include "support/portable_test.h"

namespace finlines::testing {
namespace {

namespace fs = std::filesystem;

// Every kind of file a shared pack could hold in place of a scene, in one assets folder.
class GameDataFileTest : public ::testing::Test {
 protected:
  GameDataFileTest() {
    WriteFile(root / "scenes" / "level.json", "{}");
    WriteFile(root / "scenes" / "..boot.json", "{\"name\": \"dots\"}");
    WriteFile(dir / "outside.json", "{}");
    // A relative target is resolved from the folder that holds the link, so this one stays in
    // scenes.
    fs::create_symlink("level.json", root / "scenes" / "link-inside.json");
    fs::create_symlink(dir / "outside.json", root / "scenes" / "link-outside.json");
    fs::create_symlink("/etc/passwd", root / "scenes" / "passwd.json");
    fs::create_symlink("/dev/zero", root / "scenes" / "zero.json");
    // Each link names the other, so following either never arrives at a file.
    fs::create_symlink("loop-b.json", root / "scenes" / "loop-a.json");
    fs::create_symlink("loop-a.json", root / "scenes" / "loop-b.json");
    fs::create_symlink("gone.json", root / "scenes" / "dangling.json");
    ::mkfifo((root / "scenes" / "fifo.json").c_str(), 0600);
    fs::create_directories(root / "scenes" / "folder.json");
    WriteFile(root / "scenes" / "huge.json", "");
    // One byte past the limit, while largest.json sits exactly on it. Resizing sets the length
    // without building the content in memory.
    fs::resize_file(root / "scenes" / "huge.json", kMaxGameDataBytes + 1);
    WriteFile(root / "scenes" / "largest.json", "");
    fs::resize_file(root / "scenes" / "largest.json", kMaxGameDataBytes);
  }

  TempDir dir;
  // Declared after `dir`, because members are initialised in that order and this one is built from
  // it.
  fs::path root = dir / "assets";
};

TEST_F(GameDataFileTest, OnlyRegularFilesInsideTheFolderAreRead) {
  FINLINES_SKIP_UNDER_NODE("the host's /dev, /etc and FIFOs are not in the module's file system");
  struct Case {
    const char* file;
    const char* refusal;  // empty: read
  };
  const Case cases[] = {
      {"level.json", ""},
      {"..boot.json", ""},
      {"link-inside.json", ""},
      {"largest.json", ""},
      {"link-outside.json", "outside the assets folder"},
      {"passwd.json", "outside the assets folder"},
      {"zero.json", "outside the assets folder"},
      {"loop-a.json", "is a symbolic link loop"},
      {"dangling.json", "no such file"},
      {"missing.json", "no such file"},
      {"fifo.json", "is not a regular file (a FIFO, device or socket)"},
      {"folder.json", "is a directory"},
      {"huge.json", "is larger than 16 MB"},
  };
  for (const Case& c : cases) {
    fs::path file = root / "scenes" / c.file;
    try {
      std::string text = ReadGameDataFile(file, &root);
      // Reached only when nothing was thrown, so an entry that should be refused fails here.
      EXPECT_STREQ(c.refusal, "") << c.file << " was read";
      // file_size follows links, so link-inside.json is compared with the size of level.json.
      EXPECT_EQ(text.size(), fs::file_size(file)) << c.file;
    } catch (const SceneError& e) {
      EXPECT_EQ(e.file(), file.string());
      EXPECT_NE(std::string(e.reason()).find(c.refusal), std::string::npos) << c.file << ": " << e.what();
      // An empty refusal is found in any message, so the check above cannot catch a readable file
      // that was refused; this one does.
      EXPECT_NE(std::string(c.refusal), "") << c.file << ": " << e.what();
    }
  }
}

TEST_F(GameDataFileTest, DevicesAreRefusedWithoutAFolderToo) {
  // Without a folder to stay in (a scene opened by its path), the kind and size checks still hold.
  FINLINES_SKIP_UNDER_NODE("the host's /dev is not in the module's file system");
  try {
    // The device delivers bytes without end, so it has to be refused by its kind.
    ReadGameDataFile("/dev/zero");
    FAIL() << "read /dev/zero";
  } catch (const SceneError& e) {
    EXPECT_STREQ(e.what(), "/dev/zero: is not a regular file (a FIFO, device or socket)");
  }
  EXPECT_EQ(ReadGameDataFile(dir / "outside.json"), "{}");
}

TEST_F(GameDataFileTest, ABuildListEntryStartingWithTwoDotsStaysInside) {
  // The first name only begins with two dots and the second holds a single-dot step; neither
  // climbs out of the folder.
  WriteFile(root / "build.json", R"({"scenes": ["scenes/..boot.json", "scenes/./level.json"]})");
  AssetLibrary library(root);
  ASSERT_EQ(library.sceneCount(), 2);
  EXPECT_EQ(library.ScenePath(0), root / "scenes/..boot.json");
  EXPECT_EQ(ReadGameDataFile(library.ScenePath(0), &root), "{\"name\": \"dots\"}");
  // Climbs from scenes to assets to `dir`, where outside.json does exist, so the refusal is about
  // the place and not a missing file.
  WriteFile(root / "build.json", R"({"scenes": ["scenes/../../outside.json"]})");
  try {
    // A new library is made because the build list on disk has changed since the first one read
    // it.
    AssetLibrary(root).sceneCount();
    FAIL() << "a path out of the folder was listed";
  } catch (const SceneError& e) {
    EXPECT_NE(std::string(e.what()).find("/scenes/0: scene paths stay inside the assets folder"),
              std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace finlines::testing
