/*
 * Copies the hour and minute history charts and the event table into a new workbook of the
 * spreadsheet application through automation, adding a fourth summary sheet. BuildReport creates
 * the application and four worksheets, then fills them in order. Each chart sheet goes through
 * FillChartSheet, which lines up the series' points with MergeChartRows. The visible table columns
 * are copied next, with "*" cells shaded, and FillSummarySheet fills the summary last. RunReport
 * shows and paints the wait window before the build and keeps it until the build returns or
 * raises.
 */
#include "report/zelmar_rep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "frame/format.h"
#include "frame/format_float.h"
#include "frame/my_exception.h"
#include "frame/rows_by_time.h"
#include "report/report_files.h"
#include "report/report_wait.h"

using my::Ole::Object;
using my::Ole::ObjectPtr;

namespace {

// A font colour with the system-colour bit: the platform's text colour of buttons, dark on the
// grey shading (its light grey of 3D elements, 0x80000016, could not be read on it).
constexpr int32_t kShadedFontColor = static_cast<int32_t>(0x80000012u);
// The default palette's grey.
constexpr int32_t kShadedColorIndex = 15;

}  // namespace

// When series 0 is hidden it still joins the merge as column 0, and its points are skipped by
// starting k at 1. Example: series 0 hidden, 1 and 2 active: columns {0,1,2}, and each row stores
// the points of k = 1 and 2, so points holds x.size() × 2 entries.
ChartRows MergeChartRows(const ReportChart& chart) {
    ChartRows rows;
    // No series gives empty active, x and points.
    if (chart.SeriesCount() == 0) return rows;
    for (int s = 0; s < chart.SeriesCount(); ++s)
        if (chart.SeriesActive(s)) rows.active.push_back(s);
    // The first series gives rows whether or not it is shown; it has a column only when shown.
    const bool firstHidden = rows.active.empty() || rows.active[0] != 0;
    std::vector<int> columns;
    columns.reserve(rows.active.size() + 1);
    if (firstHidden) columns.push_back(0);
    for (const int s : rows.active) columns.push_back(s);
    const RowsByTime merged = MergeRowsByTime(
        columns.size(), [&](size_t k) { return chart.PointCount(columns[k]); },
        [&](size_t k, int i) { return chart.XValue(columns[k], i); });
    rows.x = merged.x;
    rows.points.reserve(merged.x.size() * rows.active.size());
    for (size_t j = 0; j < merged.x.size(); ++j)
        for (size_t k = firstHidden ? 1 : 0; k < columns.size(); ++k)
            rows.points.push_back(merged.Point(j, k));
    return rows;
}

// Example: n = 28: m = 27, q = 1, r = 1, giving "AB". n = 702: q = 26, r = 25, giving "ZZ". n =
// 703 gives q = 27 and raises.
std::string ExcelColumnName(int n) {
    MY_CHECK(n >= 1);
    const int m = n - 1;
    if (m < 26) return std::string(1, static_cast<char>('A' + m));
    const int q = m / 26, r = m % 26;
    if (q > 26) Raise<MyException>(MY_HERE, Format("Слишком большой номер колонки Excel - %d.", n));
    return {static_cast<char>('A' + q - 1), static_cast<char>('A' + r)};
}

void SetSheetCellText(Object& cells, int column, int row, const std::string& text) {
    cells.GetObject("Item", row, column)->Set("Value", text);
}

void FillSummarySheet(const ReportChart& hourChart, const ReportChart& minuteChart, Object& sheet) {
    const ObjectPtr cells = sheet.GetObject("Cells");
    const char* const titles[] = {"Серия",        "Мин.",        "Время мин.",  "Макс.",
                                  "Время макс.",  "Среднее",     "STEL 15 мин", "TWA 8 ч",
                                  "Порог 1, мин", "Порог 2, мин"};
    // Ten titles across row 1, columns 1 to 10; data rows start at row 2.
    for (int c = 0; c < 10; ++c) SetSheetCellText(*cells, c + 1, 1, titles[c]);
    auto number = [&](int column, int row, double v) {
        cells->GetObject("Item", row, column)->Set("Value", v);
    };
    int row = 2;
    // All hour-chart rows come first, then the minute chart's, sharing one running row counter.
    for (const ReportChart* chart : {&hourChart, &minuteChart}) {
        const std::string prefix = chart == &hourChart ? "Часовая история: " : "Минутная история: ";
        const auto [lo, hi] = chart->ShownRange();
        for (int s = 0; s < chart->SeriesCount(); ++s) {
            if (!chart->SeriesActive(s)) continue;
            std::vector<double> x, y;
            for (int i = 0; i < chart->PointCount(s); ++i) {
                const TDateTime t = chart->XValue(s, i);
                // Keeps only points inside the chart's shown range, both bounds included.
                if (!(t >= lo && t <= hi)) continue;
                x.push_back(t);
                y.push_back(chart->YValue(s, i));
            }
            const Zelmar::SeriesFigures f = Zelmar::ComputeFigures(x, y, chart->Rules(s));
            SetSheetCellText(*cells, 1, row, prefix + chart->SeriesTitle(s));
            // With no point in range only the title is written. Minimum, maximum and mean stay
            // empty, and each optional figure below is written only when present.
            if (f.count > 0) {
                number(2, row, f.min);
                SetSheetCellText(*cells, 3, row, FormatDateTime("dd.mm.yyyy hh:nn", f.minAt));
                number(4, row, f.max);
                SetSheetCellText(*cells, 5, row, FormatDateTime("dd.mm.yyyy hh:nn", f.maxAt));
                number(6, row, f.mean);
            }
            if (f.stel15) number(7, row, *f.stel15);
            if (f.twa8) number(8, row, *f.twa8);
            // Minute counts are written as doubles so they land as numbers, not text.
            if (f.minutesAt1) number(9, row, static_cast<double>(*f.minutesAt1));
            if (f.minutesAt2) number(10, row, static_cast<double>(*f.minutesAt2));
            ++row;
        }
    }
    sheet.GetObject("Columns")->Call("AutoFit");
}

void FillChartSheet(const ReportChart& chart, Object& sheet) {
    if (chart.SeriesCount() == 0) return;
    const ObjectPtr cells = sheet.GetObject("Cells");
    SetSheetCellText(*cells, 1, 1, "Дата");
    SetSheetCellText(*cells, 2, 1, "Время");
    const ChartRows rows = MergeChartRows(chart);
    int column = 3;
    std::vector<std::string> formats;
    for (int s : rows.active) {
        SetSheetCellText(*cells, column++, 1, chart.SeriesTitle(s));
        formats.push_back(chart.ValueFormat(s));
    }
    // One empty column separates the last series from the picture. Example: two active series take
    // columns 3 and 4, column ends at 5, and the picture goes at column 6 ("F1").
    const int pictureColumn = column + 1;
    for (size_t j = 0; j < rows.x.size(); ++j) {
        const int row = static_cast<int>(j) + 2;
        SetSheetCellText(*cells, 1, row, FormatDateTime("dd.mm.yyyy", rows.x[j]));
        SetSheetCellText(*cells, 2, row, FormatDateTime("hh:nn", rows.x[j]));
        for (size_t k = 0; k < rows.active.size(); ++k) {
            // k indexes the active list; the chart's series number is rows.active[k], and p
            // indexes that series' own points.
            const int p = rows.Point(j, k);
            // A series without a point at this instant leaves its cell empty.
            if (p >= 0)
                SetSheetCellText(
                    *cells, 3 + static_cast<int>(k), row,
                    FormatFloatInUserLocale(formats[k], chart.YValue(rows.active[k], p)));
        }
    }
    {
        // A file of this run only (two running copies must not share one), gone afterwards.
        const my::Excel::TempFile picture(".png");
        // The PNG must exist when AddPicture reads it. The scope keeps the temporary file alive
        // until that call returns.
        chart.SavePng(picture.Path());
        // The picture's top-left corner is placed at this cell's position, in row 1.
        const ObjectPtr anchor = sheet.GetObject("Range", ExcelColumnName(pictureColumn) + "1");
        const double top = anchor->Get("Top").AsDouble();
        const double left = anchor->Get("Left").AsDouble();
        // Not linked and saved with the document, so the workbook keeps its own copy after the
        // file goes; width and height of -1 keep the picture's own size.
        sheet.GetObject("Shapes")->Call("AddPicture", picture.Path(), false, true, left, top, -1,
                                        -1);
    }
    sheet.GetObject("Columns")->Call("AutoFit");
}

void BuildReport(const ReportTable& eventsGrid, const ReportChart& hourChart,
                 const ReportChart& minuteChart) {
    // Running spreadsheet instances are left alone: they may hold the user's unsaved work,
    // and this backend leaves no hidden instance behind to clean up.
    const ObjectPtr app = my::Ole::CreateOleObject("Excel.Application");
    app->Set("Caption", "Отчёт ЗЕЛМАР");
    // One sheet per new workbook, so the three Adds below give exactly four sheets; Items 1 to 4
    // are read by position after all exist.
    app->Set("SheetsInNewWorkbook", 1);
    const ObjectPtr workbooks = app->GetObject("Workbooks");
    workbooks->Call("Add");
    const ObjectPtr workbook = workbooks->GetObject("Item", 1);
    const ObjectPtr worksheets = workbook->GetObject("Worksheets");
    worksheets->Call("Add");
    worksheets->Call("Add");
    worksheets->Call("Add");
    const ObjectPtr sheet1 = worksheets->GetObject("Item", 1);
    const ObjectPtr sheet2 = worksheets->GetObject("Item", 2);
    const ObjectPtr sheet3 = worksheets->GetObject("Item", 3);
    const ObjectPtr sheet4 = worksheets->GetObject("Item", 4);

    sheet1->Set("Name", "Часовая история");
    FillChartSheet(hourChart, *sheet1);
    sheet2->Set("Name", "Минутная история");
    FillChartSheet(minuteChart, *sheet2);

    sheet3->Set("Name", "Список событий");
    const ObjectPtr cells = sheet3->GetObject("Cells");
    // Hidden columns (width 0) are skipped without leaving an empty sheet column.
    std::vector<int> shown;
    // Example: column widths {40, 0, 30} give shown = {0, 2}, written to sheet columns 1 and 2.
    for (int j = 0; j < eventsGrid.ColCount(); ++j)
        if (eventsGrid.ColWidth(j) != 0) shown.push_back(j);
    // Grid row i goes to sheet row i + 1, so the grid's first row lands in row 1.
    for (int i = 0; i < eventsGrid.RowCount(); ++i) {
        int column = 1;
        for (int j : shown) {
            const std::string text = eventsGrid.CellText(j, i);
            SetSheetCellText(*cells, column, i + 1, text);
            // Only a cell whose text is exactly "*" gets the grey fill and the dark font.
            if (text == "*") {
                const ObjectPtr item = cells->GetObject("Item", i + 1, column);
                item->GetObject("Font")->Set("Color", kShadedFontColor);
                item->GetObject("Interior")->Set("ColorIndex", kShadedColorIndex);
            }
            ++column;
        }
    }
    sheet3->GetObject("Columns")->Call("AutoFit");
    sheet4->Set("Name", "Сводка");
    FillSummarySheet(hourChart, minuteChart, *sheet4);
    // The application becomes visible only after every sheet is filled, so the user sees the
    // finished workbook.
    app->Set("DisplayAlerts", false);
    app->Set("Visible", true);
}

void RunReport(const ReportTable& eventTable, const ReportChart& hourChart,
               const ReportChart& minuteChart, const WaitWindowFactory& makeWait) {
    // Destroyed when the command ends, whether the report succeeded or raised.
    const std::unique_ptr<WaitWindow> wait = makeWait ? makeWait() : CreateWaitWindow();
    wait->SetProgressVisible(false);
    wait->SetCaption("Формируется отчёт...");
    wait->FitWidth();
    wait->CenterAndShow();
    // The build serves no events, so the window is painted here; otherwise it would stay undrawn
    // for the whole build.
    PaintWaitWindowNow(*wait);
    // Runs to its end here, on the UI thread, without serving any event.
    BuildReport(eventTable, hourChart, minuteChart);
}
