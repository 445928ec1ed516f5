#include "report/zelmar_rep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "frame/format.h"
#include "frame/format_float.h"
#include "frame/my_exception.h"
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

// The points of one series in ascending X; series keep them so, and an unsorted one is
// walked through a sorted index instead of failing the merge.
class SeriesCursor {
public:
    SeriesCursor(const ReportChart& chart, int series)
        : chart_(chart), series_(series), count_(chart.PointCount(series)) {
        bool sorted = true;
        for (int i = 1; i < count_ && sorted; ++i)
            sorted = !(chart.XValue(series, i) < chart.XValue(series, i - 1));
        if (!sorted) {
            order_.resize(count_);
            for (int i = 0; i < count_; ++i) order_[i] = i;
            std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
                return chart.XValue(series, a) < chart.XValue(series, b);
            });
        }
        SkipNaN();
    }
    int Series() const { return series_; }
    bool AtEnd() const { return pos_ >= count_; }
    int Point() const { return order_.empty() ? pos_ : order_[pos_]; }
    TDateTime X() const { return chart_.XValue(series_, Point()); }
    void Next() {
        ++pos_;
        SkipNaN();
    }

private:
    // A point without a date-time has no row.
    void SkipNaN() {
        while (!AtEnd() && std::isnan(X())) ++pos_;
    }

    const ReportChart& chart_;
    int series_;
    int count_;
    int pos_ = 0;
    std::vector<int> order_;
};

}  // namespace

ChartRows MergeChartRows(const ReportChart& chart) {
    ChartRows rows;
    if (chart.SeriesCount() == 0) return rows;
    for (int s = 0; s < chart.SeriesCount(); ++s)
        if (chart.SeriesActive(s)) rows.active.push_back(s);
    // The first series gives rows whether or not it is shown; every active series its own.
    std::vector<SeriesCursor> cursors;
    cursors.emplace_back(chart, 0);
    for (int s : rows.active)
        if (s != 0) cursors.emplace_back(chart, s);
    const size_t firstActive = !rows.active.empty() && rows.active[0] == 0 ? 1 : 0;
    rows.x.reserve(chart.PointCount(0));
    rows.points.reserve(chart.PointCount(0) * rows.active.size());
    for (;;) {
        TDateTime x = std::numeric_limits<double>::infinity();
        bool any = false;
        for (const SeriesCursor& c : cursors)
            if (!c.AtEnd()) {
                x = std::min(x, c.X());
                any = true;
            }
        if (!any) break;
        rows.x.push_back(x);
        // cursors[0] is series 0; it has a column only when it is active.
        for (size_t k = 0; k < cursors.size(); ++k) {
            SeriesCursor& c = cursors[k];
            const bool here = !c.AtEnd() && c.X() == x;
            if (k > 0 || firstActive) rows.points.push_back(here ? c.Point() : -1);
            if (here) c.Next();
        }
    }
    return rows;
}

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
    const int pictureColumn = column + 1;
    for (size_t j = 0; j < rows.x.size(); ++j) {
        const int row = static_cast<int>(j) + 2;
        SetSheetCellText(*cells, 1, row, FormatDateTime("dd.mm.yyyy", rows.x[j]));
        SetSheetCellText(*cells, 2, row, FormatDateTime("hh:nn", rows.x[j]));
        for (size_t k = 0; k < rows.active.size(); ++k) {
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
        chart.SavePng(picture.Path());
        const ObjectPtr anchor = sheet.GetObject("Range", ExcelColumnName(pictureColumn) + "1");
        const double top = anchor->Get("Top").AsDouble();
        const double left = anchor->Get("Left").AsDouble();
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
    app->Set("SheetsInNewWorkbook", 1);
    const ObjectPtr workbooks = app->GetObject("Workbooks");
    workbooks->Call("Add");
    const ObjectPtr workbook = workbooks->GetObject("Item", 1);
    const ObjectPtr worksheets = workbook->GetObject("Worksheets");
    worksheets->Call("Add");
    worksheets->Call("Add");
    const ObjectPtr sheet1 = worksheets->GetObject("Item", 1);
    const ObjectPtr sheet2 = worksheets->GetObject("Item", 2);
    const ObjectPtr sheet3 = worksheets->GetObject("Item", 3);

    sheet1->Set("Name", "Часовая история");
    FillChartSheet(hourChart, *sheet1);
    sheet2->Set("Name", "Минутная история");
    FillChartSheet(minuteChart, *sheet2);

    sheet3->Set("Name", "Список событий");
    const ObjectPtr cells = sheet3->GetObject("Cells");
    // Hidden columns (width 0) are skipped without leaving an empty sheet column.
    std::vector<int> shown;
    for (int j = 0; j < eventsGrid.ColCount(); ++j)
        if (eventsGrid.ColWidth(j) != 0) shown.push_back(j);
    for (int i = 0; i < eventsGrid.RowCount(); ++i) {
        int column = 1;
        for (int j : shown) {
            const std::string text = eventsGrid.CellText(j, i);
            SetSheetCellText(*cells, column, i + 1, text);
            if (text == "*") {
                const ObjectPtr item = cells->GetObject("Item", i + 1, column);
                item->GetObject("Font")->Set("Color", kShadedFontColor);
                item->GetObject("Interior")->Set("ColorIndex", kShadedColorIndex);
            }
            ++column;
        }
    }
    sheet3->GetObject("Columns")->Call("AutoFit");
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
    PaintWaitWindowNow(*wait);
    // Runs to its end here, on the UI thread, without serving any event.
    BuildReport(eventTable, hourChart, minuteChart);
}
