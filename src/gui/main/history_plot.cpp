#include "main/history_plot.h"

#include <algorithm>

#include "device/zelmar_arch.h"
#include "device/zelmar_utils.h"
#include "graph/chart_helpers.h"
#include "graph/frame_graph.h"
#include "graph/graph_series.h"

void HistoryPlot::Attach(TFrameGraph* graph, const std::array<GraphSeries*, 6>& series) {
    graph_ = graph;
    series_ = series;
}

void HistoryPlot::BeginRange(TDateTime from, TDateTime to) {
    showing_ = true;
    from_ = from;
    to_ = to;
    // Records carry whole minutes: the range holds every record of its minutes, and the points
    // deleted are exactly those the range may add again.
    constexpr double kSecond = 1.0 / 86400;
    lo_ = Zelmar::TruncateDateTime(from, 2) - 0.5 * kSecond;
    hi_ = Zelmar::TruncateDateTime(to, 2) + 59.5 * kSecond;
    if (!graph_) return;
    DeletePointsInRange(graph_->Chart()->Data(), lo_, hi_);
    const auto [first, last] = model_.Span(lo_, hi_);
    for (size_t i = first; i < last; ++i) Plot(model_.At(i));
    MarkDirty();
}

void HistoryPlot::Reserve(size_t more, size_t limit) {
    if (!graph_) return;
    for (GraphSeries* s : series_) s->Reserve(RecordsModel::RoomFor(s->Count(), more, limit));
}

void HistoryPlot::Added(const RecordsModel::Change& change) {
    if (!showing_ || !graph_) return;
    if (change.updated) {
        // A record held took new values: the range's points are made again from the model.
        BeginRange(from_, to_);
        return;
    }
    for (const Zelmar::ArchItem& item : change.inserted)
        if (item.dateTime >= lo_ && item.dateTime <= hi_) Plot(item);
    MarkDirty();
}

void HistoryPlot::Fit() {
    if (!graph_) return;
    graph_->SetTimeRange(std::min(from_, to_), std::max(from_, to_));
    FitYAxes(graph_->Chart()->Data());
    MarkDirty();
}

void HistoryPlot::Clear() {
    showing_ = false;
    if (!graph_) return;
    for (GraphSeries* s : series_) s->Clear();
    graph_->Chart()->Data().marks.clear();
    MarkDirty();
}

void HistoryPlot::Plot(const Zelmar::ArchItem& item) {
    const TDateTime t = item.dateTime;
    series_[0]->AddXY(t, item.t);
    series_[1]->AddXY(t, hour_ ? item.battery * 0.001 : item.pressure);
    for (size_t n = 0; n < 4; ++n)
        // An hour channel value of 2000 or more is no measurement.
        if (!hour_ || item.c[n] < 2000) series_[2 + n]->AddXY(t, item.c[n]);
    // A minute record with events is marked with their names.
    if (!hour_ && item.evt != 0)
        AddMark(graph_->Chart()->Data(), {t, Zelmar::EvtNames(item, ", ")});
}

void HistoryPlot::MarkDirty() {
    graph_->Chart()->MarkDirty();
}
