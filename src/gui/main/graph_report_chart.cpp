/*
 * Adapts a TFrameGraph to the report's ReportChart view by forwarding each query to the frame's
 * series of the same index. The free RunReport wraps the event table and both history graphs in
 * these adapters and hands them to the report's own RunReport overload.
 */
#include "main/graph_report_chart.h"

#include "graph/frame_graph.h"
#include "graph/graph_series.h"
#include "main/grid_report_table.h"
#include "report/zelmar_rep.h"

int GraphReportChart::SeriesCount() const {
    return frame_.SeriesCount();
}

// s must lie in 0…SeriesCount() − 1: it goes to frame_.Series unchecked.
bool GraphReportChart::SeriesActive(int s) const {
    return frame_.Series(s)->Active();
}

std::string GraphReportChart::SeriesTitle(int s) const {
    return frame_.Series(s)->Title();
}

int GraphReportChart::PointCount(int s) const {
    return static_cast<int>(frame_.Series(s)->Count());
}

TDateTime GraphReportChart::XValue(int s, int i) const {
    return frame_.Series(s)->X(i);
}

double GraphReportChart::YValue(int s, int i) const {
    return frame_.Series(s)->Y(i);
}

std::string GraphReportChart::ValueFormat(int s) const {
    return frame_.Series(s)->ValueFormat();
}

void GraphReportChart::SavePng(const std::string& path) const {
    frame_.SaveChartPng(path);
}

void RunReport(const TStringGrid& eventTable, TFrameGraph& hourGraph, TFrameGraph& minuteGraph,
               const WaitWindowFactory& makeWait) {
    // The adapters are temporaries that live until the inner RunReport returns, holding references
    // to the caller's table and graphs.
    RunReport(GridReportTable(eventTable), GraphReportChart(hourGraph),
              GraphReportChart(minuteGraph), makeWait);
}
