/*
 * Formats what the CLI prints: a 7-row by 5-column table of cell contexts, an archive summary, ';'
 * record lines, the messages for an interrupted or failed read, descriptions of stored instruments
 * and a flash hex dump. Each function builds and returns a complete newline-terminated text from
 * the values it is given and writes nothing itself.
 */
#include "cli/cli_output.h"

#include <algorithm>

#include "device/zelmar_hrd.h"
#include "frame/format.h"
#include "frame/text_utils.h"

namespace cli {

// Row 0 and column 0 hold the headers, with the parameter names down the first column and "Канал
// 1…4" across the first row. Data goes only in rows 1…6 and columns 1…4.
ContextTable::ContextTable() {
    const char* rows[] = {"Параметр", "Тип ячейки", "Дата регулировки", "ПГС 0",
                          "ПГС 1",    "Порог 1",    "Порог 2"};
    for (int r = 0; r < 7; ++r) cells_[static_cast<size_t>(r)][0] = rows[r];
    for (int c = 1; c < 5; ++c) cells_[0][static_cast<size_t>(c)] = Format("Канал %d", c);
}

// Clears only the data cells, so the headers set by the constructor survive.
void ContextTable::ClearData() {
    for (size_t r = 1; r < 7; ++r)
        for (size_t c = 1; c < 5; ++c) cells_[r][c].clear();
}

// The arguments are column then row, while the storage is indexed row first. Indexes out of range
// are ignored silently.
void ContextTable::Set(int col, int row, const std::string& text) {
    if (col < 0 || col > 4 || row < 0 || row > 6) return;
    cells_[static_cast<size_t>(row)][static_cast<size_t>(col)] = text;
}

// Unlike Set, this goes through at(), so an index out of range is not ignored.
const std::string& ContextTable::Get(int col, int row) const {
    return cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(col));
}

// Prints one line per row, header row included, with cells joined by ';' and no separator at the
// end of a line.
std::string ContextTable::Lines() const {
    std::string out;
    for (const auto& row : cells_) {
        for (size_t c = 0; c < row.size(); ++c) {
            if (c) out += ';';
            out += row[c];
        }
        out += '\n';
    }
    return out;
}

// A negative oldest index omits the oldest date. An empty archive prints only its name and count,
// and the ring counts as full when its span length equals Count().
std::string ArchiveSummary(const Zelmar::ArchiveImpl& arch, int32_t oldest) {
    const char* const kFormat = "dd.mm.yyyy hh:nn";
    std::string out = Format("%s: записей %u", arch.Name().c_str(), arch.SpanLength());
    if (arch.IsEmpty()) return out + "\n";
    if (oldest >= 0)
        out += ", самая старая — " +
               FormatDateTime(kFormat, arch.Item(static_cast<uint32_t>(oldest)).dateTime);
    out += ", самая новая — " + FormatDateTime(kFormat, arch.Item(arch.IdxEnd()).dateTime);
    if (arch.SpanLength() == arch.Count())
        out += "; кольцо заполнено, новые записи замещают самые старые";
    return out + "\n";
}

// Keeps only the records for which CompareToRange returns 0, in key order. Each line has every
// column of both archive kinds and prints values with %.15g. The note column is filled only for a
// record whose date was repaired.
std::string ReadCsv(const Zelmar::ArchMapT& records, TDateTime from, TDateTime to) {
    std::string out = "idx;date;time;t;battery;pressure;c1;c2;c3;c4;evt;note\n";
    for (const auto& [key, i] : records) {
        if (Zelmar::CompareToRange(i.dateTime, from, to, 2) != 0) continue;
        out += Format("%d;%s;%s;%.15g;%.15g;%.15g;%.15g;%.15g;%.15g;%.15g;%u;%s\n", i.idx,
                      FormatDateTime("dd.mm.yyyy", i.dateTime).c_str(),
                      FormatDateTime("hh:nn", i.dateTime).c_str(), i.t, i.battery, i.pressure,
                      i.c[0], i.c[1], i.c[2], i.c[3], i.evt,
                      i.isDateRepaired ? "дата не читается, взята у предыдущей записи" : "");
    }
    return out;
}

// The latest key in the map is the last record printed, so its date is where the reading stopped.
std::string ReadEndedText(const Zelmar::ArchMapT& records) {
    if (records.empty()) return "Чтение прервано до первой записи диапазона.\n";
    return Format("Чтение прервано на %s: выведены записи с начала диапазона по это время.\n",
                  FormatDateTime("dd.mm.yyyy hh:nn", records.rbegin()->first.dateTime).c_str());
}

// A gap edge of 0.0 means the gap is open toward the start or the end of the range, so that side
// is named by the range bound instead. With no records and no gaps, only the first sentence is
// printed.
std::string ReadFailedText(const Zelmar::ArchMapT& records,
                           const std::vector<Zelmar::ArchGap>& gaps, TDateTime from, TDateTime to) {
    const char* const kFormat = "dd.mm.yyyy hh:nn";
    std::string out =
        records.empty()
            ? std::string("Чтение оборвалось: ни одной записи диапазона не считано.\n")
            : Format("Чтение оборвалось: выведены все считанные записи диапазона (%s).\n",
                     Zelmar::Store::RecordsText(records.size()).c_str());
    if (gaps.empty() && !records.empty()) return out + "Пропусков нет: диапазон считан весь.\n";
    for (const Zelmar::ArchGap& g : gaps) {
        const std::string after = g.after != 0.0
                                      ? "записью " + FormatDateTime(kFormat, g.after)
                                      : "началом диапазона " + FormatDateTime(kFormat, from);
        const std::string before = g.before != 0.0
                                       ? "записью " + FormatDateTime(kFormat, g.before)
                                       : "концом диапазона " + FormatDateTime(kFormat, to);
        out += Format("Не считано ячеек архива: %u — между %s и %s.\n", g.slotCount, after.c_str(),
                      before.c_str());
    }
    return out;
}

namespace {

const char* const kStoredFormat = "dd.mm.yyyy hh:nn";

std::string PieceText(const Zelmar::Store::StoredPiece& p) {
    std::string out = FormatDateTime(kStoredFormat, p.first);
    if (p.last != p.first) out += " … " + FormatDateTime(kStoredFormat, p.last);
    return out + " (" + Zelmar::Store::RecordsText(p.records) + ")";
}

}  // namespace

std::string PiecesText(const std::vector<Zelmar::Store::StoredPiece>& pieces, size_t shown) {
    // The longest pieces matter: the search of a date reads single records here and there.
    std::vector<Zelmar::Store::StoredPiece> picked = pieces;
    // stable_sort keeps equal-sized pieces in their original order. Pieces of 10, 3, 8, 1 and 8
    // records with shown 3 keep 10, 8 and 8, print them by start date, and then add "и ещё 2
    // отрезка" covering the remaining 4 records.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const auto& x, const auto& y) { return x.records > y.records; });
    picked.resize(std::min(picked.size(), shown));
    std::sort(picked.begin(), picked.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string out;
    size_t records = 0, all = 0;
    for (const auto& p : picked) {
        out += (out.empty() ? "" : "; ") + PieceText(p);
        records += p.records;
    }
    for (const auto& p : pieces) all += p.records;
    if (picked.size() < pieces.size())
        out += " и ещё " +
               CountText(pieces.size() - picked.size(), "отрезок", "отрезка", "отрезков") + " (" +
               Zelmar::Store::RecordsText(all - records) + ")";
    return out;
}

std::string StoredSpanText(const Zelmar::Store::StoredArchive& a) {
    if (a.records == 0 || a.pieces.empty()) return "записей нет";
    const std::string records = Zelmar::Store::RecordsText(a.records);
    // With several pieces, the span runs from the front piece's start to the back piece's end, so
    // the pieces are expected in date order.
    if (a.pieces.size() == 1) return records + " без пропусков: " + PieceText(a.pieces.front());
    return records + " с " + FormatDateTime(kStoredFormat, a.pieces.front().first) + " по " +
           FormatDateTime(kStoredFormat, a.pieces.back().last) +
           Format(" с пропусками, отрезков без пропусков %zu: ", a.pieces.size()) +
           PiecesText(a.pieces, 3);
}

std::string InstrumentText(const Zelmar::Store::StoredInstrument& i) {
    using Zelmar::Store::ArchiveKind;
    std::string out =
        Format("Прибор %s: последнее подключение %s, подключений %u\n", i.key.c_str(),
               FormatDateTime(kStoredFormat, i.lastConnection).c_str(), i.connections);
    // Cells are numbered from 1. A type without a name falls back to its number, and a calibration
    // date of 0 is reported as unreadable.
    for (size_t c = 0; c < i.cells.size(); ++c) {
        const Zelmar::CellContext& cell = i.cells[c];
        std::string type = Zelmar::CellTypeName(cell.type);
        if (type.empty()) type = Format("тип %u", cell.type);
        out +=
            Format("  ячейка %zu: %s, %s\n", c + 1, type.c_str(),
                   cell.calibrated != 0
                       ? ("регулировка " + FormatDateTime(kStoredFormat, cell.calibrated)).c_str()
                       : "дата регулировки не читается");
    }
    out += "  часовой архив: " + StoredSpanText(i.Archive(ArchiveKind::Hour)) + "\n";
    out += "  минутный архив: " + StoredSpanText(i.Archive(ArchiveKind::Minute)) + "\n";
    return out;
}

std::string FlashDump(uint32_t addr, const std::vector<uint8_t>& bytes) {
    // The console form ends every byte with a blank; scripts get the lines without it.
    const std::string dump = HexDump(bytes.data(), bytes.data() + bytes.size(), "", addr, 6);
    std::string out;
    size_t start = 0;
    // Using <= makes the text after the last newline into a line as well, even when it is empty,
    // so the result always ends with a newline.
    while (start <= dump.size()) {
        size_t end = dump.find('\n', start);
        if (end == std::string::npos) end = dump.size();
        std::string line = dump.substr(start, end - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace cli
