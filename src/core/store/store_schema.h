/*
 * Holds the archive store's table definitions and its record id layout, so the store and the
 * salvage of a damaged file create and address the same rows.
 */
#pragma once

#include <cstdint>

#include "device/flash_map.h"
#include "store/archive_store.h"

// The tables of the archive store, shared by the store and its salvage of a damaged file.
namespace Zelmar::Store {

inline constexpr int64_t kSchemaVersion = 1;

// Every statement uses IF NOT EXISTS, so the script can run on a file that already has the tables.
inline constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS instrument(
    id INTEGER PRIMARY KEY,
    key TEXT NOT NULL,               -- InstrumentKey(context)
    context BLOB NOT NULL UNIQUE,    -- the raw context fields of the four cells
    first_seen REAL NOT NULL         -- date-time: days since 30.12.1899
);
CREATE TABLE IF NOT EXISTS connection(
    id INTEGER PRIMARY KEY,
    instrument INTEGER NOT NULL REFERENCES instrument(id),
    connected REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS connection_of_instrument ON connection(instrument, id);
-- The state of a ring as a connection found it: slots of the array, oldest 0 when not wrapped.
CREATE TABLE IF NOT EXISTS ring(
    connection INTEGER NOT NULL REFERENCES connection(id),
    archive INTEGER NOT NULL,        -- 0 hour, 1 minute
    descriptor INTEGER NOT NULL,     -- the descriptor's address of this archive
    newest INTEGER NOT NULL,
    oldest INTEGER NOT NULL,
    span_start INTEGER NOT NULL,
    span_length INTEGER NOT NULL,
    PRIMARY KEY(connection, archive)
) WITHOUT ROWID;
-- One row per slot read: its bytes as read, the record they decode to, when it was read and
-- the last connection at which the slot was known to hold them. The row's id is made of
-- instrument, archive and slot (RecordId), so the rows of one archive lie together in slot
-- order.
CREATE TABLE IF NOT EXISTS record(
    id INTEGER PRIMARY KEY,          -- instrument * 2^20 + archive * 2^17 + slot
    instrument INTEGER NOT NULL,
    archive INTEGER NOT NULL,
    slot INTEGER NOT NULL,
    raw BLOB NOT NULL,
    minute INTEGER,                  -- date-time in whole minutes since 30.12.1899; NULL: none
    t REAL,
    battery REAL,                    -- hour records
    pressure REAL,                   -- minute records
    c1 REAL, c2 REAL, c3 REAL, c4 REAL,
    evt INTEGER,                     -- minute records
    erased INTEGER NOT NULL,
    read_at REAL NOT NULL,
    seen INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS record_by_minute ON record(instrument, archive, minute);
)SQL";

// The id of a slot's row: the rows of one archive of one instrument are one range of ids.
inline int64_t RecordId(int64_t instrument, ArchiveKind kind, uint32_t slot) {
    // A slot must fit in the 17 low bits, or the ids of neighbouring archives would overlap.
    static_assert(Flash::MinuteArray::count < (1 << 17) && Flash::HourArray::count < (1 << 17));
    // For example, instrument 3, minute archive (1), slot 5 gives 3·2^20 + 2^17 + 5 = 3276805.
    // Sorted by id, one archive's rows therefore run in slot order.
    return instrument << 20 | static_cast<int64_t>(kind) << 17 | slot;
}

}  // namespace Zelmar::Store
