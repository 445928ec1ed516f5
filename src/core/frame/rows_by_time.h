#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "frame/date_time.h"

// Several columns of points (a date-time and a value each) side by side, a row per instant:
// the sorted union of their date-times, and in each row the index of every column's point at
// that instant, or −1 where the column has none. An instant that a column holds twice gives two
// rows. When every column holds the same instants this is one row per point, taken by index.
struct RowsByTime {
    size_t columns = 0;
    std::vector<TDateTime> x;
    std::vector<int> points;  // x.size() × columns, row by row
    int Point(size_t row, size_t column) const { return points[row * columns + column]; }
};

// count(k): how many points column k has; x(k, i): the date-time of its point i. Columns are
// expected in ascending date-time (an unsorted one is walked through a sorted index instead of
// failing); a point whose date-time is not a number has no row.
RowsByTime MergeRowsByTime(size_t columns, const std::function<int(size_t column)>& count,
                           const std::function<TDateTime(size_t column, int point)>& x);
