#include "app/tools/store_tool.h"

#include <unistd.h>

#include <ostream>

#include <fmt/format.h>

#include "app/save_location.h"
#include "app/session.h"
#include "level/game_manager.h"
#include "platform/json_limits.h"
#include "platform/settings_store.h"

namespace finlines {
namespace {

bool ReadOnly(StoreAction action) {
  return action == StoreAction::List || action == StoreAction::Get;
}

// One line per key whatever the key holds (PrintableText escapes it); the value is the last field of the
// line, so spaces in a key need none.
void Print(const SettingsStore& store, const AppOptions& options, std::ostream& out) {
  if (options.storeAction == StoreAction::Get) {
    out << store.GetInt(options.storeKey) << '\n';
    return;
  }
  for (const auto& [key, value] : store.All()) out << PrintableText(key) << ' ' << value << '\n';
}

}  // namespace

int RunStoreTool(const AppOptions& options, std::ostream& out, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    std::filesystem::path file = ResolveSavePath(options);
    // `store list --save save.db >> save.db` would append the listing to the store.
    RefuseDescriptorOverInput(STDOUT_FILENO, "store", SaveFiles(file));
    std::error_code ec;
    if (ReadOnly(options.storeAction) &&
        !std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
      Print(MemorySettingsStore(), options, out);
      return kExitOk;
    }
    CheckSaveLocation(file, options.save.has_value());
    if (ReadOnly(options.storeAction)) {
      // Reading never moves, creates or locks anything: a bad file is only named.
      MemorySettingsStore copy;
      for (const auto& [key, value] : SqliteSettingsStore::Read(file, SavedProgressKeys()))
        copy.SetInt(key, value);
      Print(copy, options, out);
      return kExitOk;
    }
    std::string notice;
    std::unique_ptr<SqliteSettingsStore> store;
    try {
      store = SqliteSettingsStore::Open(file, &notice, SavedProgressKeys());
      if (!notice.empty()) err << "finlines: " << notice << '\n';
      if (options.storeAction == StoreAction::Set) store->SetInt(options.storeKey, options.storeValue);
      if (options.storeAction == StoreAction::Reset) store->Reset();
    } catch (const StoreError& e) {
      throw UsageError(e.what());
    }
    return kExitOk;
  });
}

}  // namespace finlines
