/*
 * Runs one command on the save file: list, get, set or reset. RunStoreTool finds and opens the
 * store, applies a write or lets Print answer a read, all inside ExitCodeOf, which turns
 * exceptions into a message and an exit code.
 */
#include "app/store_tool.h"

#include <ostream>

#include "app/save_location.h"
#include "app/session.h"
#include "platform/settings_store.h"

namespace finlines {
namespace {

bool ReadOnly(StoreAction action) {
  return action == StoreAction::List || action == StoreAction::Get;
}

void Print(const SettingsStore& store, const AppOptions& options, std::ostream& out) {
  if (options.storeAction == StoreAction::Get) {
    out << store.GetInt(options.storeKey) << '\n';
    return;
  }
  for (const auto& [key, value] : store.All()) out << key << ' ' << value << '\n';
}

}  // namespace

int RunStoreTool(const AppOptions& options, std::ostream& out, std::ostream& err) {
  return ExitCodeOf(err, [&] {
    std::filesystem::path file = ResolveSavePath(options);
    std::error_code ec;
    // Reading a save that does not exist is answered from a fresh in-memory store, returning
    // before the location check and Open.
    if (ReadOnly(options.storeAction) && !std::filesystem::exists(file, ec)) {
      Print(MemorySettingsStore(), options, out);
      return kExitOk;
    }
    CheckSaveLocation(file, options.save.has_value());
    std::string notice;
    std::unique_ptr<SqliteSettingsStore> store;
    try {
      store = SqliteSettingsStore::Open(file, &notice);
    } catch (const StoreError& e) {
      // Only a failure to open becomes a usage error; a StoreError from the write below reaches
      // ExitCodeOf as it is.
      throw UsageError(e.what());
    }
    if (!notice.empty()) err << "finlines: " << notice << '\n';
    if (options.storeAction == StoreAction::Set) store->SetInt(options.storeKey, options.storeValue);
    if (options.storeAction == StoreAction::Reset) store->Reset();
    if (ReadOnly(options.storeAction)) Print(*store, options, out);
    return kExitOk;
  });
}

}  // namespace finlines
