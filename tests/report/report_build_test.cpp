/*
 * Tests the report builder and the spreadsheet automation objects it drives. BuildReport runs
 * against a recording server whose recorder keeps every get, set and call as a text line, so the
 * whole sequence can be compared, and its onCall hook lets one call fail. TMPDIR is pointed at a
 * fresh folder so the chart picture's file can be checked. The smaller tests cover the parts:
 * merging chart series onto shared time rows, column letter names, turning cell texts into
 * numbers, dates and times with a format, and the messages and read-back behaviour of the
 * automation objects.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "frame/date_time.h"
#include "frame/format_float.h"
#include "frame/my_exception.h"
#include "report/excel_application.h"
#include "report/excel_workbook.h"
#include "report/report_fixtures.h"
#include "report/zelmar_rep.h"
#include "support/test_support.h"

namespace {

using my::Ole::ObjectPtr;

// The group separator used in the cases with a comma as the decimal sign.
const std::string kNbsp = "\xC2\xA0";

// ---------------------------------------------------------------------------------------
// The call sequence of a report, against a recording server.

TEST(BuildReportTest, CallSequence) {
    const std::string tmp = test::MakeTempDir("report-calls");
    test::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    test::ScopedRecordingExcel excel;

    // Each series is a name, an active flag, instants, values and an optional number format. The
    // inactive "Давление" gets no column, and "Канал 1" uses its own "0.0" instead of the default
    // "#,##0.###".
    test::TestChart hour;
    const TDateTime t1 = EncodeDateTime(2013, 7, 15, 9, 5), t2 = EncodeDateTime(2013, 7, 15, 10, 5);
    hour.series = {{"Температура", true, {t1, t2}, {21.5, 1234.25}},
                   {"Давление", false, {t1, t2}, {700, 701}},
                   {"Канал 1", true, {t1, t2}, {0.25, 3}, "0.0"}};
    test::TestChart minute;  // no series: its sheet stays empty
    test::TestTable events;
    // A width of 0 hides a table column: "Дата" is left out, so on the sheet "№" and "Время"
    // become columns 1 and 2.
    events.widths = {40, 0, 40};
    events.rows = {{"№", "Дата", "Время"}, {"1", "15.07.13", "*"}, {"2", " *", "**"}};

    BuildReport(events, hour, minute);

    const std::string sc = "app.Workbooks.Item(1).Worksheets";
    const std::string s1 = sc + ".Item(1)", s3 = sc + ".Item(3)";
    // The new workbook gets one sheet, and two more are added to make three: hour history, minute
    // history and events. Sheet 2 is only renamed, as the minute chart has no series.
    std::vector<std::string> expected = {
        "set app.Caption = \"Отчёт ЗЕЛМАР\"",
        "set app.SheetsInNewWorkbook = 1",
        "get app.Workbooks",
        "call app.Workbooks.Add()",
        "get app.Workbooks.Item(1)",
        "get app.Workbooks.Item(1).Worksheets",
        "call " + sc + ".Add()",
        "call " + sc + ".Add()",
        "get " + sc + ".Item(1)",
        "get " + sc + ".Item(2)",
        "get " + sc + ".Item(3)",
        "set " + s1 + ".Name = \"Часовая история\"",
        "get " + s1 + ".Cells",
    };
    // Each cell write is two recorded lines: a get of Cells.Item(row, column), then a set of its
    // Value to the text.
    auto cell = [&](const std::string& sheet, int row, int col, const std::string& text) {
        const std::string item =
            sheet + ".Cells.Item(" + std::to_string(row) + "," + std::to_string(col) + ")";
        expected.push_back("get " + item);
        expected.push_back("set " + item + ".Value = \"" + text + "\"");
    };
    cell(s1, 1, 1, "Дата");
    cell(s1, 1, 2, "Время");
    cell(s1, 1, 3, "Температура");
    cell(s1, 1, 4, "Канал 1");
    cell(s1, 2, 1, "15.07.2013");
    cell(s1, 2, 2, "09:05");
    // The values are formatted in the user's locale, so the expected texts are made with the same
    // function instead of being written out.
    cell(s1, 2, 3, FormatFloatInUserLocale("#,##0.###", 21.5));
    cell(s1, 2, 4, FormatFloatInUserLocale("0.0", 0.25));
    cell(s1, 3, 1, "15.07.2013");
    cell(s1, 3, 2, "10:05");
    cell(s1, 3, 3, FormatFloatInUserLocale("#,##0.###", 1234.25));
    cell(s1, 3, 4, FormatFloatInUserLocale("0.0", 3));
    // The picture goes at F1: its Top and Left are read, then AddPicture is called with a left of
    // 240, the same as F1's Left of five 48-point default columns in the automation test below.
    for (const std::string& line : {
             "get " + s1 + ".Range(\"F1\")",
             "get " + s1 + ".Range(\"F1\").Top",
             "get " + s1 + ".Range(\"F1\").Left",
             "get " + s1 + ".Shapes",
             "call " + s1 + ".Shapes.AddPicture(<png>,false,true,240,15,-1,-1)",
             "get " + s1 + ".Columns",
             "call " + s1 + ".Columns.AutoFit()",
             "set " + sc + ".Item(2).Name = \"Минутная история\"",
             "set " + s3 + ".Name = \"Список событий\"",
             "get " + s3 + ".Cells",
         })
        expected.push_back(line);
    // The hidden second column is left out; only the exact "*" is shaded.
    cell(s3, 1, 1, "№");
    cell(s3, 1, 2, "Время");
    cell(s3, 2, 1, "1");
    cell(s3, 2, 2, "*");
    // Only the cell holding exactly "*" gets a font colour and a shading index; " *" and "**" are
    // written as plain text.
    const std::string star = s3 + ".Cells.Item(2,2)";
    for (const std::string& line : {
             "get " + star,
             "get " + star + ".Font",
             "set " + star + ".Font.Color = -2147483630",
             "get " + star + ".Interior",
             "set " + star + ".Interior.ColorIndex = 15",
         })
        expected.push_back(line);
    cell(s3, 3, 1, "2");
    cell(s3, 3, 2, "**");
    for (const std::string& line : {
             "get " + s3 + ".Columns",
             "call " + s3 + ".Columns.AutoFit()",
             std::string("set app.DisplayAlerts = false"),
             std::string("set app.Visible = true"),
         })
        expected.push_back(line);

    EXPECT_EQ(excel.Recorder().calls, expected);

    // The picture was a PNG file of its own in the temporary folder, and is gone.
    ASSERT_EQ(excel.Recorder().pictureFiles.size(), 1u);
    EXPECT_TRUE(excel.Recorder().pictureWasPng[0]);
    EXPECT_EQ(excel.Recorder().pictureFiles[0].rfind(tmp + "/", 0), 0u);
    EXPECT_FALSE(test::FileExists(excel.Recorder().pictureFiles[0]));
}

// The hook throws on AddPicture. BuildReport must pass on that error, still delete the picture
// file, and make no call after it, so the last recorded line is the AddPicture call.
TEST(BuildReportTest, FailureEndsTheReportAndRemovesThePicture) {
    const std::string tmp = test::MakeTempDir("report-fail");
    test::ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    test::ScopedRecordingExcel excel;
    excel.Recorder().onCall = [](const std::string& line) {
        if (line.find("AddPicture") != std::string::npos)
            Raise<MyException>(MY_HERE, "refused picture");
    };
    test::TestChart hour;
    hour.series = {{"T", true, {EncodeDate(2013, 7, 15)}, {1}}};
    test::TestTable events;
    EXPECT_EQ(test::ErrorOf([&] { BuildReport(events, hour, hour); }), "refused picture");
    ASSERT_EQ(excel.Recorder().pictureFiles.size(), 1u);
    EXPECT_FALSE(test::FileExists(excel.Recorder().pictureFiles[0]));
    EXPECT_NE(excel.Recorder().calls.back().find("AddPicture"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Rows of a chart sheet.

struct MergeCase {
    const char* what;
    std::vector<test::TestSeries> series;
    std::vector<TDateTime> rows;
    // Each entry is an index into that series' points, or −1 when the series has no point at the
    // row's instant.
    std::vector<int> points;  // row by row, one per active series
};

// Rows are the sorted union of the active series' instants. Worked, third case: a {1,2,3}, b {1,2}
// and c {2,3,4} give rows 1 to 4, with indices a0 b0 c−1, then a1 b1 c0, a2 b−1 c1, −1 −1 c2. An
// instant held twice by a becomes two rows, and b, holding it only once, gets −1 in the second of
// them.
TEST(ChartRowsTest, UnionOfInstants) {
    const MergeCase cases[] = {
        {"same instants: the points by index",
         {{"a", true, {1, 2, 3}, {0, 0, 0}}, {"b", true, {1, 2, 3}, {0, 0, 0}}},
         {1, 2, 3},
         {0, 0, 1, 1, 2, 2}},
        {"first series inactive: still one row per point of it",
         {{"a", false, {1, 2, 3}, {0, 0, 0}}, {"b", true, {1, 2, 3}, {0, 0, 0}}},
         {1, 2, 3},
         {0, 1, 2}},
        {"a series cut at its end and one cut at its start",
         {{"a", true, {1, 2, 3}, {0, 0, 0}},
          {"b", true, {1, 2}, {0, 0}},
          {"c", true, {2, 3, 4}, {0, 0, 0}}},
         {1, 2, 3, 4},
         {0, 0, -1, 1, 1, 0, 2, -1, 1, -1, -1, 2}},
        {"inactive series add no rows",
         {{"a", true, {2}, {0}}, {"b", false, {1, 3}, {0, 0}}},
         {2},
         {0}},
        {"an instant held twice gives two rows",
         {{"a", true, {1, 1, 2}, {0, 0, 0}}, {"b", true, {1, 2}, {0, 0}}},
         {1, 1, 2},
         {0, 0, 1, -1, 2, 1}},
        {"an unsorted series is walked in order",
         {{"a", true, {3, 1, 2}, {0, 0, 0}}},
         {1, 2, 3},
         {1, 2, 0}},
        {"no active series: the first series' rows without columns",
         {{"a", false, {1, 2}, {0, 0}}},
         {1, 2},
         {}},
    };
    for (const MergeCase& c : cases) {
        test::TestChart chart;
        chart.series = c.series;
        const ChartRows rows = MergeChartRows(chart);
        EXPECT_EQ(rows.x, c.rows) << c.what;
        EXPECT_EQ(rows.points, c.points) << c.what;
    }
}

// ---------------------------------------------------------------------------------------

TEST(ExcelColumnNameTest, LettersAndLimit) {
    const std::pair<int, const char*> cases[] = {{1, "A"},   {26, "Z"},  {27, "AA"},
                                                 {52, "AZ"}, {53, "BA"}, {702, "ZZ"}};
    for (const auto& [n, name] : cases) EXPECT_EQ(ExcelColumnName(n), name) << n;
    EXPECT_EQ(test::ErrorOf([] { ExcelColumnName(703); }),
              "Слишком большой номер колонки Excel - 703.");
}

// ---------------------------------------------------------------------------------------
// What a cell makes of a text.

struct ParseCase {
    std::string text;
    char dec;
    std::string group;
    my::Excel::CellKind kind;
    double number;
    const char* format;
};

// The group separator must divide digits in threes, so "1,23" and "1234,567" stay text, as does a
// number written with the other decimal sign or with a trailing space. A plain space also groups
// when the separator is the no-break space. The format follows the digits written, including
// exponents. Dates become serial numbers: 28.02.1900 gives 59 but 01.03.1900 gives 61, skipping
// one, and a two-digit year reads as 2013. Times are fractions of a day, so 09:05 is 545 / 1440,
// and a one-digit hour gives "h:mm". Impossible dates and times stay text.
TEST(ParseCellTextTest, NumbersDatesTimesAndTexts) {
    using K = my::Excel::CellKind;
    const ParseCase cases[] = {
        {"12", '.', ",", K::Number, 12, ""},
        {"-3.5", '.', ",", K::Number, -3.5, "0.0"},
        {"1,234.5", '.', ",", K::Number, 1234.5, "#,##0.0"},
        {"1,234,567", '.', ",", K::Number, 1234567, "#,##0"},
        {"1" + kNbsp + "234,25", ',', kNbsp, K::Number, 1234.25, "#,##0.00"},
        {"1 234,25", ',', kNbsp, K::Number, 1234.25, "#,##0.00"},
        {"1\xE2\x80\xAF"
         "234,25",
         ',', "\xE2\x80\xAF", K::Number, 1234.25, "#,##0.00"},
        {"0,001", ',', kNbsp, K::Number, 0.001, "0.000"},
        {"1E-5", '.', ",", K::Number, 1e-5, "0E+00"},
        {"2.5e3", '.', ",", K::Number, 2500, "0.0E+00"},
        {"15.07.2013", '.', ",", K::Number, 41470, "dd.mm.yyyy"},
        {"15.07.2013", ',', kNbsp, K::Number, 41470, "dd.mm.yyyy"},
        {"15.07.13", ',', kNbsp, K::Number, 41470, "dd.mm.yy"},
        {"01.03.1900", ',', kNbsp, K::Number, 61, "dd.mm.yyyy"},
        {"28.02.1900", ',', kNbsp, K::Number, 59, "dd.mm.yyyy"},
        {"09:05", ',', kNbsp, K::Number, (9 * 60 + 5) / 1440.0, "hh:mm"},
        {"9:05", ',', kNbsp, K::Number, (9 * 60 + 5) / 1440.0, "h:mm"},
        {"23:59:30", ',', kNbsp, K::Number, (23 * 3600 + 59 * 60 + 30) / 86400.0, "hh:mm:ss"},
        // Texts.
        {"31.02.2013", ',', kNbsp, K::Text, 0, ""},
        {"24:00", ',', kNbsp, K::Text, 0, ""},
        {"12:60", ',', kNbsp, K::Text, 0, ""},
        {"1,23", '.', ",", K::Text, 0, ""},
        {"1234,567", '.', ",", K::Text, 0, ""},
        {"2,5", '.', ",", K::Text, 0, ""},
        {"2.5", ',', kNbsp, K::Text, 0, ""},
        {"*", '.', ",", K::Text, 0, ""},
        {" *", '.', ",", K::Text, 0, ""},
        {"**", '.', ",", K::Text, 0, ""},
        {"-", '.', ",", K::Text, 0, ""},
        {".", '.', ",", K::Text, 0, ""},
        {"12 ", '.', ",", K::Text, 0, ""},
        {"Канал 1", '.', ",", K::Text, 0, ""},
        {"", '.', ",", K::Empty, 0, ""},
    };
    // Dates and times are fractions, so numbers are compared to within 1e-9.
    for (const ParseCase& c : cases) {
        const my::Excel::TypedValue v = my::Excel::ParseCellText(c.text, c.dec, c.group);
        EXPECT_EQ(v.kind, c.kind) << "\"" << c.text << "\"";
        EXPECT_NEAR(v.number, c.number, 1e-9) << "\"" << c.text << "\"";
        EXPECT_EQ(v.format, c.format) << "\"" << c.text << "\"";
    }
}

// ---------------------------------------------------------------------------------------
// Failed automation calls name the member.

TEST(AutomationTest, FailedCallsNameTheMember) {
    // Builds one workbook with two sheets. Each case's error must contain every listed part, and
    // the parts name the object type, such as "Application" or "Range", and the member. "лист1"
    // clashes with the existing "Лист1", so names are compared without regard to case. Item 2 of
    // the workbooks is out of range, as there is only one, and row 0 of the cells is invalid.
    const ObjectPtr app = my::Ole::CreateOleObject("Excel.Application");
    const ObjectPtr books = app->GetObject("Workbooks");
    books->Call("Add");
    const ObjectPtr sheets = books->GetObject("Item", 1)->GetObject("Worksheets");
    sheets->Call("Add");
    const ObjectPtr sheet = sheets->GetObject("Item", 1);
    const ObjectPtr cells = sheet->GetObject("Cells");
    const std::string png = test::MakeTempDir("report-auto") + "/not.png";
    test::WriteFile(png, "not a picture");

    const std::pair<std::function<void()>, std::vector<std::string>> cases[] = {
        {[] { my::Ole::CreateOleObject("Word.Application"); },
         {"Не удалось создать объект автоматизации \"Word.Application\""}},
        {[&] { app->Get("Foo"); }, {"Объект \"Application\" не имеет члена \"Foo\"."}},
        {[&] { cells->GetObject("Item", 1, 1)->Set("Colour", 5); }, {"\"Range\"", "\"Colour\""}},
        {[&] { app->Set("Visible", "да"); },
         {"\"Visible\"", "аргумент 1 должен быть: логическое значение; передано: текст"}},
        {[&] { app->Call("Caption"); }, {"\"Caption\"", "не является методом"}},
        {[&] { app->Set("Workbooks", 1); }, {"\"Workbooks\"", "не является изменяемым свойством"}},
        {[&] { books->Get("Item"); }, {"\"Item\"", "ожидается аргументов: 1, передано: 0"}},
        {[&] { books->Get("Item", 2); }, {"\"Item\"", "недопустимое значение аргумента 1"}},
        {[&] { cells->Get("Item", 0, 1); }, {"\"Item\"", "недопустимое значение"}},
        {[&] { sheet->Set("Name", "a/b"); }, {"\"Name\"", "содержит один из знаков"}},
        {[&] { sheet->Set("Name", "лист1"); }, {"\"Name\"", "уже есть"}},
        {[&] { sheet->Get("Range", "1A"); }, {"\"Range\"", "адрес \"1A\""}},
        {[&] { sheet->GetObject("Range", "A1")->Call("AutoFit"); },
         {"\"AutoFit\"", "целым столбцам"}},
        {[&] { sheet->GetObject("Range", "A1:B2")->Get("Value"); }, {"\"Value\"", "одной ячейки"}},
        {[&] { cells->GetObject("Item", 1, 1)->GetObject("Font")->Set("Color", 0x1000000); },
         {"\"Color\"", "недопустимое значение"}},
        {[&] { cells->GetObject("Item", 1, 1)->GetObject("Interior")->Set("ColorIndex", 57); },
         {"\"ColorIndex\"", "недопустимое значение"}},
        {[&] { cells->GetObject("Item", 1, 1)->Set("Value", ObjectPtr(app)); },
         {"\"Value\"", "передано: объект"}},
        {[&] {
             sheet->GetObject("Shapes")->Call("AddPicture", png + ".none", false, true, 0, 0, -1,
                                              -1);
         },
         {"\"AddPicture\"", "не удалось прочитать"}},
        {[&] { sheet->GetObject("Shapes")->Call("AddPicture", png, false, true, 0, 0, -1, -1); },
         {"\"AddPicture\"", "не является рисунком PNG"}},
        {[&] { sheet->GetObject("Shapes")->Call("AddPicture", png, true, true, 0, 0, -1, -1); },
         {"\"AddPicture\"", "связь с файлом"}},
    };
    for (const auto& [call, parts] : cases) {
        const std::string error = test::ErrorOf(call);
        for (const std::string& part : parts)
            EXPECT_NE(error.find(part), std::string::npos) << error;
    }
}

// Member names match in any case. A date text reads back as the serial 41470 and an empty text as
// empty. "$B$3" and Cells.Item(3, 2) reach the same cell, row 3, column 2. Left and Top add
// default sizes: F1 starts after five 48-point columns, and A3 below two 15-point rows.
TEST(AutomationTest, NamesAreCaseInsensitiveAndValuesReadBack) {
    const ObjectPtr app = my::Ole::CreateOleObject("Excel.Application");
    app->Set("caption", "Отчёт");
    EXPECT_EQ(app->Get("CAPTION").AsText(), "Отчёт");
    app->GetObject("Workbooks")->Call("Add");
    const ObjectPtr sheets =
        app->GetObject("Workbooks")->GetObject("Item", 1)->GetObject("Worksheets");
    // A new sheet goes before the active one, as the spreadsheet does it.
    sheets->Call("Add");
    EXPECT_EQ(sheets->GetObject("Item", 1)->Get("Name").AsText(), "Лист2");
    EXPECT_EQ(sheets->GetObject("Item", 2)->Get("Name").AsText(), "Лист1");
    const ObjectPtr sheet = sheets->GetObject("Item", 1);
    const ObjectPtr a1 = sheet->GetObject("Cells")->GetObject("Item", 1, 1);
    a1->Set("Value", "*");
    EXPECT_EQ(a1->Get("Value").AsText(), "*");
    a1->Set("Value", "15.07.2013");
    EXPECT_EQ(a1->Get("Value").AsDouble(), 41470);
    a1->Set("Value", "");
    EXPECT_TRUE(a1->Get("Value").IsEmpty());
    EXPECT_EQ(a1->GetObject("Interior")->Get("ColorIndex").AsInt(), -4142);
    // Range and Cells.Item reach the same cell; Left counts the default widths.
    sheet->GetObject("Range", "$B$3")->Set("Value", true);
    EXPECT_TRUE(sheet->GetObject("Cells")->GetObject("Item", 3, 2)->Get("Value").AsBool());
    EXPECT_EQ(sheet->GetObject("Range", "F1")->Get("Left").AsDouble(), 5 * 48.0);
    EXPECT_EQ(sheet->GetObject("Range", "A3")->Get("Top").AsDouble(), 2 * 15.0);
}

}  // namespace
