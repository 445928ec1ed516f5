#include "store/store_service.h"

#include <atomic>
#include <memory>

#include "frame/app_folders.h"
#include "frame/console.h"
#include "frame/my_exception.h"

namespace Zelmar::Store {

namespace {

std::unique_ptr<ArchiveStore> g_store;
// The worker reads it; the UI thread sets it while no transfer runs.
std::atomic<ArchiveStore*> g_current{nullptr};

void Hook(ArchiveStore* store) {
    GetHourArch().SetObserver(store ? &store->Observer(ArchiveKind::Hour) : nullptr);
    GetMinuteArch().SetObserver(store ? &store->Observer(ArchiveKind::Minute) : nullptr);
}

}  // namespace

std::string ArchiveStorePath() {
    return DataFolder() + "archive.db";
}

ArchiveStore* OpenArchiveStore(StoreOptions options, NoticeFn notice) {
    if (g_store) return g_store.get();
    try {
        // A fresh user's data folder; a failure shows as the store's own.
        MakeFolders(DataFolder());
        g_store = std::make_unique<ArchiveStore>(ArchiveStorePath(), options, notice);
    } catch (const MyExceptionPtr& e) {
        const std::string text =
            "Хранилище архива не используется: " + e->GetMsg() + ". Записи читаются с прибора.";
        ConsolePrintColored(text + "\n", ConColorRed);
        if (notice) notice(text);
        return nullptr;
    }
    Hook(g_store.get());
    g_current = g_store.get();
    return g_store.get();
}

void CloseArchiveStore() {
    if (!g_store) return;
    Hook(nullptr);
    g_current = nullptr;
    g_store.reset();
}

ArchiveStore* GetArchiveStore() {
    return g_current.load();
}

void InstrumentConnected(const CellContexts& cells) {
    if (ArchiveStore* s = g_current.load()) s->BeginConnection(cells);
}

void FlushArchiveStore() {
    if (ArchiveStore* s = g_current.load()) s->Flush();
}

}  // namespace Zelmar::Store
