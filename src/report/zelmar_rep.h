#pragma once

#include <string>
#include <vector>

#include "report/ole_automation.h"
#include "report/report_sources.h"
#include "transfer/wait_window.h"

// The spreadsheet report: the hour and minute history charts and the event table copied into
// a new workbook of the spreadsheet application, left open and unsaved; a fourth sheet sums up
// what each shown series reads.

// The report command of the main window: shows the wait window "Формируется отчёт...",
// builds the report on the calling (UI) thread and destroys the window at the end, whether
// the report succeeded or raised. Apart from the window-system events that draw the wait
// window it serves no event: no user input, no call from the worker and no timer reaches the
// windows, so the tables cannot change under it. Failures propagate to the caller (the
// main window hands them to the application's exception display). The wait window comes from
// makeWait (default: the process's wait-window factory, which the GUI sets to its window).
void RunReport(const ReportTable& eventTable, const ReportChart& hourChart,
               const ReportChart& minuteChart, const WaitWindowFactory& makeWait = {});

// Builds the report through the "Excel.Application" automation server; raises on failure.
void BuildReport(const ReportTable& eventsGrid, const ReportChart& hourChart,
                 const ReportChart& minuteChart);

// One chart sheet: "Дата", "Время" and the active series' titles, one row per instant, the
// chart's picture right of the titles after one empty column, columns fitted. A chart
// without series leaves the sheet empty.
void FillChartSheet(const ReportChart& chart, my::Ole::Object& sheet);

// The summary sheet "Сводка": a title row, then a row for each shown series of the hour chart
// and then of the minute chart with the figures of its points in the range the chart shows:
// numbers as numbers, date-times as "dd.mm.yyyy hh:nn", empty cells where a figure does not
// apply.
void FillSummarySheet(const ReportChart& hourChart, const ReportChart& minuteChart,
                      my::Ole::Object& sheet);

// The column letters of column n (1-based): 1 → A, 27 → AA, 702 → ZZ; beyond raises
// "Слишком большой номер колонки Excel - %d.".
std::string ExcelColumnName(int n);

// The elementary write: cells.Item(row, column).Value = text.
void SetSheetCellText(my::Ole::Object& cells, int column, int row, const std::string& text);

// The rows of a chart sheet: the sorted union of the X values of the first series and of the
// active series (an instant that a series holds twice gives two rows); for each active
// series, in series order, the index of its point at that X, or −1 where it has none. When
// every series holds the same instants this is one row per point of the first series with
// the points taken by index.
struct ChartRows {
    std::vector<int> active;  // the active series, in series order
    std::vector<TDateTime> x;
    std::vector<int> points;  // x.size() × active.size(), row by row
    int Point(size_t row, size_t k) const { return points[row * active.size() + k]; }
};
ChartRows MergeChartRows(const ReportChart& chart);
