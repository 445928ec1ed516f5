/*
 * Computes a series' figures in one pass over its points: extremes, mean and, for minute channels,
 * the threshold counts, while collecting each point's whole minute and non-negative value. STEL
 * and TWA are then taken from that list by sliding windows, 15 consecutive records for STEL and
 * 480 minutes of time for TWA.
 */
#include "device/series_figures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "frame/my_exception.h"

namespace Zelmar {

namespace {

constexpr double kMinutesPerDay = 1440.0;
constexpr size_t kStelRecords = 15;
constexpr long long kTwaMinutes = 480;
// The last type code that names a gas ("RSH"); 10 is a cell without flash.
constexpr uint32_t kLastGasType = 9;
constexpr uint32_t kO2Type = 0;

struct MinuteValue {
    long long minute;
    double value;  // never below 0
};

// Keeps the sum of the last 15 values and the length of the one-minute run ending at k; a mean
// counts only when the whole window lies in that run, so minutes 0…14 give the first candidate at
// k = 14, and no such run leaves the result empty.
std::optional<double> Stel15(const std::vector<MinuteValue>& v) {
    std::optional<double> best;
    double sum = 0;
    size_t run = 0;  // records ending at k that follow each other a minute apart
    for (size_t k = 0; k < v.size(); ++k) {
        sum += v[k].value;
        if (k >= kStelRecords) sum -= v[k - kStelRecords].value;
        run = k > 0 && v[k].minute - v[k - 1].minute == 1 ? run + 1 : 1;
        if (run < kStelRecords) continue;
        const double mean = sum / kStelRecords;
        if (!best || mean > *best) best = mean;
    }
    return best;
}

double Twa8(const std::vector<MinuteValue>& v) {
    double best = 0, sum = 0;
    size_t first = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        sum += v[k].value;
        while (v[first].minute <= v[k].minute - kTwaMinutes) sum -= v[first++].value;
        best = std::max(best, sum / kTwaMinutes);
    }
    return best;
}

}  // namespace

FigureRules ChannelRules(const CellContext& cell, bool minuteRecords) {
    FigureRules r;
    r.minuteChannel = minuteRecords;
    // Threshold rules apply only to types 0 to 9; any other type leaves them off.
    r.thresholds = cell.type <= kLastGasType;
    if (r.thresholds) {
        r.threshold1 = cell.threshold1;
        r.threshold2 = cell.threshold2;
        r.o2 = cell.type == kO2Type;
    }
    return r;
}

long long MinuteOf(TDateTime t) {
    return std::llround(t * kMinutesPerDay);
}

SeriesFigures ComputeFigures(std::span<const double> x, std::span<const double> y,
                             const FigureRules& rules) {
    MY_CHECK(x.size() == y.size());
    SeriesFigures f;
    double sum = 0;
    std::vector<MinuteValue> minutes;
    if (rules.minuteChannel) minutes.reserve(x.size());
    size_t at1 = 0, at2 = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = x[i], v = y[i];
        // An infinite value still counts; only a non-finite date-time or a NaN value is skipped.
        if (!std::isfinite(t) || std::isnan(v)) continue;
        // Strict comparisons keep the first of equal extremes.
        if (f.count == 0 || v < f.min) {
            f.min = v;
            f.minAt = t;
        }
        if (f.count == 0 || v > f.max) {
            f.max = v;
            f.maxAt = t;
        }
        sum += v;
        ++f.count;
        if (!rules.minuteChannel) continue;
        minutes.push_back({MinuteOf(t), std::max(0.0, v)});
        if (rules.thresholds) {
            if (rules.o2 ? v < rules.threshold1 : v >= rules.threshold1) ++at1;
            if (v >= rules.threshold2) ++at2;
        }
    }
    // With no usable point, every figure stays at its default.
    if (f.count == 0) return f;
    f.mean = sum / static_cast<double>(f.count);
    if (!rules.minuteChannel) return f;
    f.stel15 = Stel15(minutes);
    f.twa8 = Twa8(minutes);
    if (rules.thresholds) {
        f.minutesAt1 = at1;
        f.minutesAt2 = at2;
    }
    return f;
}

}  // namespace Zelmar
