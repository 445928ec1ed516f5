/*
 * Exercises the chart helper functions on plain data, with no widgets: sorted point insertion in
 * GraphSeries, nearest-point lookup, fitting and stepping axis limits, the time buttons, deleting
 * points by view or by range, series extents, CSV export of the shown range, event marks and
 * resolving automatic axes. Add builds a series inside a ChartData and Range builds an axis with
 * fixed limits. Each test traces concrete numbers through one helper and checks the exact result.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>

#include "frame/date_time.h"
#include "graph/chart_helpers.h"

namespace {

using Points = std::initializer_list<std::pair<double, double>>;

// Series are named "s0", "s1", … by their index at creation, which is the column name VisibleCsv
// writes. The returned reference stays valid after later Add calls because the series lives behind
// a unique_ptr, not in the vector's own storage.
GraphSeries& Add(ChartData& chart, Points points, int vertAxis = GraphSeries::kLeftAxis,
                 bool active = true) {
    auto s = std::make_unique<GraphSeries>("s" + std::to_string(chart.series.size()));
    for (auto [x, y] : points) s->AddXY(x, y);
    s->SetVertAxis(vertAxis);
    s->SetActive(active);
    chart.series.push_back(std::move(s));
    return *chart.series.back();
}

ChartAxis Range(double lo, double hi) {
    ChartAxis a;
    a.SetMinMax(lo, hi);
    return a;
}

// AddXY returns the index the point lands at: 10→0, 30→1, and 40→2 is an append that keeps
// LayoutVersion; 20 lands at 1, between 10 and 30, and changes it; a second 20 lands at 2, after
// the equal X already there.
TEST(GraphSeriesTest, PointsStaySortedByXWhateverTheOrderTheyCome) {
    GraphSeries s;
    int changes = 0;
    s.SetObserver([&] { ++changes; });
    EXPECT_EQ(s.AddXY(10, 1), 0u);
    EXPECT_EQ(s.AddXY(30, 3), 1u);
    const uint64_t layout = s.LayoutVersion();
    EXPECT_EQ(s.AddXY(40, 4), 2u);
    EXPECT_EQ(s.LayoutVersion(), layout) << "appending keeps the layout";
    EXPECT_EQ(s.AddXY(20, 2), 1u);
    EXPECT_NE(s.LayoutVersion(), layout);
    EXPECT_EQ(s.AddXY(20, 2.5), 2u) << "an equal X goes after the others";
    EXPECT_EQ(s.Xs(), (std::vector<double>{10, 20, 20, 30, 40}));
    EXPECT_EQ(s.Ys(), (std::vector<double>{1, 2, 2.5, 3, 4}));
    // One observer call per AddXY, five in all; the DeleteIf after this check is not counted.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(s.DeleteIf([](double x, double) { return x == 20; }), 2u);
    EXPECT_EQ(s.Xs(), (std::vector<double>{10, 30, 40}));
    EXPECT_EQ(s.ValueFormat(), "#,##0.###");
}

// With points at 10 and 20, 14 picks 0 and the midpoint 15 picks 1, so a tie goes to the later
// point; 9 and 21 lie outside and give -1, as does any X for a single-point or empty series. With
// points every 10, 554 gives 55 and the tie at 555 gives 56.
TEST(NearestPointIndexTest, PicksTheCloserOfTheTwoPointsAround) {
    GraphSeries s;
    s.AddXY(10, 0);
    s.AddXY(20, 0);
    const std::pair<double, int> cases[] = {{14, 0},  {15, 1}, {20, 1}, {9, -1},
                                            {21, -1}, {10, 0}, {16, 1}};
    for (auto [x, expected] : cases) EXPECT_EQ(NearestPointIndex(s, x), expected) << "x=" << x;

    GraphSeries one;
    one.AddXY(10, 0);
    for (double x : {9.0, 10.0, 11.0}) EXPECT_EQ(NearestPointIndex(one, x), -1);
    EXPECT_EQ(NearestPointIndex(GraphSeries(), 10), -1);

    GraphSeries many;
    for (int i = 0; i < 100; ++i) many.AddXY(i * 10.0, 0);
    EXPECT_EQ(NearestPointIndex(many, 554), 55);
    EXPECT_EQ(NearestPointIndex(many, 555), 56);
}

// The bottom axis 0 … 10 leaves Y 0, 50 and 100 visible: that span of 100 with 10 % margins is -10
// … 110. An axis already there is left alone and returns false; 0 … 100 has no margin, so it is
// widened to -10 … 110, returns true and both limits stop being automatic. A flat series (5 and 5)
// has no span and changes nothing.
TEST(AutoFitLeftAxisTest, KeepsAnAxisWithinFivePercentAndWidensOneWithoutMargin) {
    ChartData chart;
    GraphSeries& s = Add(chart, {{1, 0}, {2, 50}, {3, 100}, {50, 1000}});
    const ChartAxis bottom = Range(0, 10);  // the point at 50 is not visible

    ChartAxis keep = Range(-10, 110);
    EXPECT_FALSE(AutoFitLeftAxis(keep, s, bottom));
    EXPECT_DOUBLE_EQ(keep.min, -10);
    EXPECT_DOUBLE_EQ(keep.max, 110);

    ChartAxis widen = Range(0, 100);
    EXPECT_TRUE(AutoFitLeftAxis(widen, s, bottom));
    EXPECT_DOUBLE_EQ(widen.min, -10);
    EXPECT_DOUBLE_EQ(widen.max, 110);
    EXPECT_FALSE(widen.autoMin || widen.autoMax);

    GraphSeries flat;
    flat.AddXY(1, 5);
    flat.AddXY(2, 5);
    ChartAxis unchanged = Range(0, 100);
    EXPECT_FALSE(AutoFitLeftAxis(unchanged, flat, bottom));
    EXPECT_DOUBLE_EQ(unchanged.min, 0);
    EXPECT_DOUBLE_EQ(unchanged.max, 100);
}

// The left series is flat at 5, so its axis gets the empty range 5 … 5 with no margin; the right
// series spans -1 … 9, 10 wide, giving -2 … 10. X over both series spans 100 … 300, 200 wide, so
// the bottom axis gets 80 … 320.
TEST(FitAxesTest, WidenByTenPercentAndAFlatSeriesGivesAnEmptyRange) {
    ChartData chart;
    Add(chart, {{100, 5}, {200, 5}});
    Add(chart, {{150, -1}, {300, 9}}, GraphSeries::kRightAxis);
    FitYAxes(chart);
    EXPECT_DOUBLE_EQ(chart.left.min, 5);
    EXPECT_DOUBLE_EQ(chart.left.max, 5);
    EXPECT_DOUBLE_EQ(chart.right.min, -2);
    EXPECT_DOUBLE_EQ(chart.right.max, 10);
    EXPECT_FALSE(chart.left.autoMin || chart.right.autoMax);

    FitXAxis(chart);
    EXPECT_DOUBLE_EQ(chart.bottom.min, 80);
    EXPECT_DOUBLE_EQ(chart.bottom.max, 320);
}

// Only the non-empty active series counts: X 45000 … 45001 gives 44999.9 … 45001.1 and Y 100 … 200
// gives 90 … 210. The inactive point at (0, -1000) would otherwise stretch both ranges.
TEST(FitAxesTest, AnEmptiedOrInactiveSeriesDoesNotPullTheRangeToZero) {
    ChartData chart;
    Add(chart, {});  // emptied by "Очистить"
    Add(chart, {{45000, 100}, {45001, 200}});
    Add(chart, {{0, -1000}}, GraphSeries::kLeftAxis, false);
    FitXAxis(chart);
    EXPECT_DOUBLE_EQ(chart.bottom.min, 44999.9);
    EXPECT_DOUBLE_EQ(chart.bottom.max, 45001.1);
    FitYAxes(chart);
    EXPECT_DOUBLE_EQ(chart.left.min, 90);
    EXPECT_DOUBLE_EQ(chart.left.max, 210);
    EXPECT_DOUBLE_EQ(chart.right.min, 0) << "no series on the right axis";
    EXPECT_DOUBLE_EQ(chart.right.max, 0);

    // Only the right axis' series spans time: its span decides.
    ChartData other;
    // The left series' single point has no span, so the right series' X 20 … 30 alone gives 19 …
    // 31.
    Add(other, {{10, 1}});
    Add(other, {{20, 1}, {30, 1}}, GraphSeries::kRightAxis);
    FitXAxis(other);
    EXPECT_DOUBLE_EQ(other.bottom.min, 19);
    EXPECT_DOUBLE_EQ(other.bottom.max, 31);
}

// With 0 … 4 a quarter is 1: "<" and ">" shift the range by one quarter, "<<" and ">>" by three,
// "-" moves each end out by one and "+" moves each end in by one. Every button leaves both limits
// fixed.
TEST(TimeButtonsTest, StepAndZoomTheBottomAxisByAQuarter) {
    struct Case {
        TimeButton button;
        const char* caption;
        double lo, hi;
    };
    const Case cases[] = {
        {TimeButton::kFarBack, "<<", -3, 1}, {TimeButton::kBack, "<", -1, 3},
        {TimeButton::kForward, ">", 1, 5},   {TimeButton::kFarForward, ">>", 3, 7},
        {TimeButton::kWiden, "-", -1, 5},    {TimeButton::kNarrow, "+", 1, 3}};
    for (const Case& c : cases) {
        ChartAxis bottom;  // automatic until a button sets it
        bottom.min = 0;
        bottom.max = 4;
        ApplyTimeButton(bottom, c.button);
        EXPECT_DOUBLE_EQ(bottom.min, c.lo) << c.caption;
        EXPECT_DOUBLE_EQ(bottom.max, c.hi) << c.caption;
        EXPECT_FALSE(bottom.autoMin || bottom.autoMax) << c.caption;
    }
}

// Only points strictly inside both ranges go: (2, 5) and (4, 5). (1, 0) and (3, 10) sit on the
// left axis' limits and (10, 5) on the bottom's, so they stay.
TEST(DeleteVisiblePointsTest, KeepsPointsOnTheLimitsAndUsesTheSeriesOwnAxis) {
    ChartData chart;
    GraphSeries& left = Add(chart, {{1, 0}, {2, 5}, {3, 10}, {4, 5}, {10, 5}});
    const ChartAxis bottom = Range(0, 10), leftAxis = Range(0, 10);
    EXPECT_EQ(DeleteVisiblePoints(left, bottom, leftAxis), 2u);
    EXPECT_EQ(left.Xs(), (std::vector<double>{1, 3, 10})) << "0 and 10 lie on the limits";

    // A right-axis series with values far above the left axis' range: what the user sees of
    // it is decided by the right axis.
    GraphSeries& right =
        Add(chart, {{1, 500}, {2, 700}, {3, 800}, {4, 950}}, GraphSeries::kRightAxis);
    // Checked against the right axis 600 … 900, 700 and 800 go; 500 and 950 lie outside it and
    // stay.
    const ChartAxis rightAxis = Range(600, 900);
    EXPECT_EQ(DeleteVisiblePoints(right, bottom, rightAxis), 2u);
    EXPECT_EQ(right.Ys(), (std::vector<double>{500, 950}));
}

// A limit is refused while the chart has no active series. Once a limit is set, only that limit
// turns non-automatic. A minimum equal to the maximum is accepted, while a minimum of 10.5 above
// the maximum 10, and a maximum of 9 below the minimum 10, are refused.
TEST(AxisLimitsTest, SetMinimumAndMaximumRefuseCrossingAndChartsWithoutActiveSeries) {
    ChartData chart;
    ChartAxis axis = Range(0, 10);
    axis.autoMin = axis.autoMax = true;
    EXPECT_FALSE(SetAxisMinimum(chart, axis, 1)) << "no series at all";
    Add(chart, {{1, 1}}, GraphSeries::kLeftAxis, false);
    EXPECT_FALSE(SetAxisMinimum(chart, axis, 1)) << "no active series";
    chart.series[0]->SetActive(true);

    EXPECT_TRUE(SetAxisMinimum(chart, axis, 1.5));
    EXPECT_DOUBLE_EQ(axis.min, 1.5);
    EXPECT_FALSE(axis.autoMin);
    EXPECT_TRUE(axis.autoMax) << "only the limit set stops following the data";
    EXPECT_TRUE(SetAxisMinimum(chart, axis, 10)) << "equal to the maximum is allowed";
    EXPECT_FALSE(SetAxisMinimum(chart, axis, 10.5));
    EXPECT_FALSE(SetAxisMaximum(chart, axis, 9));
    EXPECT_TRUE(SetAxisMaximum(chart, axis, 20));
    EXPECT_DOUBLE_EQ(axis.max, 20);
    EXPECT_FALSE(axis.autoMax);
}

// A default axis has both limits automatic. The first call moves the maximum up by 1 % of the span
// 100, to 201; the second moves the minimum down by 1 % of the new span 101, to 98.99.
TEST(AxisLimitsTest, StepMovesOneLimitByOnePercent) {
    ChartAxis axis;
    axis.min = 100;
    axis.max = 200;
    StepAxisLimit(axis, true, true);
    EXPECT_DOUBLE_EQ(axis.max, 201);
    EXPECT_FALSE(axis.autoMax);
    EXPECT_TRUE(axis.autoMin);
    StepAxisLimit(axis, false, false);
    EXPECT_DOUBLE_EQ(axis.min, 98.99);
    EXPECT_FALSE(axis.autoMin);
}

// VisibleYRange includes both ends (X 2 and 3 give Y -3 and 9) and gives (0, 0) when no point
// falls in range. Extents counts only active series on the named axes, so the left/bottom extents
// come from the first series alone, and no series is on the top axis. DeletePointsInRange removes
// X 2 … 5 inclusive from every series, active or not; the right series keeps its points at 0 and
// 9, which lie outside.
TEST(RangesTest, VisibleRangeExtentsAndDeletingARange) {
    ChartData chart;
    GraphSeries& a = Add(chart, {{1, 7}, {2, -3}, {3, 9}, {4, 100}});
    Add(chart, {{2, 50}, {5, 60}}, GraphSeries::kLeftAxis, false);
    Add(chart, {{0, 1000}, {9, 2000}}, GraphSeries::kRightAxis);

    EXPECT_EQ(VisibleYRange(a, 2, 3), std::make_pair(-3.0, 9.0)) << "both ends included";
    EXPECT_EQ(VisibleYRange(a, 4.5, 8), std::make_pair(0.0, 0.0));
    EXPECT_EQ(VisibleYRange(GraphSeries(), 0, 10), std::make_pair(0.0, 0.0));

    const SeriesExtents left = Extents(chart, GraphSeries::kLeftAxis, GraphSeries::kBottomAxis);
    EXPECT_TRUE(left.any);
    EXPECT_DOUBLE_EQ(left.minX, 1);
    EXPECT_DOUBLE_EQ(left.maxX, 4);
    EXPECT_DOUBLE_EQ(left.minY, -3);
    EXPECT_DOUBLE_EQ(left.maxY, 100) << "the inactive series does not count";
    EXPECT_FALSE(Extents(chart, GraphSeries::kLeftAxis, GraphSeries::kTopAxis).any);

    DeletePointsInRange(chart, 2, 5);
    EXPECT_EQ(a.Xs(), (std::vector<double>{1}));
    EXPECT_TRUE(chart.series[1]->Empty()) << "inactive series lose their points too";
    EXPECT_EQ(chart.series[2]->Count(), 2u);
}

// Only active series get a column, and a title with a comma or quotes is quoted with its quotes
// doubled. Each instant in the inclusive range where any shown series has a point gives one
// CRLF-ended row, with an empty cell where a series has no point at it.
TEST(VisibleCsvTest, ShownSeriesSideBySideByInstantWithinTheRange) {
    const TDateTime t0 = EncodeDateTime(2026, 3, 9, 8, 0);
    auto at = [t0](int minute) { return t0 + minute / 1440.0; };
    ChartData chart;
    Add(chart, {{at(0), 1.5}, {at(1), 2}, {at(2), -3.25}, {at(9), 4}});
    Add(chart, {{at(1), 100}, {at(3), 300}}, GraphSeries::kRightAxis);
    Add(chart, {{at(1), 7}}, GraphSeries::kLeftAxis, false);  // hidden: no column
    chart.series[1]->SetTitle("Канал 2, \"ppm\"");
    // Minutes 1 … 3: the first and the last point of the first series are outside.
    EXPECT_EQ(VisibleCsv(chart, at(1), at(3)),
              "date_time,s0,\"Канал 2, \"\"ppm\"\"\"\r\n"
              "2026-03-09T08:01:00,2,100\r\n"
              "2026-03-09T08:02:00,-3.25,\r\n"
              "2026-03-09T08:03:00,,300\r\n");
    // Nothing in the range: the header alone.
    EXPECT_EQ(VisibleCsv(chart, at(4), at(8)), "date_time,s0,\"Канал 2, \"\"ppm\"\"\"\r\n");
}

// AddMark keeps the marks sorted by time and puts an equal time after the ones already there, so
// "d" follows "c"; the range 2 … 2.5 deletes "b".
TEST(MarksTest, KeptInTimeOrderAndDeletedWithTheirRange) {
    ChartData chart;
    AddMark(chart, {3, "c"});
    AddMark(chart, {1, "a"});
    AddMark(chart, {3, "d"});
    AddMark(chart, {2, "b"});
    std::string order;
    for (const ChartMark& m : chart.marks) order += m.text;
    EXPECT_EQ(order, "abcd");
    DeletePointsInRange(chart, 2, 2.5);
    order.clear();
    for (const ChartMark& m : chart.marks) order += m.text;
    EXPECT_EQ(order, "acd");
}

// With no series the bottom axis keeps 44999 … 45000. Once there is data, automatic limits take
// the exact data extremes with no margin: X 45005 … 45020 over both series, and 100 for the right
// minimum. The left axis fixed by SetMinMax and the right maximum made non-automatic keep their
// values.
TEST(ResolveAutomaticAxesTest, AutomaticLimitsFollowTheDataOnlyWhenThereIsData) {
    ChartData chart;
    chart.bottom.min = 44999;
    chart.bottom.max = 45000;
    ResolveAutomaticAxes(chart);
    EXPECT_DOUBLE_EQ(chart.bottom.min, 44999) << "no data: the range stays";

    Add(chart, {{45010, 5}, {45020, 7}});
    Add(chart, {{45005, 100}, {45015, 300}}, GraphSeries::kRightAxis);
    chart.left.SetMinMax(0, 1);
    chart.right.autoMax = false;
    chart.right.max = 1000;
    ResolveAutomaticAxes(chart);
    EXPECT_DOUBLE_EQ(chart.bottom.min, 45005);
    EXPECT_DOUBLE_EQ(chart.bottom.max, 45020);
    EXPECT_DOUBLE_EQ(chart.left.min, 0);
    EXPECT_DOUBLE_EQ(chart.left.max, 1);
    EXPECT_DOUBLE_EQ(chart.right.min, 100);
    EXPECT_DOUBLE_EQ(chart.right.max, 1000);
}

}  // namespace
