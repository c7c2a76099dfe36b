/*
 * Exercises a key-to-int32 settings store through its public calls, once with shared semantics on
 * a memory and an SQLite backend, then with the SQLite file in good, damaged, locked, full and
 * replaced states. A fixture gives each store test its own temporary directory; a test writes
 * through a store, closes it, and then looks at the values, the raw bytes and the file names left
 * there. Cases that need a process to die, lose privileges or hit a resource limit run in a forked
 * child, which reports back by exit code or by a file in that directory. A store has to be closed
 * before the same path is opened again, because a second open throws while the first one lives;
 * the read-only path works beside an open store.
 */
#include "platform/settings_store.h"
#include "support/portable_test.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace finlines {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
// Used both as user id and as group id when root privileges are dropped and when the temporary
// directory changes owner.
constexpr uid_t kNobody = 65534;

// Exit codes of forked helpers.
constexpr int kChildOk = 0;
// A failed EXPECT inside a forked child would be recorded in the child's memory alone, so child
// bodies return this code and the parent asserts on it.
constexpr int kChildWrongResult = 1;
constexpr int kChildThrew = 2;
// The child could not set up the conditions the case needs; the parent turns this code into
// GTEST_SKIP instead of a failure.
constexpr int kChildSkip = 77;

// Runs `body` in a forked process and returns its exit code; the child never returns into the test.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Preset so that an exception escaping `body` reports kChildThrew: the assignment below does
    // not happen and the empty catch falls through to the exit.
    int code = kChildThrew;
    try {
      code = body();
    } catch (...) {
    }
    // _exit skips static destructors, atexit handlers and stdio flushing, so output the parent had
    // buffered before the fork is not printed twice and the parent's temporary directory is not
    // torn down by the child.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code; -1 differs from each kChild constant, so a crash
  // cannot pass as a result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Root reads every file; the permission cases run as "nobody" instead.
bool DropRootPrivileges() {
  if (geteuid() != 0) return true;
  // The group has to change first: after setuid the process is no longer root and setgid would be
  // refused. There is no way back, so call this in a forked child, not in the test process.
  return setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// A missing or unreadable file gives an empty string and no error, so a comparison with known
// non-empty bytes also proves that the file is there.
std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  // The stream is a temporary that is flushed and closed at the end of this statement, so the next
  // line of a test already sees the full content. Empty `bytes` still creates the file or cuts an
  // existing one to zero length.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs SQL on the file without going through the store, which is how tests put in content the
// store itself would refuse. The file is created if it is missing. A failing ASSERT returns from
// this helper alone; the calling test goes on with a recorded failure.
void RawSql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied before sqlite3_free releases the buffer, and both frees come before the ASSERT, so a
  // failing statement leaks neither the message nor the connection.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << message;
}

// Goes through the normal Open, so it takes the store's lock and would move a broken file aside.
// Close other stores on this path first, or it throws. Use SqliteSettingsStore::Read where the
// directory must stay untouched.
std::vector<std::pair<std::string, int32_t>> ReadAll(const fs::path& file) {
  return SqliteSettingsStore::Open(file, nullptr)->All();
}

// Fills a real store and closes it, so all its content is in the main file.
void MakeRealStore(const fs::path& file, int keys) {
  const auto store = SqliteSettingsStore::Open(file, nullptr);
  // The long suffix gives the file bulk: with 400 keys a name such as
  // "lvl399Fish-with-a-longer-name" has 29 bytes, over 11 KB of names together, so the content
  // does not fit in one 4096-byte page. With `keys` 0 the result is a valid store without entries.
  for (int i = 0; i < keys; ++i) store->SetInt("lvl" + std::to_string(i) + "Fish-with-a-longer-name", i);
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, which is why the pattern is a mutable string and is
    // read back into `dir_` afterwards.
    std::string pattern = ::testing::TempDir() + "settings-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }

  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored)) {
      // Some tests leave files of mode 000 or a directory without write permission, which a plain
      // removal by an ordinary user could not clear. The iterator steps into a directory after
      // this line has run for it, so its content is within reach by then.
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(dir_, ignored);
  }

  fs::path StorePath() const { return dir_ / "save.db"; }

  // Finds moved stores together with their companions, such as a "-wal" file that went along.
  // Directory order is unspecified, so the result is sorted; a store's name is a prefix of its
  // log's name and therefore comes first, which lets tests use index 0 for the store and 1 for the
  // log.
  std::vector<fs::path> AsideFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
        found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path dir_;
};

// ---- Semantics shared by both backends

class SettingsStoreTest : public TempDirTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    Reopen();
  }

  // Compares with the parameter strings given to INSTANTIATE_TEST_SUITE_P below; renaming "sqlite"
  // there without changing it here would run the memory backend twice.
  bool persistent() const { return GetParam() == "sqlite"; }

  // The SQLite store is closed and opened again, so every check also covers what reached the file.
  void Reopen() {
    if (!persistent()) {
      // Created once and then kept, because a new memory store would have lost the values the test
      // is about to check.
      if (!store_) store_ = std::make_unique<MemorySettingsStore>();
      return;
    }
    // The old store has to be destroyed before the open below; while it holds the file, opening it
    // again throws.
    store_.reset();
    std::string notice;
    store_ = SqliteSettingsStore::Open(StorePath(), &notice);
    // A store that this test wrote must reopen without any message, so each Reopen also checks
    // that a good file is not reported as damaged.
    EXPECT_THAT(notice, IsEmpty());
  }

  std::unique_ptr<SettingsStore> store_;
};

TEST_P(SettingsStoreTest, MissingKeysReadZeroAndKeysAreCaseSensitive) {
  EXPECT_EQ(store_->GetInt("money"), 0);
  store_->SetInt("Money", 5);
  // The empty string is an ordinary key and must survive the reopen like any other.
  store_->SetInt("", 9);
  Reopen();
  EXPECT_EQ(store_->GetInt("money"), 0);
  EXPECT_EQ(store_->GetInt("MONEY"), 0);
  EXPECT_EQ(store_->GetInt("Money"), 5);
  EXPECT_EQ(store_->GetInt(""), 9);
}

TEST_P(SettingsStoreTest, Int32ExtremesRoundTrip) {
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"min", kMin}, {"minus one", -1}, {"zero", 0}, {"one", 1}, {"max", kMax}};
  for (const auto& [key, value] : cases) store_->SetInt(key, value);
  Reopen();
  for (const auto& [key, value] : cases) EXPECT_EQ(store_->GetInt(key), value) << key;
}

// Byte order puts upper case before lower case, so "B" precedes "a". It also puts "lvl10Fish"
// before "lvl1Fish": the names first differ at the fifth character, where '0' (0x30) is less than
// 'F' (0x46). A locale or case-insensitive collation in either backend would fail here.
TEST_P(SettingsStoreTest, OverwriteKeepsOneEntryAndAllIsSortedByBytes) {
  for (const char* key : {"b", "a", "B", "lvl1Fish", "lvl10Fish", "A"}) store_->SetInt(key, 1);
  store_->SetInt("a", 7);
  Reopen();
  EXPECT_THAT(store_->All(), ElementsAre(Pair("A", 1), Pair("B", 1), Pair("a", 7), Pair("b", 1),
                                         Pair("lvl10Fish", 1), Pair("lvl1Fish", 1)));
}

TEST_P(SettingsStoreTest, ResetDeletesEveryKey) {
  store_->SetInt("money", 10);
  store_->SetInt("levelNumber", 3);
  store_->Reset();
  // Checked before the reopen as well as after, so a Reset that cleared only the file or only the
  // values in memory would be noticed.
  EXPECT_THAT(store_->All(), IsEmpty());
  store_->SetInt("Attempt", 1);
  Reopen();
  EXPECT_THAT(store_->All(), ElementsAre(Pair("Attempt", 1)));
  EXPECT_EQ(store_->GetInt("money"), 0);
}

TEST_P(SettingsStoreTest, ABatchWritesEveryValue) {
  store_->SetInt("money", 10);
  const StoreWrite batch[] = {{"money", 3}, {"lvl1Fish", 2}, {"lvl2Fish", 0}};
  store_->SetInts(batch);
  // An empty batch is allowed and changes nothing.
  store_->SetInts({});
  Reopen();
  EXPECT_THAT(store_->All(), ElementsAre(Pair("lvl1Fish", 2), Pair("lvl2Fish", 0), Pair("money", 3)));
}

INSTANTIATE_TEST_SUITE_P(Backends, SettingsStoreTest, ::testing::Values("memory", "sqlite"),
                         [](const auto& info) { return info.param; });

// ---- The SQLite file

using SqliteStoreTest = TempDirTest;

TEST_F(SqliteStoreTest, WriteIsOnDiskWhenTheWritingProcessDiesWithoutClosing) {
  FINLINES_SKIP_UNDER_NODE("forks a process");
  const int child = RunInChild([&] {
    const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
    store->SetInt("money", 1234);
    store->SetInt("levelNumber", kMax);
    _exit(kChildOk);  // no destructor, no checkpoint
    // Not reached, but it gives the lambda an int return type, which std::function<int()> in
    // RunInChild needs.
    return kChildOk;
  });
  ASSERT_EQ(child, kChildOk);
  std::string notice;
  const auto store = SqliteSettingsStore::Open(StorePath(), &notice);
  EXPECT_THAT(notice, IsEmpty());
  EXPECT_THAT(store->All(), ElementsAre(Pair("levelNumber", kMax), Pair("money", 1234)));
}

// The inner block closes the store before the fork. The child could not open the path while this
// process holds it, and an SQLite connection must not be carried across a fork.
TEST_F(SqliteStoreTest, AnotherProcessReadsWhatThisOneWrote) {
  {
    const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
    store->SetInt("lvl3Fish", -7);
  }
  const int child = RunInChild([&] {
    const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
    return store->GetInt("lvl3Fish") == -7 ? kChildOk : kChildWrongResult;
  });
  EXPECT_EQ(child, kChildOk);
}

TEST_F(SqliteStoreTest, CreatesParentDirectoriesAndAnOwnerOnlyFile) {
  const fs::path file = dir_ / "a" / "b" / "save.db";
  // With the mask cleared, the permissions seen below are the ones the store asks for itself.
  // Under a mask such as 077 an over-generous mode would be hidden. The mask belongs to the whole
  // process, so it is put back right after the open.
  const mode_t old_mask = umask(0);
  const auto store = SqliteSettingsStore::Open(file, nullptr);
  umask(old_mask);
  store->SetInt("money", 1);
  EXPECT_EQ(store->path(), file);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    names.push_back(entry.path().filename().string());
    EXPECT_EQ(entry.status().permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << entry.path();
  }
  std::sort(names.begin(), names.end());
  // The store is still open here, which is why its log and shared memory files are listed; they
  // must be as private as the main file.
  EXPECT_THAT(names, ElementsAre("save.db", "save.db-shm", "save.db-wal"));
  for (const fs::path& made : {dir_ / "a", dir_ / "a" / "b"})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
}

TEST_F(SqliteStoreTest, DirectoryThatCannotBeCreatedThrowsWithThePath) {
  // A regular file stands where a directory is needed, so creating the parents fails for root as
  // well and the case needs no change of user.
  WriteBytes(dir_ / "plain-file", "x");
  const fs::path file = dir_ / "plain-file" / "finlines" / "save.db";
  try {
    SqliteSettingsStore::Open(file, nullptr);
    FAIL() << "expected StoreError";
  } catch (const StoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr(file.string()));
  }
}

TEST_F(SqliteStoreTest, UnwritableDirectoryThrowsAndMovesNothing) {
  if (geteuid() == 0) {
    // The child gives up root, so the directory must belong to the user it becomes, or it could
    // not even create "locked" in it.
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
  }
  const int child = RunInChild([&] {
    if (!DropRootPrivileges()) return kChildSkip;
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    // Confirms that the permission bits really bind this user; where they do not, the case proves
    // nothing and is skipped.
    if (access(locked.c_str(), W_OK) == 0) return kChildSkip;
    // The first path fails when the store file is created, the second one step earlier, when its
    // parent "sub" is. Both must throw an error that names the full path.
    for (const fs::path& file : {locked / "save.db", locked / "sub" / "save.db"}) {
      try {
        SqliteSettingsStore::Open(file, nullptr);
        return kChildWrongResult;
      } catch (const StoreError& error) {
        if (std::string(error.what()).find(file.string()) == std::string::npos) return kChildWrongResult;
      }
    }
    return fs::is_empty(locked) ? kChildOk : kChildWrongResult;
  });
  if (child == kChildSkip) GTEST_SKIP() << "cannot run as a user that file permissions apply to";
  EXPECT_EQ(child, kChildOk);
}

// ---- Files that are not a usable store

struct BrokenFile {
  std::string name;
  // Called with a path where nothing exists yet; it must leave the broken file there with no open
  // handle, since the test reads the bytes right afterwards.
  std::function<void(const fs::path&)> make;
  std::string reason = {};  // part of the notice, where the case is about one check
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// otherwise it would dump the bytes of the struct.
void PrintTo(const BrokenFile& broken, std::ostream* out) {
  *out << broken.name;
}

// Yields the same bytes on each run, from a linear congruential generator with a fixed seed. The
// top eight bits are taken because the low bits of such a generator repeat after short periods.
std::string Garbage(size_t size) {
  std::string bytes;
  uint32_t x = 12345;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    bytes.push_back(static_cast<char>(x >> 24));
  }
  return bytes;
}

void Truncate(const fs::path& file, uintmax_t size) {
  fs::resize_file(file, size);
}

const std::vector<BrokenFile>& BrokenFiles() {
  static const std::vector<BrokenFile> cases = {
      {"EmptyFile", [](const fs::path& f) { WriteBytes(f, ""); }},
      {"ShortText", [](const fs::path& f) { WriteBytes(f, "money=10\n"); }},
      {"GarbageBytes", [](const fs::path& f) { WriteBytes(f, Garbage(8192)); }},
      {"StoreTruncatedInsideHeader",
       [](const fs::path& f) {
         MakeRealStore(f, 3);
         // An SQLite header has 100 bytes, so 60 keep the leading signature but cut off the rest.
         Truncate(f, 60);
       }},
      {"StoreTruncatedToHalf",
       [](const fs::path& f) {
         MakeRealStore(f, 400);
         Truncate(f, fs::file_size(f) / 2);
       }},
      {"StoreWithOverwrittenPage",
       [](const fs::path& f) {
         MakeRealStore(f, 400);
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         // Starts 16 bytes into the second 4096-byte block and covers 4112 up to 7112, so the file
         // header and the first block stay intact and the damage is not visible from them.
         io.seekp(4096 + 16);
         io << Garbage(3000);
       }},
      {"WrongFreePageCount",  // readable row by row; only the integrity check sees it
       [](const fs::path& f) {
         MakeRealStore(f, 400);
         std::fstream io(f, std::ios::binary | std::ios::in | std::ios::out);
         io.seekp(36);
         // Offset 36 of the SQLite header holds the number of free pages as a big-endian 32-bit
         // value, here 5. The explicit length 4 is needed because the string constructor would
         // otherwise stop at the first zero byte.
         io << std::string("\0\0\0\x05", 4);
       }},
      {"EmptyForeignSqlite", [](const fs::path& f) { RawSql(f, "PRAGMA user_version=7;"); }},
      {"ForeignSqliteWithSettingsTable",
       [](const fs::path& f) {
         // The columns match a real store, but application_id and user_version keep their default
         // of 0, so the table's name and columns alone must not be enough to accept a file.
         RawSql(f,
                "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL);"
                "INSERT INTO settings VALUES('money', 5);");
       }},
      {"OwnHeaderWithoutTable",
       [](const fs::path& f) { RawSql(f, "PRAGMA application_id=1181305966; PRAGMA user_version=1;"); }},
      {"OwnHeaderWithTextColumn",
       [](const fs::path& f) {
         RawSql(f,
                "PRAGMA application_id=1181305966; PRAGMA user_version=1;"
                "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL);");
       }},
      {"NewerVersion",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // One above the user_version of 1 that the hand-made headers in this list use.
         RawSql(f, "PRAGMA user_version=2;");
       }},
      {"ValueAboveInt32",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // One more than kMax. SQLite integers have 64 bits, so the file stores it without
         // complaint and the check has to come from the store.
         RawSql(f, "INSERT INTO settings VALUES('money', 2147483648);");
       },
       "its key \"money\" holds 2147483648, not a 32-bit integer"},
      {"ValueBelowInt32",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // One less than kMin, the matching case at the lower end.
         RawSql(f, "INSERT INTO settings VALUES('money', -2147483649);");
       }},
      {"TextValue",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // A column declared INTEGER still keeps text that does not look like a number, so such a
         // row can exist in a file whose schema is right.
         RawSql(f, "INSERT INTO settings VALUES('money', 'lots');");
       },
       "its key \"money\" holds the text \"lots\", not a 32-bit integer"},
      {"BlobValue",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // Ten hex digits make the five bytes that the expected reason mentions.
         RawSql(f, "INSERT INTO settings VALUES('money', x'3500000000');");
       },
       "its key \"money\" holds a BLOB of 5 bytes, not a 32-bit integer"},
      // Anything in the schema besides the game's own table is not a store of this game.
      {"TriggerThatDropsEveryWrite",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // RAISE(IGNORE) drops the update without reporting an error, so a store that accepted
         // this file would believe its writes had succeeded while the old value stayed.
         RawSql(f, "CREATE TRIGGER keep BEFORE UPDATE ON settings BEGIN SELECT RAISE(IGNORE); END;");
       },
       "its schema holds more than the table \"settings\": trigger \"keep\""},
      {"View",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         RawSql(f, "CREATE VIEW rich AS SELECT * FROM settings;");
       },
       "view \"rich\""},
      {"Index",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         RawSql(f, "CREATE INDEX by_value ON settings(value);");
       },
       "index \"by_value\""},
      {"AnotherTable",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         RawSql(f, "CREATE TABLE notes(text);");
       },
       "table \"notes\""},
      {"TableWithACheck",
       [](const fs::path& f) {
         // Key, types and WITHOUT ROWID are given, but the added CHECK would reject a value such
         // as 42, so the comparison has to look at more than column names and types.
         RawSql(
             f,
             "PRAGMA application_id=1181305966; PRAGMA user_version=1;"
             "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL CHECK(value < 0))"
             " WITHOUT ROWID;");
       },
       "its table \"settings\" is missing or has other columns"},
      // Limits no real game reaches.
      {"MoreKeysThanTheLimit",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // The recursion yields 1 to 10001, which with the one key from MakeRealStore makes the
         // 10002 of the expected message.
         RawSql(f,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
                "INSERT INTO settings SELECT 'key' || i, i FROM n;");
       },
       "it holds 10002 keys, more than a store of this game holds (10000)"},
      {"KeyLongerThanTheLimit",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         RawSql(f, "INSERT INTO settings VALUES('" + std::string(257, 'k') + "', 1);");
       },
       "is 257 bytes long, more than the 256 a key may have"},
      {"FileLargerThanTheLimit",
       [](const fs::path& f) {
         MakeRealStore(f, 1);
         // Grows the file with zero bytes to 16777216 + 1. The header and content stay those of a
         // real store, so the size is the single thing wrong with it.
         fs::resize_file(f, SqliteSettingsStore::kMostFileBytes + 1);
       },
       "it is 16777217 bytes long"},
  };
  return cases;
}

class BrokenStoreTest : public TempDirTest, public ::testing::WithParamInterface<BrokenFile> {};

// Each case must end with the broken file under a dated name, byte for byte as it was, and an
// empty store working in its place. The original bytes are read before the open, because
// afterwards the path holds the new store.
TEST_P(BrokenStoreTest, IsMovedAsideAndAFreshStoreWorks) {
  GetParam().make(StorePath());
  const std::string original = ReadBytes(StorePath());

  std::string notice;
  {
    const auto store = SqliteSettingsStore::Open(StorePath(), &notice);
    EXPECT_THAT(store->All(), IsEmpty());
    store->SetInt("money", 42);
  }

  const std::vector<fs::path> aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_THAT(aside[0].filename().string(),
              ::testing::MatchesRegex(R"(save\.db\.corrupt-[0-9]{8}-[0-9]{6})"));
  EXPECT_THAT(notice, HasSubstr(StorePath().string()));
  EXPECT_THAT(notice, HasSubstr(aside[0].string()));
  EXPECT_THAT(notice, HasSubstr(GetParam().reason));
  // The notice must fit on one line, even where a reason quotes content from the file.
  EXPECT_EQ(notice.find('\n'), std::string::npos);
  EXPECT_EQ(ReadBytes(aside[0]), original);
  EXPECT_THAT(ReadAll(StorePath()), ElementsAre(Pair("money", 42)));
}

// Runs the same files through the read-only path, which must report the same reason as an
// exception and leave the file in place. This guards tools that merely look at a store from
// causing the move that Open performs.
TEST_P(BrokenStoreTest, IsNamedButNeitherMovedNorChangedByAReader) {
  GetParam().make(StorePath());
  const std::string original = ReadBytes(StorePath());
  try {
    SqliteSettingsStore::Read(StorePath());
    ADD_FAILURE() << "read as a store";
  } catch (const StoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr(StorePath().string()));
    EXPECT_THAT(error.what(), HasSubstr(GetParam().reason));
  }
  EXPECT_EQ(ReadBytes(StorePath()), original);
  EXPECT_THAT(AsideFiles(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenStoreTest, ::testing::ValuesIn(BrokenFiles()),
                         [](const auto& info) { return info.param.name; });

// SQLite opens a file whose header asks for a newer write format read-only: the game could not save.
TEST_F(SqliteStoreTest, AStoreInANewerWriteFormatIsMovedAsideAndAFreshStoreWorks) {
  MakeRealStore(StorePath(), 3);
  {
    // The inner block closes the stream, so the changed byte has left its buffer before ReadBytes
    // takes the original.
    std::fstream io(StorePath(), std::ios::binary | std::ios::in | std::ios::out);
    io.seekp(18);  // the file format's write version
    // The read version in the next byte is left alone, so SQLite still opens and reads the file;
    // only the refusal to write tells the store that something is wrong.
    io.put('\x2f');
  }
  const std::string original = ReadBytes(StorePath());
  std::string notice;
  {
    const auto store = SqliteSettingsStore::Open(StorePath(), &notice);
    EXPECT_THAT(store->All(), IsEmpty());
    store->SetInt("money", 42);
  }
  EXPECT_THAT(notice, HasSubstr("newer SQLite file format"));
  const std::vector<fs::path> aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadBytes(aside[0]), original);
  EXPECT_THAT(ReadAll(StorePath()), ElementsAre(Pair("money", 42)));
}

TEST_F(SqliteStoreTest, UnreadableFileIsMovedAsideAndKept) {
  FINLINES_SKIP_UNDER_NODE("forks a process and drops root for file permissions");
  if (geteuid() == 0) {
    ASSERT_EQ(chown(dir_.c_str(), kNobody, kNobody), 0);
  }
  const int child = RunInChild([&] {
    if (!DropRootPrivileges()) return kChildSkip;
    MakeRealStore(StorePath(), 2);
    fs::permissions(StorePath(), fs::perms::none);
    if (access(StorePath().c_str(), R_OK) == 0) return kChildSkip;
    std::string notice;
    const auto store = SqliteSettingsStore::Open(StorePath(), &notice);
    store->SetInt("money", 3);
    // The child's variables are lost when it exits, so the notice reaches the parent through a
    // file.
    WriteBytes(dir_ / "notice.txt", notice);
    return store->All().size() == 1 ? kChildOk : kChildWrongResult;
  });
  if (child == kChildSkip) GTEST_SKIP() << "this user can read a file of mode 000";
  ASSERT_EQ(child, kChildOk);

  const std::vector<fs::path> aside = AsideFiles();
  ASSERT_EQ(aside.size(), 1u);
  // The move must not alter the file's mode; renaming needs rights on the directory, not on the
  // file, so it works without being able to read the content.
  EXPECT_EQ(fs::status(aside[0]).permissions() & fs::perms::all, fs::perms::none);
  const std::string notice = ReadBytes(dir_ / "notice.txt");
  EXPECT_THAT(notice, HasSubstr(StorePath().string()));
  EXPECT_THAT(notice, HasSubstr(aside[0].string()));
}

TEST_F(SqliteStoreTest, LeftOverWriteAheadLogIsNotReplayedIntoAFreshStore) {
  FINLINES_SKIP_UNDER_NODE("forks a process");
  const int child = RunInChild([&] {
    const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
    store->SetInt("money", 99);
    _exit(kChildOk);  // leaves the write in save.db-wal
    return kChildOk;
  });
  ASSERT_EQ(child, kChildOk);
  const fs::path wal = StorePath().string() + "-wal";
  ASSERT_TRUE(fs::exists(wal));
  const std::string wal_bytes = ReadBytes(wal);
  // Leaves the log without its main file. A new database made under the same name would find this
  // log beside it, and the 99 it holds must not turn up there.
  fs::remove(StorePath());

  std::string notice;
  const auto store = SqliteSettingsStore::Open(StorePath(), &notice);
  EXPECT_THAT(store->All(), IsEmpty());
  EXPECT_THAT(notice, HasSubstr(StorePath().string()));
  const std::vector<fs::path> aside = AsideFiles();
  const auto aside_wal = std::find_if(aside.begin(), aside.end(), [](const fs::path& p) {
    // The size test comes first because `size() - 4` on a shorter name would wrap around and make
    // substr throw.
    return p.string().size() > 4 && p.string().substr(p.string().size() - 4) == "-wal";
  });
  ASSERT_NE(aside_wal, aside.end());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two binary logs.
  EXPECT_TRUE(ReadBytes(*aside_wal) == wal_bytes);
  EXPECT_THAT(notice, HasSubstr(aside_wal->string()));
}

// The same `when` is used for each call, so all three want the same dated name. Since "first"
// exists by the time of the second call, that one gets the suffix "-1" and the next "-2". The log
// has to follow its store under the same new name, or SQLite could not pair them again.
TEST_F(SqliteStoreTest, MovingAsideNeverReplacesAnEarlierCopy) {
  const std::time_t when = 1700000000;
  const fs::path first = MoveStoreAside(StorePath(), when);  // nothing there yet: only picks the name
  WriteBytes(first, "first");
  WriteBytes(StorePath(), "second");
  WriteBytes(StorePath().string() + "-wal", "second wal");
  const fs::path second = MoveStoreAside(StorePath(), when);
  WriteBytes(StorePath(), "third");
  const fs::path third = MoveStoreAside(StorePath(), when);

  EXPECT_EQ(second, first.string() + "-1");
  EXPECT_EQ(third, first.string() + "-2");
  EXPECT_EQ(ReadBytes(first), "first");
  EXPECT_EQ(ReadBytes(second), "second");
  EXPECT_EQ(ReadBytes(second.string() + "-wal"), "second wal");
  EXPECT_EQ(ReadBytes(third), "third");
  EXPECT_FALSE(fs::exists(StorePath()));
}

TEST_F(SqliteStoreTest, RemovedFileMakesWritesThrowAndKeepsOldValues) {
  // The store stays open while its file is unlinked. On POSIX systems writes to the open handle
  // would still succeed and then be lost, so the store has to notice the missing name and throw
  // instead of reporting a save.
  const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
  store->SetInt("money", 5);
  fs::remove(StorePath());
  for (const auto& write :
       std::vector<std::function<void()>>{[&] { store->SetInt("money", 6); }, [&] { store->Reset(); }}) {
    try {
      write();
      ADD_FAILURE() << "expected StoreError";
    } catch (const StoreError& error) {
      EXPECT_THAT(error.what(), HasSubstr(StorePath().string()));
    }
  }
  // Neither the refused 6 nor the refused Reset may show in memory; what the game reads has to
  // match the last successful write.
  EXPECT_EQ(store->GetInt("money"), 5);
}

TEST_F(SqliteStoreTest, FullDiskMakesWritesThrowAndKeepsOldValues) {
  // Batched, the write that fails part-way leaves nothing of itself behind, in memory or on disk.
  for (const bool batched : {false, true}) {
    SCOPED_TRACE(batched ? "batched" : "one by one");
    // Clears what the previous pass left, since the second pass counts the entries and must start
    // from no store.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const int child = RunInChild([&] {
      auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
      store->SetInt("money", 1);
      std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead
      // The limit applies to each file the process writes, and it ends with the child. At more
      // than 200 bytes a key, 64 KiB is used up long before the loop bound of 100000.
      const rlimit limit{64 * 1024, 64 * 1024};
      setrlimit(RLIMIT_FSIZE, &limit);
      for (int i = 0; i < 100000; ++i) {
        const std::string key = std::string(200, 'k') + std::to_string(i);
        try {
          if (batched) {
            const StoreWrite batch[] = {{key, i}, {"money", i + 2}};
            store->SetInts(batch);
          } else {
            store->SetInt(key, i);
            store->SetInt("money", i + 2);
          }
        } catch (const StoreError& error) {
          const bool names_file = std::string(error.what()).find(StorePath().string()) != std::string::npos;
          // Round i starts with "money" at i + 1: the value is 1 before round 0, and round i - 1
          // left (i - 1) + 2. If round 3 fails, it must still read 4, whichever of the two writes
          // hit the limit.
          const bool kept = store->GetInt("money") == i + 1;
          // In a batch the new key must not appear although it comes before "money". A failure in
          // round 3 leaves keys 0, 1 and 2 plus "money", four entries, which is i + 1.
          const bool whole = !batched || (store->GetInt(key) == 0 && store->All().size() == size_t(i) + 1);
          // Closed before the read, so that the check covers what the file holds after a shutdown
          // under the same limit.
          store.reset();
          const auto on_disk = SqliteSettingsStore::Read(StorePath());
          const bool written = on_disk.at("money") == i + 1 && (!batched || !on_disk.count(key));
          return names_file && kept && whole && written ? kChildOk : kChildWrongResult;
        }
      }
      return kChildWrongResult;
    });
    EXPECT_EQ(child, kChildOk);
  }
}

TEST_F(SqliteStoreTest, AFullDiskAtOpenLeavesAGoodStoreWhereItIs) {
  FINLINES_SKIP_UNDER_NODE("forks a process with a file size limit");
  MakeRealStore(StorePath(), 3);
  const std::string original = ReadBytes(StorePath());
  const int child = RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit drops to 0. The hard limit keeps its value, since an unprivileged
    // process could not raise it again, and the child has to restore the soft limit below to write
    // error.txt.
    const rlimit none{0, limit.rlim_max};  // no file may grow: the log and shared memory cannot be made
    setrlimit(RLIMIT_FSIZE, &none);
    // Stays as it is if Open does not throw, so the parent's search for the error text then fails
    // with a readable value.
    std::string error = "opened";
    try {
      SqliteSettingsStore::Open(StorePath(), nullptr);
    } catch (const StoreError& e) {
      error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &limit);
    WriteBytes(dir_ / "error.txt", error);
    return kChildOk;
  });
  ASSERT_EQ(child, kChildOk);
  const std::string error = ReadBytes(dir_ / "error.txt");
  EXPECT_THAT(error, HasSubstr(StorePath().string()));
  EXPECT_THAT(error, HasSubstr("the disk is full"));
  EXPECT_THAT(error, HasSubstr("it was left as it is"));
  EXPECT_EQ(ReadBytes(StorePath()), original);
  EXPECT_THAT(AsideFiles(), IsEmpty());
  EXPECT_THAT(ReadAll(StorePath()), ::testing::SizeIs(3)) << "the store opens once there is room again";
}

TEST_F(SqliteStoreTest, SomethingElseInTheStoresPlaceIsRefusedAndLeftAlone) {
  FINLINES_SKIP_UNDER_NODE("makes FIFOs and device links, which its file system has not");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // The type as fs::status reports it, which follows links; the link to /dev/null therefore
    // counts as a character device.
    fs::file_type type;
  };
  const Case cases[] = {
      {"directory", [](const fs::path& f) { fs::create_directory(f); }, fs::file_type::directory},
      {"FIFO", [](const fs::path& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"link to a device", [](const fs::path& f) { fs::create_symlink("/dev/null", f); },
       fs::file_type::character},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name / "save.db";
    fs::create_directories(file.parent_path());
    c.make(file);
    for (const auto& use : std::vector<std::function<void()>>{
             [&] { SqliteSettingsStore::Open(file, nullptr); }, [&] { SqliteSettingsStore::Read(file); }}) {
      try {
        use();
        ADD_FAILURE() << "used as a store";
      } catch (const StoreError& error) {
        EXPECT_THAT(error.what(), HasSubstr(file.string()));
        EXPECT_THAT(error.what(), HasSubstr("not a regular file"));
      }
    }
    EXPECT_EQ(fs::status(file).type(), c.type);
    // The one entry is the object itself: no lock file, new store or moved copy may have been
    // added beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
  }
}

TEST_F(SqliteStoreTest, ReadingCreatesNothingBesideTheStore) {
  MakeRealStore(StorePath(), 2);
  EXPECT_THAT(SqliteSettingsStore::Read(StorePath()), ::testing::SizeIs(2));
  // A store that does not exist reads as empty rather than as an error, and asking for it must not
  // create it.
  EXPECT_THAT(SqliteSettingsStore::Read(dir_ / "missing.db"), IsEmpty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, ElementsAre("save.db"));
}

TEST_F(SqliteStoreTest, ReadingSeesWhatAnOpenStoreHasWritten) {
  const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
  store->SetInt("money", 12);
  // The writing store is still open, so the value may be in its log rather than in the main file;
  // the reader has to take the log into account.
  EXPECT_THAT(SqliteSettingsStore::Read(StorePath()), ElementsAre(Pair("money", 12)));
}

TEST_F(SqliteStoreTest, OneStoreIsOpenOnceAtATime) {
  FINLINES_SKIP_UNDER_NODE("forks a process");
  // Another process holds the store: a second game must stop at once, whatever it finds.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  // Forks directly because RunInChild waits for the child to end, while here both processes must
  // be alive together. One byte on `ready` says that the store is open and written; one byte on
  // `release` lets the holder exit.
  const pid_t holder = fork();
  if (holder == 0) {
    const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
    store->SetInt("money", 7);
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(kChildThrew);
    if (read(release[0], &byte, 1) != 1) _exit(kChildThrew);
    _exit(kChildOk);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  try {
    SqliteSettingsStore::Open(StorePath(), nullptr);
    ADD_FAILURE() << "opened while another process holds it";
  } catch (const StoreError& error) {
    EXPECT_THAT(error.what(), HasSubstr("another copy of the game is using it"));
    EXPECT_THAT(error.what(), HasSubstr(StorePath().string()));
  }
  EXPECT_THAT(SqliteSettingsStore::Read(StorePath()), ElementsAre(Pair("money", 7))) << "reading still works";
  // Sent after the checks above, which depend on the holder still having the store open.
  ASSERT_EQ(write(release[1], &byte, 1), 1);
  int status = 0;
  waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kChildOk);

  // In one process too, and the lock goes with the store.
  auto first = SqliteSettingsStore::Open(StorePath(), nullptr);
  // The refusal must also hold inside one process, which a lock owned by the process as a whole
  // would not give.
  EXPECT_THROW(SqliteSettingsStore::Open(StorePath(), nullptr), StoreError);
  first->SetInt("money", 8);
  first.reset();
  EXPECT_EQ(SqliteSettingsStore::Open(StorePath(), nullptr)->GetInt("money"), 8);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

TEST_F(SqliteStoreTest, LeftoversOfAKilledCreationAreRemovedAtTheNextOpen) {
  FINLINES_SKIP_UNDER_NODE("forks a process");
  // The first four names have six characters after ".new-", alone or with an SQLite companion
  // suffix, and must go. "short" has five characters, ".bak" is no such suffix and "other.db" is a
  // different store, so those stay. "locked" has six and would match, but is kept because of the
  // lock taken below.
  for (const char* name : {"save.db.new-a1B2c3", "save.db.new-a1B2c3-journal", "save.db.new-Zz9Yy8-wal",
                           "save.db.new-Zz9Yy8-shm", "save.db.new-short", "save.db.new-q1w2e3.bak",
                           "other.db.new-a1B2c3", "save.db.new-locked"})
    WriteBytes(dir_ / name, "left");
  // One that a game starting at this moment is making: it holds its lock.
  const int held = open((dir_ / "save.db.new-locked").c_str(), O_RDONLY);
  // flock belongs to this open file description, so the child's own attempt on a newly opened
  // descriptor conflicts with it. The lock has to last until the child is done, hence the close
  // after RunInChild.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const int child = RunInChild([&] {
    SqliteSettingsStore::Open(StorePath(), nullptr)->SetInt("money", 1);
    return kChildOk;
  });
  close(held);
  ASSERT_EQ(child, kChildOk);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ElementsAre("other.db.new-a1B2c3", "save.db", "save.db.new-locked",
                                 "save.db.new-q1w2e3.bak", "save.db.new-short"));
}

// The rename gives the path a different file while the running store still holds the old one. Its
// later write or its close must not reach the newcomer, and the log lying beside it belongs to the
// old file. If that log were replayed, the 100 could be mixed with the old game's 5 and 3.
TEST_F(SqliteStoreTest, AStorePutInThePlaceOfAnOpenOneKeepsItsOwnProgress) {
  // With a write after the replacement (the write fails) and without one (only the close sees it).
  for (const bool writes_after : {true, false}) {
    SCOPED_TRACE(writes_after ? "a write follows" : "closed at once");
    const fs::path replacement = dir_ / "shared.db";
    {
      const auto other = SqliteSettingsStore::Open(replacement, nullptr);
      other->SetInt("money", 100);
    }
    auto running = SqliteSettingsStore::Open(StorePath(), nullptr);
    running->SetInt("money", 5);
    running->SetInt("levelNumber", 3);
    fs::rename(replacement, StorePath());
    if (writes_after) {
      EXPECT_THROW(running->SetInt("money", 6), StoreError);
    }
    running.reset();
    EXPECT_THAT(ReadAll(StorePath()), ElementsAre(Pair("money", 100)));
    EXPECT_FALSE(fs::exists(StorePath().string() + "-wal")) << "the old game's log is gone";
    fs::remove(StorePath());
  }
}

TEST_F(SqliteStoreTest, WritesBeyondTheLimitsAreRefusedAndChangeNothing) {
  MakeRealStore(StorePath(), 1);
  // Adds keys 2 to 10000, 9999 of them, to the one already there, which lands exactly on the
  // limit.
  RawSql(StorePath(),
         "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
         "INSERT INTO settings SELECT 'key' || i, i FROM n;");
  const auto store = SqliteSettingsStore::Open(StorePath(), nullptr);
  ASSERT_EQ(store->All().size(), SqliteSettingsStore::kMostKeys);
  store->SetInt("key2", -2);  // an existing key may always change
  const std::string longest(SqliteSettingsStore::kMostKeyBytes, 'k');
  const struct {
    std::string key;
    const char* reason;
  } refused[] = {{"one more", "it already holds 10000 keys"},
                 {longest + "k", "cannot save a key of 257 bytes"}};
  for (const auto& c : refused) {
    try {
      store->SetInt(c.key, 1);
      ADD_FAILURE() << c.reason;
    } catch (const StoreError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }
    // In a batch, the refused key stops the writes before it too.
    try {
      // The valid write comes first on purpose: a batch applied piece by piece would already have
      // changed "key2" to 5 when the second key is refused.
      const StoreWrite batch[] = {{"key2", 5}, {c.key, 1}};
      store->SetInts(batch);
      ADD_FAILURE() << c.reason;
    } catch (const StoreError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.reason));
    }
    EXPECT_EQ(store->GetInt("key2"), -2);
    EXPECT_EQ(SqliteSettingsStore::Read(StorePath()).at("key2"), -2);
  }
  // Emptying the store makes room again, and a key of exactly 256 bytes, the longest allowed, must
  // then be accepted and reach the file.
  store->Reset();
  store->SetInt(longest, 1);
  EXPECT_THAT(SqliteSettingsStore::Read(StorePath()), ElementsAre(Pair(longest, 1)));
}

// ---- Default location

class DefaultSavePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Remember("XDG_DATA_HOME");
    Remember("HOME");
  }
  // The environment is shared by the whole test process, so both variables go back to what they
  // were. One that was unset is unset again rather than left empty.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  void Remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // The value is copied because a later setenv may invalidate the pointer that getenv returned;
    // nullopt records that the variable did not exist.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultSavePathTest, UsesAbsoluteXdgDataHomeElseHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    fs::path expected;
  };
  setenv("HOME", "/home/player", 1);
  // An empty or relative XDG_DATA_HOME counts as not set, so those cases expect the same path
  // under HOME as the unset one.
  for (const Case& c :
       {Case{"/data", "/data/finlines/save.db"}, Case{nullptr, "/home/player/.local/share/finlines/save.db"},
        Case{"", "/home/player/.local/share/finlines/save.db"},
        Case{"relative/dir", "/home/player/.local/share/finlines/save.db"}}) {
    if (c.xdg) {
      setenv("XDG_DATA_HOME", c.xdg, 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(DefaultSavePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
  }
}

}  // namespace
}  // namespace finlines

namespace finlines {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

TEST_F(TempDirTest, ALogLargerThanAStoreIsKeptAsideBeforeItIsReplayed) {
  MakeRealStore(StorePath(), 1);
  const fs::path log = StorePath().string() + "-wal";
  WriteBytes(log, "");
  // Extends the empty log with zero bytes to one more than the limit for a store. The main file
  // beside it is good, so the log's size alone has to cause the move.
  fs::resize_file(log, SqliteSettingsStore::kMostFileBytes + 1);
  std::string notice;
  SqliteSettingsStore::Open(StorePath(), &notice)->SetInt("money", 5);
  EXPECT_THAT(notice, HasSubstr("its -wal file is 16777217 bytes long"));
  const std::vector<fs::path> aside = AsideFiles();
  ASSERT_EQ(aside.size(), 2u) << "the store and its log, side by side";
  // Index 1 is the log, by the sort order of AsideFiles; its size shows that it was moved without
  // being shortened or replayed.
  EXPECT_EQ(fs::file_size(aside[1]), SqliteSettingsStore::kMostFileBytes + 1);
  EXPECT_THAT(ReadAll(StorePath()), ElementsAre(Pair("money", 5)));
}

// Without a set of own keys, a file with 10002 entries is turned away, as MoreKeysThanTheLimit
// shows. Passing `own` makes room for those names beyond the 10000 others, and the second open
// must count the same way, or the game would lose at the next start a file it had just written.
TEST_F(TempDirTest, AStoreAtTheKeyLimitStillTakesTheGamesOwnKeys) {
  MakeRealStore(StorePath(), 0);
  RawSql(StorePath(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
         "INSERT INTO settings SELECT 'key' || i, i FROM n;");
  const KeySet own{"money", "levelNumber"};
  {
    std::string notice;
    auto store = SqliteSettingsStore::Open(StorePath(), &notice, own);
    EXPECT_EQ(notice, "");
    store->SetInt("money", 7);
    store->SetInt("levelNumber", 2);
    EXPECT_THROW(store->SetInt("another", 1), StoreError) << "no room for keys the game does not write";
  }
  std::string notice;
  auto again = SqliteSettingsStore::Open(StorePath(), &notice, own);
  EXPECT_EQ(notice, "") << "the next start plays on it too";
  EXPECT_EQ(again->GetInt("money"), 7);
  EXPECT_EQ(again->All().size(), 10002u);
  EXPECT_THAT(AsideFiles(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace finlines

namespace finlines {
namespace {

// `cp other.db save.db` or `cat > save.db` while the game runs: the same file, other bytes.
TEST_F(TempDirTest, AStoreOverwrittenInPlaceIsLeftAsItIsAndTheGamesProgressIsKeptBesideIt) {
  // In the web build the store's files live in the page's own file system, which no other program can
  // write, so there is nothing to detect there.
  FINLINES_SKIP_UNDER_NODE("no other program reaches the page's file system");
  const fs::path other = dir_ / "other.db";
  {
    // The inner block closes this store, so the copy made later from other.db has its whole
    // content without a log.
    auto o = SqliteSettingsStore::Open(other, nullptr);
    o->SetInt("money", 500);
  }
  struct Overwrite {
    const char* how;
    std::function<void(const fs::path&)> write;
  };
  const Overwrite overwrites[] = {
      {"cp", [&](const fs::path& save) { fs::copy_file(other, save, fs::copy_options::overwrite_existing); }},
      {"cat >", [](const fs::path& save) { WriteBytes(save, "not a store any more"); }},
  };
  for (const Overwrite& o : overwrites) {
    // Gives each way of overwriting an empty directory, since the copies are counted below; Open
    // creates "run" again.
    fs::remove_all(dir_ / "run");
    const fs::path save = dir_ / "run" / "save.db";
    {
      auto store = SqliteSettingsStore::Open(save, nullptr);
      store->SetInt("money", 1);
      store->SetInt("levelNumber", 3);
      struct stat before {};
      ::stat(save.c_str(), &before);
      o.write(save);
      // Taken before the refused writes, as the reference for the check that neither they nor the
      // close change the replacement.
      const std::string replacement = ReadBytes(save);
      try {
        store->SetInt("money", 2);
        ADD_FAILURE() << o.how << ": written over the replacement";
      } catch (const StoreError& e) {
        EXPECT_THAT(e.what(), HasSubstr("another program wrote over the file while the game ran")) << o.how;
        EXPECT_THAT(e.what(), HasSubstr(".game-")) << o.how;
      }
      EXPECT_THROW(store->SetInt("money", 3), StoreError) << o.how << ": and nothing later either";
      struct stat after {};
      ::stat(save.c_str(), &after);
      // The same inode shows that this case differs from a rename: the store's open handle and the
      // path still refer to one file, so comparing identities would not reveal the change.
      EXPECT_EQ(after.st_ino, before.st_ino) << o.how << ": overwritten in place, not replaced";
      store.reset();  // closing copies nothing into the replacement
      EXPECT_EQ(ReadBytes(save), replacement) << o.how;
    }
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(dir_ / "run")) {
      const std::string name = entry.path().filename().string();
      // SQLite companions of a kept copy are left out, so the count is of copies and not of files.
      if (name.find(".game-") != std::string::npos && name.find("-wal") == std::string::npos &&
          name.find("-shm") == std::string::npos)
        kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 2u) << o.how << ": the progress at each refused write, none replaced";
    std::sort(kept.begin(), kept.end());
    // The first copy holds "money" 2, the value of the write that was refused, and not the 1 saved
    // before it, so the player loses nothing up to that moment. The second copy comes from the
    // attempt with 3 and must not overwrite the first.
    EXPECT_THAT(ReadAll(kept[0]), ElementsAre(Pair("levelNumber", 3), Pair("money", 2))) << o.how;
  }
}

}  // namespace
}  // namespace finlines
