#include "platform/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#ifndef RENAME_NOREPLACE
// A C library without renameat2 (emscripten's): the rename below takes its checked fallback.
#define RENAME_NOREPLACE 1u
static int renameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

namespace finlines {

namespace fs = std::filesystem;

namespace {

// Marks a file as ours in the SQLite header, so another program's database is never taken for a store.
constexpr int32_t kApplicationId = 0x46694c6e;  // "FiLn"
constexpr int32_t kSchemaVersion = 1;
// Another running copy of the game holds the lock for a single write only; wait that out.
constexpr int kBusyTimeoutMs = 2000;
constexpr std::array<std::string_view, 3> kSideFileSuffixes = {"-wal", "-shm", "-journal"};
constexpr int kMaxAsideAttempts = 10000;

// The whole schema of a store: SQLite keeps this text, and a file whose schema holds anything else
// (triggers, views, indexes, other tables) is not a store of this game.
constexpr std::string_view kTableSql =
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID";
constexpr const char* kSchemaSql =
    "PRAGMA synchronous=FULL;"
    "BEGIN;"
    "{};"
    "PRAGMA application_id={};"
    "PRAGMA user_version={};"
    "COMMIT;";
// How much of a name from a foreign file a message quotes.
constexpr size_t kQuotedNameBytes = 40;

constexpr const char* kUpsertSql =
    "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kDeleteAllSql = "DELETE FROM settings";
constexpr const char* kBeginSql = "BEGIN IMMEDIATE";
constexpr const char* kCommitSql = "COMMIT";
constexpr const char* kRollbackSql = "ROLLBACK";

// The existing file cannot serve as a store; Open moves it aside and starts fresh.
struct NotAStore : std::runtime_error {
  using runtime_error::runtime_error;
};

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

using Values = std::map<std::string, int32_t, std::less<>>;

struct CheckedStore {
  Db db;
  Values values;
};

std::string Quoted(const fs::path& path) {
  return fmt::format("\"{}\"", path.string());
}

fs::path WithSuffix(const fs::path& file, std::string_view suffix) {
  return fs::path(file.string() + std::string(suffix));
}

fs::path DirectoryOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
              : std::string();
}

bool PathExists(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error && error != std::errc::no_such_file_or_directory) {
    throw StoreError(fmt::format("cannot look up settings store {}: {}", Quoted(path), error.message()));
  }
  return fs::exists(status);
}

bool StoreOrSideFilesExist(const fs::path& file) {
  if (PathExists(file)) return true;
  for (std::string_view suffix : kSideFileSuffixes) {
    if (PathExists(WithSuffix(file, suffix))) return true;
  }
  return false;
}

// The data directory is the user's own (XDG): each directory made here is 0700, whatever the umask.
void CreateParentDirectories(const fs::path& file) {
  std::vector<fs::path> missing;
  for (fs::path directory = DirectoryOf(file); directory.has_relative_path();
       directory = directory.parent_path()) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) == 0 || errno != ENOENT) break;
    missing.push_back(directory);
  }
  for (auto directory = missing.rbegin(); directory != missing.rend(); ++directory) {
    if (::mkdir(directory->c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      throw StoreError(fmt::format("cannot create directory {} for settings store {}: {}", Quoted(*directory),
                                   Quoted(file), std::strerror(errno)));
    }
  }
}

// A durable rename needs the directory entry itself on disk.
void SyncDirectory(const fs::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Returns false when `to` already exists; nothing is ever replaced.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (errno == EINVAL || errno == ENOSYS) {  // file system without RENAME_NOREPLACE
    if (PathExists(to)) return false;
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
  }
  throw StoreError(fmt::format("cannot rename {} to {}: {}", Quoted(from), Quoted(to), std::strerror(errno)));
}

std::string LocalTimestamp(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Only what the file holds can make it unusable. A full disk, an I/O error, a lock or a lack of memory
// says nothing about the file, so a good store must stay where it is for the next start.
bool SaysTheFileIsBad(int code) {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_TOOBIG:
      return true;
    default:
      return false;
  }
}

bool DiskIsFull(int code, int system_errno) {
  return (code & 0xff) == SQLITE_FULL || system_errno == ENOSPC || system_errno == EDQUOT ||
         system_errno == EFBIG;
}

std::string TemporaryFailure(const fs::path& file, const std::string& reason) {
  return fmt::format("cannot open settings store {}: {}; it was left as it is", Quoted(file), reason);
}

[[noreturn]] void FailCheck(const fs::path& file, int code, int system_errno, const std::string& message) {
  if (SaysTheFileIsBad(code)) throw NotAStore(message);
  if (DiskIsFull(code, system_errno)) {
    throw StoreError(TemporaryFailure(
        file, fmt::format("the disk is full or the file size limit is reached ({})", message)));
  }
  throw StoreError(TemporaryFailure(file, message));
}

[[noreturn]] void FailCheck(const fs::path& file, sqlite3* db) {
  FailCheck(file, sqlite3_extended_errcode(db), sqlite3_system_errno(db), sqlite3_errmsg(db));
}

// A name read from a file that may be anyone's: short and on one line.
std::string Brief(std::string_view text) {
  std::string brief(text.substr(0, kQuotedNameBytes));
  for (char& c : brief) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return text.size() > kQuotedNameBytes ? brief + "..." : brief;
}

template <class OnRow>
int ForEachRow(sqlite3* db, const char* sql, OnRow&& on_row) {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  const Statement statement(raw);
  if (code != SQLITE_OK) return code;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) on_row(raw);
  return code;
}

template <class OnRow>
void QueryOrFail(const fs::path& file, sqlite3* db, const char* sql, OnRow&& on_row) {
  if (ForEachRow(db, sql, on_row) != SQLITE_DONE) FailCheck(file, db);
}

int64_t ReadPragma(const fs::path& file, sqlite3* db, const char* sql) {
  int64_t value = 0;
  QueryOrFail(file, db, sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
  return value;
}

// Opening a device, a FIFO or a directory would block, read without end or, when moved aside, rename a
// node that is not ours (as root, --save /dev/null would replace the system's /dev/null).
void RefuseSpecialFile(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return;
  throw StoreError(fmt::format(
      "cannot use settings store {}: it is not a regular file (a directory, device, FIFO or socket); it was "
      "left as it is",
      Quoted(file)));
}

// A reader needs only to read (a store on a read-only mount lists); the game must also write.
void CheckIsUsableFileOfPlausibleSize(const fs::path& file, int access = R_OK | W_OK) {
  if (!PathExists(file)) throw NotAStore("its SQLite side files were left without the database file");
  if (::access(file.c_str(), access) != 0) {
    if (errno == EROFS) throw StoreError(TemporaryFailure(file, std::strerror(errno)));
    throw NotAStore(fmt::format("it cannot be read and written: {}", std::strerror(errno)));
  }
  std::error_code error;
  const uintmax_t size = fs::file_size(file, error);
  if (!error && size > SqliteSettingsStore::kMostFileBytes) {
    throw NotAStore(fmt::format("it is {} bytes long, more than a store of this game holds ({} bytes)", size,
                                SqliteSettingsStore::kMostFileBytes));
  }
  // Opening replays the log into the file: a log past the bound would make a file past it.
  const uintmax_t logSize = fs::file_size(WithSuffix(file, "-wal"), error);
  if (!error && logSize > SqliteSettingsStore::kMostFileBytes) {
    throw NotAStore(
        fmt::format("its -wal file is {} bytes long, more than a store of this game holds ({} bytes)",
                    logSize, SqliteSettingsStore::kMostFileBytes));
  }
}

// `uri`, when given, is what SQLite opens instead of the plain name; messages name `file`.
Db OpenConnection(const fs::path& file, int flags, const std::string& uri = {}) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(uri.empty() ? file.c_str() : uri.c_str(), &raw, flags, nullptr);
  Db db(raw);
  if (code != SQLITE_OK) {
    if (!raw) FailCheck(file, code, 0, sqlite3_errstr(code));
    FailCheck(file, raw);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // A file from anyone: nothing in its schema may run (triggers, views) or reach functions of ours.
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  return db;
}

std::string ImmutableUri(const fs::path& file) {
  std::string uri = "file:";
  for (char c : fs::absolute(file).string()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02x}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

void CheckIdentity(const fs::path& file, sqlite3* db) {
  const int64_t application_id = ReadPragma(file, db, "PRAGMA application_id");
  if (application_id != kApplicationId) {
    throw NotAStore(fmt::format("it is not a Finlines settings store (SQLite application_id {:#x})",
                                static_cast<uint32_t>(application_id)));
  }
  const int64_t version = ReadPragma(file, db, "PRAGMA user_version");
  if (version != kSchemaVersion) {
    throw NotAStore(
        fmt::format("it has settings store version {}, this game reads version {}", version, kSchemaVersion));
  }
}

void CheckIntegrity(const fs::path& file, sqlite3* db) {
  std::vector<std::string> report;
  QueryOrFail(file, db, "PRAGMA integrity_check",
              [&](sqlite3_stmt* row) { report.push_back(ColumnText(row, 0)); });
  if (report.size() != 1 || report.front() != "ok") {
    throw NotAStore(
        fmt::format("its integrity check failed: {}", report.empty() ? "no result" : report.front()));
  }
}

void CheckSchema(const fs::path& file, sqlite3* db) {
  bool has_table = false;
  std::vector<std::string> foreign;
  QueryOrFail(file, db, "SELECT type, name, sql FROM sqlite_schema", [&](sqlite3_stmt* row) {
    const std::string type = ColumnText(row, 0), name = ColumnText(row, 1);
    if (type == "table" && name == "settings") {
      has_table = ColumnText(row, 2) == kTableSql;
    } else if (foreign.size() < 3) {
      foreign.push_back(fmt::format("{} \"{}\"", Brief(type), Brief(name)));
    }
  });
  if (!foreign.empty()) {
    throw NotAStore(
        fmt::format("its schema holds more than the table \"settings\": {}", fmt::join(foreign, ", ")));
  }
  if (!has_table) throw NotAStore("its table \"settings\" is missing or has other columns");
}

size_t ForeignKeys(const Values& values, const KeySet& ownKeys) {
  size_t own = 0;
  for (const std::string& key : ownKeys) own += values.count(key);
  return values.size() - own;
}

// Counted before the table is read, so a huge one is never loaded: the game's own keys are at most
// `ownKeys` more than the limit.
void CheckKeyCount(const fs::path& file, sqlite3* db, const KeySet& ownKeys) {
  int64_t keys = 0;
  QueryOrFail(file, db, "SELECT count(*) FROM settings",
              [&](sqlite3_stmt* row) { keys = sqlite3_column_int64(row, 0); });
  if (keys > static_cast<int64_t>(SqliteSettingsStore::kMostKeys + ownKeys.size())) {
    throw NotAStore(fmt::format("it holds {} keys, more than a store of this game holds ({})", keys,
                                SqliteSettingsStore::kMostKeys));
  }
}

// A stored value that is not the game's, as a message shows it (`type` is SQL's typeof): a BLOB's bytes
// are not text.
std::string ValueShown(sqlite3_stmt* row, int column, const std::string& type) {
  if (type == "blob") return fmt::format("a BLOB of {} bytes", sqlite3_column_bytes(row, column));
  if (type == "null") return "NULL";
  if (type == "text") return fmt::format("the text \"{}\"", Brief(ColumnText(row, column)));
  return Brief(ColumnText(row, column));
}

Values LoadValues(const fs::path& file, sqlite3* db) {
  Values values;
  QueryOrFail(
      file, db, "SELECT key, value, typeof(key), typeof(value) FROM settings", [&](sqlite3_stmt* row) {
        const std::string key = ColumnText(row, 0);
        if (key.size() > SqliteSettingsStore::kMostKeyBytes) {
          throw NotAStore(fmt::format("its key \"{}\" is {} bytes long, more than the {} a key may have",
                                      Brief(key), key.size(), SqliteSettingsStore::kMostKeyBytes));
        }
        const int64_t value = sqlite3_column_int64(row, 1);
        const bool is_int32 = ColumnText(row, 3) == "integer" &&
                              value >= std::numeric_limits<int32_t>::min() &&
                              value <= std::numeric_limits<int32_t>::max();
        if (ColumnText(row, 2) != "text" || !is_int32) {
          throw NotAStore(fmt::format("its key \"{}\" holds {}, not a 32-bit integer", Brief(key),
                                      ValueShown(row, 1, ColumnText(row, 3))));
        }
        values.emplace(key, static_cast<int32_t>(value));
      });
  return values;
}

// Everything a store must be, read without writing anything.
Values CheckedValues(const fs::path& file, sqlite3* db, const KeySet& ownKeys) {
  CheckIdentity(file, db);
  CheckSchema(file, db);
  CheckIntegrity(file, db);
  CheckKeyCount(file, db, ownKeys);
  Values values = LoadValues(file, db);
  const size_t foreign = ForeignKeys(values, ownKeys);
  if (foreign > SqliteSettingsStore::kMostKeys)
    throw NotAStore(fmt::format("it holds {} keys, more than a store of this game holds ({})", foreign,
                                SqliteSettingsStore::kMostKeys));
  return values;
}

void Execute(const fs::path& file, sqlite3* db, const char* sql, std::string_view what) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return;
  const std::string reason = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  throw StoreError(fmt::format("cannot {} settings store {}: {}", what, Quoted(file), reason));
}

// Each commit is fsynced through the write-ahead log: a write is on disk when SetInt returns.
void MakeWritesDurable(const fs::path& file, sqlite3* db) {
  std::string mode;
  const int code =
      ForEachRow(db, "PRAGMA journal_mode=WAL", [&](sqlite3_stmt* row) { mode = ColumnText(row, 0); });
  if (code != SQLITE_DONE || mode != "wal") {
    throw StoreError(fmt::format("cannot switch settings store {} to write-ahead logging: {}", Quoted(file),
                                 code != SQLITE_DONE ? sqlite3_errmsg(db) : "journal mode is " + mode));
  }
  Execute(file, db, "PRAGMA synchronous=FULL", "configure");
}

CheckedStore OpenCheckedStore(const fs::path& file, const KeySet& ownKeys) {
  CheckIsUsableFileOfPlausibleSize(file);
  Db db = OpenConnection(file, SQLITE_OPEN_READWRITE);
  Values values = CheckedValues(file, db.get(), ownKeys);
  // A header asking for a newer file format than this SQLite writes leaves the file readable only.
  if (sqlite3_db_readonly(db.get(), "main") == 1)
    throw NotAStore("its header asks for a newer SQLite file format, which this game can read but not write");
  MakeWritesDurable(file, db.get());
  std::error_code ignored;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ignored);
  return {std::move(db), std::move(values)};
}

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> IdentityOf(const fs::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return FileId{status.st_dev, status.st_ino};
}

enum class LockResult { Taken, Busy, Unsupported };

// flock, not fcntl: SQLite's own POSIX locks on the file are another kind and stay untouched. Where file
// locks do not exist (some network and browser file systems) the game runs without one.
LockResult TryLock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::Taken;
  return errno == EWOULDBLOCK ? LockResult::Busy : LockResult::Unsupported;
}

// Another process may hold the lock for a moment without playing on the store (a process forked while
// it was open, before its exec closes the descriptor): that is waited out like SQLite's own locks.
bool WaitForLock(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    if (TryLock(fd) != LockResult::Busy) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Stores this process holds open. Closing any descriptor of a file drops every POSIX lock the process
// has on it, SQLite's included, so a second open of one store in this process is refused before any
// descriptor of it is opened or closed.
std::mutex g_open_stores_mutex;
std::set<FileId> g_open_stores;

std::string InUse(const fs::path& file) {
  return fmt::format(
      "cannot open settings store {}: another copy of the game is using it (one game per save at a time)",
      Quoted(file));
}

// Held for the whole run of a store, so that a second game on the same save stops at once.
class StoreLock {
 public:
  StoreLock() = default;
  StoreLock(StoreLock&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), id_(std::exchange(other.id_, {})) {}
  StoreLock& operator=(StoreLock&& other) noexcept {
    if (this != &other) {
      Release();
      fd_ = std::exchange(other.fd_, -1);
      id_ = std::exchange(other.id_, {});
    }
    return *this;
  }
  ~StoreLock() { Release(); }

  // Locks the existing `file`; nothing when it is missing or cannot be opened (the checks then say why).
  static StoreLock Take(const fs::path& file) {
    const std::optional<FileId> id = IdentityOf(file);
    if (!id) return {};
    Register(file, *id);
    StoreLock lock;
    lock.id_ = id;
    lock.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (lock.fd_ >= 0 && !WaitForLock(lock.fd_)) throw StoreError(InUse(file));
    return lock;
  }

  // Takes over the locked descriptor of a store just made under another name and renamed into place.
  static StoreLock Adopt(int fd, const fs::path& file) {
    struct stat status {};
    StoreLock lock;
    lock.fd_ = fd;
    if (::fstat(fd, &status) == 0) {
      Register(file, FileId{status.st_dev, status.st_ino});
      lock.id_ = FileId{status.st_dev, status.st_ino};
    }
    return lock;
  }

 private:
  static void Register(const fs::path& file, const FileId& id) {
    const std::lock_guard guard(g_open_stores_mutex);
    if (!g_open_stores.insert(id).second) throw StoreError(InUse(file));
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (id_) {
      const std::lock_guard guard(g_open_stores_mutex);
      g_open_stores.erase(*id_);
    }
    id_.reset();
  }

  int fd_ = -1;
  std::optional<FileId> id_;
};

// A store being made under its temporary name by a game starting right now holds its lock.
bool BeingMade(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return true;
  const bool busy = TryLock(fd) == LockResult::Busy;
  ::close(fd);
  return busy;
}

// A kill while a store is made leaves "<name>.new-XXXXXX" and perhaps its journal; they are ours to remove.
void RemoveLeftoverNewStores(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".new-";
  constexpr size_t kTemplateLength = 6;  // mkostemp's XXXXXX
  std::vector<fs::path> made, sides;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(DirectoryOf(file), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() < prefix.size() + kTemplateLength || name.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string_view suffix = std::string_view(name).substr(prefix.size() + kTemplateLength);
    if (suffix.empty()) {
      made.push_back(entry.path());
    } else if (std::find(kSideFileSuffixes.begin(), kSideFileSuffixes.end(), suffix) !=
               kSideFileSuffixes.end()) {
      sides.push_back(entry.path());
    }
  }
  std::error_code ignored;
  for (const fs::path& leftover : made) {
    if (!fs::is_regular_file(fs::symlink_status(leftover, ignored)) || BeingMade(leftover)) continue;
    fs::remove(leftover, ignored);
  }
  for (const fs::path& side : sides) {
    const fs::path owner =
        side.parent_path() / side.filename().string().substr(0, prefix.size() + kTemplateLength);
    if (!PathExists(owner)) fs::remove(side, ignored);
  }
}

void WriteSchema(const fs::path& file) {
  const Db db = OpenConnection(file, SQLITE_OPEN_READWRITE);
  Execute(file, db.get(), fmt::format(kSchemaSql, kTableSql, kApplicationId, kSchemaVersion).c_str(),
          "create");
}

// Built under a temporary name and renamed into place, so a crash never leaves a half-made store behind.
// The temporary file is locked from the start; renamed, it is the store and the lock goes with it.
StoreLock CreateEmptyStore(const fs::path& file) {
  std::string temporary_name = file.string() + ".new-XXXXXX";
  const int fd = ::mkostemp(temporary_name.data(), O_CLOEXEC);
  if (fd < 0) {
    throw StoreError(fmt::format("cannot create settings store {}: {}", Quoted(file), std::strerror(errno)));
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  TryLock(fd);
  const fs::path temporary(temporary_name);
  try {
    WriteSchema(temporary);
    if (!RenameNoReplace(temporary, file)) {
      throw StoreError(
          fmt::format("cannot create settings store {}: another file appeared there", Quoted(file)));
    }
    SyncDirectory(DirectoryOf(file));
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    ::close(fd);
    throw;
  }
  return StoreLock::Adopt(fd, file);
}

std::vector<std::string> ExistingParts(const fs::path& file) {
  std::vector<std::string> parts;
  if (PathExists(file)) parts.push_back(Quoted(file));
  for (std::string_view suffix : kSideFileSuffixes) {
    if (PathExists(WithSuffix(file, suffix))) parts.push_back(Quoted(WithSuffix(file, suffix)));
  }
  return parts;
}

std::string SingleLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

CheckedStore OpenOrReplace(const fs::path& file, StoreLock& lock, std::string* notice,
                           const KeySet& ownKeys) {
  if (StoreOrSideFilesExist(file)) {
    try {
      return OpenCheckedStore(file, ownKeys);
    } catch (const NotAStore& problem) {
      lock = StoreLock();  // its file is leaving; the new store gets its own
      const fs::path aside = MoveStoreAside(file, std::time(nullptr));
      if (notice) {
        *notice = SingleLine(fmt::format(
            "Settings store {} could not be used because {}; it was moved to {} and a new store was created.",
            Quoted(file), problem.what(), fmt::join(ExistingParts(aside), " and ")));
      }
    }
  }
  lock = CreateEmptyStore(file);
  try {
    return OpenCheckedStore(file, ownKeys);
  } catch (const NotAStore& problem) {
    throw StoreError(fmt::format("cannot use new settings store {}: {}", Quoted(file), problem.what()));
  }
}

Statement PrepareWrite(const fs::path& file, sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
    throw StoreError(
        fmt::format("cannot prepare writes to settings store {}: {}", Quoted(file), sqlite3_errmsg(db)));
  }
  return Statement(raw);
}

// Returns the SQLite message of a failed step, or an empty string on success.
std::string RunWrite(sqlite3* db, sqlite3_stmt* statement) {
  const int code = sqlite3_step(statement);
  std::string error = code == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(db));
  sqlite3_reset(statement);
  return error;
}

fs::path HomeDirectory() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  throw StoreError("cannot find the home directory for the settings store: HOME is not set");
}

}  // namespace

// ---- MemorySettingsStore

int32_t MemorySettingsStore::GetInt(std::string_view key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? 0 : found->second;
}

void MemorySettingsStore::SetInt(std::string_view key, int32_t value) {
  values_.insert_or_assign(std::string(key), value);
}

void MemorySettingsStore::SetInts(std::span<const StoreWrite> writes) {
  for (const auto& [key, value] : writes) SetInt(key, value);
}

std::vector<std::pair<std::string, int32_t>> MemorySettingsStore::All() const {
  return {values_.begin(), values_.end()};
}

void MemorySettingsStore::Reset() {
  values_.clear();
}

// ---- SqliteSettingsStore

namespace {

// A fresh store at "<name>.game-YYYYMMDD-HHMMSS[-N]" holding `state`, never replacing a file.
fs::path KeepBeside(const fs::path& file, const MemorySettingsStore& state, std::time_t now) {
  for (int attempt = 0; attempt < kMaxAsideAttempts; ++attempt) {
    fs::path beside = file.string() + ".game-" + LocalTimestamp(now) +
                      (attempt ? fmt::format("-{}", attempt) : std::string());
    if (StoreOrSideFilesExist(beside)) continue;
    auto kept = SqliteSettingsStore::Open(beside, nullptr);
    for (const auto& [key, value] : state.All()) kept->SetInt(key, value);
    return beside;
  }
  throw StoreError(fmt::format("cannot keep the game's progress beside settings store {}", Quoted(file)));
}

}  // namespace

struct SqliteSettingsStore::Connection {
  StoreLock lock;  // declared first: released only after the database has closed
  Db db;           // before the statements: they are finalized before the database closes
  Statement upsert;
  Statement delete_all;
  Statement begin, commit, rollback;
  // The log and shared-memory files this connection made, told apart from any that belong to a file
  // put in the store's place later.
  std::optional<FileId> wal, shm;
};

std::unique_ptr<SqliteSettingsStore> SqliteSettingsStore::Open(const fs::path& file, std::string* notice,
                                                               KeySet ownKeys) {
  if (notice) notice->clear();
  CreateParentDirectories(file);
  RefuseSpecialFile(file);
  RemoveLeftoverNewStores(file);
  auto connection = std::make_unique<Connection>();
  connection->lock = StoreLock::Take(file);
  CheckedStore store = OpenOrReplace(file, connection->lock, notice, ownKeys);
  connection->upsert = PrepareWrite(file, store.db.get(), kUpsertSql);
  connection->delete_all = PrepareWrite(file, store.db.get(), kDeleteAllSql);
  connection->begin = PrepareWrite(file, store.db.get(), kBeginSql);
  connection->commit = PrepareWrite(file, store.db.get(), kCommitSql);
  connection->rollback = PrepareWrite(file, store.db.get(), kRollbackSql);
  connection->db = std::move(store.db);
  // A read makes SQLite open the log of a store that has just been switched to it.
  ReadPragma(file, connection->db.get(), "PRAGMA user_version");
  connection->wal = IdentityOf(WithSuffix(file, "-wal"));
  connection->shm = IdentityOf(WithSuffix(file, "-shm"));
  auto opened = std::unique_ptr<SqliteSettingsStore>(
      new SqliteSettingsStore(file, std::move(connection), std::move(store.values)));
  opened->ownKeys_ = std::move(ownKeys);
  opened->seen_ = opened->SeenNow();
  return opened;
}

Values SqliteSettingsStore::Read(const fs::path& file, const KeySet& ownKeys) {
  RefuseSpecialFile(file);
  if (!PathExists(file)) return {};
  try {
    CheckIsUsableFileOfPlausibleSize(file, R_OK);
    // With no log beside it the file holds everything, and reading it as immutable creates nothing; a log
    // (a game running, or killed) is read through SQLite's locks.
    const bool has_log = PathExists(WithSuffix(file, "-wal"));
    const Db db = has_log ? OpenConnection(file, SQLITE_OPEN_READONLY)
                          : OpenConnection(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, ImmutableUri(file));
    return CheckedValues(file, db.get(), ownKeys);
  } catch (const NotAStore& problem) {
    throw StoreError(fmt::format("settings store {} cannot be used because {}; it was left as it is",
                                 Quoted(file), problem.what()));
  }
}

SqliteSettingsStore::SqliteSettingsStore(fs::path path, std::unique_ptr<Connection> connection, Values values)
    : path_(std::move(path)), connection_(std::move(connection)), values_(std::move(values)) {}

SqliteSettingsStore::~SqliteSettingsStore() {
  if (FileMoved()) ForgetOwnLog();
}

int32_t SqliteSettingsStore::GetInt(std::string_view key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? 0 : found->second;
}

void SqliteSettingsStore::SetInt(std::string_view key, int32_t value) {
  const StoreWrite write{key, value};
  SetInts({&write, 1});
}

void SqliteSettingsStore::SetInts(std::span<const StoreWrite> writes) {
  if (writes.empty()) return;
  std::vector<std::string> named;
  for (const auto& write : writes) named.push_back(fmt::format("\"{}\"", Brief(write.first)));
  const std::string keys = fmt::format("{}", fmt::join(named, ", "));
  ThrowIfFileMoved("save " + keys);
  ThrowIfOverwritten("save " + keys, [&](MemorySettingsStore& state) {
    for (const auto& [key, value] : writes) state.SetInt(key, value);
  });
  CheckRoomFor(writes, keys);
  sqlite3* db = connection_->db.get();
  // A single write is its own transaction already.
  const bool together = writes.size() > 1;
  std::string error = together ? RunWrite(db, connection_->begin.get()) : std::string();
  sqlite3_stmt* upsert = connection_->upsert.get();
  for (size_t i = 0; i < writes.size() && error.empty(); ++i) {
    const auto& [key, value] = writes[i];
    // A null pointer would bind SQL NULL, which an empty string_view may carry.
    sqlite3_bind_text(upsert, 1, key.empty() ? "" : key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(upsert, 2, value);
    error = RunWrite(db, upsert);
  }
  if (together && error.empty()) error = RunWrite(db, connection_->commit.get());
  if (!error.empty()) {
    if (!sqlite3_get_autocommit(db)) RunWrite(db, connection_->rollback.get());
    throw StoreError(fmt::format("cannot save {} in settings store {}: {}", keys, Quoted(path_), error));
  }
  for (const auto& [key, value] : writes) values_.insert_or_assign(std::string(key), value);
  seen_ = SeenNow();
}

// Checked before anything is written, so a refused write leaves the store as it was.
void SqliteSettingsStore::CheckRoomFor(std::span<const StoreWrite> writes, std::string_view keys) const {
  std::set<std::string_view> added;  // keys not the game's own, new to the store
  for (const auto& write : writes) {
    const std::string_view key = write.first;
    if (key.size() > kMostKeyBytes) {
      throw StoreError(fmt::format("cannot save a key of {} bytes in settings store {}: a key has at most {}",
                                   key.size(), Quoted(path_), kMostKeyBytes));
    }
    if (!ownKeys_.count(key) && values_.find(key) == values_.end()) added.insert(key);
  }
  if (!added.empty() && ForeignKeys(values_, ownKeys_) + added.size() > kMostKeys) {
    throw StoreError(fmt::format("cannot save {} in settings store {}: it already holds {} keys, the most it may",
                                 keys, Quoted(path_), kMostKeys));
  }
}

std::vector<std::pair<std::string, int32_t>> SqliteSettingsStore::All() const {
  return {values_.begin(), values_.end()};
}

void SqliteSettingsStore::Reset() {
  ThrowIfFileMoved("reset");
  ThrowIfOverwritten("reset", [](MemorySettingsStore& state) { state.Reset(); });
  const std::string error = RunWrite(connection_->db.get(), connection_->delete_all.get());
  if (!error.empty())
    throw StoreError(fmt::format("cannot reset settings store {}: {}", Quoted(path_), error));
  values_.clear();
  seen_ = SeenNow();
}

std::optional<SqliteSettingsStore::Seen> SqliteSettingsStore::SeenNow() const {
  struct stat status {};
  if (::stat(path_.c_str(), &status) != 0) return std::nullopt;
  return Seen{static_cast<uintmax_t>(status.st_size),
              static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

// Another program wrote over the file while it was open: that file is the player's now, so nothing more
// goes into it (not even this connection's log, which closing would copy into it). What this game would
// have written is kept whole in a store of its own beside it.
void SqliteSettingsStore::ThrowIfOverwritten(std::string_view action,
                                             const std::function<void(MemorySettingsStore&)>& write) {
  if (!overwritten_ && SeenNow() == seen_) return;
  if (!overwritten_) {
    overwritten_ = true;
    sqlite3_db_config(connection_->db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    ForgetOwnLog();
  }
  MemorySettingsStore state;
  for (const auto& [key, value] : values_) state.SetInt(key, value);
  write(state);
  const fs::path beside = KeepBeside(path_, state, std::time(nullptr));
  throw StoreError(fmt::format(
      "cannot {} in settings store {}: another program wrote over the file while the game ran; it was left "
      "as it is and the game's progress was written to {}",
      action, Quoted(path_), Quoted(beside)));
}

// SQLite keeps writing to an unlinked file without complaint; those writes would be lost on exit.
void SqliteSettingsStore::ThrowIfFileMoved(std::string_view action) {
  if (!FileMoved()) return;
  ForgetOwnLog();
  throw StoreError(fmt::format("cannot {} in settings store {}: the file was removed or renamed while open",
                               action, Quoted(path_)));
}

bool SqliteSettingsStore::FileMoved() const {
  int moved = 0;
  sqlite3_file_control(connection_->db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  return moved != 0;
}

// The file at the store's name is no longer ours (a save put in its place, or none): our log beside it
// would be replayed into that file at its next open, so it goes, and SQLite must not delete a log there
// that is not its own when it closes.
void SqliteSettingsStore::ForgetOwnLog() {
  int persist = 1;
  sqlite3_file_control(connection_->db.get(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  for (const auto& [suffix, id] :
       {std::pair{"-wal", connection_->wal}, std::pair{"-shm", connection_->shm}}) {
    const fs::path side = WithSuffix(path_, suffix);
    if (id && IdentityOf(side) == id) ::unlink(side.c_str());
  }
  connection_->wal.reset();
  connection_->shm.reset();
}

// ---- Paths

fs::path DefaultSavePath() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // Relative values are invalid by the XDG rules and must be ignored.
  if (data_home && *data_home && fs::path(data_home).is_absolute()) {
    return fs::path(data_home) / "finlines" / "save.db";
  }
  return HomeDirectory() / ".local" / "share" / "finlines" / "save.db";
}

fs::path MoveStoreAside(const fs::path& file, std::time_t now) {
  const std::string base = file.string() + ".corrupt-" + LocalTimestamp(now);
  for (int attempt = 0; attempt < kMaxAsideAttempts; ++attempt) {
    const fs::path aside = attempt == 0 ? fs::path(base) : fs::path(fmt::format("{}-{}", base, attempt));
    if (StoreOrSideFilesExist(aside)) continue;
    if (PathExists(file) && !RenameNoReplace(file, aside)) continue;
    for (std::string_view suffix : kSideFileSuffixes) {
      const fs::path side = WithSuffix(file, suffix);
      if (PathExists(side) && !RenameNoReplace(side, WithSuffix(aside, suffix))) {
        throw StoreError(fmt::format("cannot move {} aside: {} appeared meanwhile", Quoted(side),
                                     Quoted(WithSuffix(aside, suffix))));
      }
    }
    SyncDirectory(DirectoryOf(file));
    return aside;
  }
  throw StoreError(fmt::format("cannot move settings store {} aside: too many earlier copies", Quoted(file)));
}

}  // namespace finlines
