// The event sheet of the report read from the main window's own string grid.
#include <QTest>

#include "main/grid_report_table.h"
#include "report/report_fixtures.h"
#include "report/zelmar_rep.h"
#include "support/test_support.h"
#include "widgets/string_grid.h"

class ReportGridTest : public QObject {
    Q_OBJECT

private slots:
    // A hidden column and the grid's number column must be dropped or reshaped on the event sheet,
    // and a cell's fill must depend on its exact text.
    void visibleCellsOfTheGridGoToTheEventSheet() {
        // The event table as the main window builds it: a title row, a number column.
        TStringGrid grid;
        grid.SetColCount(5);
        grid.SetRowCount(3);
        grid.SetFixedRows(1);
        grid.SetFixedCols(1);
        const char* texts[3][5] = {{"№", "Дата", "Время", "Включение", "Заряд"},
                                   {"1", "15.07.13", "09:05", "*", " *"},
                                   {"2", "15.07.13", "09:06", "**", "*"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) grid.SetCellUtf8(c, r, texts[r][c]);
        grid.SetColWidth(1, 0);  // "Дата" hidden by the visible-columns dialog

        const std::string dir = test::MakeTempDir("report-grid");
        {
            // TMPDIR is pointed at a fresh folder only while building, so the report's file is the
            // folder's only entry.
            test::ScopedEnv tmpdir("TMPDIR", dir.c_str());
            const test::TestChart none;
            BuildReport(GridReportTable(grid), none, none);
        }
        const std::vector<std::string> files = test::FilesIn(dir);
        QCOMPARE(files.size(), size_t(1));
        std::string reader;
        const std::vector<test::SheetView> sheets =
            test::ReadWorkbook(dir + "/" + files[0], &reader);
        // The event sheet is the third; on failure the reader's output is shown.
        QVERIFY2(sheets.size() == 3, reader.c_str());
        const test::SheetView& e = sheets[2];
        QCOMPARE(e.name, std::string("Список событий"));
        // Width 0 hides "Дата", so the sheet has four columns; "" marks cells not compared as
        // text.
        const char* expected[3][4] = {{"№", "Время", "Включение", "Заряд"},
                                      {"", "09:05:00", "*", " *"},
                                      {"", "09:06:00", "**", "*"}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                if (*expected[r][c]) QCOMPARE(e.Text(r + 1, c + 1), std::string(expected[r][c]));
        // The number column is read back as numbers, not texts.
        QCOMPARE(e.Number(2, 1), 1.0);
        QCOMPARE(e.Number(3, 1), 2.0);
        // No fifth column exists once the hidden one is dropped.
        QCOMPARE(e.Kind(1, 5), std::string("none"));
        // Only a cell whose text is exactly "*" is filled; " *" and "**" are not.
        QCOMPARE(e.At(2, 3)["fill"].toString(), QString("FFC0C0C0"));
        QVERIFY(e.At(2, 4)["fill"].isNull());
        QVERIFY(e.At(3, 3)["fill"].isNull());
        QCOMPARE(e.At(3, 4)["fill"].toString(), QString("FFC0C0C0"));
    }
};

QTEST_MAIN(ReportGridTest)
#include "report_grid_test.moc"
