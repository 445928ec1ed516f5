#pragma once

#include <string>
#include <vector>

#include "device/zelmar_arch.h"
#include "store/archive_store.h"

namespace Zelmar::Store {

// The records dated within [from, to] (to the minute) as CSV by RFC 4180: a header line,
// comma-separated fields, CRLF line ends, a field holding a comma, a quote or a line break in
// quotes with its quotes doubled. Date-times are ISO 8601 ("2026-12-11T12:00:00", the
// instrument's local time), numbers have a decimal point whatever the locale.
//   hour:   slot,date_time,t,battery,c1,c2,c3,c4,note
//   minute: slot,date_time,t,pressure,c1,c2,c3,c4,evt,events,note
// evt is the event bits as a number, events their names separated by "; ", note says when the
// date-time was only repaired (taken from the record before).
std::string RecordsCsv(const ArchMapT& records, TDateTime from, TDateTime to, ArchiveKind kind);

// One field, quoted when it must be.
std::string CsvField(const std::string& text);

// Series side by side by the same rules: a header "date_time" and the columns' titles, then a
// line per row with its date-time and each column's value, an empty field where a column has
// none (a value that is not a number). values holds times.size() × titles.size(), row by row.
std::string SeriesTableCsv(const std::vector<std::string>& titles,
                           const std::vector<TDateTime>& times, const std::vector<double>& values);

}  // namespace Zelmar::Store
