#include "store/records_csv.h"

#include "device/zelmar_utils.h"
#include "frame/text_utils.h"

namespace Zelmar::Store {

namespace {

std::string IsoDateTime(TDateTime t) {
    return FormatDateTime("yyyy-mm-dd", t) + "T" + FormatDateTime("hh:nn:ss", t);
}

std::string EventNames(const ArchItem& item) {
    std::string out;
    for (unsigned n = 0; n < Evt::Bit::count; ++n)
        if (HasEvtBit(item, n)) out += (out.empty() ? "" : "; ") + EvtBitName(n);
    return out;
}

}  // namespace

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    return "\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
}

std::string RecordsCsv(const ArchMapT& records, TDateTime from, TDateTime to, ArchiveKind kind) {
    const bool hour = kind == ArchiveKind::Hour;
    std::string out = hour ? "slot,date_time,t,battery,c1,c2,c3,c4,note\r\n"
                           : "slot,date_time,t,pressure,c1,c2,c3,c4,evt,events,note\r\n";
    for (const auto& [key, i] : records) {
        if (CompareToRange(i.dateTime, from, to, 2) != 0) continue;
        std::string line = std::to_string(i.idx) + "," + IsoDateTime(i.dateTime) + "," +
                           FloatToStr(i.t) + "," + FloatToStr(hour ? i.battery : i.pressure);
        for (double c : i.c) line += "," + FloatToStr(c);
        if (!hour) line += "," + std::to_string(i.evt) + "," + CsvField(EventNames(i));
        line +=
            "," + CsvField(i.isDateRepaired ? "дата не читается, взята у предыдущей записи" : "");
        out += line + "\r\n";
    }
    return out;
}

}  // namespace Zelmar::Store
