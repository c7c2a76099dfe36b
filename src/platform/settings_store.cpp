#include "platform/settings_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

constexpr const char* kSchemaSql =
    "PRAGMA synchronous=FULL;"
    "BEGIN;"
    "CREATE TABLE settings(key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
    "PRAGMA application_id={};"
    "PRAGMA user_version={};"
    "COMMIT;";

constexpr const char* kUpsertSql =
    "INSERT INTO settings(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kDeleteAllSql = "DELETE FROM settings";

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

// Busy and out-of-memory say nothing about the file, so they must not get a good store moved aside.
[[noreturn]] void FailCheck(const fs::path& file, int code, const std::string& message) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM) {
    throw StoreError(fmt::format("cannot open settings store {}: {}", Quoted(file), message));
  }
  throw NotAStore(message);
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
  const int code = ForEachRow(db, sql, on_row);
  if (code != SQLITE_DONE) FailCheck(file, code, sqlite3_errmsg(db));
}

int64_t ReadPragma(const fs::path& file, sqlite3* db, const char* sql) {
  int64_t value = 0;
  QueryOrFail(file, db, sql, [&](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
  return value;
}

void CheckIsRegularReadWriteFile(const fs::path& file) {
  if (!PathExists(file)) throw NotAStore("its SQLite side files were left without the database file");
  std::error_code error;
  if (!fs::is_regular_file(file, error)) throw NotAStore("it is not a regular file");
  if (::access(file.c_str(), R_OK | W_OK) != 0) {
    throw NotAStore(fmt::format("it cannot be read and written: {}", std::strerror(errno)));
  }
}

Db OpenConnection(const fs::path& file, int extra_flags) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | extra_flags, nullptr);
  Db db(raw);
  if (code != SQLITE_OK) FailCheck(file, code, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code));
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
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

void CheckLayout(const fs::path& file, sqlite3* db) {
  std::vector<std::string> columns;
  QueryOrFail(file, db, "PRAGMA table_info(settings)", [&](sqlite3_stmt* row) {
    columns.push_back(fmt::format("{} {} notnull={} pk={}", ColumnText(row, 1), ColumnText(row, 2),
                                  sqlite3_column_int(row, 3), sqlite3_column_int(row, 5)));
  });
  const std::vector<std::string> expected = {"key TEXT notnull=1 pk=1", "value INTEGER notnull=1 pk=0"};
  if (columns != expected) throw NotAStore("its table \"settings\" is missing or has other columns");
}

Values LoadValues(const fs::path& file, sqlite3* db) {
  Values values;
  QueryOrFail(file, db, "SELECT key, value, typeof(key), typeof(value) FROM settings",
              [&](sqlite3_stmt* row) {
                const std::string key = ColumnText(row, 0);
                const int64_t value = sqlite3_column_int64(row, 1);
                const bool is_int32 = ColumnText(row, 3) == "integer" &&
                                      value >= std::numeric_limits<int32_t>::min() &&
                                      value <= std::numeric_limits<int32_t>::max();
                if (ColumnText(row, 2) != "text" || !is_int32) {
                  throw NotAStore(
                      fmt::format("its key \"{}\" holds {}, not a 32-bit integer", key, ColumnText(row, 1)));
                }
                values.emplace(key, static_cast<int32_t>(value));
              });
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

CheckedStore OpenCheckedStore(const fs::path& file) {
  CheckIsRegularReadWriteFile(file);
  Db db = OpenConnection(file, 0);
  CheckIdentity(file, db.get());
  CheckIntegrity(file, db.get());
  CheckLayout(file, db.get());
  Values values = LoadValues(file, db.get());
  MakeWritesDurable(file, db.get());
  std::error_code ignored;
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ignored);
  return {std::move(db), std::move(values)};
}

void WriteSchema(const fs::path& file) {
  const Db db = OpenConnection(file, 0);
  Execute(file, db.get(), fmt::format(kSchemaSql, kApplicationId, kSchemaVersion).c_str(), "create");
}

// Built under a temporary name and renamed into place, so a crash never leaves a half-made store behind.
void CreateEmptyStore(const fs::path& file) {
  std::string temporary_name = file.string() + ".new-XXXXXX";
  const int fd = ::mkostemp(temporary_name.data(), O_CLOEXEC);
  if (fd < 0) {
    throw StoreError(fmt::format("cannot create settings store {}: {}", Quoted(file), std::strerror(errno)));
  }
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  ::close(fd);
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
    throw;
  }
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

CheckedStore OpenOrReplace(const fs::path& file, std::string* notice) {
  if (StoreOrSideFilesExist(file)) {
    try {
      return OpenCheckedStore(file);
    } catch (const NotAStore& problem) {
      const fs::path aside = MoveStoreAside(file, std::time(nullptr));
      if (notice) {
        *notice = SingleLine(fmt::format(
            "Settings store {} could not be used because {}; it was moved to {} and a new store was created.",
            Quoted(file), problem.what(), fmt::join(ExistingParts(aside), " and ")));
      }
    }
  }
  CreateEmptyStore(file);
  try {
    return OpenCheckedStore(file);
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

std::vector<std::pair<std::string, int32_t>> MemorySettingsStore::All() const {
  return {values_.begin(), values_.end()};
}

void MemorySettingsStore::Reset() {
  values_.clear();
}

// ---- SqliteSettingsStore

struct SqliteSettingsStore::Connection {
  Db db;  // declared first: statements are finalized before the database closes
  Statement upsert;
  Statement delete_all;
};

std::unique_ptr<SqliteSettingsStore> SqliteSettingsStore::Open(const fs::path& file, std::string* notice) {
  if (notice) notice->clear();
  CreateParentDirectories(file);
  CheckedStore store = OpenOrReplace(file, notice);
  auto connection = std::make_unique<Connection>();
  connection->upsert = PrepareWrite(file, store.db.get(), kUpsertSql);
  connection->delete_all = PrepareWrite(file, store.db.get(), kDeleteAllSql);
  connection->db = std::move(store.db);
  return std::unique_ptr<SqliteSettingsStore>(
      new SqliteSettingsStore(file, std::move(connection), std::move(store.values)));
}

SqliteSettingsStore::SqliteSettingsStore(fs::path path, std::unique_ptr<Connection> connection, Values values)
    : path_(std::move(path)), connection_(std::move(connection)), values_(std::move(values)) {}

SqliteSettingsStore::~SqliteSettingsStore() = default;

int32_t SqliteSettingsStore::GetInt(std::string_view key) const {
  const auto found = values_.find(key);
  return found == values_.end() ? 0 : found->second;
}

void SqliteSettingsStore::SetInt(std::string_view key, int32_t value) {
  ThrowIfFileMoved(fmt::format("save \"{}\"", key));
  sqlite3_stmt* upsert = connection_->upsert.get();
  // A null pointer would bind SQL NULL, which an empty string_view may carry.
  sqlite3_bind_text(upsert, 1, key.empty() ? "" : key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  sqlite3_bind_int(upsert, 2, value);
  const std::string error = RunWrite(connection_->db.get(), upsert);
  if (!error.empty()) {
    throw StoreError(fmt::format("cannot save \"{}\" in settings store {}: {}", key, Quoted(path_), error));
  }
  values_.insert_or_assign(std::string(key), value);
}

std::vector<std::pair<std::string, int32_t>> SqliteSettingsStore::All() const {
  return {values_.begin(), values_.end()};
}

void SqliteSettingsStore::Reset() {
  ThrowIfFileMoved("reset");
  const std::string error = RunWrite(connection_->db.get(), connection_->delete_all.get());
  if (!error.empty())
    throw StoreError(fmt::format("cannot reset settings store {}: {}", Quoted(path_), error));
  values_.clear();
}

// SQLite keeps writing to an unlinked file without complaint; those writes would be lost on exit.
void SqliteSettingsStore::ThrowIfFileMoved(std::string_view action) const {
  int moved = 0;
  sqlite3_file_control(connection_->db.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved);
  if (moved) {
    throw StoreError(fmt::format("cannot {} in settings store {}: the file was removed or renamed while open",
                                 action, Quoted(path_)));
  }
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
