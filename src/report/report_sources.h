#pragma once

#include <string>

#include "frame/date_time.h"

// What the report reads from the main window, and nothing more: the event table and the two
// history charts. The windows' classes are adapted to these in the GUI (gui/main/
// grid_report_table.h, graph_report_chart.h); tests and the benchmark fill them from plain data.

// A string grid: a column of width 0 is hidden.
class ReportTable {
public:
    virtual ~ReportTable() = default;
    virtual int RowCount() const = 0;
    virtual int ColCount() const = 0;
    virtual int ColWidth(int col) const = 0;
    virtual std::string CellText(int col, int row) const = 0;
};

// A time chart: series of points (X a date-time, Y a value) kept in ascending X.
class ReportChart {
public:
    // The chart component's value format, used when a series has none of its own.
    static constexpr const char* kDefaultValueFormat = "#,##0.###";

    virtual ~ReportChart() = default;
    virtual int SeriesCount() const = 0;
    virtual bool SeriesActive(int series) const = 0;
    virtual std::string SeriesTitle(int series) const = 0;
    virtual int PointCount(int series) const = 0;
    virtual TDateTime XValue(int series, int point) const = 0;
    virtual double YValue(int series, int point) const = 0;
    // The number-format pattern of the series' Y texts (FormatFloat).
    virtual std::string ValueFormat(int /*series*/) const { return kDefaultValueFormat; }
    // Writes a picture of the chart as it is shown, PNG, to path (the file exists and is
    // empty). Raises on failure.
    virtual void SavePng(const std::string& path) const = 0;
};
