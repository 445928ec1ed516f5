#pragma once

#include <string>

#include "report/report_sources.h"
#include "transfer/wait_window.h"

class TFrameGraph;
class TStringGrid;

// A history graph as the report reads it: its series, and its chart as a picture.
class GraphReportChart : public ReportChart {
public:
    explicit GraphReportChart(TFrameGraph& frame) : frame_(frame) {}
    int SeriesCount() const override;
    bool SeriesActive(int series) const override;
    std::string SeriesTitle(int series) const override;
    int PointCount(int series) const override;
    TDateTime XValue(int series, int point) const override;
    double YValue(int series, int point) const override;
    std::string ValueFormat(int series) const override;
    void SavePng(const std::string& path) const override;

private:
    TFrameGraph& frame_;
};

// The report command as the main window runs it (menu "Отчёт", toolbar button "Отчёт"):
// the event table and the hour and minute history graphs.
void RunReport(const TStringGrid& eventTable, TFrameGraph& hourGraph, TFrameGraph& minuteGraph,
               const WaitWindowFactory& makeWait = {});
