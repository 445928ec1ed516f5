#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/series_figures.h"
#include "graph/graph_series.h"

// One axis of a chart: its range and whether each limit follows the data.
struct ChartAxis {
    double min = 0.0;
    double max = 0.0;
    bool autoMin = true;
    bool autoMax = true;

    bool Automatic() const { return autoMin && autoMax; }
    void SetAutomatic() { autoMin = autoMax = true; }
    // A range of the user's or a command's choice: both limits stop following the data.
    void SetMinMax(double lo, double hi) {
        min = lo;
        max = hi;
        autoMin = autoMax = false;
    }
};

// A vertical mark at an instant, with its label (the events of a record).
struct ChartMark {
    double x = 0.0;
    std::string text;
};

// The data of a chart: its series (owned, in order), its three axes and its marks (ascending X).
struct ChartData {
    std::vector<std::unique_ptr<GraphSeries>> series;
    ChartAxis bottom;
    ChartAxis left;
    ChartAxis right;
    std::vector<ChartMark> marks;

    ChartAxis& VertAxis(int axis) { return axis == GraphSeries::kRightAxis ? right : left; }
    const ChartAxis& VertAxis(int axis) const {
        return axis == GraphSeries::kRightAxis ? right : left;
    }
};

struct SeriesExtents {
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    bool any = false;  // some active series on those axes has a point
};

GraphSeries* FirstActiveSeries(const ChartData& chart);
bool HasActiveSeries(const ChartData& chart);

// Over the active series on the given axes that have points; all 0 when none has.
SeriesExtents Extents(const ChartData& chart, int vertAxis, int horizAxis);

// Bottom axis = the X span of the series on either value axis, widened by 10 % on each side.
void FitXAxis(ChartData& chart);
// Each value axis = the Y span of its series, widened by 10 % on each side.
void FitYAxes(ChartData& chart);

// Ignored (false) without an active series or when v would cross the other limit.
bool SetAxisMinimum(const ChartData& chart, ChartAxis& axis, double v);
bool SetAxisMaximum(const ChartData& chart, ChartAxis& axis, double v);
// Moves one limit by 1 % of the range, up or down.
void StepAxisLimit(ChartAxis& axis, bool isMaximum, bool up);

// Y range of the points with xMin <= X <= xMax; (0, 0) when there is none.
std::pair<double, double> VisibleYRange(const GraphSeries& series, double xMin, double xMax);
// The point nearest to x among the two around it (a tie goes to the later one); -1 when x is
// not between two points.
int NearestPointIndex(const GraphSeries& series, double x);

// The positions [first, last) of the series' points with lo <= X <= hi.
std::pair<size_t, size_t> SeriesSpan(const GraphSeries& series, double lo, double hi);
// The figures of the series' points with lo <= X <= hi, by the series' rules.
Zelmar::SeriesFigures FiguresInRange(const GraphSeries& series, double lo, double hi);

// Adds a mark in X order (after the marks at the same X).
void AddMark(ChartData& chart, ChartMark mark);

// Deletes from every series every point with lo <= X <= hi, and the marks there.
void DeletePointsInRange(ChartData& chart, double lo, double hi);
// Deletes the points strictly inside both ranges (what the user sees of the series); returns
// how many went. yRange must be the range of the series' own value axis.
size_t DeleteVisiblePoints(GraphSeries& series, const ChartAxis& xRange, const ChartAxis& yRange);

// The six time buttons of the bottom axis.
enum class TimeButton { kWiden, kNarrow, kBack, kForward, kFarBack, kFarForward };
void ApplyTimeButton(ChartAxis& bottom, TimeButton button);

// Fits the left axis to the visible part of the series with a 10 % margin on each side, unless
// the axis is already within 5 % of that; true when the axis changed.
bool AutoFitLeftAxis(ChartAxis& left, const GraphSeries& series, const ChartAxis& bottom);

// The limits flagged automatic take the data's extents (nothing changes without data).
void ResolveAutomaticAxes(ChartData& chart);

// The active series' points with lo <= X <= hi as CSV (the command-line tool's rules): a
// column per series headed by its title, a line per instant, empty where a series has no point.
std::string VisibleCsv(const ChartData& chart, double lo, double hi);
