/*
 * Keeps one process-wide pointer to the session that lives. The constructor claims it, and a
 * failed construction or the destructor clears it; the global accessors fail a check while it is
 * null. Teardown stops polling, closes the store, then drops the link and the manager. The open
 * store is published through an atomic pointer, which flushes and connection notices read from the
 * worker.
 */
#include "transfer/instrument_session.h"

#include "frame/app_folders.h"
#include "frame/console.h"
#include "frame/error_report.h"
#include "frame/my_exception.h"
#include "store/instrument_key.h"
#include "store/store_service.h"
#include "transfer/ctrl_sys.h"
#include "transfer/transfer_manager.h"

namespace {

std::atomic<InstrumentSession*> g_session{nullptr};

InstrumentSession& CurrentSession() {
    InstrumentSession* s = g_session.load();
    MY_CHECK_TEXT(s, "InstrumentSession::Current()");
    return *s;
}

}  // namespace

InstrumentSession::InstrumentSession() {
    InstrumentSession* none = nullptr;
    // The pointer is set only if it was null, so a second session while one lives fails the check
    // and leaves the first one's pointer as it was.
    MY_CHECK_TEXT(g_session.compare_exchange_strong(none, this), "!wasCalledOnce");
    // What the manager and the control system call while they are made may already ask the
    // session for them.
    try {
        manager_ = std::make_unique<TransferManagerT>();
        control_ = std::make_unique<CtrlSysImpl>(*this);
    } catch (...) {
        // On a failure the control system goes before the manager it was made over, and the
        // pointer is cleared so that a later session can be made.
        control_.reset();
        manager_.reset();
        g_session = nullptr;
        throw;
    }
}

InstrumentSession::~InstrumentSession() {
    try {
        // Polling stops before the store and the link go. A failure to stop is reported and
        // teardown goes on, since the destructor must not throw.
        manager_->Stop();
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
    CloseStore();
    CloseLink();
    manager_.reset();
    g_session = nullptr;
}

InstrumentSession* InstrumentSession::Current() {
    return g_session.load();
}

CtrlSysImpl& InstrumentSession::Control() {
    MY_CHECK_TEXT(control_, "control_");
    return *control_;
}

Zelmar::ArchiveImpl& InstrumentSession::Archive(bool hour) {
    if (hour) return hour_;
    return minute_;
}

void InstrumentSession::CloseLink() {
    control_.reset();
}

Zelmar::Store::ArchiveStore* InstrumentSession::OpenStore(Zelmar::Store::StoreOptions options,
                                                          Zelmar::Store::NoticeFn notice) {
    if (store_) return store_.get();
    try {
        // A fresh user's data folder; a failure shows as the store's own.
        MakeFolders(DataFolder());
        store_ = std::make_unique<Zelmar::Store::ArchiveStore>(Zelmar::Store::ArchiveStorePath(),
                                                               options, notice);
    } catch (const MyExceptionPtr& e) {
        const std::string text =
            "Хранилище архива не используется: " + e->GetMsg() + ". Записи читаются с прибора.";
        ConsolePrintColored(text + "\n", ConColorRed);
        if (notice) notice(text);
        return nullptr;
    }
    // The archives are hooked only once the store exists, so a failed open leaves them without an
    // observer.
    hour_.SetObserver(&store_->Observer(Zelmar::Store::ArchiveKind::Hour));
    minute_.SetObserver(&store_->Observer(Zelmar::Store::ArchiveKind::Minute));
    // Set last, so a thread that loads current_ finds the store made and both archives hooked.
    current_ = store_.get();
    return store_.get();
}

void InstrumentSession::CloseStore() {
    if (!store_) return;
    // The archives and current_ let go of the store before it is destroyed, so nothing still
    // points at it.
    hour_.SetObserver(nullptr);
    minute_.SetObserver(nullptr);
    current_ = nullptr;
    store_.reset();
}

void InstrumentSession::FlushStore() {
    if (Zelmar::Store::ArchiveStore* s = current_.load()) s->Flush();
}

void InstrumentSession::InstrumentConnected(const Zelmar::CellContexts& cells) {
    {
        std::lock_guard<std::mutex> lock(keyMutex_);
        instrumentKey_ = Zelmar::Store::InstrumentKey(Zelmar::Store::ContextBytes(cells));
    }
    // Without an open store only the key is kept.
    if (Zelmar::Store::ArchiveStore* s = current_.load()) s->BeginConnection(cells);
}

std::string InstrumentSession::InstrumentKey() const {
    std::lock_guard<std::mutex> lock(keyMutex_);
    return instrumentKey_;
}

// --- the accessors the rest of the program names ---

TransferManagerT& GetTransferManager() {
    return CurrentSession().Manager();
}

CtrlSysImpl& GetCtrlSys() {
    return CurrentSession().Control();
}

namespace Zelmar {

HourArchImpl& GetHourArch() {
    return CurrentSession().HourArch();
}

MinuteArchImpl& GetMinuteArch() {
    return CurrentSession().MinuteArch();
}

}  // namespace Zelmar
