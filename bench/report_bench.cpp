// The spreadsheet report of a full minute graph (97 280 points × 6 series) and an event table
// of 97 280 records, through the real "Excel.Application" backend to a written workbook.
// Prints seconds, cells per second and peak memory.
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/date_time.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"
#include "report/report_sources.h"
#include "report/zelmar_rep.h"

namespace {

// This count sets both the chart's points and the event table's data rows. The cell totals in main
// add one title row to it.
constexpr int kPoints = 97280;  // the minute archive's slots
constexpr int kSeries = 6;

// All x and y values are computed once, in the constructor, before the timer starts. The build
// therefore measures only the writing of the report, with every series active.
class MinuteChart : public ReportChart {
public:
    MinuteChart() {
        const TDateTime t0 = EncodeDateTime(2013, 7, 15, 0, 0);
        x_.resize(kPoints);
        y_.assign(kSeries, std::vector<double>(kPoints));
        // Points are one minute (1/1440 day) apart, so i = 1440 lands one day after t0. Each y is
        // an offset of s × 250 plus a sine of amplitude 100, rounded to three decimals. For
        // example, s = 1 and i = 0 give 250 + 100·sin 1 ≈ 334.147.
        for (int i = 0; i < kPoints; ++i) {
            x_[i] = t0 + i / 1440.0;
            for (int s = 0; s < kSeries; ++s)
                y_[s][i] = std::round((s * 250.0 + 100 * std::sin(i * 0.001 + s)) * 1000) / 1000;
        }
    }
    int SeriesCount() const override { return kSeries; }
    bool SeriesActive(int) const override { return true; }
    std::string SeriesTitle(int s) const override {
        static const char* titles[kSeries] = {"Температура", "Давление", "Канал 1",
                                              "Канал 2",     "Канал 3",  "Канал 4"};
        return titles[s];
    }
    int PointCount(int) const override { return kPoints; }
    TDateTime XValue(int, int i) const override { return x_[i]; }
    double YValue(int s, int i) const override { return y_[s][i]; }
    // The picture is a blank white 1200×600 image, because only the cost of producing a file
    // matters here. A failed save raises a MyException, which fails the build.
    void SavePng(const std::string& path) const override {
        QImage image(1200, 600, QImage::Format_RGB32);
        image.fill(0xffffff);
        if (!image.save(QString::fromStdString(path), "PNG"))
            Raise<MyException>(MY_HERE, "picture not saved");
    }

private:
    std::vector<TDateTime> x_;
    std::vector<std::vector<double>> y_;
};

// The hour graph has zero series and zero points, so the report's data comes only from the minute
// chart and the event table.
class NoChart : public ReportChart {
public:
    int SeriesCount() const override { return 0; }
    bool SeriesActive(int) const override { return false; }
    std::string SeriesTitle(int) const override { return ""; }
    int PointCount(int) const override { return 0; }
    TDateTime XValue(int, int) const override { return 0; }
    double YValue(int, int) const override { return 0; }
    void SavePng(const std::string&) const override {}
};

// The event table as the main window fills it: 17 columns, a title row and one row a record.
class EventTable : public ReportTable {
public:
    // Row 0 holds the titles. Rows 1 to kPoints each have 17 cells: a number, a date, a time, six
    // values and eight flag columns (3 + 6 + 8).
    EventTable() {
        const char* titles[17] = {"№",
                                  "Дата",
                                  "Время",
                                  "Канал 1",
                                  "Канал 2",
                                  "Канал 3",
                                  "Канал 4",
                                  "Температура",
                                  "Давление",
                                  "Включение",
                                  "Сторожевой таймер",
                                  "Перепрограммирование",
                                  "Батарея разряжена",
                                  "Заряд",
                                  "Выключение",
                                  "зарезервировано",
                                  "зарезервировано"};
        rows_.emplace_back(titles, titles + 17);
        const TDateTime t0 = EncodeDateTime(2013, 7, 15, 0, 0);
        const char sep = SystemDecimalSeparator();
        for (int r = 1; r <= kPoints; ++r) {
            const TDateTime t = t0 + (r - 1) / 1440.0;
            std::vector<std::string> row = {std::to_string(r), FormatDateTime("dd.mm.yy", t),
                                            FormatDateTime("hh:nn", t)};
            // Each value is k × 1.5 + (r mod 1000) / 8, written with the system's decimal
            // separator. For example, r = 1001 and k = 2 give 3.125.
            for (int k = 0; k < 6; ++k) row.push_back(FloatToStr(k * 1.5 + (r % 1000) / 8.0, sep));
            // A flag cell is "*" when r + bit is divisible by 9 and empty otherwise. For example,
            // row 2 marks only bit 7.
            for (int bit = 0; bit < 8; ++bit) row.push_back((r + bit) % 9 == 0 ? "*" : "");
            rows_.push_back(std::move(row));
        }
    }
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    int ColCount() const override { return 17; }
    int ColWidth(int) const override { return 40; }
    // The arguments are column first, then row. Row 0 returns a title.
    std::string CellText(int c, int r) const override { return rows_[r][c]; }

private:
    std::vector<std::vector<std::string>> rows_;
};

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ru_maxrss is a high-water mark, in kilobytes on Linux, so a reading can only grow during the
// run.
long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main() {
    char dirTemplate[] = "/tmp/zelmar-report-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    // TMPDIR points into the fresh folder. The workbook size below is the total of whatever files
    // are found there after the build.
    setenv("TMPDIR", dir, 1);
    setenv("ZELMAR_REPORT_OPEN", "0", 1);

    const MinuteChart minute;
    const NoChart hour;
    const EventTable events;
    // Taken once the three inputs exist, this is the peak memory used by generating the data
    // alone. The final reading adds the report build on top of it.
    const long inputsKb = PeakKb();

    const double cpuStart = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    try {
        BuildReport(events, hour, minute);
    } catch (const MyExceptionPtr& e) {
        std::fprintf(stderr, "report failed: %s\n", e->GetMsg().c_str());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = CpuSeconds() - cpuStart;

    // Both tables count kPoints + 1 rows, including the title row. The chart has 2 + kSeries
    // columns: 97 281 × 8 = 778 248 cells. The events have 17 columns: 97 281 × 17 = 1 653 777
    // cells. Together that is 2 432 025 cells.
    const long chartCells = static_cast<long>(kPoints + 1) * (2 + kSeries);
    const long eventCells = static_cast<long>(kPoints + 1) * 17;
    const long cells = chartCells + eventCells;
    long long fileBytes = 0;
    // Names beginning with '.' are skipped, which also leaves out "." and "..". Every other entry
    // is added to the size and then unlinked, so that rmdir can remove the folder.
    if (DIR* d = opendir(dir)) {
        while (dirent* e = readdir(d)) {
            const std::string path = std::string(dir) + "/" + e->d_name;
            struct stat st {};
            if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0) {
                fileBytes += st.st_size;
                unlink(path.c_str());
            }
        }
        closedir(d);
    }
    rmdir(dir);

    std::printf("report: minute graph %d points x %d series, event table %d rows x 17\n", kPoints,
                kSeries, kPoints + 1);
    std::printf("cells written:      %ld (chart %ld, events %ld)\n", cells, chartCells, eventCells);
    // On a shared machine the wall time depends on the load; the CPU time much less.
    std::printf("seconds:            %.3f (CPU %.3f)\n", seconds, cpuSeconds);
    std::printf("cells per second:   %.0f (per CPU second %.0f)\n", cells / seconds,
                cells / cpuSeconds);
    std::printf("workbook file:      %.1f MB\n", fileBytes / 1048576.0);
    std::printf("peak memory:        %.1f MB (inputs alone %.1f MB)\n", PeakKb() / 1024.0,
                inputsKb / 1024.0);
    return 0;
}
