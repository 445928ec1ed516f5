#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "device/zelmar_hrd.h"

// The local archive store: every record read from an instrument, kept across runs in an
// SQLite database, so that no record is read twice and the records can be looked at without
// the instrument.
//
// It keeps, per instrument and archive, each slot's raw bytes, its decoded record, when it was
// read and the last connection at which the slot was known to hold it; and per connection the
// state of each ring (its valid span and the descriptor's write position). After the
// initialisation of a known instrument the archives' caches are filled with the slots that
// cannot have changed since (ArchiveObserver::Initialized).
//
// Faults of the store never stop the work with the instrument: a locked store waits briefly and
// goes on, a damaged file is moved aside and a new one started with what can be saved of it, a
// failed write drops its batch; each kind is said once to the notice handler (the console hears
// every one).
namespace Zelmar::Store {

enum class ArchiveKind { Hour = 0, Minute = 1 };

struct StoreOptions {
    bool create = true;  // start a new store when there is none
    // A command that only reads the store: it is opened for reading only (also in a folder
    // that cannot be written). A damaged one is replaced only by what can be saved of it.
    bool readOnly = false;
    int busyTimeoutMs = 2000;   // how long a write waits for another copy of the program
    size_t batchRecords = 200;  // records written per transaction while reading
    // What has been read is written at least this often while reading (ms): a program killed
    // in the middle of a slow read keeps all but its last moment.
    int commitIntervalMs = 1000;
    // A cap on the database's size in pages (SQLite's max_page_count); 0: none.
    int64_t maxPages = 0;
};

// Hears the store's faults besides the console (the command-line tool prints them on stderr);
// called on the thread that met the fault (the worker while it reads), with the store's lock
// held: it must not call the store, and a window posts the text to its own thread.
using NoticeFn = std::function<void(const std::string&)>;

// Records of consecutive slots that the store holds without a hole, oldest to newest.
struct StoredPiece {
    TDateTime first = 0;
    TDateTime last = 0;
    uint32_t records = 0;
};

struct StoredArchive {
    uint32_t records = 0;             // dated records held
    std::vector<StoredPiece> pieces;  // ordered by date-time
};

struct StoredInstrument {
    int64_t id = 0;
    std::string key;  // InstrumentKey of its contexts
    CellContexts cells{};
    TDateTime lastConnection = 0;  // the PC's date-time
    uint32_t connections = 0;
    StoredArchive archives[2];  // indexed by ArchiveKind
    const StoredArchive& Archive(ArchiveKind k) const { return archives[static_cast<int>(k)]; }
};

// A range read from the store, as a read of the instrument collects it: what the desktop
// program's "Архив прибора…" shows in the graphs and the event table, and what
// "zelmar-cli --offline read" prints.
struct StoredRead {
    StoredInstrument instrument;
    ArchiveKind kind = ArchiveKind::Hour;
    TDateTime tFrom = 0;
    TDateTime tTo = 0;
    ArchMapT records;                 // dated within [tFrom, tTo] to the minute
    std::vector<StoredPiece> pieces;  // how they lie in the ring; more than one: holes
};

class ArchiveStore {
public:
    // Opens the store at path, or starts it when options.create. A damaged file is moved aside
    // and a new store started with every row of it that still reads back whole (the notice
    // names both and says how much came back); a file that cannot be written is used for
    // reading only. Raises MySqliteException (a message naming the file) only when there is no
    // store to use at all.
    explicit ArchiveStore(std::string path, StoreOptions options = {}, NoticeFn notice = nullptr);
    ~ArchiveStore();  // writes what is pending
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    const std::string& Path() const;
    bool CanWrite() const;

    // --- Reading what is stored (any thread). Failures raise MyException.

    // Every stored instrument, the one connected last first.
    std::vector<StoredInstrument> Instruments();
    // The instrument whose key is or begins with keyOrPrefix (any case); the one connected
    // last when keyOrPrefix is empty. Raises with the reason when none or several match.
    StoredInstrument FindInstrument(const std::string& keyOrPrefix);
    // Adds to out the stored records of one archive of an instrument dated within [from, to]
    // to the minute, as a read of the instrument collects them (CollectRead): a broken record
    // takes the date-time of the record before it in the ring and is flagged; erased slots are
    // never records. Records read at any connection are included. pieces, when given, receives
    // how these records lie in the ring: more than one piece means holes, slots never read.
    void ReadRange(int64_t instrument, ArchiveKind kind, TDateTime from, TDateTime to,
                   ArchMapT& out, std::vector<StoredPiece>* pieces = nullptr);

    // FindInstrument(keyOrPrefix), then ReadRange of its archive.
    StoredRead ReadStored(const std::string& keyOrPrefix, ArchiveKind kind, TDateTime from,
                          TDateTime to);

    // --- Writing what the instrument gives (the worker thread). Faults are noticed, never
    // raised.

    // The instrument just connected (its contexts have been read): a new connection of it.
    void BeginConnection(const CellContexts& cells);
    // The key of the instrument of the current connection; empty before the first.
    std::string CurrentKey() const;
    // What the two archives report while reading (ArchiveImpl::SetObserver).
    ArchiveObserver& Observer(ArchiveKind kind);
    // Writes the records read and not yet written.
    void Flush();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// "1 запись", "3 записи", "12 записей".
std::string RecordsText(size_t n);

// The number of slots and the record size of an archive kind.
uint32_t SlotCount(ArchiveKind kind);
uint32_t RecordSize(ArchiveKind kind);
// Decodes stored raw bytes of a slot as the record reader does.
void DecodeRecord(ArchiveKind kind, const uint8_t* raw, uint32_t slot, ArchItem& item);

}  // namespace Zelmar::Store
