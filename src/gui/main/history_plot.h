#pragma once

#include <array>
#include <vector>

#include "device/arch_item.h"
#include "frame/date_time.h"
#include "main/records_model.h"

class GraphSeries;
class TFrameGraph;

// What a history graph shows of its archive's records: for the range being read (or shown from
// the store), the records of the model dated within it, as points of the graph's six series:
// temperature; battery × 0.001 (hour graph) or pressure (minute graph); channels 1…4 (on the
// hour graph only values below 2000: more is no measurement), and on the minute graph a mark
// with the events' names at each record that has events. Records arriving while a range
// is shown become points at once; the graph redraws on its own timer, its automatic axes
// following them.
class HistoryPlot {
public:
    HistoryPlot(bool hour, const RecordsModel& model) : hour_(hour), model_(model) {}

    // The graph exists from the window's first activation on; before, nothing is plotted.
    void Attach(TFrameGraph* graph, const std::array<GraphSeries*, 6>& series);

    // A range is being read or shown: its points are replaced by the model's records within it,
    // and records that come until EndRange join them.
    void BeginRange(TDateTime from, TDateTime to);
    // Room in each series for `more` points, `limit` in all at most (the records a range can
    // hold, the archive's slots): a long read's points are not copied as they come.
    void Reserve(size_t more, size_t limit);
    bool IsShowing(TDateTime from, TDateTime to) const {
        return showing_ && from_ == from && to_ == to;
    }
    // Records the model took while the range is shown.
    void Added(const RecordsModel::Change& change);
    // The end-of-read fit: the bottom axis shows the range, the value axes fit their series.
    void Fit();
    void EndRange() { showing_ = false; }
    // Every point goes (the model was emptied or replaced).
    void Clear();

private:
    void Plot(const Zelmar::ArchItem& item);
    void MarkDirty();

    bool hour_;
    const RecordsModel& model_;
    TFrameGraph* graph_ = nullptr;
    std::array<GraphSeries*, 6> series_{};
    bool showing_ = false;
    TDateTime from_ = 0, to_ = 0;  // the range asked for
    TDateTime lo_ = 0, hi_ = 0;    // its whole minutes
};
