#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace finlines {

using StoreWrite = std::pair<std::string_view, int32_t>;

// The device's persistent map from case-sensitive keys to 32-bit integers. A key never written reads 0.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual int32_t GetInt(std::string_view key) const = 0;
  // Durable when it returns.
  virtual void SetInt(std::string_view key, int32_t value) = 0;
  // All of them or none, durable together when it returns: values that only make sense together (money
  // spent and the fish it bought) never reach the store one without the other.
  virtual void SetInts(std::span<const StoreWrite> writes) = 0;
  // Sorted by key (byte order).
  virtual std::vector<std::pair<std::string, int32_t>> All() const = 0;
  // Deletes every key.
  virtual void Reset() = 0;
};

// Thrown when a store cannot be opened or written at all; the message names the file and the reason.
struct StoreError : std::runtime_error {
  using runtime_error::runtime_error;
};

class MemorySettingsStore final : public SettingsStore {
 public:
  int32_t GetInt(std::string_view key) const override;
  void SetInt(std::string_view key, int32_t value) override;
  void SetInts(std::span<const StoreWrite> writes) override;
  std::vector<std::pair<std::string, int32_t>> All() const override;
  void Reset() override;

 private:
  std::map<std::string, int32_t, std::less<>> values_;
};

using KeySet = std::set<std::string, std::less<>>;

// SQLite-backed store; docs/settings-store.md describes the file.
class SqliteSettingsStore final : public SettingsStore {
 public:
  // Opens or creates the store file (parent directories created, file mode 0600). A file that exists but
  // is not a readable store is renamed aside to "<name>.corrupt-YYYYMMDD-HHMMSS[-N]" (never deleted, never
  // overwritten), a fresh store is created and `notice` (if given) receives one line naming both paths;
  // otherwise `notice` is cleared. Throws StoreError only when no store can be made at all.
  // The store is locked for as long as it is open: a second Open of the same file, here or in another
  // process, throws StoreError saying it is in use. A directory, device, FIFO or socket in the file's
  // place is refused, never moved. Leftovers of a store creation that was killed are removed.
  // `ownKeys` are the keys the game itself writes: they never count towards kMostKeys, so a store holding
  // as many other keys as it may still plays.
  static std::unique_ptr<SqliteSettingsStore> Open(const std::filesystem::path& file, std::string* notice,
                                                   KeySet ownKeys = {});
  // Reads the store without changing anything: nothing is moved, locked or created (a missing file reads
  // as empty). Throws StoreError naming the file and the problem when it is not a usable store.
  static std::map<std::string, int32_t, std::less<>> Read(const std::filesystem::path& file,
                                                          const KeySet& ownKeys = {});

  // Limits no real game comes near; a file beyond them is not a store of this game, a write is refused.
  static constexpr size_t kMostKeys = 10000;
  static constexpr size_t kMostKeyBytes = 256;
  static constexpr uintmax_t kMostFileBytes = 16u << 20;

  ~SqliteSettingsStore() override;
  SqliteSettingsStore(const SqliteSettingsStore&) = delete;
  SqliteSettingsStore& operator=(const SqliteSettingsStore&) = delete;

  int32_t GetInt(std::string_view key) const override;
  // Throws StoreError when the write cannot be made durable (disk full, file removed or renamed).
  void SetInt(std::string_view key, int32_t value) override;
  // One transaction; when it fails nothing of it is written and the error names every key.
  void SetInts(std::span<const StoreWrite> writes) override;
  std::vector<std::pair<std::string, int32_t>> All() const override;
  void Reset() override;

  const std::filesystem::path& path() const { return path_; }

 private:
  struct Connection;
  SqliteSettingsStore(std::filesystem::path path, std::unique_ptr<Connection> connection,
                      std::map<std::string, int32_t, std::less<>> values);
  void ThrowIfFileMoved(std::string_view action);
  bool FileMoved() const;
  void ForgetOwnLog();
  void CheckRoomFor(std::span<const StoreWrite> writes, std::string_view keys) const;
  // The file as the last write of this store left it; another program writing over it in place (same
  // inode: `cp other.db save.db`) changes its size or time.
  struct Seen {
    uintmax_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const Seen&) const = default;
  };
  std::optional<Seen> SeenNow() const;
  void ThrowIfOverwritten(std::string_view action, const std::function<void(MemorySettingsStore&)>& write);

  std::optional<Seen> seen_;
  bool overwritten_ = false;

  std::filesystem::path path_;
  std::unique_ptr<Connection> connection_;
  // Mirrors the table so reads never touch the disk and never fail.
  std::map<std::string, int32_t, std::less<>> values_;
  KeySet ownKeys_;
};

// $XDG_DATA_HOME/finlines/save.db, else ~/.local/share/finlines/save.db.
std::filesystem::path DefaultSavePath();

// Renames `file` and its SQLite side files (-wal, -shm, -journal) that exist to
// "<name>.corrupt-YYYYMMDD-HHMMSS[-N]" (local time of `now`), choosing N so nothing existing is replaced.
// Returns the new name of the main file. Throws StoreError when a rename fails.
std::filesystem::path MoveStoreAside(const std::filesystem::path& file, std::time_t now);

}  // namespace finlines
