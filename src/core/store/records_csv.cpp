/*
 * Writes archive records and column series as CSV text in memory. RecordsCsv filters records by
 * date and lays out the hour or minute columns. SeriesTableCsv lays out a flat row-major array of
 * values. Both pass text through CsvField and write date-times through IsoDateTime.
 */
#include "store/records_csv.h"

#include <cmath>

#include "device/zelmar_utils.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"

namespace Zelmar::Store {

namespace {

std::string IsoDateTime(TDateTime t) {
    return FormatDateTime("yyyy-mm-dd", t) + "T" + FormatDateTime("hh:nn:ss", t);
}

}  // namespace

std::string CsvField(const std::string& text) {
    // Only a comma, a quote, CR or LF forces quoting: a,"b" becomes "a,""b""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    return "\"" + ReplaceAll(text, "\"", "\"\"") + "\"";
}

std::string RecordsCsv(const ArchMapT& records, TDateTime from, TDateTime to, ArchiveKind kind) {
    const bool hour = kind == ArchiveKind::Hour;
    std::string out = hour ? "slot,date_time,t,battery,c1,c2,c3,c4,note\r\n"
                           : "slot,date_time,t,pressure,c1,c2,c3,c4,evt,events,note\r\n";
    // Lines follow the map's key order, and a nonzero CompareToRange result drops the record.
    for (const auto& [key, i] : records) {
        if (CompareToRange(i.dateTime, from, to, 2) != 0) continue;
        std::string line = std::to_string(i.idx) + "," + IsoDateTime(i.dateTime) + "," +
                           FloatToStr(i.t) + "," + FloatToStr(hour ? i.battery : i.pressure);
        for (double c : i.c) line += "," + FloatToStr(c);
        // Only minute lines carry evt and events, as their header does.
        if (!hour) line += "," + std::to_string(i.evt) + "," + CsvField(EvtNames(i, "; "));
        line +=
            "," + CsvField(i.isDateRepaired ? "дата не читается, взята у предыдущей записи" : "");
        out += line + "\r\n";
    }
    return out;
}

std::string SeriesTableCsv(const std::vector<std::string>& titles,
                           const std::vector<TDateTime>& times, const std::vector<double>& values) {
    MY_CHECK(values.size() == times.size() * titles.size());
    std::string out = "date_time";
    for (const std::string& title : titles) out += "," + CsvField(title);
    out += "\r\n";
    for (size_t row = 0; row < times.size(); ++row) {
        out += IsoDateTime(times[row]);
        for (size_t k = 0; k < titles.size(); ++k) {
            // Values are stored row by row: with 3 titles, row 2 column 1 is values[7].
            const double v = values[row * titles.size() + k];
            out += ",";
            // A NaN leaves the field empty, and the comma is still written so the columns stay
            // aligned.
            if (!std::isnan(v)) out += FloatToStr(v);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace Zelmar::Store
