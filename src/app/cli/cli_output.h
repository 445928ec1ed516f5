#pragma once

#include <array>
#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "store/archive_store.h"

namespace cli {

// The context table as the initialisation fills it: 5 columns × 7 rows with the captions.
class ContextTable {
public:
    ContextTable();
    void ClearData();  // every cell from column 1 and row 1 on
    void Set(int col, int row, const std::string& text);
    const std::string& Get(int col, int row) const;
    // "Параметр;Канал 1;…" and the six data rows, one line each.
    std::string Lines() const;

private:
    std::array<std::array<std::string, 5>, 7> cells_;
};

// What an initialised archive holds, in words: "<Name()>: записей N, самая старая — …, самая
// новая — …" (and whether the ring is full); "записей 0" alone for an empty one. oldest: the
// slot of its oldest record, -1 unknown.
std::string ArchiveSummary(const Zelmar::ArchiveImpl& arch, int32_t oldest);

// The CSV of a read: the header and one row per record dated in [from, to] (to the minute),
// ascending; a record whose date-time was only repaired says so in its last column.
std::string ReadCsv(const Zelmar::ArchMapT& records, TDateTime from, TDateTime to);
// What stderr says after a read that a stop ended: up to which date-time the records printed
// go.
std::string ReadEndedText(const Zelmar::ArchMapT& records);
// What stderr says after a read that failed: how many of the range's records were read (all
// printed), and the stretches of the range [from, to] that were not read.
std::string ReadFailedText(const Zelmar::ArchMapT& records,
                           const std::vector<Zelmar::ArchGap>& gaps, TDateTime from, TDateTime to);

// A stored instrument in words: its key, last connection, cells and what the store holds of
// each archive (the lines of "instruments").
std::string InstrumentText(const Zelmar::Store::StoredInstrument& instrument);
// What the store holds of one archive: the number of records and the pieces without a hole.
std::string StoredSpanText(const Zelmar::Store::StoredArchive& archive);
// Pieces without a hole, the `shown` longest of them in date order, then how many more.
std::string PiecesText(const std::vector<Zelmar::Store::StoredPiece>& pieces, size_t shown);

// Lines of a flash dump: 6-digit address, tab, bytes.
std::string FlashDump(uint32_t addr, const std::vector<uint8_t>& bytes);

}  // namespace cli
