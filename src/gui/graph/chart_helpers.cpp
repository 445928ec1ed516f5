/*
 * Works on ChartData. Extents scans the active, non-empty series of one axis pair, and its results
 * feed the axis fitting and ResolveAutomaticAxes. SeriesSpan finds range queries by binary search,
 * which needs each series' X values in ascending order. VisibleYRange, FiguresInRange and
 * VisibleCsv build on SeriesSpan. Marks stay sorted by X through AddMark.
 */
#include "graph/chart_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "frame/rows_by_time.h"
#include "store/records_csv.h"

GraphSeries* FirstActiveSeries(const ChartData& chart) {
    for (const auto& s : chart.series)
        if (s->Active()) return s.get();
    return nullptr;
}

bool HasActiveSeries(const ChartData& chart) {
    return FirstActiveSeries(chart) != nullptr;
}

SeriesExtents Extents(const ChartData& chart, int vertAxis, int horizAxis) {
    // Series without points do not count: an emptied series must not pull the range to 0.
    SeriesExtents e;
    for (const auto& s : chart.series) {
        if (!s->Active() || s->VertAxis() != vertAxis || s->HorizAxis() != horizAxis || s->Empty())
            continue;
        // Y is scanned in full, but X takes only the first and last point, which relies on X being
        // ascending.
        const auto [yMin, yMax] = std::minmax_element(s->Ys().begin(), s->Ys().end());
        const double minX = s->Xs().front(), maxX = s->Xs().back();
        // The first series with points sets every extent; the later ones only widen them.
        if (!e.any) {
            e = {minX, *yMin, maxX, *yMax, true};
            continue;
        }
        e.minX = std::min(e.minX, minX);
        e.maxX = std::max(e.maxX, maxX);
        e.minY = std::min(e.minY, *yMin);
        e.maxY = std::max(e.maxY, *yMax);
    }
    return e;
}

void FitXAxis(ChartData& chart) {
    const SeriesExtents l = Extents(chart, GraphSeries::kLeftAxis, GraphSeries::kBottomAxis);
    const SeriesExtents r = Extents(chart, GraphSeries::kRightAxis, GraphSeries::kBottomAxis);
    double lo = 0.0, hi = 0.0;
    if (l.any && r.any) {
        lo = std::min(l.minX, r.minX);
        hi = std::max(l.maxX, r.maxX);
        // When only one side has a real span, that side alone sets the range. For example, left
        // 10…20 and a single right point at 100 give 10…20. When neither side has any data, lo =
        // hi = 0.
        const bool lSpan = l.minX != l.maxX, rSpan = r.minX != r.maxX;
        if (lSpan && !rSpan) {
            lo = l.minX;
            hi = l.maxX;
        } else if (rSpan && !lSpan) {
            lo = r.minX;
            hi = r.maxX;
        }
    } else if (l.any) {
        lo = l.minX;
        hi = l.maxX;
    } else if (r.any) {
        lo = r.minX;
        hi = r.maxX;
    }
    // A 10 % margin on each side: 10…20 becomes 9…21. A range of zero width gets no margin.
    const double c = (hi - lo) * 0.1;
    chart.bottom.SetMinMax(lo - c, hi + c);
}

void FitYAxes(ChartData& chart) {
    const SeriesExtents l = Extents(chart, GraphSeries::kLeftAxis, GraphSeries::kBottomAxis);
    // Without data the extents are all 0, so the axis becomes 0…0.
    const double cl = (l.maxY - l.minY) * 0.1;
    chart.left.SetMinMax(l.minY - cl, l.maxY + cl);
    const SeriesExtents r = Extents(chart, GraphSeries::kRightAxis, GraphSeries::kBottomAxis);
    const double cr = (r.maxY - r.minY) * 0.1;
    chart.right.SetMinMax(r.minY - cr, r.maxY + cr);
}

bool SetAxisMinimum(const ChartData& chart, ChartAxis& axis, double v) {
    // The negated comparison also refuses NaN. The limit is set only when there is an active
    // series.
    if (!HasActiveSeries(chart) || !(v <= axis.max)) return false;
    axis.autoMin = false;
    axis.min = v;
    return true;
}

bool SetAxisMaximum(const ChartData& chart, ChartAxis& axis, double v) {
    if (!HasActiveSeries(chart) || !(v >= axis.min)) return false;
    axis.autoMax = false;
    axis.max = v;
    return true;
}

void StepAxisLimit(ChartAxis& axis, bool isMaximum, bool up) {
    // The step is 1 % of the current range, so a zero-width axis does not move.
    double delta = (axis.max - axis.min) * 0.01;
    if (!up) delta = -delta;
    if (isMaximum) {
        axis.autoMax = false;
        axis.max += delta;
    } else {
        axis.autoMin = false;
        axis.min += delta;
    }
}

std::pair<size_t, size_t> SeriesSpan(const GraphSeries& series, double lo, double hi) {
    const auto& xs = series.Xs();
    // first is the first X ≥ lo. The search for the first X > hi starts from first, so the span
    // can only be empty, never inverted.
    const auto first = std::lower_bound(xs.begin(), xs.end(), lo);
    const auto last = std::upper_bound(first, xs.end(), hi);
    return {static_cast<size_t>(first - xs.begin()), static_cast<size_t>(last - xs.begin())};
}

Zelmar::SeriesFigures FiguresInRange(const GraphSeries& series, double lo, double hi) {
    const auto [first, last] = SeriesSpan(series, lo, hi);
    // An empty span gives default-constructed figures.
    if (first >= last) return {};
    const std::span<const double> xs(series.Xs()), ys(series.Ys());
    return Zelmar::ComputeFigures(xs.subspan(first, last - first), ys.subspan(first, last - first),
                                  series.Rules());
}

void AddMark(ChartData& chart, ChartMark mark) {
    auto& m = chart.marks;
    // upper_bound with x < k.x places the new mark after every mark at the same X, keeping the
    // order in which marks were added.
    const auto at = std::upper_bound(m.begin(), m.end(), mark.x,
                                     [](double x, const ChartMark& k) { return x < k.x; });
    m.insert(at, std::move(mark));
}

std::pair<double, double> VisibleYRange(const GraphSeries& series, double xMin, double xMax) {
    const auto [first, end] = SeriesSpan(series, xMin, xMax);
    if (first >= end) return {0.0, 0.0};
    const auto ys = series.Ys().begin();
    const auto [lo, hi] =
        std::minmax_element(ys + static_cast<ptrdiff_t>(first), ys + static_cast<ptrdiff_t>(end));
    return {*lo, *hi};
}

int NearestPointIndex(const GraphSeries& series, double x) {
    const auto& xs = series.Xs();
    if (xs.size() < 2 || !(x >= xs.front()) || !(x <= xs.back())) return -1;
    // The first pair a <= x <= b: b is the first point not below x (never index 0 unless
    // x equals the first X, which then pairs with the second point).
    size_t i = static_cast<size_t>(std::lower_bound(xs.begin(), xs.end(), x) - xs.begin());
    // lower_bound gives 0 only when x equals the first X, which is then paired with the second
    // point.
    if (i == 0) i = 1;
    const double a = xs[i - 1], b = xs[i];
    // For example, with X values 0 and 10, x = 5 is a tie and returns index 1, while x = 4 returns
    // index 0.
    return static_cast<int>(x - a >= b - x ? i : i - 1);
}

void DeletePointsInRange(ChartData& chart, double lo, double hi) {
    for (auto& s : chart.series)
        s->DeleteIf([lo, hi](double x, double) { return lo <= x && x <= hi; });
    std::erase_if(chart.marks, [lo, hi](const ChartMark& m) { return lo <= m.x && m.x <= hi; });
}

size_t DeleteVisiblePoints(GraphSeries& series, const ChartAxis& xRange, const ChartAxis& yRange) {
    return series.DeleteIf([&](double x, double y) {
        // The bounds are strict, so points lying exactly on an edge of either range are kept.
        return xRange.min < x && x < xRange.max && yRange.min < y && y < yRange.max;
    });
}

void ApplyTimeButton(ChartAxis& bottom, TimeButton button) {
    // The shift is a quarter of the range. For example, 0…100 widens to -25…125 and narrows to
    // 25…75, Back/Forward move it by 25 and the far buttons by 75. Each change fixes both limits.
    const double c = (bottom.max - bottom.min) * 0.25;
    double lo = bottom.min, hi = bottom.max;
    switch (button) {
        case TimeButton::kWiden:
            lo -= c;
            hi += c;
            break;
        case TimeButton::kNarrow:
            lo += c;
            hi -= c;
            break;
        case TimeButton::kBack:
            lo -= c;
            hi -= c;
            break;
        case TimeButton::kForward:
            lo += c;
            hi += c;
            break;
        case TimeButton::kFarBack:
            lo -= 3 * c;
            hi -= 3 * c;
            break;
        case TimeButton::kFarForward:
            lo += 3 * c;
            hi += 3 * c;
            break;
    }
    bottom.SetMinMax(lo, hi);
}

bool AutoFitLeftAxis(ChartAxis& left, const GraphSeries& series, const ChartAxis& bottom) {
    const auto [vMin, vMax] = VisibleYRange(series, bottom.min, bottom.max);
    // Twice c gives 10 % of the visible span on each side, and c itself (5 %) is the tolerance for
    // leaving the axis alone.
    const double c = (vMax - vMin) * 0.05;
    const double lo = vMin - 2 * c, hi = vMax + 2 * c;  // the range the fit gives
    if (std::fabs(left.min - lo) <= c && std::fabs(left.max - hi) <= c) return false;
    // This test also catches a series with no visible point, whose (0, 0) range gives lo = hi.
    if (!(hi > lo)) return false;  // a flat series: nothing to fit
    left.SetMinMax(lo, hi);
    return true;
}

void ResolveAutomaticAxes(ChartData& chart) {
    // Only the limits flagged automatic change, and only when the axis has data.
    auto resolve = [](ChartAxis& axis, bool any, double lo, double hi) {
        if (!any) return;
        if (axis.autoMin) axis.min = lo;
        if (axis.autoMax) axis.max = hi;
    };
    if (chart.bottom.autoMin || chart.bottom.autoMax) {
        const SeriesExtents l = Extents(chart, GraphSeries::kLeftAxis, GraphSeries::kBottomAxis);
        const SeriesExtents r = Extents(chart, GraphSeries::kRightAxis, GraphSeries::kBottomAxis);
        // With data on one side only, that side's X extents are used; with data on both, their
        // union.
        double lo = l.any ? l.minX : r.minX, hi = l.any ? l.maxX : r.maxX;
        if (l.any && r.any) {
            lo = std::min(l.minX, r.minX);
            hi = std::max(l.maxX, r.maxX);
        }
        resolve(chart.bottom, l.any || r.any, lo, hi);
    }
    for (int v : {GraphSeries::kLeftAxis, GraphSeries::kRightAxis}) {
        ChartAxis& axis = chart.VertAxis(v);
        if (!axis.autoMin && !axis.autoMax) continue;
        const SeriesExtents e = Extents(chart, v, GraphSeries::kBottomAxis);
        resolve(axis, e.any, e.minY, e.maxY);
    }
}

std::string VisibleCsv(const ChartData& chart, double lo, double hi) {
    struct Column {
        const GraphSeries* series;
        size_t first;
        int count;
    };
    // Every active series gets a column, even one with no points in the range (count 0), so the
    // titles and values stay aligned.
    std::vector<Column> columns;
    std::vector<std::string> titles;
    for (const auto& s : chart.series) {
        if (!s->Active()) continue;
        const auto [first, last] = SeriesSpan(*s, lo, hi);
        columns.push_back({s.get(), first, static_cast<int>(last - first)});
        titles.push_back(s->Title());
    }
    // rows.x holds the merged instants. rows.Point(j, k) gives a point's position inside column
    // k's span, or a negative value when that series has no point at instant j.
    const RowsByTime rows = MergeRowsByTime(
        columns.size(), [&](size_t k) { return columns[k].count; },
        [&](size_t k, int i) { return columns[k].series->X(columns[k].first + i); });
    std::vector<double> values;
    values.reserve(rows.x.size() * columns.size());
    for (size_t j = 0; j < rows.x.size(); ++j)
        for (size_t k = 0; k < columns.size(); ++k) {
            const int p = rows.Point(j, k);
            // A missing point is passed as NaN; values are row-major, one row per instant with one
            // value per column.
            values.push_back(p < 0 ? std::numeric_limits<double>::quiet_NaN()
                                   : columns[k].series->Y(columns[k].first + p));
        }
    return Zelmar::Store::SeriesTableCsv(titles, rows.x, values);
}
