#pragma once

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame/my_exception.h"
#include "report/ole_automation.h"
#include "report/report_sources.h"

namespace test {

struct TestSeries {
    std::string title;
    bool active = true;
    std::vector<TDateTime> x;
    std::vector<double> y;
    std::string format = ReportChart::kDefaultValueFormat;
};

// A chart of plain data; its picture is a plain PNG of the given size.
class TestChart : public ReportChart {
public:
    std::vector<TestSeries> series;
    int pictureWidth = 320, pictureHeight = 200;
    mutable std::vector<std::string> picturePaths;

    int SeriesCount() const override { return static_cast<int>(series.size()); }
    bool SeriesActive(int s) const override { return series[s].active; }
    std::string SeriesTitle(int s) const override { return series[s].title; }
    int PointCount(int s) const override { return static_cast<int>(series[s].x.size()); }
    TDateTime XValue(int s, int i) const override { return series[s].x.at(i); }
    double YValue(int s, int i) const override { return series[s].y.at(i); }
    std::string ValueFormat(int s) const override { return series[s].format; }
    void SavePng(const std::string& path) const override {
        picturePaths.push_back(path);
        QImage image(pictureWidth, pictureHeight, QImage::Format_RGB32);
        image.fill(0x3366cc);
        // The screen's 96 dpi: the picture's natural size is then its size in pixels.
        image.setDotsPerMeterX(3780);
        image.setDotsPerMeterY(3780);
        if (!image.save(QString::fromStdString(path), "PNG"))
            Raise<MyException>(MY_HERE, "picture not saved: " + path);
    }
};

// A string grid of plain data: rows of texts and a width per column (0 = hidden).
class TestTable : public ReportTable {
public:
    std::vector<std::vector<std::string>> rows;
    std::vector<int> widths;

    int RowCount() const override { return static_cast<int>(rows.size()); }
    int ColCount() const override { return static_cast<int>(widths.size()); }
    int ColWidth(int c) const override { return widths[c]; }
    std::string CellText(int c, int r) const override { return rows[r].at(c); }
};

// An automation server that records every call as a line of text:
//   "get app.Workbooks", "set app.Caption = \"…\"", "call app.Workbooks.Add()".
// Objects are named by the path that reached them. Top and Left read 15 and 240; a picture
// file is checked at the call (it must exist and be a PNG) and shown as <png>.
struct CallRecorder {
    std::vector<std::string> calls;
    std::vector<std::string> pictureFiles;
    std::vector<bool> pictureWasPng;
    // Runs after a call is recorded (tests look at the world in the middle of a report).
    std::function<void(const std::string& line)> onCall;
};

std::string VariantText(const my::Ole::Variant& v);

class RecordingObject : public my::Ole::Object {
public:
    RecordingObject(std::shared_ptr<CallRecorder> rec, std::string path)
        : rec_(std::move(rec)), path_(std::move(path)) {}
    std::string TypeName() const override { return path_; }
    my::Ole::Variant Dispatch(my::Ole::Invoke how, std::string_view member,
                              my::Ole::Args args) override;

private:
    std::shared_ptr<CallRecorder> rec_;
    std::string path_;
};

// Puts the recording server in place of "Excel.Application" for its lifetime.
class ScopedRecordingExcel {
public:
    ScopedRecordingExcel();
    ~ScopedRecordingExcel();
    CallRecorder& Recorder() { return *rec_; }

private:
    std::shared_ptr<CallRecorder> rec_;
    my::Ole::ServerFactory prev_;
};

// One sheet of a written workbook as an independent reader (openpyxl, and the package's
// drawing parts for the pictures) sees it: see read_xlsx.py.
struct SheetView {
    std::string name;
    std::map<std::pair<int, int>, QJsonObject> cells;  // (row, col) from 1
    QJsonObject widths;                                // column letters → width
    QJsonArray pictures;                               // anchors: col, row, colOff, rowOff, cx, cy

    QJsonObject At(int row, int col) const;
    std::string Text(int row, int col) const;
    // "number", "text", "bool", "date", "time", "datetime"; "none" for no cell.
    std::string Kind(int row, int col) const;
    double Number(int row, int col) const;
    std::string NumberFormat(int row, int col) const;
    // -1 when the column keeps the default width.
    double Width(const char* column) const;
};

// The sheets of a workbook file in tab order; empty when the reader failed (its output, if
// asked for, says why).
std::vector<SheetView> ReadWorkbook(const std::string& xlsx, std::string* readerOutput = nullptr);

// The names in a folder, without "." and "..".
std::vector<std::string> FilesIn(const std::string& dir);
// The text as one word of a shell command.
std::string ShellQuote(const std::string& s);
// Runs a shell command and returns what it printed on its standard output.
std::string RunCommand(const std::string& command);

}  // namespace test
