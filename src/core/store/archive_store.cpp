/*
 * Keeps archive records read from instruments in an SQLite store, one row per instrument, archive
 * kind and ring slot, and reads them back by date range. BeginConnection finds or adds the
 * instrument by its context bytes and records a connection. Records then come in through the
 * per-kind observers, wait in a pending list and are written in batches, each batch in one
 * transaction. While an archive is held, from the connection until its initialisation is
 * concluded, its records stay pending. In that window PlanFill and Conclude compare the slots the
 * ring kept since the previous connection with the stored bytes, and when they match they preload
 * the archive's cache and mark those rows seen by this connection. A damaged file is moved aside
 * and salvaged into a new store.
 */
#include "store/archive_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "device/flash_map.h"
#include "frame/console.h"
#include "frame/format.h"
#include "frame/text_utils.h"
#include "store/instrument_key.h"
#include "store/sqlite_db.h"
#include "store/store_salvage.h"
#include "store/store_schema.h"

namespace Zelmar::Store {

using my::Sqlite::Database;
using my::Sqlite::MySqliteException;
using my::Sqlite::Statement;
using my::Sqlite::Transaction;

namespace {

using Raw = std::array<uint8_t, ArchiveImpl::kMaxRecSize>;

// TDateTime counts days, so multiplying by 1440 gives minutes, rounded to the nearest whole one.
// For example, 1.5 days is minute 2160.
int64_t MinuteOf(TDateTime t) {
    return std::llround(t * 1440.0);
}

// The inverse of MinuteOf: minute 2160 gives back 1.5 days.
TDateTime DateTimeOfMinute(int64_t minute) {
    return static_cast<double>(minute) / 1440.0;
}

bool FileExists(const std::string& path) {
    // Uses lstat, so a dangling symbolic link still counts as an existing name and is never
    // replaced.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Moves from to a name that does not exist yet; never replaces a file. errno tells a failure.
bool MoveNoReplace(const std::string& from, const std::string& to) {
    // A hard link fails with EEXIST when the target exists, which makes the check and the move a
    // single step. The old name is removed only afterwards.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return true;
        // The new link is taken back so the file keeps only its old name. errno is restored
        // afterwards, because the cleanup's own unlink may have changed it.
        const int err = errno;
        ::unlink(to.c_str());
        errno = err;
        return false;
    }
    if (errno == EEXIST) return false;
    // A file system without hard links: rename after a look.
    if (FileExists(to)) {
        // Reported the same way link reports a taken name, so the caller moves on to the next
        // name.
        errno = EEXIST;
        return false;
    }
    // rename itself would replace an existing file, which is why the name is looked at first.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// AddRecord, in constant time for records that come in the map's order (the index gives them
// so).
void AddInOrder(ArchMapT& out, const ArchItem& item) {
    // The key compares date-time first, then slot. A key above the map's last key goes in with an
    // end hint; any other key, an equal one included, goes through AddRecord.
    const ArchKey key{item.dateTime, item.idx};
    if (out.empty() || out.rbegin()->first < key)
        out.emplace_hint(out.end(), key, item);
    else
        AddRecord(out, item);
}

// A ring's state as stored for one connection: its newest and oldest slot, the span of slots the
// archive covered, and the descriptor address.
struct RingState {
    int64_t connection = 0;
    uint32_t descriptor = 0;
    uint32_t newest = 0;
    uint32_t oldest = 0;
    uint32_t spanStart = 0;
    uint32_t spanLength = 0;
    // Gives a slot's offset from spanStart going round the ring. For example, with n 100 and
    // spanStart 90, slot 5 is at (5 + 100 - 90) % 100 = 15.
    uint32_t SpanPos(uint32_t idx, uint32_t n) const { return (idx + n - spanStart) % n; }
};

// Records by date-time (minute, slot; sorted) in pieces without a hole: a piece goes on while
// the next record is the next dated slot of the ring, over stored slots without a date-time
// (undated) only.
std::vector<StoredPiece> Pieces(const std::vector<std::pair<int64_t, uint32_t>>& dated,
                                const std::vector<uint8_t>& undated) {
    const uint32_t n = static_cast<uint32_t>(undated.size());
    // Walks forward from the slot after from, at most n steps. Any slot on the way that is not a
    // stored undated slot ends the piece. For example, with n 10, going from slot 8 to slot 1
    // across undated slots 9 and 0 counts as following.
    auto follows = [&](uint32_t from, uint32_t slot) {
        for (uint32_t s = (from + 1) % n, k = 0; k < n; s = (s + 1) % n, ++k) {
            if (s == slot) return true;
            if (!undated[s]) return false;
        }
        return false;
    };
    std::vector<StoredPiece> pieces;
    for (size_t i = 0; i < dated.size(); ++i) {
        const TDateTime t = DateTimeOfMinute(dated[i].first);
        // The first record, or any record that does not follow its predecessor, opens a new piece
        // whose first and last are both its own time. The following lines then extend that piece
        // and count the record.
        if (i == 0 || !follows(dated[i - 1].second, dated[i].second)) pieces.push_back({t, t, 0});
        pieces.back().last = t;
        ++pieces.back().records;
    }
    return pieces;
}

// A record read but not yet written. It holds its raw bytes by value, so the observer's buffer can
// be reused, and it is stamped with the time it reached the store.
struct Pending {
    ArchiveKind kind;
    uint32_t slot;
    Raw raw;
    ArchItem item;
    TDateTime readAt;
};

}  // namespace

std::string RecordsText(size_t n) {
    return CountText(n, "запись", "записи", "записей");
}

// Only Hour is told apart here; any other kind is taken as the minute archive, and RecordSize does
// the same.
uint32_t SlotCount(ArchiveKind kind) {
    return kind == ArchiveKind::Hour ? Flash::HourArray::count : Flash::MinuteArray::count;
}

uint32_t RecordSize(ArchiveKind kind) {
    return kind == ArchiveKind::Hour ? Flash::HourArray::recSize : Flash::MinuteArray::recSize;
}

// The address given to the decoder is the slot's place in its flash array: the array's start plus
// the slot times the record size.
void DecodeRecord(ArchiveKind kind, const uint8_t* raw, uint32_t slot, ArchItem& item) {
    if (kind == ArchiveKind::Hour)
        DecodeHourItem(raw, Flash::hHour0 + slot * Flash::HourArray::recSize, item);
    else
        DecodeMinuteItem(raw, Flash::hMin0 + slot * Flash::MinuteArray::recSize, item);
}

namespace {

// What the initialisation of one archive may take from the store.
struct FillPlan {
    bool known = false;  // an earlier state of this ring is stored
    RingState prev;
    uint32_t written = 0;  // slots written since that state
    // By slot: 1 where the store holds a right-sized record that was seen at the previous
    // connection.
    std::vector<uint8_t> have;
    std::vector<Raw> stored;      // by slot, where have[slot]
    std::vector<uint8_t> region;  // not written since and in today's span
    std::vector<uint8_t> keep;    // survivors: stored slots of the region
    int64_t compareSlot = -1;     // the oldest surviving dated slot
    int64_t changedSlot = -1;     // a survivor whose bytes differ from today's
};

}  // namespace

// All state below is guarded by mutex. ArchiveInitialized lets go of the mutex only while it asks
// the instrument again, so the record read then can reach RecordRead.
struct ArchiveStore::Impl {
    // Ties an archive observer to one kind, so the archive's calls land in the store's RecordRead
    // and ArchiveInitialized with that kind attached.
    class KindObserver : public ArchiveObserver {
    public:
        KindObserver(Impl& s, ArchiveKind k) : store_(s), kind_(k) {}
        void RecordRead(ArchiveImpl& arch, const ArchItem& item, const uint8_t* raw) override {
            store_.RecordRead(kind_, item, raw, arch.RecSize());
        }
        void Initialized(ArchiveImpl& arch, uint32_t descriptorAddr) override {
            store_.ArchiveInitialized(kind_, arch, descriptorAddr);
        }

    private:
        Impl& store_;
        ArchiveKind kind_;
    };

    Impl(std::string p, StoreOptions o, NoticeFn n)
        : path(std::move(p)), options(o), notice(std::move(n)) {}

    const std::string path;
    const StoreOptions options;
    const NoticeFn notice;
    // Listed Hour first, then Minute. Observer() picks one by the kind's integer value, and the
    // held flags are indexed the same way.
    KindObserver observers[2] = {{*this, ArchiveKind::Hour}, {*this, ArchiveKind::Minute}};

    // Declared mutable so that const accessors such as CanWrite can lock it.
    mutable std::mutex mutex;
    Database db;
    // True when the file carries at least the current schema. Reads and writes skip the store
    // while this is false.
    bool hasSchema = false;
    // Turns false for a read-only open, for a schema newer than this program's, and after a
    // read-only fault.
    bool writable = false;
    // Makes sure the read-only notice is said at most once for each store.
    bool saidReadOnly = false;
    std::set<int> saidFaults;  // primary codes of the write faults said so far
    // The current connection: its instrument (0: none known) and its row (0: not recorded).
    int64_t instrument = 0;
    int64_t connection = 0;
    // The current instrument's key, which is empty when no instrument is known. CurrentKey returns
    // it.
    std::string key;
    // An archive is held from the connection until its ring has been compared with the
    // store: its records read meanwhile must not replace the stored ones they are compared to.
    bool held[2] = {false, false};
    // Records read but not yet written, in the order they were read. Fresh searches from the back,
    // so the latest read of a slot wins.
    std::vector<Pending> pending;
    // The time of the last flush attempt. RecordRead flushes once commitIntervalMs have passed
    // since it.
    std::chrono::steady_clock::time_point lastCommit = std::chrono::steady_clock::now();

    // --- Opening

    void Open() {
        try {
            // The file is created only when the options ask for it and the command does not just
            // read.
            OpenOnce(options.create && !options.readOnly);
        } catch (const MyExceptionPtr& e) {
            db.Close();
            // Only a corrupt or non-database file is replaced. Any other failure reaches the
            // caller with the database closed.
            if (!IsDamage(e)) throw;
            ReplaceDamaged(Reason(e));
        }
    }

    // A damaged file is moved aside, and whatever of it still reads back whole goes into a new
    // store. Commands that only read the store keep a new one only when something came back.
    void ReplaceDamaged(const std::string& why) {
        db.Close();
        // Moving the damaged file aside frees its path, so OpenOnce(true) below makes a fresh file
        // there.
        const std::string aside = MoveAside(why);
        const std::string head =
            Format("Файл хранилища архива %s повреждён (%s): он сохранён как %s", path.c_str(),
                   why.c_str(), aside.c_str());
        Salvaged got;
        try {
            // Opened writable even for a read-only command, because the salvage writes into the
            // new file.
            OpenOnce(true);
            got = SalvageStore(aside, db);
        } catch (const MyExceptionPtr& e) {
            // A failure here leaves only the moved-aside file behind. The notice still says where
            // it went before the failure is passed on.
            db.Close();
            Say(head + ".");
            throw;
        }
        // A command that may create the store keeps the new one. Otherwise a salvage that
        // recovered no instrument leaves no store at all.
        const bool keep = options.create || got.instruments > 0;
        if (!keep) {
            // The new file and any files SQLite kept beside it are removed, so the next read of an
            // instrument starts from nothing.
            db.Close();
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                ::unlink((path + suffix).c_str());
            Say(head + ".");
            Raise<MyException>(MY_HERE, Format("Хранилища архива %s больше нет: новое начнётся при "
                                               "следующем чтении прибора.",
                                               path.c_str()));
        }
        Say(head + ", начато новое хранилище; " +
            (got.instruments > 0 ? Format("из повреждённого файла восстановлено %s (приборов %zu).",
                                          RecordsText(got.records).c_str(), got.instruments)
                                 : std::string("из повреждённого файла ничего не восстановить.")));
        // A command that only reads goes on with the new store as it opens any other.
        if (options.readOnly) {
            db.Close();
            OpenOnce(false);
        }
    }

    static bool IsDamage(const MyExceptionPtr& e) {
        auto* s = dynamic_cast<const MySqliteException*>(e.get());
        return s && (s->PrimaryCode() == 11 /*SQLITE_CORRUPT*/ ||
                     s->PrimaryCode() == 26 /*SQLITE_NOTADB*/);
    }

    void OpenOnce(bool create) {
        // Open read-only only for a command that reads and does not create. Creating always forces
        // a read-write open.
        const bool reading = options.readOnly && !create;
        db = Database::Open(path, create,
                            reading ? Database::Access::ReadOnly : Database::Access::ReadWrite);
        db.SetBusyTimeout(options.busyTimeoutMs);
        // Damage shows at the first look inside; a quick check looks at every page.
        std::string check;
        try {
            // quick_check(1) stops at the first problem it finds and returns "ok" when it finds
            // none.
            check = db.QueryText("PRAGMA quick_check(1)");
        } catch (const MyExceptionPtr& e) {
            // A second try is made only by a read-only open that failed for want of its side
            // files. Every other failure is passed on.
            if (!reading || !CannotMakeItsFiles(e)) throw;
            // A folder that cannot be written: SQLite cannot make the files it keeps beside
            // the store, and nothing else can write the store meanwhile either.
            db = Database::Open(path, false, Database::Access::Unchanging);
            check = db.QueryText("PRAGMA quick_check(1)");
        }
        // A problem found is raised with code 11, so IsDamage treats it as corruption and Open
        // replaces the file. Newlines are flattened first so the message stays on one line.
        if (check != "ok") {
            std::replace(check.begin(), check.end(), '\n', ' ');
            Raise<MySqliteException>(MY_HERE, 11,
                                     my::Sqlite::ErrorText(path, 11, "quick_check: " + check));
        }
        // user_version holds the schema version. A lower one gets the schema script and the new
        // version in one transaction when the store is writable; a higher one makes the store
        // read-only.
        int64_t version = db.QueryInt("PRAGMA user_version");
        writable = !db.IsReadOnly();
        if (version > kSchemaVersion) {
            writable = false;
            Say(
                Format("Хранилище архива %s создано более новой версией программы: оно только "
                       "читается.",
                       path.c_str()));
            saidReadOnly = true;
        } else if (version < kSchemaVersion && writable) {
            Transaction tx(db);
            db.Exec(kSchema);
            db.Exec(
                Format("PRAGMA user_version=%lld", static_cast<long long>(kSchemaVersion)).c_str());
            tx.Commit();
            version = kSchemaVersion;
        }
        // A read-only store with an older schema keeps hasSchema false, and from then on every
        // read and write skips it.
        hasSchema = version >= kSchemaVersion;
        // A full minute archive and its index stay in memory while they are written and read.
        db.Exec("PRAGMA cache_size=-32768");
        if (writable) {
            // Readers and one writer at once: a second copy of the program reads while this
            // one writes. Another copy in the middle of a write keeps the mode as it is.
            try {
                db.QueryText("PRAGMA journal_mode=WAL");
            } catch (const MyExceptionPtr&) {
            }
            db.Exec("PRAGMA synchronous=NORMAL");
            // maxPages caps the file's size. A write past the cap fails, and Fault reports it.
            if (options.maxPages > 0)
                db.QueryInt(
                    Format("PRAGMA max_page_count=%lld", static_cast<long long>(options.maxPages))
                        .c_str());
        }
        // Said only when a writable open was wanted but the store came out read-only; a read-only
        // command expects that.
        if (!writable && !reading) SayReadOnly();
        ConsolePrint(
            Format("Хранилище архива: %s%s\n", path.c_str(), writable ? "" : " (только чтение)"));
    }

    // The reason of a failure without the file's name (the messages name it themselves).
    std::string Reason(const MyExceptionPtr& e) const {
        const std::string prefix = "Ошибка базы данных " + path + ": ";
        const std::string& m = e->GetMsg();
        // A message that begins with the prefix and the path loses both. Any other message is kept
        // whole.
        return m.rfind(prefix, 0) == 0 ? m.substr(prefix.size()) : m;
    }

    // Codes 14 and 8 are SQLite's cannot-open and read-only results.
    static bool CannotMakeItsFiles(const MyExceptionPtr& e) {
        auto* s = dynamic_cast<const MySqliteException*>(e.get());
        return s && (s->PrimaryCode() == 14 /*SQLITE_CANTOPEN*/ ||
                     s->PrimaryCode() == 8 /*SQLITE_READONLY*/);
    }

    // The name it has now.
    std::string MoveAside(const std::string& why) {
        // Names take the form path.damaged-<stamp>. While a name is taken, -2, -3 and so on are
        // added, for up to 999 tries.
        const std::string stamp = FormatDateTime("yyyymmdd-hhnnss", Now());
        std::string aside;
        for (int n = 1; n < 1000 && aside.empty(); ++n) {
            const std::string name =
                path + ".damaged-" + stamp + (n > 1 ? Format("-%d", n) : std::string());
            // Only EEXIST moves on to the next name. Any other failure raises at once with the
            // system's reason.
            if (MoveNoReplace(path, name)) {
                aside = name;
            } else if (errno != EEXIST) {
                const int err = errno;
                Raise<MyException>(MY_HERE,
                                   Format("%s\nФайл хранилища архива %s повреждён, и его не "
                                          "удаётся переименовать: %s",
                                          why.c_str(), path.c_str(), std::strerror(err)));
            }
        }
        // Reached with an empty name only when all 999 names were taken.
        MY_CHECK(!aside.empty());
        // The journal files belong to the damaged file: a new store must not replay them.
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            if (FileExists(path + suffix))
                ::rename((path + suffix).c_str(), (aside + suffix).c_str());
        return aside;
    }

    // --- Saying

    void Say(const std::string& text) {
        // Every notice goes to the console in red and, when a notice callback was given, to that
        // callback too.
        ConsolePrintColored(text + "\n", ConColorRed);
        if (notice) notice(text);
    }

    void SayReadOnly() {
        // writable is cleared on every call, but the notice goes out only on the first.
        writable = false;
        if (saidReadOnly) return;
        saidReadOnly = true;
        Say(
            Format("Хранилище архива %s доступно только для чтения: считанные записи в него не "
                   "записываются.",
                   path.c_str()));
    }

    // A fault met while writing (lost: what it cost). The work with the instrument goes on.
    void Fault(const MyExceptionPtr& e, const std::string& lost) {
        auto* s = dynamic_cast<const MySqliteException*>(e.get());
        // A fault that does not come from SQLite gets code 0, and it is said once under that code.
        const int code = s ? s->PrimaryCode() : 0;
        // A read-only result turns writing off for the rest of the run. After that, records are
        // kept in memory only while their archive is held for the comparison.
        if (code == 8 /*SQLITE_READONLY*/) {
            SayReadOnly();
            return;
        }
        // Another copy of the program held the lock past the busy timeout. writable stays set, so
        // the next batch tries again.
        if (code == 5 /*SQLITE_BUSY*/ || code == 6 /*SQLITE_LOCKED*/) {
            SayOnce(code, Format("Хранилище архива %s занято другой копией программы: %s.",
                                 path.c_str(), lost.c_str()));
            return;
        }
        if (IsDamage(e)) {
            // Nothing of this connection is in the new store: it starts with the next one.
            instrument = connection = 0;
            key.clear();
            // These pending records belong to the connection being dropped.
            pending.clear();
            try {
                ReplaceDamaged(Reason(e));
            } catch (const MyExceptionPtr& again) {
                db.Close();
                hasSchema = writable = false;
                Say(Format("Хранилище архива не используется до конца работы: %s",
                           again->GetMsg().c_str()));
            }
            return;
        }
        SayOnce(code, Format("%s: %s.", e->GetMsg().c_str(), lost.c_str()));
    }

    // A fault that comes back at every batch (a full disk) is said once; the console keeps
    // every occurrence.
    void SayOnce(int code, const std::string& text) {
        // insert reports whether this code is new; only a new code goes to the notice callback.
        if (saidFaults.insert(code).second)
            Say(text);
        else
            ConsolePrintColored(text + "\n", ConColorRed);
    }

    // Open and carrying the current schema. Writing also needs writable.
    bool Usable() const { return db.IsOpen() && hasSchema; }

    // --- Writing

    void InsertPending(const std::vector<Pending>& rows) {
        // One statement is prepared and then run once per row inside the caller's transaction. Ids
        // come from RecordId of instrument, kind and slot, and other queries treat them as
        // consecutive by slot. With OR REPLACE, a row with the same id gives way to the new read.
        Statement s = db.Prepare(
            "INSERT OR REPLACE INTO record(instrument, archive, slot, raw, minute, t, battery, "
            "pressure, c1, c2, c3, c4, evt, erased, read_at, seen, id) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
        for (const Pending& p : rows) {
            const bool hour = p.kind == ArchiveKind::Hour;
            const ArchItem& i = p.item;
            s.Bind(1, instrument).Bind(2, static_cast<int64_t>(p.kind));
            s.Bind(3, static_cast<int64_t>(p.slot)).BindBlob(4, p.raw.data(), RecordSize(p.kind));
            // A dateTime of 0 means none, so the minute is stored as NULL. That marks the row
            // undated for ReadRange, UndatedSlots and Summary.
            if (i.dateTime != 0.0)
                s.Bind(5, MinuteOf(i.dateTime));
            else
                s.BindNull(5);
            s.Bind(6, i.t);
            // Hour records carry battery, minute records carry pressure and an event. The column
            // that does not apply is NULL.
            if (hour) {
                s.Bind(7, i.battery).BindNull(8);
            } else {
                s.BindNull(7).Bind(8, i.pressure);
            }
            for (int c = 0; c < 4; ++c) s.Bind(9 + c, i.c[c]);
            if (hour)
                s.BindNull(13);
            else
                s.Bind(13, static_cast<int64_t>(i.evt));
            s.Bind(14, static_cast<int64_t>(i.isErased ? 1 : 0)).Bind(15, p.readAt);
            // seen is set to this connection. The next connection's PlanFill looks for the rows
            // seen here.
            s.Bind(16, connection).Bind(17, RecordId(instrument, p.kind, p.slot));
            s.Run();
        }
    }

    // Takes the pending records of the archives not held.
    std::vector<Pending> TakeUnheld() {
        std::vector<Pending> out, keep;
        // Splits pending in place, keeping the order of both parts: records of held archives stay
        // pending, and the rest are returned.
        for (Pending& p : pending) (held[static_cast<int>(p.kind)] ? keep : out).push_back(p);
        pending.swap(keep);
        return out;
    }

    size_t UnheldCount() const {
        return static_cast<size_t>(
            std::count_if(pending.begin(), pending.end(),
                          [&](const auto& p) { return !held[static_cast<int>(p.kind)]; }));
    }

    void FlushLocked() {
        lastCommit = std::chrono::steady_clock::now();
        // Held records stay pending even when the function returns early below.
        std::vector<Pending> rows = TakeUnheld();
        // Without a usable, writable store or a recorded connection, the records just taken are
        // dropped.
        if (rows.empty() || !Usable() || !writable || connection == 0) return;
        try {
            Transaction tx(db);
            InsertPending(rows);
            tx.Commit();
        } catch (const MyExceptionPtr& e) {
            // The records taken are not put back into pending; Fault says how many were lost.
            Fault(e, RecordsText(rows.size()) + " не сохранены");
        }
    }

    void RecordRead(ArchiveKind kind, const ArchItem& item, const uint8_t* raw, size_t size) {
        std::lock_guard lock(mutex);
        // Ignored when no instrument is known, when the slot is below 0, or when the record has
        // the wrong size for its kind.
        if (instrument == 0 || item.idx < 0 || size != RecordSize(kind)) return;
        // Records a read-only store cannot keep are still needed for the comparison.
        if (!writable && !held[static_cast<int>(kind)]) return;
        Pending p{kind, static_cast<uint32_t>(item.idx), {}, item, Now()};
        std::memcpy(p.raw.data(), raw, size);
        pending.push_back(p);
        const size_t unheld = UnheldCount();
        // A flush comes when batchRecords unheld records are waiting, or with the first record
        // that arrives after commitIntervalMs. If no record arrives, nothing is written until
        // Flush() is called.
        if (unheld >= options.batchRecords ||
            (unheld > 0 && std::chrono::steady_clock::now() - lastCommit >=
                               std::chrono::milliseconds(options.commitIntervalMs)))
            FlushLocked();
    }

    // --- A new connection

    void BeginConnection(const CellContexts& cells) {
        std::lock_guard lock(mutex);
        // The previous connection's records are written under its own instrument and connection
        // before those are reset.
        FlushLocked();
        // Whatever is still pending was held, and it is dropped.
        pending.clear();
        instrument = connection = 0;
        key.clear();
        held[0] = held[1] = false;
        if (!Usable()) return;
        // The instrument is identified by its context bytes. The key derived from them is what
        // FindInstrument matches.
        const std::vector<uint8_t> context = ContextBytes(cells);
        const std::string k = InstrumentKey(context);
        try {
            auto find = [&] {
                Statement s = db.Prepare("SELECT id FROM instrument WHERE context=?1");
                s.BindBlob(1, context.data(), context.size());
                return s.Step() ? s.Int(0) : int64_t{0};
            };
            int64_t id = 0, conn = 0;
            bool known = false;
            if (writable) {
                // Looked up inside the write: a second copy of the program that meets the same
                // instrument at the same moment has added it or will find it.
                Transaction tx(db);
                id = find();
                known = id != 0;
                if (!known) {
                    Statement add = db.Prepare(
                        "INSERT INTO instrument(key, context, first_seen) VALUES(?1, ?2, ?3)");
                    add.Bind(1, k).BindBlob(2, context.data(), context.size()).Bind(3, Now());
                    add.Run();
                    // Read on the same database inside the transaction, so it gives this insert's
                    // id. The connection id below is read the same way.
                    id = db.QueryInt("SELECT last_insert_rowid()");
                }
                Statement c =
                    db.Prepare("INSERT INTO connection(instrument, connected) VALUES(?1, ?2)");
                c.Bind(1, id).Bind(2, Now());
                c.Run();
                conn = db.QueryInt("SELECT last_insert_rowid()");
                tx.Commit();
            } else {
                // A read-only store only looks the instrument up. conn stays 0, so nothing of this
                // connection is written, yet a known instrument is still held and compared.
                id = find();
                known = id != 0;
            }
            if (id == 0) return;  // unknown to a store that cannot learn it
            instrument = id;
            connection = conn;
            key = k;
            // Both archives are held until ArchiveInitialized concludes each of them.
            held[0] = held[1] = true;
            ConsolePrint(Format("Хранилище архива: прибор %s, %s\n", k.c_str(),
                                known ? "уже известен" : "подключён впервые"));
        } catch (const MyExceptionPtr& e) {
            // On failure no instrument is set, so RecordRead ignores this connection's records.
            instrument = connection = 0;
            key.clear();
            Fault(e, "подключение прибора не записано");
        }
    }

    // --- Filling an archive's cache after its initialisation

    std::optional<RingState> PreviousRing(ArchiveKind kind) {
        // Takes this instrument's latest ring state for the kind from any other connection: the
        // one with the highest connection id.
        Statement s = db.Prepare(
            "SELECT r.connection, r.descriptor, r.newest, r.oldest, r.span_start, r.span_length "
            "FROM ring r JOIN connection c ON c.id = r.connection "
            "WHERE c.instrument = ?1 AND r.archive = ?2 AND r.connection <> ?3 "
            "ORDER BY r.connection DESC LIMIT 1");
        s.Bind(1, instrument).Bind(2, static_cast<int64_t>(kind)).Bind(3, connection);
        if (!s.Step()) return std::nullopt;
        RingState r;
        r.connection = s.Int(0);
        r.descriptor = static_cast<uint32_t>(s.Int(1));
        r.newest = static_cast<uint32_t>(s.Int(2));
        r.oldest = static_cast<uint32_t>(s.Int(3));
        r.spanStart = static_cast<uint32_t>(s.Int(4));
        r.spanLength = static_cast<uint32_t>(s.Int(5));
        const uint32_t n = SlotCount(kind);
        // A stored state that does not fit today's ring size is ignored, as if nothing were
        // stored.
        if (r.newest >= n || r.spanStart >= n || r.spanLength > n) return std::nullopt;
        return r;
    }

    const Pending* Fresh(ArchiveKind kind, uint32_t slot) const {
        for (auto it = pending.rbegin(); it != pending.rend(); ++it)
            if (it->kind == kind && it->slot == slot) return &*it;
        return nullptr;
    }

    // Works out which stored slots still hold what the instrument holds now. For example, with n
    // 100, a previous newest of 40 and IdxEnd 45, written is 5, so slots 41 to 45 were rewritten.
    // Every other stored slot in today's span that the previous connection saw survives. The plan
    // stops at the first survivor already read today whose bytes differ. Otherwise it picks the
    // oldest valid survivor to check against the instrument.
    FillPlan PlanFill(ArchiveKind kind, const ArchiveImpl& arch) {
        FillPlan p;
        const std::optional<RingState> prev = PreviousRing(kind);
        if (!prev) return p;
        p.known = true;
        p.prev = *prev;
        const uint32_t n = arch.Count();
        const uint32_t size = RecordSize(kind);
        // The slots after the newest record of then, up to today's newest, were written since.
        p.written = (arch.IdxEnd() + n - prev->newest) % n;
        const uint32_t firstWritten = (prev->newest + 1) % n;
        auto written = [&](uint32_t s) { return (s + n - firstWritten) % n < p.written; };

        p.have.assign(n, 0);
        p.stored.resize(n);
        Statement rows =
            db.Prepare("SELECT slot, raw FROM record WHERE id BETWEEN ?1 AND ?2 AND seen=?3");
        // Selects the rows of this instrument and kind through their consecutive id range, limited
        // to those the previous connection saw.
        rows.Bind(1, RecordId(instrument, kind, 0)).Bind(2, RecordId(instrument, kind, n - 1));
        rows.Bind(3, prev->connection);
        while (rows.Step()) {
            const int64_t slot = rows.Int(0);
            size_t len = 0;
            const uint8_t* raw = rows.Blob(1, len);
            // Slots out of range and blobs of the wrong size are skipped, as if they were not
            // stored.
            if (slot < 0 || slot >= n || len != size) continue;
            p.have[static_cast<size_t>(slot)] = 1;
            std::memcpy(p.stored[static_cast<size_t>(slot)].data(), raw, size);
        }
        p.region.assign(n, 0);
        p.keep.assign(n, 0);
        for (uint32_t s = 0; s < n; ++s) {
            p.region[s] = !written(s) && arch.InSpan(s);
            p.keep[s] = p.have[s] && p.region[s];
        }
        // What the initialisation has just read of the surviving slots must match the store.
        for (const Pending& f : pending)
            if (f.kind == kind && f.slot < n && p.keep[f.slot] &&
                std::memcmp(f.raw.data(), p.stored[f.slot].data(), size) != 0) {
                p.changedSlot = f.slot;
                return p;
            }
        // The oldest surviving record: when the ring has come round entirely since, it holds a
        // newer record now.
        uint32_t s = arch.SpanStart();
        for (uint32_t k = 0; k < arch.SpanLength(); ++k, s = arch.Step(s, +1)) {
            if (!p.keep[s]) continue;
            ArchItem item;
            DecodeRecord(kind, p.stored[s].data(), s, item);
            if (ArchiveImpl::IsValidItem(item) && !item.isErased) {
                p.compareSlot = s;
                break;
            }
        }
        return p;
    }

    // Records the ring's state and, when the plan holds, fills the cache. Returns a console
    // line on what was taken.
    std::string Conclude(ArchiveKind kind, ArchiveImpl& arch, uint32_t descriptorAddr,
                         FillPlan& p) {
        const uint32_t n = arch.Count();
        const uint32_t size = RecordSize(kind);
        // Trust needs an earlier stored state, no slot that differs, and a slot to compare.
        bool trusted = p.known && p.changedSlot < 0 && p.compareSlot >= 0;
        if (trusted) {
            // The compare slot must have been read during this connection, by ArchiveInitialized's
            // Reload or earlier, and must match the stored bytes. A missing read counts as a
            // change.
            const Pending* fresh = Fresh(kind, static_cast<uint32_t>(p.compareSlot));
            if (!fresh ||
                std::memcmp(fresh->raw.data(), p.stored[static_cast<size_t>(p.compareSlot)].data(),
                            size) != 0) {
                trusted = false;
                p.changedSlot = p.compareSlot;
            }
        }
        size_t taken = 0;
        if (trusted) {
            uint32_t s = arch.SpanStart();
            for (uint32_t k = 0; k < arch.SpanLength(); ++k, s = arch.Step(s, +1)) {
                // Slots already read from the instrument keep their fresh items. Only unread
                // survivors are taken from the store.
                if (!p.keep[s] || arch.Item(s).isRead) continue;
                ArchItem item;
                DecodeRecord(kind, p.stored[s].data(), s, item);
                arch.Preload(s, item);
                ++taken;
            }
        }
        // With a read-only store or no recorded connection nothing is written, but the cache
        // filled above still stands.
        if (writable && connection != 0) {
            try {
                Transaction tx(db);
                // One row per connection and kind. It becomes the previous state that the next
                // connection's PlanFill reads.
                Statement ring = db.Prepare(
                    "INSERT OR REPLACE INTO ring(connection, archive, descriptor, newest, oldest, "
                    "span_start, span_length) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
                ring.Bind(1, connection).Bind(2, static_cast<int64_t>(kind));
                ring.Bind(3, static_cast<int64_t>(descriptorAddr));
                ring.Bind(4, static_cast<int64_t>(arch.IdxEnd()));
                ring.Bind(5, static_cast<int64_t>(arch.Idx0()));
                ring.Bind(6, static_cast<int64_t>(arch.SpanStart()));
                ring.Bind(7, static_cast<int64_t>(arch.SpanLength()));
                ring.Run();
                if (trusted) {
                    // The surviving slots hold at this connection what they held at the last.
                    Statement seen = db.Prepare(
                        "UPDATE record SET seen=?1 WHERE id BETWEEN ?2 AND ?3 AND seen=?4");
                    // The region is walked as runs of consecutive slots, with one UPDATE per run,
                    // because ids follow the slot. For example, a region of slots 3 to 7 and 10 to
                    // 11 makes two updates.
                    for (uint32_t a = 0; a < n;) {
                        if (!p.region[a]) {
                            ++a;
                            continue;
                        }
                        uint32_t b = a;
                        while (b + 1 < n && p.region[b + 1]) ++b;
                        seen.Bind(1, connection).Bind(2, RecordId(instrument, kind, a));
                        seen.Bind(3, RecordId(instrument, kind, b)).Bind(4, p.prev.connection);
                        seen.Run();
                        a = b + 1;
                    }
                }
                // Released inside the transaction, so the held records are written together with
                // the ring state in one commit.
                held[static_cast<int>(kind)] = false;
                InsertPending(TakeUnheld());
                tx.Commit();
            } catch (const MyExceptionPtr& e) {
                Fault(e, "состояние кольца и считанные записи не сохранены");
            }
        }
        // Released again for the paths that skipped the write or failed in it.
        held[static_cast<int>(kind)] = false;
        if (!p.known) return Format("%s: в хранилище его ещё нет", arch.Name().c_str());
        if (p.changedSlot >= 0)
            return Format(
                "%s: слот %d изменился с прошлого подключения (кольцо прошло полный круг): "
                "записи хранилища не используются",
                arch.Name().c_str(), static_cast<int>(p.changedSlot));
        if (!trusted)
            return Format("%s: в хранилище нет записей, что уцелели с прошлого подключения",
                          arch.Name().c_str());
        return Format("%s: из хранилища %s, записано прибором с прошлого подключения: %u",
                      arch.Name().c_str(), RecordsText(taken).c_str(), p.written);
    }

    void ArchiveInitialized(ArchiveKind kind, ArchiveImpl& arch, uint32_t descriptorAddr) {
        const int k = static_cast<int>(kind);
        FillPlan plan;
        {
            std::lock_guard lock(mutex);
            // Not held means there is nothing to compare, or the connection is gone.
            if (instrument == 0 || !held[k]) {
                held[k] = false;
                return;
            }
            try {
                plan = PlanFill(kind, arch);
            } catch (const MyExceptionPtr& e) {
                plan = FillPlan{};
                Fault(e, "записи хранилища не используются");
                // Fault may have dropped the connection after replacing a damaged store.
                if (instrument == 0) return;
            }
        }
        // Whatever happens to the comparison read below, the archive's records are written.
        struct Release {
            Impl& s;
            int k;
            // Releases the hold on every way out, including an exception from Reload. It takes the
            // lock itself and is destroyed after the lock_guard below, so it never locks while
            // that guard is still held.
            ~Release() {
                std::lock_guard lock(s.mutex);
                s.held[k] = false;
            }
        } release{*this, k};
        // Reload runs without the mutex, because its read reaches RecordRead, which takes the
        // lock. The record then sits in pending, where Conclude's Fresh finds it.
        if (plan.changedSlot < 0 && plan.compareSlot >= 0 &&
            !arch.Item(static_cast<uint32_t>(plan.compareSlot)).isRead)
            arch.Reload(static_cast<uint32_t>(plan.compareSlot));  // asks the instrument
        std::lock_guard lock(mutex);
        // BeginConnection or Fault may have reset the connection in the meantime.
        if (instrument == 0) return;
        const std::string line = Conclude(kind, arch, descriptorAddr, plan);
        ConsolePrint(line + "\n");
    }

    // --- Reading

    void RequireOpen() const {
        if (!db.IsOpen())
            Raise<MyException>(MY_HERE, Format("Хранилище архива %s не открыто.", path.c_str()));
    }

    // The ring state of one connection. Only spanStart is checked against the ring size, since
    // SpanPos depends on it.
    std::optional<RingState> RingOf(int64_t conn, ArchiveKind kind) {
        Statement s = db.Prepare(
            "SELECT newest, oldest, span_start, span_length FROM ring WHERE connection=?1 AND "
            "archive=?2");
        s.Bind(1, conn).Bind(2, static_cast<int64_t>(kind));
        if (!s.Step()) return std::nullopt;
        RingState r;
        r.connection = conn;
        r.newest = static_cast<uint32_t>(s.Int(0));
        r.oldest = static_cast<uint32_t>(s.Int(1));
        r.spanStart = static_cast<uint32_t>(s.Int(2));
        r.spanLength = static_cast<uint32_t>(s.Int(3));
        if (r.spanStart >= SlotCount(kind)) return std::nullopt;
        return r;
    }

    void ReadRange(int64_t inst, ArchiveKind kind, TDateTime from, TDateTime to, ArchMapT& out,
                   std::vector<StoredPiece>* pieces) {
        std::lock_guard lock(mutex);
        if (pieces) pieces->clear();
        RequireOpen();
        if (!hasSchema) return;
        // Both ends are truncated the same way CompareToRange later checks them. A reversed range
        // returns nothing.
        const TDateTime f = TruncateDateTime(from, 2), t = TruncateDateTime(to, 2);
        if (f > t) return;
        const uint32_t size = RecordSize(kind);
        const int64_t arch = static_cast<int64_t>(kind);
        auto decode = [&](const Statement& s, int col, uint32_t slot, ArchItem& item) {
            size_t len = 0;
            const uint8_t* raw = s.Blob(col, len);
            // A blob of the wrong size is passed over.
            if (len != size) return false;
            DecodeRecord(kind, raw, slot, item);
            return true;
        };
        std::vector<std::pair<int64_t, uint32_t>> found;
        Statement dated = db.Prepare(
            "SELECT slot, raw FROM record WHERE instrument=?1 AND archive=?2 AND minute BETWEEN "
            "?3 AND ?4");
        // The minute bounds only narrow the query. Each decoded item is checked against the range
        // again.
        dated.Bind(1, inst).Bind(2, arch).Bind(3, MinuteOf(f)).Bind(4, MinuteOf(t));
        while (dated.Step()) {
            ArchItem item;
            const uint32_t slot = static_cast<uint32_t>(dated.Int(0));
            if (slot >= SlotCount(kind) || !decode(dated, 1, slot, item)) continue;
            if (ArchiveImpl::IsValidItem(item) && CompareToRange(item.dateTime, f, t, 2) == 0) {
                AddInOrder(out, item);
                found.emplace_back(MinuteOf(item.dateTime), slot);
            }
        }

        // A broken record takes the date-time of the dated record before it in the ring, over
        // broken ones between, as the range walk gives it: only within the ring as one
        // connection knew it, and never for the oldest slot of that ring.
        Statement broken = db.Prepare(
            "SELECT slot, raw, seen FROM record WHERE instrument=?1 AND archive=?2 AND minute "
            "IS NULL AND erased=0");
        // Only undated records that are not erased are candidates for a repaired date.
        broken.Bind(1, inst).Bind(2, arch);
        Statement at = db.Prepare("SELECT raw, seen FROM record WHERE id=?1");
        // Ring states by connection, each looked up once. A missing state is cached as empty, and
        // its records are skipped.
        std::map<int64_t, std::optional<RingState>> rings;
        const uint32_t n = SlotCount(kind);
        while (broken.Step()) {
            const uint32_t slot = static_cast<uint32_t>(broken.Int(0));
            const int64_t seen = broken.Int(2);
            ArchItem item;
            if (slot >= n || !decode(broken, 1, slot, item)) continue;
            auto ring = rings.find(seen);
            if (ring == rings.end()) ring = rings.emplace(seen, RingOf(seen, kind)).first;
            if (!ring->second) continue;
            TDateTime date = 0;
            // Walks back one slot at a time from the broken record. It stops at the span's first
            // slot, at a slot not stored or seen by another connection, or at an erased record. At
            // the first dated record it stops and takes that record's time.
            for (uint32_t s = slot, steps = 0; steps < n; ++steps) {
                if (ring->second->SpanPos(s, n) == 0) break;
                s = (s + n - 1) % n;
                at.Bind(1, RecordId(inst, kind, s));
                ArchItem prev;
                const bool there = at.Step() && at.Int(1) == seen && decode(at, 0, s, prev);
                // Reset so the statement can be bound again for the next slot.
                at.Reset();
                if (!there || prev.isErased) break;
                if (prev.dateTime != 0.0) {
                    date = prev.dateTime;
                    break;
                }
            }
            // A record with no date found, or with a date outside the range, is left out.
            if (date == 0.0 || CompareToRange(date, f, t, 2) != 0) continue;
            item.dateTime = date;
            item.isDateRepaired = true;
            // AddRecord rather than AddInOrder, because repaired records come in slot order, not
            // by date.
            AddRecord(out, item);
            found.emplace_back(MinuteOf(date), slot);
        }
        if (pieces) {
            // Pieces needs the dated and repaired records sorted by minute, then slot.
            std::sort(found.begin(), found.end());
            *pieces = Pieces(found, UndatedSlots(inst, kind));
        }
    }

    // By slot: 1 where a slot without a date-time (erased, broken) is stored.
    std::vector<uint8_t> UndatedSlots(int64_t inst, ArchiveKind kind) {
        std::vector<uint8_t> undated(SlotCount(kind), 0);
        Statement s = db.Prepare(
            "SELECT slot FROM record WHERE instrument=?1 AND archive=?2 AND minute IS NULL");
        s.Bind(1, inst).Bind(2, static_cast<int64_t>(kind));
        while (s.Step())
            if (s.Int(0) >= 0 && s.Int(0) < static_cast<int64_t>(undated.size()))
                undated[static_cast<size_t>(s.Int(0))] = 1;
        return undated;
    }

    // Counts dated rows only. Unlike ReadRange, it does not seek a repaired date for broken
    // records.
    StoredArchive Summary(int64_t inst, ArchiveKind kind) {
        Statement s = db.Prepare(
            "SELECT minute, slot FROM record WHERE instrument=?1 AND archive=?2 AND minute IS "
            "NOT NULL");
        s.Bind(1, inst).Bind(2, static_cast<int64_t>(kind));
        std::vector<std::pair<int64_t, uint32_t>> dated;
        while (s.Step())
            if (s.Int(1) >= 0 && s.Int(1) < SlotCount(kind))
                dated.emplace_back(s.Int(0), static_cast<uint32_t>(s.Int(1)));
        std::sort(dated.begin(), dated.end());
        StoredArchive a;
        a.records = static_cast<uint32_t>(dated.size());
        a.pieces = Pieces(dated, UndatedSlots(inst, kind));
        return a;
    }

    std::vector<StoredInstrument> Instruments() {
        std::lock_guard lock(mutex);
        RequireOpen();
        std::vector<StoredInstrument> out;
        if (!hasSchema) return out;
        // The LEFT JOIN keeps an instrument that has no connection. Its max is NULL, which sorts
        // last in descending order, and lastConnection becomes 0.
        Statement s = db.Prepare(
            "SELECT i.id, i.key, i.context, max(c.connected), count(c.id) FROM instrument i "
            "LEFT JOIN connection c ON c.instrument = i.id GROUP BY i.id "
            "ORDER BY max(c.connected) DESC, i.id DESC");
        while (s.Step()) {
            StoredInstrument i;
            i.id = s.Int(0);
            i.key = s.Text(1);
            size_t len = 0;
            const uint8_t* ctx = s.Blob(2, len);
            CellsFromContextBytes(std::vector<uint8_t>(ctx, ctx + len), i.cells);
            i.lastConnection = s.IsNull(3) ? 0.0 : s.Real(3);
            i.connections = static_cast<uint32_t>(s.Int(4));
            out.push_back(i);
        }
        // Summary takes no lock of its own; here it runs under the lock taken above.
        for (StoredInstrument& i : out)
            for (ArchiveKind k : {ArchiveKind::Hour, ArchiveKind::Minute})
                i.archives[static_cast<int>(k)] = Summary(i.id, k);
        return out;
    }
};

// Opens at once, so a failure to open, or to replace a damaged file, raises from the constructor.
ArchiveStore::ArchiveStore(std::string path, StoreOptions options, NoticeFn notice)
    : impl_(std::make_unique<Impl>(std::move(path), options, std::move(notice))) {
    impl_->Open();
}

// Both holds are released first, so the final Flush writes every pending record, held ones
// included.
ArchiveStore::~ArchiveStore() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->held[0] = impl_->held[1] = false;
    }
    Flush();
}

const std::string& ArchiveStore::Path() const {
    return impl_->path;
}

bool ArchiveStore::CanWrite() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->Usable() && impl_->writable;
}

std::vector<StoredInstrument> ArchiveStore::Instruments() {
    return impl_->Instruments();
}

// An empty key takes the first instrument, which Instruments orders by latest connection.
// Otherwise the key is a case-insensitive prefix that must match exactly one stored key. For
// example, with keys AB12 and AB34, "ab1" finds one, while "ab" raises and lists both.
StoredInstrument ArchiveStore::FindInstrument(const std::string& keyOrPrefix) {
    const std::vector<StoredInstrument> all = Instruments();
    if (all.empty())
        Raise<MyException>(
            MY_HERE, Format("В хранилище архива %s нет ни одного прибора.", impl_->path.c_str()));
    if (keyOrPrefix.empty()) return all.front();
    const std::string want = LowerCaseCI(keyOrPrefix);
    std::vector<StoredInstrument> found;
    for (const StoredInstrument& i : all)
        if (LowerCaseCI(i.key).rfind(want, 0) == 0) found.push_back(i);
    if (found.size() == 1) return found.front();
    auto keys = [](const std::vector<StoredInstrument>& list) {
        std::string out;
        for (const StoredInstrument& i : list) out += (out.empty() ? "" : ", ") + i.key;
        return out;
    };
    if (found.empty())
        Raise<MyException>(MY_HERE, Format("В хранилище архива нет прибора \"%s\"; есть: %s.",
                                           keyOrPrefix.c_str(), keys(all).c_str()));
    Raise<MyException>(MY_HERE, Format("Ключ \"%s\" подходит к нескольким приборам: %s.",
                                       keyOrPrefix.c_str(), keys(found).c_str()));
}

void ArchiveStore::ReadRange(int64_t instrument, ArchiveKind kind, TDateTime from, TDateTime to,
                             ArchMapT& out, std::vector<StoredPiece>* pieces) {
    impl_->ReadRange(instrument, kind, from, to, out, pieces);
}

// The instrument is found by key first, so an unknown or ambiguous key raises before any record is
// read.
StoredRead ArchiveStore::ReadStored(const std::string& keyOrPrefix, ArchiveKind kind,
                                    TDateTime from, TDateTime to) {
    StoredRead r;
    r.instrument = FindInstrument(keyOrPrefix);
    r.kind = kind;
    r.tFrom = from;
    r.tTo = to;
    ReadRange(r.instrument.id, kind, from, to, r.records, &r.pieces);
    return r;
}

void ArchiveStore::BeginConnection(const CellContexts& cells) {
    impl_->BeginConnection(cells);
}

std::string ArchiveStore::CurrentKey() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->key;
}

// The returned observer forwards each archive's calls to Impl under that kind.
ArchiveObserver& ArchiveStore::Observer(ArchiveKind kind) {
    return impl_->observers[static_cast<int>(kind)];
}

void ArchiveStore::Flush() {
    std::lock_guard lock(impl_->mutex);
    try {
        impl_->FlushLocked();
    } catch (...) {
        // It runs at the end of every transfer, in destructors too: nothing may escape.
        impl_->Fault(MyException::FromCurrent(MY_HERE), "записи не сохранены");
    }
}

}  // namespace Zelmar::Store
