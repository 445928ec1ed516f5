// The figures of a stretch of a series against series computed by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "device/series_figures.h"
#include "frame/date_time.h"

namespace {

using Zelmar::ComputeFigures;
using Zelmar::FigureRules;
using Zelmar::SeriesFigures;

const TDateTime kStart = EncodeDateTime(2026, 3, 9, 8, 0);

// Turns a minute count into a date-time: a TDateTime counts days, so each minute adds 1/1440 of
// one. At(90), for example, is kStart + 0.0625.
TDateTime At(int minute) {
    return kStart + minute / 1440.0;
}

// Points at whole minutes from kStart.
struct Points {
    // Parallel arrays: x[k] is the date-time and y[k] the value of point k. They always have the
    // same length because Add pushes to both.
    std::vector<double> x, y;
    // Adds count points at consecutive minutes from fromMinute, all with one value. A count of 0
    // adds nothing. It returns *this so that runs and single points chain in one expression.
    Points& Run(int fromMinute, int count, double value) {
        for (int k = 0; k < count; ++k) Add(fromMinute + k, value);
        return *this;
    }
    Points& Add(int minute, double value) {
        x.push_back(At(minute));
        y.push_back(value);
        return *this;
    }
};

// Rules with only minuteChannel set and every other field left at its FigureRules default, so
// these cases expect STEL and TWA but no threshold minutes.
FigureRules Minute() {
    FigureRules r;
    r.minuteChannel = true;
    return r;
}

// With the values 20.9, 19.0, 19.5, 23.5, 24, 18 and thresholds 19.5 and 23.5, o2 true expects 2
// minutes at threshold 1 (19.0 and 18, strictly below) and 2 at threshold 2 (23.5 and 24). With o2
// false it expects 4 at threshold 1 (every value at or above 19.5) and 2 at threshold 2.
FigureRules WithThresholds(double t1, double t2, bool o2) {
    FigureRules r = Minute();
    r.thresholds = true;
    r.threshold1 = t1;
    r.threshold2 = t2;
    r.o2 = o2;
    return r;
}

struct Case {
    std::string name;
    Points points;
    FigureRules rules;
    // The number of records, which leaves out points whose value is NaN. Sixteen points with one
    // NaN give 15.
    size_t count;
    double min;
    // Minutes after kStart of the first point holding the minimum; the test compares it only to
    // the minute.
    int minMinute;
    double max;
    int maxMinute;
    double mean;
    // Empty when no run of fifteen consecutive, distinct minutes exists. A gap or a repeated
    // minute breaks the run.
    std::optional<double> stel;
    // In every minute case this is the sum of the non-negative values divided by 480, even when
    // the stretch is shorter than 480 minutes. For "fifteen after a gap": (5·30 + 15·6) / 480 =
    // 0.5.
    std::optional<double> twa;
    // Expected minutes at each threshold. They stay empty when the rules have no thresholds.
    std::optional<size_t> at1, at2;
};

// gtest uses this to print a parameter when a case fails, so the message shows the case's name
// instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> Cases() {
    // Used for a point that has no value, which ComputeFigures must not count as a record.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Case> out;
    // An hour of 0, thirty minutes of 100, an hour of 0: the 15-minute mean reaches 100, the
    // 8-hour sum is 3000 over 480 minutes.
    out.push_back({"step of 100 for 30 minutes",
                   Points().Run(0, 60, 0).Run(60, 30, 100).Run(90, 60, 0),
                   Minute(),
                   150,
                   0,
                   0,
                   100,
                   60,
                   20,
                   100,
                   6.25,
                   {},
                   {}});
    // Ten records, a missing minute, nine records: no run of fifteen.
    out.push_back({"a gap inside 15 minutes",
                   Points().Run(0, 10, 4).Run(11, 9, 4),
                   Minute(),
                   19,
                   4,
                   0,
                   4,
                   0,
                   4,
                   std::nullopt,
                   19 * 4 / 480.0,
                   {},
                   {}});
    // Fifteen records over minutes 0…14, one minute twice and one missing: no run either.
    out.push_back({"a repeated minute beside a gap",
                   Points().Run(0, 5, 4).Add(4, 4).Run(6, 9, 4),
                   Minute(),
                   15,
                   4,
                   0,
                   4,
                   0,
                   4,
                   std::nullopt,
                   15 * 4 / 480.0,
                   {},
                   {}});
    // Exactly fifteen in a row after the gap give a STEL.
    out.push_back({"fifteen after a gap",
                   Points().Run(0, 5, 30).Run(6, 15, 6),
                   Minute(),
                   20,
                   6,
                   6,
                   30,
                   0,
                   (5 * 30 + 15 * 6) / 20.0,
                   6,
                   (5 * 30 + 15 * 6) / 480.0,
                   {},
                   {}});
    // Below zero a cell reads noise: it adds nothing to an exposure; the mean keeps it.
    out.push_back({"negatives count as 0",
                   Points().Run(0, 7, -100).Run(7, 8, 30),
                   Minute(),
                   15,
                   -100,
                   0,
                   30,
                   7,
                   (-700 + 240) / 15.0,
                   240 / 15.0,
                   240 / 480.0,
                   {},
                   {}});
    // 600 minutes of 1: a window (t − 480, t] holds 480 of them, not 481.
    out.push_back({"the 8-hour window's edges",
                   Points().Run(0, 600, 1),
                   Minute(),
                   600,
                   1,
                   0,
                   1,
                   0,
                   1,
                   1,
                   1.0,
                   {},
                   {}});
    // The first of equal extremes gives the date-time.
    out.push_back({"ties take the first",
                   Points().Add(0, 5).Add(1, 1).Add(2, 9).Add(3, 1).Add(4, 9),
                   Minute(),
                   5,
                   1,
                   1,
                   9,
                   2,
                   5,
                   std::nullopt,
                   25 / 480.0,
                   {},
                   {}});
    // O2 (low alarm 19.5, high 23.5): too little oxygen is below Порог 1.
    out.push_back(
        {"O2 below and above",
         Points().Add(0, 20.9).Add(1, 19.0).Add(2, 19.5).Add(3, 23.5).Add(4, 24).Add(5, 18),
         WithThresholds(19.5, 23.5, true), 6, 18, 5, 24, 4, 124.9 / 6, std::nullopt, 124.9 / 480, 2,
         2});
    // The same values for a toxic gas: at or above each threshold.
    out.push_back(
        {"a toxic gas at and above",
         Points().Add(0, 20.9).Add(1, 19.0).Add(2, 19.5).Add(3, 23.5).Add(4, 24).Add(5, 18),
         WithThresholds(19.5, 23.5, false), 6, 18, 5, 24, 4, 124.9 / 6, std::nullopt, 124.9 / 480,
         4, 2});
    // An hour series: extremes and mean only.
    out.push_back({"not a minute channel",
                   Points().Run(0, 20, 2),
                   FigureRules{},
                   20,
                   2,
                   0,
                   2,
                   0,
                   2,
                   std::nullopt,
                   std::nullopt,
                   {},
                   {}});
    // Points without a value are not records.
    out.push_back({"a value that is not a number",
                   Points().Run(0, 7, 3).Add(7, nan).Run(8, 7, 3).Add(15, 3),
                   Minute(),
                   15,
                   3,
                   0,
                   3,
                   0,
                   3,
                   std::nullopt,
                   45 / 480.0,
                   {},
                   {}});
    // With count 0 the test skips min, max and mean, so only the empty STEL, TWA and threshold
    // counts are checked here.
    out.push_back({"nothing in the stretch",
                   Points(),
                   Minute(),
                   0,
                   0,
                   0,
                   0,
                   0,
                   0,
                   std::nullopt,
                   std::nullopt,
                   {},
                   {}});
    return out;
}

class FiguresTest : public ::testing::TestWithParam<Case> {};

TEST_P(FiguresTest, AsComputedByHand) {
    const Case& c = GetParam();
    // The rules decide which optional figures are computed. The x and y vectors are passed as the
    // same-length pair built by Points.
    const SeriesFigures f = ComputeFigures(c.points.x, c.points.y, c.rules);
    // ASSERT rather than EXPECT: a wrong count ends the case before the figures are compared.
    ASSERT_EQ(f.count, c.count);
    if (c.count > 0) {
        EXPECT_DOUBLE_EQ(f.min, c.min);
        // Both sides go through MinuteOf, so the check does not depend on two computed doubles
        // being exactly equal.
        EXPECT_EQ(Zelmar::MinuteOf(f.minAt), Zelmar::MinuteOf(At(c.minMinute)));
        EXPECT_DOUBLE_EQ(f.max, c.max);
        EXPECT_EQ(Zelmar::MinuteOf(f.maxAt), Zelmar::MinuteOf(At(c.maxMinute)));
        // A tolerance is used because means such as 124.9 / 6 come from floating division.
        EXPECT_NEAR(f.mean, c.mean, 1e-9);
    }
    // Presence is compared first, so the dereferences below run only when both sides hold a value.
    ASSERT_EQ(f.stel15.has_value(), c.stel.has_value());
    if (c.stel) {
        EXPECT_NEAR(*f.stel15, *c.stel, 1e-9);
    }
    ASSERT_EQ(f.twa8.has_value(), c.twa.has_value());
    if (c.twa) {
        EXPECT_NEAR(*f.twa8, *c.twa, 1e-9);
    }
    // Optionals compare equal when both are empty, so the cases without thresholds need no
    // separate branch.
    EXPECT_EQ(f.minutesAt1, c.at1);
    EXPECT_EQ(f.minutesAt2, c.at2);
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_'. For example, "the 8-hour window's edges" becomes "the_8_hour_window_s_edges".
INSTANTIATE_TEST_SUITE_P(Series, FiguresTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (char ch : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Each row sets only the cell type. Type 0 gives thresholds and O2; types 1 and 9 give thresholds
// only; types 10, 11 and 255 give none.
TEST(ChannelRulesTest, ThresholdsOnlyForACellThatNamesAGas) {
    Zelmar::CellContext cell;
    cell.threshold1 = 19.5;
    cell.threshold2 = 23.5;
    const struct {
        uint32_t type;
        bool thresholds, o2;
    } rows[] = {{0, true, true},    {1, true, false},   {9, true, false},
                {10, false, false}, {11, false, false}, {255, false, false}};
    for (const auto& row : rows) {
        cell.type = row.type;
        // The second argument true yields a minute channel for every row; the last check shows
        // that false does not.
        const FigureRules r = Zelmar::ChannelRules(cell, true);
        EXPECT_TRUE(r.minuteChannel);
        // Streaming row.type names the failing row in the message, because all rows share this one
        // loop.
        EXPECT_EQ(r.thresholds, row.thresholds) << row.type;
        EXPECT_EQ(r.o2, row.o2) << row.type;
        if (row.thresholds) {
            // Exact comparison is used because the thresholds are expected to come over unchanged
            // from the cell.
            EXPECT_EQ(r.threshold1, 19.5);
            EXPECT_EQ(r.threshold2, 23.5);
        }
    }
    EXPECT_FALSE(Zelmar::ChannelRules(cell, false).minuteChannel);
}

}  // namespace
