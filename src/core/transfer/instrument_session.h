#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"
#include "store/archive_store.h"
#include "transfer/records_channel.h"

class CtrlSysImpl;
class TransferManagerT;

// One instrument session: the transfer manager and its worker, the control system (the link
// and its settings), the two archives, the archive store and the channel that takes what a
// read reads to the UI thread. Each program's main makes one on
// its UI thread and hands it down; the accessors that the rest of the program names
// (GetTransferManager(), GetCtrlSys(), Zelmar::GetHourArch(), Zelmar::GetMinuteArch()) forward
// to the session that lives. One lives at a time: a test makes its own and lets it go.
class InstrumentSession {
public:
    // Makes the transfer manager, then the control system over it (each reads its settings
    // from "config.ini"), and the archives, empty until an initialisation. The port stays
    // closed until the first exchange. A second session while one lives is a programming error.
    InstrumentSession();
    // Stops the polling, closes the store, then destroys the control system and the transfer
    // manager as CloseLink() and the end of the session would. Never throws: a failure is
    // reported on the console and in a message box.
    ~InstrumentSession();
    InstrumentSession(const InstrumentSession&) = delete;
    InstrumentSession& operator=(const InstrumentSession&) = delete;

    // The session that lives, or null.
    static InstrumentSession* Current();

    TransferManagerT& Manager() { return *manager_; }
    // A failed check once the link is closed.
    CtrlSysImpl& Control();
    Zelmar::HourArchImpl& HourArch() { return hour_; }
    Zelmar::MinuteArchImpl& MinuteArch() { return minute_; }
    Zelmar::ArchiveImpl& Archive(bool hour);
    RecordsChannel& Channel() { return channel_; }

    // --- the archive store (UI thread, while no transfer runs) ---
    // Opens the store at Zelmar::Store::ArchiveStorePath() (or starts it) and hooks it to the
    // archives. A store that cannot be opened at all is said on the console and to notice, and
    // null is returned: the instrument is then read as without a store. A store already open
    // is returned as it is.
    Zelmar::Store::ArchiveStore* OpenStore(Zelmar::Store::StoreOptions options = {},
                                           Zelmar::Store::NoticeFn notice = nullptr);
    // Writes what is pending, unhooks the archives and closes the store.
    void CloseStore();
    // The open store, or null (any thread).
    Zelmar::Store::ArchiveStore* Store() const { return current_.load(); }
    // Writes the records read so far (the end of a transfer); nothing without a store.
    void FlushStore();

    // --- what the initialisation found (written on the worker, read on any thread) ---
    // An initialisation has completed; never cleared within the session.
    bool DeviceInitialised() const { return deviceInitialised_.load(); }
    void SetDeviceInitialised() { deviceInitialised_ = true; }
    // The instrument's contexts have been read: a new connection of it (the store records it).
    void InstrumentConnected(const Zelmar::CellContexts& cells);
    // The key of the instrument connected last (Zelmar::Store::InstrumentKey of its contexts);
    // empty before the first connection.
    std::string InstrumentKey() const;

    // Shutdown: destroys the control system, which writes its settings back. The transfer
    // manager goes with the session and writes its own.
    void CloseLink();

private:
    RecordsChannel channel_;  // the worker pushes into it until the manager has gone
    std::unique_ptr<TransferManagerT> manager_;
    std::unique_ptr<CtrlSysImpl> control_;
    Zelmar::HourArchImpl hour_;
    Zelmar::MinuteArchImpl minute_;
    std::unique_ptr<Zelmar::Store::ArchiveStore> store_;
    std::atomic<Zelmar::Store::ArchiveStore*> current_{nullptr};
    std::atomic<bool> deviceInitialised_{false};
    mutable std::mutex keyMutex_;
    std::string instrumentKey_;
};
