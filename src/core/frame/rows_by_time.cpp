/*
 * Merges several columns of timed points into shared rows. Each ColumnCursor walks one column in
 * ascending date-time, skipping points whose date-time is NaN, and uses a stable-sorted index only
 * when the column is out of order. MergeRowsByTime repeatedly takes the smallest date-time among
 * cursors not yet at their end and emits a row for it. It then advances each cursor whose current
 * point has that date-time.
 */
#include "frame/rows_by_time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The points of one column in ascending date-time.
class ColumnCursor {
public:
    // Keeps a reference to x, so the cursor must not outlive the function object passed to
    // MergeRowsByTime.
    ColumnCursor(size_t column, int count, const std::function<TDateTime(size_t, int)>& x)
        : column_(column), count_(count), x_(x) {
        bool sorted = true;
        // Stops at the first descent; equal neighbours count as sorted, and the stable sort keeps
        // equal instants in index order.
        for (int i = 1; i < count_ && sorted; ++i) sorted = !(x_(column_, i) < x_(column_, i - 1));
        if (!sorted) {
            order_.resize(static_cast<size_t>(count_));
            for (int i = 0; i < count_; ++i) order_[static_cast<size_t>(i)] = i;
            std::stable_sort(order_.begin(), order_.end(),
                             [&](int a, int b) { return x_(column_, a) < x_(column_, b); });
        }
        SkipNaN();
    }
    bool AtEnd() const { return pos_ >= count_; }
    int Point() const { return order_.empty() ? pos_ : order_[static_cast<size_t>(pos_)]; }
    TDateTime X() const { return x_(column_, Point()); }
    void Next() {
        ++pos_;
        SkipNaN();
    }

private:
    void SkipNaN() {
        while (!AtEnd() && std::isnan(X())) ++pos_;
    }

    size_t column_;
    int count_;
    const std::function<TDateTime(size_t, int)>& x_;
    int pos_ = 0;
    std::vector<int> order_;
};

}  // namespace

RowsByTime MergeRowsByTime(size_t columns, const std::function<int(size_t)>& count,
                           const std::function<TDateTime(size_t, int)>& x) {
    RowsByTime rows;
    rows.columns = columns;
    std::vector<ColumnCursor> cursors;
    cursors.reserve(columns);
    int most = 0;
    for (size_t k = 0; k < columns; ++k) {
        cursors.emplace_back(k, count(k), x);
        most = std::max(most, count(k));
    }
    rows.x.reserve(static_cast<size_t>(most));
    rows.points.reserve(static_cast<size_t>(most) * columns);
    for (;;) {
        // Starts at infinity so that any real date-time is smaller.
        TDateTime t = std::numeric_limits<double>::infinity();
        bool any = false;
        for (const ColumnCursor& c : cursors)
            if (!c.AtEnd()) {
                t = std::min(t, c.X());
                any = true;
            }
        if (!any) break;
        rows.x.push_back(t);
        for (ColumnCursor& c : cursors) {
            // With column 0 at 1 and 2 and column 1 at 2, the rows are x=1 giving [0,-1] and x=2
            // giving [1,0].
            const bool here = !c.AtEnd() && c.X() == t;
            rows.points.push_back(here ? c.Point() : -1);
            if (here) c.Next();
        }
    }
    return rows;
}
