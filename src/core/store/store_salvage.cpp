/*
 * Rebuilds a store from a damaged SQLite file by reading it one row at a time by id and inserting
 * the rows that pass checks into a new store. Instruments are copied first, then connections with
 * their rings, then records. Each later table keeps only rows whose instrument was copied, so
 * references in the new store point at rows that exist. Every lookup goes through LookUp, which
 * swallows a read failure and resets the statement. A failure of the new store escapes instead,
 * and the single transaction over `to` then rolls everything back.
 */
#include "store/store_salvage.h"

#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "store/archive_store.h"
#include "store/store_schema.h"

namespace Zelmar::Store {

namespace {

using my::Sqlite::Database;
using my::Sqlite::Statement;
using my::Sqlite::Transaction;

// Ids count up from 1 without holes but for rows lost to the damage: after this many ids in a
// row that give nothing the table has ended.
constexpr int64_t kMissesAtTheEnd = 1000;

// One lookup: true when `copy` took the row. A failure of the lookup (a damaged page) loses
// that row only; a failure of `copy` (the new store's) passes on.
template <class F>
bool LookUp(Statement& s, F&& copy) {
    bool row = false;
    try {
        // Step raises on a damaged page, and the row is then treated as missing.
        row = s.Step();
    } catch (const MyExceptionPtr&) {
    }
    // The reset runs after copy, because copy reads the row's columns and a Blob pointer is valid
    // only until Reset. It runs even when copy throws, and it clears the bindings for the next id.
    struct ResetAtEnd {
        Statement& s;
        ~ResetAtEnd() { s.Reset(); }
    } reset{s};
    return row && copy(s);
}

// A nullable number column, copied as it is.
void CopyReal(const Statement& from, int col, Statement& to, int index) {
    // NULL stays NULL rather than becoming 0.
    if (from.IsNull(col))
        to.BindNull(index);
    else
        to.Bind(index, from.Real(col));
}

void CopyInt(const Statement& from, int col, Statement& to, int index) {
    if (from.IsNull(col))
        to.BindNull(index);
    else
        to.Bind(index, from.Int(col));
}

int64_t MinuteOf(TDateTime t) {
    // Days are multiplied by 1440 and rounded to the nearest minute: 1.5 days is minute 2160, the
    // unit of the record table's minute column.
    return std::llround(t * 1440.0);
}

}  // namespace

Salvaged SalvageStore(const std::string& fromPath, Database& to) {
    Salvaged out;
    Database from;
    // These are declared after `from`, so they are finalised before it closes.
    Statement instrument, connection, ring, record;
    try {
        // Without a journal of its own the damaged file is opened as it lies, with nothing
        // made beside it.
        struct stat st {};
        // A -wal file beside the store may hold committed pages, so the store is then opened
        // ReadOnly, which lets SQLite read that journal.
        const bool journal = ::stat((fromPath + "-wal").c_str(), &st) == 0;
        from = Database::Open(fromPath, false,
                              journal ? Database::Access::ReadOnly : Database::Access::Unchanging);
        instrument = from.Prepare("SELECT key, context, first_seen FROM instrument WHERE id=?1");
        connection = from.Prepare("SELECT instrument, connected FROM connection WHERE id=?1");
        ring = from.Prepare(
            "SELECT descriptor, newest, oldest, span_start, span_length FROM ring WHERE "
            "connection=?1 AND archive=?2");
        record = from.Prepare(
            "SELECT instrument, archive, slot, raw, minute, t, battery, pressure, c1, c2, c3, c4, "
            "evt, erased, read_at, seen FROM record WHERE id=?1");
    } catch (const MyExceptionPtr&) {
        return out;  // not even the tables can be read
    }

    // Everything below goes into `to` inside this one transaction, so a raise from `to` leaves it
    // without rows.
    Transaction tx(to);
    Statement addInstrument =
        to.Prepare("INSERT INTO instrument(id, key, context, first_seen) VALUES(?1, ?2, ?3, ?4)");
    std::vector<int64_t> instruments;
    // Ids are probed from 1 until 1000 probes in a row miss. With rows 1 to 5 present, the last
    // probe is id 1005.
    for (int64_t id = 1, missed = 0; missed < kMissesAtTheEnd; ++id) {
        instrument.Bind(1, id);
        const bool hit = LookUp(instrument, [&](const Statement& s) {
            size_t size = 0;
            const uint8_t* context = s.Blob(1, size);
            // An empty key or empty context is treated as damage, and that row is dropped.
            if (s.Text(0).empty() || !context || size == 0) return false;
            addInstrument.Bind(1, id).Bind(2, s.Text(0)).BindBlob(3, context, size);
            addInstrument.Bind(4, s.Real(2));
            addInstrument.Run();
            return true;
        });
        missed = hit ? 0 : missed + 1;
        // Ids are kept as they were in the damaged file, because connection rows and record ids
        // refer to them.
        if (hit) instruments.push_back(id);
    }
    auto known = [&](int64_t id) {
        // This is a linear search over the copied instrument ids.
        for (int64_t i : instruments)
            if (i == id) return true;
        return false;
    };

    Statement addConnection =
        to.Prepare("INSERT INTO connection(id, instrument, connected) VALUES(?1, ?2, ?3)");
    Statement addRing = to.Prepare(
        "INSERT INTO ring(connection, archive, descriptor, newest, oldest, span_start, "
        "span_length) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    for (int64_t id = 1, missed = 0; missed < kMissesAtTheEnd; ++id) {
        connection.Bind(1, id);
        const bool hit = LookUp(connection, [&](const Statement& s) {
            // A connection whose instrument was not copied is dropped and counts as a miss.
            if (!known(s.Int(0))) return false;
            addConnection.Bind(1, id).Bind(2, s.Int(0)).Bind(3, s.Real(1));
            addConnection.Run();
            return true;
        });
        missed = hit ? 0 : missed + 1;
        // Only a copied connection gets its rings.
        if (!hit) continue;
        for (ArchiveKind kind : {ArchiveKind::Hour, ArchiveKind::Minute}) {
            ring.Bind(1, id).Bind(2, static_cast<int64_t>(kind));
            // A missing ring does not count toward the misses.
            LookUp(ring, [&](const Statement& s) {
                const int64_t n = SlotCount(kind);
                // newest and span_start must be slots of the array, and span_length may be at most
                // its size. With n slots, a span_length of n passes but a newest of n does not.
                if (s.Int(1) < 0 || s.Int(1) >= n || s.Int(3) < 0 || s.Int(3) >= n ||
                    s.Int(4) < 0 || s.Int(4) > n)
                    return false;
                addRing.Bind(1, id).Bind(2, static_cast<int64_t>(kind));
                // Columns 0 to 4 map to parameters 3 to 7.
                for (int c = 0; c < 5; ++c) addRing.Bind(3 + c, s.Int(c));
                addRing.Run();
                return true;
            });
        }
    }

    Statement addRecord = to.Prepare(
        "INSERT INTO record(id, instrument, archive, slot, raw, minute, t, battery, pressure, c1, "
        "c2, c3, c4, evt, erased, read_at, seen) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
        "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    // Records are not probed by counting misses: each slot of each copied instrument has a known
    // id from RecordId.
    for (int64_t inst : instruments) {
        for (ArchiveKind kind : {ArchiveKind::Hour, ArchiveKind::Minute}) {
            for (uint32_t slot = 0; slot < SlotCount(kind); ++slot) {
                const int64_t id = RecordId(inst, kind, slot);
                record.Bind(1, id);
                // The bool adds 1 for each copied record.
                out.records += LookUp(record, [&](const Statement& s) {
                    size_t size = 0;
                    const uint8_t* raw = s.Blob(3, size);
                    // The id's parts must match the row's columns, and the raw bytes must be
                    // exactly the archive's record size.
                    if (s.Int(0) != inst || s.Int(1) != static_cast<int64_t>(kind) ||
                        s.Int(2) != slot || !raw || size != RecordSize(kind))
                        return false;
                    // The row's decoded fields must be those of its bytes.
                    ArchItem item;
                    DecodeRecord(kind, raw, slot, item);
                    const bool dated = item.dateTime != 0.0;
                    // minute must be NULL exactly when the decoded record has no date-time, and
                    // must otherwise equal its MinuteOf value. erased must match the decoded flag.
                    if (s.IsNull(4) == dated || (dated && s.Int(4) != MinuteOf(item.dateTime)) ||
                        s.Int(13) != (item.isErased ? 1 : 0))
                        return false;
                    addRecord.Bind(1, id).Bind(2, inst).Bind(3, static_cast<int64_t>(kind));
                    addRecord.Bind(4, static_cast<int64_t>(slot)).BindBlob(5, raw, size);
                    CopyInt(s, 4, addRecord, 6);
                    // Columns 5 to 11 (t, battery, pressure, c1 to c4) go to parameters 7 to 13.
                    for (int c = 5; c <= 11; ++c) CopyReal(s, c, addRecord, c + 2);
                    CopyInt(s, 12, addRecord, 14);
                    addRecord.Bind(15, s.Int(13)).Bind(16, s.Real(14)).Bind(17, s.Int(15));
                    addRecord.Run();
                    return true;
                });
            }
        }
    }
    tx.Commit();
    // This counts copied instruments, not connections.
    out.instruments = instruments.size();
    return out;
}

}  // namespace Zelmar::Store
