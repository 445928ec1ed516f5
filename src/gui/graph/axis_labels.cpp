/*
 * Formats chart-axis values and picks tick steps for them. Date texts fall back to plain numbers
 * outside the calendar. DateTimeTickStep walks a fixed ladder of readable steps and passes ranges
 * longer than the ladder to ValueTickStep in years. ValueTickStep rounds the raw step up to 1, 2
 * or 5 times a power of ten.
 */
#include "graph/axis_labels.h"

#include <algorithm>
#include <cmath>

#include "frame/date_time.h"
#include "frame/format.h"
#include "frame/text_utils.h"

namespace {

// 01.01.0001 and the day after 31.12.9999 as day counts.
constexpr double kFirstDay = -693593.0;
constexpr double kDayAfterLast = 2958466.0;

}  // namespace

std::string AxisDateTimeText(const std::string& pattern, double dayCount) {
    // The negated test also sends NaN to the plain-number branch.
    if (!(dayCount >= kFirstDay && dayCount < kDayAfterLast))
        return FloatToStr(dayCount, SystemDecimalSeparator());
    return FormatDateTime(pattern, dayCount);
}

std::string EditorDateTimeText(const std::string& pattern, double dayCount) {
    return dayCount == 0.0 ? "0" : AxisDateTimeText(pattern, dayCount);
}

std::string DeltaTimeText(double days) {
    // Beyond the calendar's span (about 3.65 million days) it is no time difference.
    if (!(std::fabs(days) < 1e7)) return "–";
    // The value is rounded to whole seconds. For example, 1.5 days gives 129600 s, which prints as
    // "1 д 12:00:00".
    const long long total = std::llround(std::fabs(days) * 86400.0);
    const long long d = total / 86400, h = total / 3600 % 24, m = total / 60 % 60, s = total % 60;
    // The minus sign appears only when something nonzero is left after rounding, so -0.1 s prints
    // as "0:00:00" rather than "-0:00:00".
    const char* sign = days < 0 && total > 0 ? "-" : "";
    if (d > 0) return Format("%s%lld д %lld:%02lld:%02lld", sign, d, h, m, s);
    return Format("%s%lld:%02lld:%02lld", sign, h, m, s);
}

int MaxLabelCount(int axisPixels, int labelPixels, int separationPercent) {
    // Each label takes its width plus the gap. For example, a 100 px axis with 20 px labels and 50
    // % separation gives a pitch of 30 px and so 3 labels. The result is never below 1.
    const double per = std::max(1, labelPixels) * (1.0 + std::max(0, separationPercent) / 100.0);
    return std::max(1, static_cast<int>(std::max(0, axisPixels) / per));
}

double DateTimeTickStep(double rangeDays, int maxTicks) {
    static const double kMs = 1.0 / 86400000.0;
    static const double kSec = 1000 * kMs, kMin = 60 * kSec, kHour = 60 * kMin;
    static const double kSteps[] = {
        1 * kMs,   2 * kMs,   5 * kMs,    10 * kMs,  20 * kMs,  50 * kMs,  100 * kMs, 200 * kMs,
        500 * kMs, 1 * kSec,  2 * kSec,   5 * kSec,  10 * kSec, 15 * kSec, 30 * kSec, 1 * kMin,
        2 * kMin,  5 * kMin,  10 * kMin,  15 * kMin, 30 * kMin, 1 * kHour, 2 * kHour, 3 * kHour,
        4 * kHour, 6 * kHour, 12 * kHour, 1.0,       2.0,       3.0,       7.0,       14.0,
        30.0,      61.0,      91.0,       182.0,     365.0};
    maxTicks = std::max(1, maxTicks);
    // A range that is zero, negative, NaN or infinite gets a one-second step.
    if (!(rangeDays > 0.0) || !std::isfinite(rangeDays)) return kSec;
    // The first and smallest step giving at most maxTicks ticks wins. For example, a 1-day range
    // with 10 ticks rejects 2 hours (12 ticks) and takes 3 hours (8 ticks).
    for (double step : kSteps)
        if (rangeDays / step <= maxTicks) return step;
    // Years: 1, 2, 5 times a power of ten.
    return 365.0 * ValueTickStep(rangeDays / 365.0, maxTicks, 1.0);
}

double ValueTickStep(double range, int maxTicks, double minStep) {
    maxTicks = std::max(1, maxTicks);
    // A non-positive minStep is replaced by a tiny positive one, so log10 below always gets a
    // positive argument.
    minStep = minStep > 0.0 ? minStep : 1e-300;
    if (!(range > 0.0) || !std::isfinite(range)) return minStep;
    const double raw = std::max(range / maxTicks, minStep);
    // For example, range 73 with 10 ticks gives raw 7.3 and magnitude 1. The candidates 1, 2 and 5
    // are too small, so the step is 10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        const double step = m * magnitude;
        // The relative tolerance lets a raw value that floating error pushed just above m ×
        // magnitude still take that step.
        if (step >= raw * (1.0 - 1e-9)) return std::max(step, minStep);
    }
    return 10.0 * magnitude;
}
