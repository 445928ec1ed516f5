// The written workbook opened by LibreOffice Calc shows the texts the report gave its cells.
// Runs where LibreOffice is installed; skipped elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/date_time.h"
#include "frame/format_float.h"
#include "frame/log_files.h"
#include "frame/text_utils.h"
#include "report/report_fixtures.h"
#include "report/zelmar_rep.h"
#include "support/test_support.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Comma-separated values with '"' quoting; trailing empty fields of a row are dropped.
Rows ParseCsv(const std::string& text) {
    // Starts with one open row so the first field has somewhere to go.
    Rows rows(1);
    std::string field;
    bool quoted = false, any = false;
    auto endField = [&] {
        rows.back().push_back(field);
        field.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        any = true;
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote: "b""c" gives b"c.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n') {
            endField();
            rows.emplace_back();
        } else if (c != '\r') {
            field += c;
        }
    }
    // Ends a last field that had no newline after it; text ending in "\n" leaves an empty row,
    // which the next loop drops, and empty text gives no rows.
    if (any && (!field.empty() || !rows.back().empty())) endField();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // Trailing empty fields go, so the row "a,," becomes just "a".
    for (auto& r : rows)
        while (!r.empty() && r.back().empty()) r.pop_back();
    return rows;
}

TEST(ReportOfficeTest, CalcShowsTheSameTexts) {
    const std::string soffice = FindProgramOnPath("soffice");
    if (soffice.empty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";

    const std::string dir = test::MakeTempDir("report-office");
    const TDateTime t0 = EncodeDateTime(2013, 7, 15, 9, 0);
    test::TestChart hour;
    // "Давление" is inactive and must not appear on the sheet; "Канал 1" has only two points and
    // its own format "0.00".
    hour.series = {
        {"Температура", true, {t0, t0 + 1 / 24.0, t0 + 2 / 24.0}, {21.5, 1234.5, -3.25}},
        {"Давление", false, {t0, t0 + 1 / 24.0, t0 + 2 / 24.0}, {700, 701, 702}},
        {"Канал 1", true, {t0, t0 + 1 / 24.0}, {0.125, 1e6}, "0.00"},
    };
    test::TestChart minute;
    minute.series = {{"Батарея", false, {t0, t0 + 1 / 1440.0}, {1, 2}},
                     {"Канал 2", true, {t0, t0 + 1 / 1440.0}, {5.5, 6}}};
    test::TestTable events;
    const char sep = SystemDecimalSeparator();
    // Width 0 hides "Дата"; the empty last field of row 2 is dropped by ParseCsv, leaving five
    // fields.
    events.widths = {40, 0, 40, 40, 40, 40};
    events.rows = {{"№", "Дата", "Время", "Канал 1", "Включение", "Заряд"},
                   {"1", "15.07.13", "09:05", FloatToStr(1.25, sep), "*", " *"},
                   {"2", "15.07.13", "09:06", FloatToStr(-20.125, sep), "**", ""}};
    std::string file;
    {
        test::ScopedEnv tmpdir("TMPDIR", dir.c_str());
        test::ScopedEnv open("ZELMAR_REPORT_OPEN", "0");
        BuildReport(events, hour, minute);
        // Keeps the last name found; the assertion below needs at least one.
        for (const std::string& f : test::FilesIn(dir)) file = dir + "/" + f;
    }
    ASSERT_FALSE(file.empty());

    // Every sheet to its own file ("-1"), cells as shown, UTF-8; a profile of its own.
    const std::string csvDir = dir + "/csv";
    // A separate profile folder keeps the conversion from using any existing LibreOffice profile.
    const std::string command =
        test::ShellQuote(soffice) + " " +
        test::ShellQuote("-env:UserInstallation=file://" + dir + "/profile") +
        " --headless --convert-to " +
        test::ShellQuote(
            "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1") +
        " --outdir " + test::ShellQuote(csvDir) + " " + test::ShellQuote(file) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // Finds a converted file by the "-<sheet name>.csv" in its name; no match records a failure
    // and gives no rows.
    auto sheet = [&](const std::string& name) {
        for (const std::string& f : test::FilesIn(csvDir))
            if (f.find("-" + name + ".csv") != std::string::npos)
                return ParseCsv(test::ReadFile(csvDir + "/" + f));
        ADD_FAILURE() << "no sheet " << name << " among the converted files";
        return Rows();
    };
    // Expected numbers are formatted in the user's locale because the CSV holds cells as Calc
    // shows them.
    const std::string y0[] = {FormatFloatInUserLocale("#,##0.###", 21.5),
                              FormatFloatInUserLocale("#,##0.###", 1234.5),
                              FormatFloatInUserLocale("#,##0.###", -3.25)};
    // The third row ends at "Температура" because "Канал 1" has no third point.
    EXPECT_EQ(sheet("Часовая история"),
              (Rows{{"Дата", "Время", "Температура", "Канал 1"},
                    {"15.07.2013", "09:00", y0[0], FormatFloatInUserLocale("0.00", 0.125)},
                    {"15.07.2013", "10:00", y0[1], FormatFloatInUserLocale("0.00", 1e6)},
                    {"15.07.2013", "11:00", y0[2]}}));
    EXPECT_EQ(sheet("Минутная история"),
              (Rows{{"Дата", "Время", "Канал 2"},
                    {"15.07.2013", "09:00", FormatFloatInUserLocale("#,##0.###", 5.5)},
                    {"15.07.2013", "09:01", FormatFloatInUserLocale("#,##0.###", 6)}}));
    // The event sheet keeps the grid's texts as given, including the leading space of " *".
    EXPECT_EQ(sheet("Список событий"), (Rows{{"№", "Время", "Канал 1", "Включение", "Заряд"},
                                             {"1", "09:05", FloatToStr(1.25, sep), "*", " *"},
                                             {"2", "09:06", FloatToStr(-20.125, sep), "**"}}));
}

}  // namespace
