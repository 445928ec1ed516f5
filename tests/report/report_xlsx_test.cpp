// The report through the real "Excel.Application" backend, read back from the written file by
// an independent reader (tests/report/read_xlsx.py over openpyxl and the package's parts).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/console.h"
#include "frame/date_time.h"
#include "frame/format.h"
#include "frame/format_float.h"
#include "frame/text_utils.h"
#include "report/report_files.h"
#include "report/report_fixtures.h"
#include "report/xlsx_writer.h"
#include "report/zelmar_rep.h"
#include "support/test_support.h"

extern char** environ;

namespace {

// Runs the report with the temporary folder at dir and returns the workbook it wrote.
std::string ReportFile(const ReportTable& events, const ReportChart& hour,
                       const ReportChart& minute, const std::string& dir) {
    test::ScopedEnv tmpdir("TMPDIR", dir.c_str());
    test::ScopedEnv open("ZELMAR_REPORT_OPEN", "0");
    BuildReport(events, hour, minute);
    std::string found;
    for (const std::string& f : test::FilesIn(dir))
        if (f.size() > 5 && f.substr(f.size() - 5) == ".xlsx") {
            EXPECT_TRUE(found.empty()) << "more than one workbook: " << f;
            found = dir + "/" + f;
        }
    EXPECT_FALSE(found.empty());
    return found;
}

std::string Num(double v) {
    return FloatToStr(v, SystemDecimalSeparator());
}

std::string Argb(uint32_t rgb) {
    return Format("FF%06X", rgb);
}

const TDateTime kT0 = EncodeDateTime(2013, 7, 15, 9, 0);
TDateTime Minutes(int n) {
    return kT0 + n / 1440.0;
}

class ReportXlsxTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetConsole();
        dir_ = test::MakeTempDir("report-xlsx");
        // The event table as the main window fills it: number, date, time, values, events.
        events_.widths = {40, 0, 40, 40, 40, 60, 60};
        events_.rows = {
            {"№", "Дата", "Время", "Канал 1", "Температура", "Включение", "Сторожевой таймер"},
            {"1", "15.07.13", "09:05", Num(1.25), Num(-0.5), "*", " *"},
            {"2", "15.07.13", "09:06", Num(3), Num(20.125), "**", "*"},
        };
    }
    std::string dir_;
    test::TestTable events_;
};

TEST_F(ReportXlsxTest, ThreeSheetsWithTypedCellsShadingAndPictures) {
    test::TestChart hour;
    hour.series = {
        {"Температура", true, {kT0, Minutes(60), Minutes(120)}, {21.5, 1234.5, -3}},
        {"Давление", false, {kT0, Minutes(60), Minutes(120)}, {700, 701, 702}},
        {"Канал 1", true, {kT0, Minutes(60), Minutes(120)}, {0.125, 2, 1e6}, "0.00"},
    };
    test::TestChart minute;
    minute.pictureWidth = 400;
    minute.pictureHeight = 100;
    minute.series = {
        {"Батарея", false, {kT0, Minutes(1), Minutes(2), Minutes(3)}, {1, 2, 3, 4}},
        {"Канал 2", true, {kT0, Minutes(1), Minutes(2), Minutes(3)}, {5, 6, 7, 8}},
    };
    test::ConsoleCapture console;
    const std::string file = ReportFile(events_, hour, minute, dir_);
    // The path is on the console; nothing but the workbook is left in the folder.
    EXPECT_NE(console.Text().find(file), std::string::npos);
    EXPECT_EQ(test::FilesIn(dir_).size(), 1u);
    EXPECT_NE(file.find("/Отчёт ЗЕЛМАР "), std::string::npos) << file;

    std::string reader;
    const std::vector<test::SheetView> sheets = test::ReadWorkbook(file, &reader);
    ASSERT_EQ(sheets.size(), 3u) << reader;
    EXPECT_EQ(sheets[0].name, "Часовая история");
    EXPECT_EQ(sheets[1].name, "Минутная история");
    EXPECT_EQ(sheets[2].name, "Список событий");

    // Hour sheet: titles of the active series, then dates, times and values stored as such.
    const test::SheetView& h = sheets[0];
    EXPECT_EQ(h.Text(1, 1), "Дата");
    EXPECT_EQ(h.Text(1, 2), "Время");
    EXPECT_EQ(h.Text(1, 3), "Температура");
    EXPECT_EQ(h.Text(1, 4), "Канал 1");
    EXPECT_EQ(h.Kind(1, 5), "none");
    const char* times[] = {"09:00:00", "10:00:00", "11:00:00"};
    const double temps[] = {21.5, 1234.5, -3}, channel[] = {0.13, 2, 1e6};
    for (int j = 0; j < 3; ++j) {
        const int row = j + 2;
        EXPECT_EQ(h.Kind(row, 1), "date");
        EXPECT_EQ(h.Text(row, 1), "2013-07-15");
        EXPECT_EQ(h.NumberFormat(row, 1), "dd.mm.yyyy");
        EXPECT_EQ(h.Kind(row, 2), "time");
        EXPECT_EQ(h.Text(row, 2), times[j]);
        EXPECT_EQ(h.NumberFormat(row, 2), "hh:mm");
        EXPECT_EQ(h.Kind(row, 3), "number");
        EXPECT_DOUBLE_EQ(h.Number(row, 3), temps[j]);
        EXPECT_EQ(h.Kind(row, 4), "number");
        EXPECT_DOUBLE_EQ(h.Number(row, 4), channel[j]);
        EXPECT_EQ(h.NumberFormat(row, 4), "0.00");
    }
    // 1 234,5 was written with digit groups and one decimal, and is shown so.
    EXPECT_EQ(h.NumberFormat(3, 3), "#,##0.0");
    EXPECT_EQ(h.Kind(5, 1), "none");
    // Two active series: titles in columns 1…4, the picture at F1, at its natural size.
    ASSERT_EQ(h.pictures.size(), 1);
    const QJsonObject pic = h.pictures[0].toObject();
    EXPECT_EQ(pic["col"].toInt(), 5);
    EXPECT_EQ(pic["row"].toInt(), 0);
    EXPECT_EQ(pic["colOff"].toInt(), 0);
    EXPECT_EQ(pic["rowOff"].toInt(), 0);
    // Within a pixel (9525 EMU): a PNG stores 96 dpi as 3780 dots per metre, 96.012 dpi.
    EXPECT_NEAR(pic["cx"].toInt(), 320 * 9525, 9525);
    EXPECT_NEAR(pic["cy"].toInt(), 200 * 9525, 9525);
    // Columns fitted to their texts: the dates are wider than the times, the empty stay.
    EXPECT_GT(h.Width("A"), h.Width("B"));
    EXPECT_GT(h.Width("C"), h.Width("B"));
    EXPECT_LT(h.Width("F"), 0);

    // Minute sheet: the inactive first series still gives one row per point.
    const test::SheetView& m = sheets[1];
    EXPECT_EQ(m.Text(1, 3), "Канал 2");
    EXPECT_EQ(m.Kind(1, 4), "none");
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(m.Text(j + 2, 2), Format("09:%02d:00", j));
        EXPECT_DOUBLE_EQ(m.Number(j + 2, 3), 5 + j);
    }
    EXPECT_EQ(m.Kind(6, 1), "none");
    ASSERT_EQ(m.pictures.size(), 1);
    EXPECT_EQ(m.pictures[0].toObject()["col"].toInt(), 4);
    EXPECT_NEAR(m.pictures[0].toObject()["cx"].toInt(), 400 * 9525, 9525);

    // Event sheet: the hidden "Дата" column is left out; only the exact "*" is shaded.
    const test::SheetView& e = sheets[2];
    EXPECT_EQ(e.Text(1, 1), "№");
    EXPECT_EQ(e.Text(1, 2), "Время");
    EXPECT_EQ(e.Text(1, 6), "Сторожевой таймер");
    EXPECT_EQ(e.Kind(1, 7), "none");
    EXPECT_EQ(e.Kind(2, 1), "number");
    EXPECT_EQ(e.Kind(2, 2), "time");
    EXPECT_EQ(e.Text(2, 2), "09:05:00");
    EXPECT_DOUBLE_EQ(e.Number(2, 3), 1.25);
    EXPECT_DOUBLE_EQ(e.Number(2, 4), -0.5);
    EXPECT_DOUBLE_EQ(e.Number(3, 4), 20.125);
    const std::string grey = Argb(my::Excel::PaletteRgb(15));
    const uint32_t markRgb = my::Excel::SystemColorRgb(18);
    const std::string mark = Argb(markRgb);
    EXPECT_EQ(grey, "FFC0C0C0");
    // The mark is readable on its shading: far darker than the grey.
    auto luma = [](uint32_t rgb) {
        return 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
    };
    EXPECT_GT(luma(0xC0C0C0) - luma(markRgb), 100.0) << mark;
    struct Mark {
        int row, col;
        const char* text;
        bool shaded;
    };
    for (const Mark& k : {Mark{2, 5, "*", true}, Mark{2, 6, " *", false}, Mark{3, 5, "**", false},
                          Mark{3, 6, "*", true}}) {
        const QJsonObject c = e.At(k.row, k.col);
        EXPECT_EQ(c["kind"].toString().toStdString(), "text");
        EXPECT_EQ(c["value"].toString().toStdString(), k.text);
        EXPECT_EQ(c["fill"].toString().toStdString(), k.shaded ? grey : "") << k.text;
        EXPECT_EQ(c["font"].toString().toStdString(), k.shaded ? mark : "") << k.text;
    }
    EXPECT_GT(e.Width("F"), e.Width("A"));
    EXPECT_TRUE(e.pictures.empty());
}

TEST_F(ReportXlsxTest, ChartWithoutSeriesGivesAnEmptyNamedSheet) {
    test::TestChart none;
    test::TestChart minute;
    minute.series = {{"Канал 1", true, {kT0}, {1}}};
    const std::vector<test::SheetView> sheets =
        test::ReadWorkbook(ReportFile(events_, none, minute, dir_));
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].name, "Часовая история");
    EXPECT_TRUE(sheets[0].cells.empty());
    EXPECT_TRUE(sheets[0].pictures.empty());
    EXPECT_EQ(sheets[1].Text(1, 3), "Канал 1");
    EXPECT_EQ(sheets[1].pictures.size(), 1);
}

TEST_F(ReportXlsxTest, SeriesOfDifferentLengthsMatchByInstant) {
    // After "Очистить" on one series and "Удалить видимые точки" on another.
    test::TestChart chart;
    chart.series = {
        {"A", true, {Minutes(0), Minutes(1), Minutes(2)}, {10, 11, 12}},
        {"B", true, {Minutes(1), Minutes(2)}, {21, 22}},
        {"C", false, {Minutes(5)}, {99}},
        {"D", true, {Minutes(0), Minutes(1), Minutes(2), Minutes(3)}, {30, 31, 32, 33}},
    };
    test::TestChart none;
    const std::vector<test::SheetView> sheets =
        test::ReadWorkbook(ReportFile(events_, chart, none, dir_));
    ASSERT_FALSE(sheets.empty());
    const test::SheetView& s = sheets[0];
    EXPECT_EQ(s.Text(1, 3), "A");
    EXPECT_EQ(s.Text(1, 4), "B");
    EXPECT_EQ(s.Text(1, 5), "D");
    // Row per instant 09:00 … 09:03; a series without a point there leaves its cell empty.
    const char* expected[4][3] = {
        {"10", "", "30"}, {"11", "21", "31"}, {"12", "22", "32"}, {"", "", "33"}};
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(s.Text(j + 2, 2), Format("09:%02d:00", j));
        for (int k = 0; k < 3; ++k) {
            if (*expected[j][k])
                EXPECT_DOUBLE_EQ(s.Number(j + 2, k + 3), std::stod(expected[j][k]));
            else
                EXPECT_EQ(s.Kind(j + 2, k + 3), "none") << j << "," << k;
        }
    }
    EXPECT_EQ(s.Kind(6, 1), "none");
    EXPECT_EQ(s.pictures[0].toObject()["col"].toInt(), 6);
}

// Programs named as spreadsheet processes, started by the test.
struct NamedProcess {
    pid_t pid = -1;
    NamedProcess(const std::string& dir, const std::string& name) {
        const std::string link = dir + "/" + name;
        EXPECT_EQ(::symlink("/bin/sleep", link.c_str()), 0);
        std::vector<std::string> args = {name, "600"};
        char* argv[] = {args[0].data(), args[1].data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid, link.c_str(), nullptr, nullptr, argv, environ), 0);
    }
    bool Running() const { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
    ~NamedProcess() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

TEST_F(ReportXlsxTest, RunningSpreadsheetProcessesAreLeftAlone) {
    const std::string bin = test::MakeTempDir("report-procs");
    NamedProcess excel(bin, "excel.exe");
    NamedProcess office(bin, "soffice.bin");
    test::TestChart hour;
    hour.series = {{"T", true, {kT0}, {1}}};
    ReportFile(events_, hour, hour, dir_);
    EXPECT_TRUE(excel.Running());
    EXPECT_TRUE(office.Running());
}

TEST(ReportFilesTest, TwoWorkbooksOfOneSecondGetTwoFiles) {
    const std::string dir = test::MakeTempDir("report-names");
    test::ScopedEnv tmpdir("TMPDIR", (dir + "/").c_str());
    // Wait for a pair made within one second (the clock may tick between the two).
    const std::string prefix = dir + "/Отчёт ";
    const size_t stamp = std::string("yyyy-mm-dd hh-nn-ss").size();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string a = my::Excel::CreateWorkbookFile("Отчёт");
        const std::string b = my::Excel::CreateWorkbookFile("Отчёт");
        ASSERT_NE(a, b);
        EXPECT_TRUE(test::FileExists(a));
        EXPECT_TRUE(test::FileExists(b));
        ASSERT_EQ(a.rfind(prefix, 0), 0u) << a;
        ASSERT_EQ(b.rfind(prefix, 0), 0u) << b;
        if (a.substr(prefix.size(), stamp) == b.substr(prefix.size(), stamp)) return;
    }
    FAIL() << "no two workbooks within one second";
}

}  // namespace
