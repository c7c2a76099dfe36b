/*
 * Runs the store command's list, get, set and reset actions on a save file in a temporary
 * directory and checks exit code, output, errors and what is left on disk. Most tests call
 * RunStoreTool in process through the fixture's Store helper; one starts the executable to cover
 * the command line as well. The rule behind many of them is that reading never changes the disk: a
 * missing store is not created and a corrupt one is not moved, while set may do both. The last
 * test checks that output cannot be directed into the store itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "app/save_location.h"
#include "app/tools/store_tool.h"
#include "app_test_support.h"
#include "platform/settings_store.h"
#include "support/portable_test.h"

namespace finlines {
namespace {

using finlines::testing::Quote;
using finlines::testing::ReadFile;
using finlines::testing::TempDir;
using finlines::testing::WriteFile;

class StoreToolTest : public ::testing::Test {
 protected:
  // Runs one action as the command line would ask for it. Both streams are emptied first, so out
  // and err hold the text of the latest call only.
  int Store(StoreAction action, const std::string& key = "", int32_t value = 0) {
    AppOptions o;
    o.command = AppCommand::Store;
    o.save = save;
    o.storeAction = action;
    o.storeKey = key;
    o.storeValue = value;
    out.str("");
    err.str("");
    return RunStoreTool(o, out, err);
  }

  // Must stay above save, whose initial value is built from it; members are initialised in the
  // order of declaration.
  TempDir dir;
  std::filesystem::path save = dir / "save.db";
  std::ostringstream out, err;
};

TEST_F(StoreToolTest, ReadingAMissingStoreShowsNothingAndMakesNoFile) {
  EXPECT_EQ(Store(StoreAction::List), kExitOk);
  EXPECT_EQ(out.str(), "");
  // A key that is not there reads as 0 and still counts as success, even with no store file at
  // all.
  EXPECT_EQ(Store(StoreAction::Get, "Money"), kExitOk);
  EXPECT_EQ(out.str(), "0\n");
  EXPECT_FALSE(std::filesystem::exists(save));
}

TEST_F(StoreToolTest, SetGetListReset) {
  EXPECT_EQ(Store(StoreAction::Set, "lvl1Fish", 3), kExitOk);
  EXPECT_EQ(Store(StoreAction::Set, "Money", -20), kExitOk);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Store(StoreAction::Get, "Money"), kExitOk);
  EXPECT_EQ(out.str(), "-20\n");
  EXPECT_EQ(Store(StoreAction::List), kExitOk);
  // Keys sort by byte value, so the capital M (0x4d) comes before the small l (0x6c) although l
  // precedes m in the alphabet.
  EXPECT_EQ(out.str(), "Money -20\nlvl1Fish 3\n") << "byte order of keys";
  // Opens the file without the tool, so the value must have reached the disk and not just the
  // tool's own view.
  EXPECT_EQ(SqliteSettingsStore::Open(save, nullptr)->GetInt("lvl1Fish"), 3) << "written to the file";
  EXPECT_EQ(Store(StoreAction::Reset), kExitOk);
  EXPECT_EQ(Store(StoreAction::List), kExitOk);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "");
}

TEST_F(StoreToolTest, ListWritesEachKeyOnOneLineWithControlBytesAndBadUtf8Escaped) {
  // Two literals are split in the middle because a hex escape takes every hex digit that follows:
  // "\x80byte" would read the b as part of the number, and "\xa9che" the c.
  for (const char* key :
       {"two\nlines", "back\\slash", "tab\tand\rreturn", "bell\a", "with space", "\x1b[2Jclear", "cut\xc3",
        "lone\x80"
        "byte",
        "p\xc3\xa9"
        "che"})
    ASSERT_EQ(Store(StoreAction::Set, key, 1), kExitOk) << err.str();
  EXPECT_EQ(Store(StoreAction::List), kExitOk);
  // Keys are ordered by their raw bytes, not by their escaped form, so the one starting with byte
  // 0x1b leads. The complete two-byte sequence c3 a9 is valid UTF-8 and stays as it is, while the
  // lone c3 and lone 80 are escaped. The backslash is doubled so that escapes cannot be confused
  // with key text.
  EXPECT_EQ(out.str(),
            "\\x1b[2Jclear 1\nback\\\\slash 1\nbell\\x07 1\ncut\\xc3 1\nlone\\x80byte 1\np\xc3\xa9"
            "che 1\n"
            "tab\\tand\\rreturn 1\ntwo\\nlines 1\nwith space 1\n");
}

TEST_F(StoreToolTest, AStoreInAMissingDirectoryIsAUsageError) {
  save = dir / "nowhere" / "save.db";
  EXPECT_EQ(Store(StoreAction::Set, "Money", 1), kExitUsage);
  EXPECT_NE(err.str().find(fmt::format("finlines: --save \"{}\": the directory", save.string())),
            std::string::npos)
      << err.str();
  // The missing directory is reported, not created on the way.
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST_F(StoreToolTest, ACorruptStoreIsOnlyNamedByReadsAndMovedAsideBySet) {
  const std::string bytes = "not a database, not at all, just some bytes long enough to look like a file";
  WriteFile(save, bytes);
  // Sorted because directory iteration has no fixed order; "save.db" then comes before any longer
  // name that starts with it, which the index 1 below relies on.
  const auto names = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  };
  for (StoreAction read : {StoreAction::List, StoreAction::Get}) {
    EXPECT_EQ(Store(read, "money"), kExitFailure);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(
        err.str().find(fmt::format("finlines: settings store \"{}\" cannot be used because", save.string())),
        std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("it was left as it is"), std::string::npos) << err.str();
    EXPECT_EQ(names(), std::vector<std::string>{"save.db"});
    EXPECT_EQ(ReadFile(save), bytes);
  }
  // Set has to write, so it moves the unusable file aside and starts a new store. The listing
  // afterwards shows just the new key.
  EXPECT_EQ(Store(StoreAction::Set, "money", 3), kExitOk);
  EXPECT_NE(err.str().find(".corrupt-"), std::string::npos) << err.str();
  ASSERT_EQ(names().size(), 2u);  // the new store, and the old file aside
  EXPECT_EQ(names()[1].rfind("save.db.corrupt-", 0), 0u);
  EXPECT_EQ(Store(StoreAction::List), kExitOk);
  EXPECT_EQ(out.str(), "money 3\n");
}

TEST_F(StoreToolTest, SomethingElseInTheStoresPlaceIsRefusedByEveryAction) {
  FINLINES_SKIP_UNDER_NODE("makes FIFOs, which its file system has not");
  // Opening a FIFO can wait for its other end, so the file type must be looked at before any
  // ordinary open, or the action would hang.
  ASSERT_EQ(::mkfifo(save.c_str(), 0600), 0);
  for (StoreAction action : {StoreAction::List, StoreAction::Get, StoreAction::Set, StoreAction::Reset}) {
    EXPECT_EQ(Store(action, "money", 1), kExitUsage);
    EXPECT_NE(err.str().find("is not a regular file"), std::string::npos) << err.str();
    EXPECT_TRUE(std::filesystem::is_fifo(save));
  }
}

TEST_F(StoreToolTest, TheExecutableEditsTheFileGivenBySave) {
  FINLINES_SKIP_UNDER_NODE("starts the executable as a process");
  std::string at = "--save " + Quote(save);
  // The save option follows the command here and precedes it in the next call; both orders must
  // work.
  EXPECT_EQ(finlines::testing::RunFinlines("store set Money 42 " + at, dir.path()).code, 0);
  finlines::testing::Run get = finlines::testing::RunFinlines(at + " store get Money", dir.path());
  EXPECT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(get.out, "42\n");
  finlines::testing::Run bad = finlines::testing::RunFinlines("store set Money lots " + at, dir.path());
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("store set VALUE: expected a 32-bit integer"), std::string::npos) << bad.err;
  // The rejected value "lots" has left the earlier 42 in place.
  EXPECT_EQ(finlines::testing::RunFinlines("store list " + at, dir.path()).out, "Money 42\n");
}

}  // namespace
}  // namespace finlines

namespace finlines {
namespace {

// `store list --save save.db >> save.db`: the listing would be appended to the store itself.
TEST(StoreToolOutputTest, AnOutputThatIsTheSaveOrItsSideFilesIsRefused) {
  TempDir dir;
  const std::filesystem::path save = dir / "save.db";
  SqliteSettingsStore::Open(save, nullptr)->SetInt("money", 3);
  const std::string before = ReadFile(save);
  // Made by hand so that the side file exists to be opened; the open below does not create files.
  WriteFile(dir / "save.db-wal", "");
  WriteFile(dir / "listing.txt", "");
  for (const char* name : {"save.db", "save.db-wal"}) {
    const int fd = ::open((dir / name).c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // The check is given a descriptor and no path, as with a shell redirection, so it has to
    // recognise the open file itself.
    EXPECT_THROW(RefuseDescriptorOverInput(fd, "store", SaveFiles(save)), UsageError) << name;
    ::close(fd);
  }
  // A different file in the same directory is accepted: being near the save is no reason to
  // refuse.
  const int fd = ::open((dir / "listing.txt").c_str(), O_WRONLY | O_APPEND);
  EXPECT_NO_THROW(RefuseDescriptorOverInput(fd, "store", SaveFiles(save)));
  ::close(fd);
  EXPECT_EQ(ReadFile(save), before);
}

}  // namespace
}  // namespace finlines
