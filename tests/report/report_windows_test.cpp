// The report over the main window's own event grid and graph frames.
#include <QImage>
#include <QTest>
#include <memory>

#include "frame/date_time.h"
#include "graph/frame_graph.h"
#include "graph/graph_series.h"
#include "main/graph_report_chart.h"
#include "report/report_fixtures.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"

class ReportWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // One temporary home for all test functions, dropped in cleanupTestCase.
    void initTestCase() { home_ = std::make_unique<test::ScopedHome>("report_windows"); }
    void cleanupTestCase() { home_.reset(); }

    void gridAndGraphFramesGoToTheWorkbook() {
        TStringGrid grid;
        grid.SetColCount(4);
        grid.SetRowCount(3);
        // A header row and two event rows in four columns.
        const char* texts[3][4] = {{"№", "Дата", "Время", "Включение"},
                                   {"1", "15.07.13", "09:05", "*"},
                                   {"2", "15.07.13", "09:06", "**"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) grid.SetCellUtf8(c, r, texts[r][c]);
        // A width of 0 hides "Дата". The event sheet then has "Время" in column 2, which shows the
        // hidden column is left out.
        grid.SetColWidth(1, 0);

        TFrameGraph hour;
        for (const char* title : {"Температура", "Давление", "Канал 1"}) hour.AddSeries(title);
        // "Давление" is inactive, so the hour sheet has "Температура" in column 3 and "Канал 1" in
        // column 4.
        hour.Series(1)->SetActive(false);
        hour.Series(2)->SetValueFormat("0.00");
        const TDateTime t0 = EncodeDateTime(2013, 7, 15, 9, 0);
        for (int s = 0; s < 3; ++s)
            for (int i = 0; i < 3; ++i) hour.Series(s)->AddXY(t0 + i / 24.0, 10 * s + i + 0.125);
        // The summary takes the points of the time shown and the series' own rules.
        hour.SetTimeRange(t0 + 1 / 24.0, t0 + 2 / 24.0);
        Zelmar::FigureRules rules;
        rules.minuteChannel = rules.thresholds = true;
        rules.threshold1 = 22;
        rules.threshold2 = 100;
        hour.Series(2)->SetRules(rules);
        hour.resize(900, 500);
        // The frame is shown and exposed before the report, so it can render its chart picture.
        hour.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hour));
        TFrameGraph minute;  // no series: an empty sheet

        const std::string dir = test::MakeTempDir("report-windows");
        {
            // TMPDIR points at dir only for the report, so nothing else writes there.
            test::ScopedEnv tmpdir("TMPDIR", dir.c_str());
            RunReport(grid, hour, minute);
        }
        std::string file;
        // This keeps the last name listed; the next check proves there is only one.
        for (const std::string& f : test::FilesIn(dir)) file = dir + "/" + f;
        QCOMPARE(test::FilesIn(dir).size(), size_t(1));  // the chart's picture is gone
        std::string reader;
        const std::vector<test::SheetView> sheets = test::ReadWorkbook(file, &reader);
        QVERIFY2(sheets.size() == 4, reader.c_str());

        const test::SheetView& h = sheets[0];
        QCOMPARE(h.name, std::string("Часовая история"));
        QCOMPARE(h.Text(1, 3), std::string("Температура"));
        QCOMPARE(h.Text(1, 4), std::string("Канал 1"));
        QCOMPARE(h.Text(4, 2), std::string("11:00:00"));
        QCOMPARE(h.Number(3, 3), 1.125);
        QCOMPARE(h.NumberFormat(3, 3), std::string("0.000"));  // "1.125" as shown
        // Канал 1 at 09:00 is 20.125. With its "0.00" format it is stored as 20.13.
        QCOMPARE(h.Number(2, 4), 20.13);
        QCOMPARE(h.NumberFormat(2, 4), std::string("0.00"));
        // The graph frame's own picture of its chart, at F1 and at its size.
        QCOMPARE(h.pictures.size(), 1);
        const QJsonObject pic = h.pictures[0].toObject();
        QCOMPARE(pic["col"].toInt(), 5);
        QCOMPARE(pic["row"].toInt(), 0);
        const std::string png = dir + "/chart.png";
        hour.SaveChartPng(png);
        const QImage chart(QString::fromStdString(png));
        QVERIFY(!chart.isNull());
        // 9525 EMU is one pixel at 96 dpi; the size may differ from the frame's own PNG by at most
        // one pixel.
        QVERIFY(std::abs(pic["cx"].toInt() - chart.width() * 9525) <= 9525);
        QVERIFY(std::abs(pic["cy"].toInt() - chart.height() * 9525) <= 9525);

        QCOMPARE(sheets[1].name, std::string("Минутная история"));
        QVERIFY(sheets[1].cells.empty());

        const test::SheetView& e = sheets[2];
        QCOMPARE(e.Text(1, 2), std::string("Время"));
        QCOMPARE(e.Text(2, 3), std::string("*"));
        // Only the exact "*" is shaded; "**" gets no fill.
        QCOMPARE(e.At(2, 3)["fill"].toString(), QString("FFC0C0C0"));
        QCOMPARE(e.Text(3, 3), std::string("**"));
        QVERIFY(e.At(3, 3)["fill"].isNull());

        const test::SheetView& sum = sheets[3];
        QCOMPARE(sum.name, std::string("Сводка"));
        QCOMPARE(sum.Text(2, 1), std::string("Часовая история: Температура"));
        QCOMPARE(sum.Number(2, 2), 1.125);
        QCOMPARE(sum.Text(2, 3), std::string("2013-07-15T10:00:00"));
        QCOMPARE(sum.Number(2, 4), 2.125);
        // "Температура" has no rules, so this summary cell stays empty, whereas "Канал 1" fills
        // its columns 8 to 10.
        QCOMPARE(sum.Kind(2, 9), std::string("none"));
        QCOMPARE(sum.Text(3, 1), std::string("Часовая история: Канал 1"));
        QCOMPARE(sum.Number(3, 6), 21.625);
        QCOMPARE(sum.Kind(3, 7), std::string("none"));  // no fifteen minutes in a row
        QCOMPARE(sum.Number(3, 8), (21.125 + 22.125) / 480);
        QCOMPARE(sum.Number(3, 9), 1.0);
        QCOMPARE(sum.Number(3, 10), 0.0);
        // Only the two active hour series give summary rows; the empty minute frame adds none.
        QCOMPARE(sum.Kind(4, 1), std::string("none"));
    }

private:
    std::unique_ptr<test::ScopedHome> home_;
};

QTEST_MAIN(ReportWindowsTest)
#include "report_windows_test.moc"
