#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "device/zelmar_hrd.h"
#include "frame/date_time.h"

// What an engineer reads off a stretch of a series: its extremes and mean, and for a channel of
// minute records the exposure figures (the highest 15-minute and 8-hour averages) and the
// minutes spent at the cell's alarm thresholds. Plain functions over the points, for the graphs'
// "Статистика" panel and the report's "Сводка" sheet alike.
namespace Zelmar {

// What a series' figures take besides its points.
struct FigureRules {
    bool minuteChannel = false;  // a channel of minute records: STEL, TWA, threshold minutes
    bool thresholds = false;     // threshold1 and threshold2 are the cell's alarm levels
    double threshold1 = 0;
    double threshold2 = 0;
    bool o2 = false;  // an O2 cell: Порог 1 is its low alarm (too little oxygen)
    bool operator==(const FigureRules&) const = default;
};

// The rules of a channel's series from its cell's context: thresholds only for a cell that
// names a gas (not a refused read, not a cell without flash).
FigureRules ChannelRules(const CellContext& cell, bool minuteRecords);

struct SeriesFigures {
    size_t count = 0;  // points in the stretch; the figures below mean nothing without one
    double min = 0;
    TDateTime minAt = 0;  // the first of equal minima
    double max = 0;
    TDateTime maxAt = 0;  // the first of equal maxima
    double mean = 0;
    // Minute channels only. STEL: the highest mean of 15 records one minute apart each (none
    // without such a run). TWA: the highest sum over an 8-hour window (t − 480 min, t] ending at
    // a record, divided by 480 (a minute without a record adds 0). Negative values count as 0.
    std::optional<double> stel15;
    std::optional<double> twa8;
    // Minute channels with thresholds: the records at or above Порог 1 (below it for O2) and at
    // or above Порог 2.
    std::optional<size_t> minutesAt1;
    std::optional<size_t> minutesAt2;
};

// The figures of the points (x date-times in ascending order, y their values); a point whose
// date-time or value is not a number is left out.
SeriesFigures ComputeFigures(std::span<const double> x, std::span<const double> y,
                             const FigureRules& rules);

// The whole minute (from the calendar's start) of a record's date-time.
long long MinuteOf(TDateTime t);

}  // namespace Zelmar
