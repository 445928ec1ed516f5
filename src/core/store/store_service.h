#pragma once

#include <string>

#include "store/archive_store.h"

// The archive store of the process: "archive.db" in the data folder, hooked to the two
// archives. Open it at start-up and close it at shutdown, on the UI thread while no transfer
// runs; without it the program reads the instrument exactly as before.
namespace Zelmar::Store {

// DataFolder() + "archive.db".
std::string ArchiveStorePath();

// Opens (or starts) the store and hooks it to GetHourArch() and GetMinuteArch(). A store that
// cannot be opened at all is said on the console and to notice, and nullptr is returned: the
// reads go on without it. A store already open is returned as it is.
ArchiveStore* OpenArchiveStore(StoreOptions options = {}, NoticeFn notice = nullptr);
// Writes what is pending, unhooks the archives and closes the store.
void CloseArchiveStore();
// The open store, or nullptr.
ArchiveStore* GetArchiveStore();

// For the device tasks; nothing happens while no store is open.
// The initialisation has read the instrument's cell contexts: a new connection of it.
void InstrumentConnected(const CellContexts& cells);
// Writes the records read so far (the end of a transfer).
void FlushArchiveStore();

}  // namespace Zelmar::Store
