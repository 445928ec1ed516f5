/*
 * Checks the number and time text routines the chart uses: FormatFloat with display patterns, run
 * once with point and comma separators and once with comma and no-break space, the user-locale
 * variant, axis and editor date-time text, time differences and tick steps. Each table row traces
 * one pattern and value through to its exact output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/date_time.h"
#include "frame/format_float.h"
#include "frame/text_utils.h"
#include "graph/axis_labels.h"

namespace {

// The formatter the axes, the editors and the report share, with fixed separators.
std::string Point(const std::string& pattern, double v) {
    // "." is the decimal separator and "," the thousands separator, so the results do not depend
    // on the machine's locale.
    return FormatFloat(pattern, v, '.', ",");
}
std::string Comma(const std::string& pattern, double v) {
    return FormatFloat(pattern, v, ',', "\xC2\xA0");
}

struct NumberCase {
    const char* pattern;
    double value;
    const char* point;  // with "." and ","
    const char* comma;  // with "," and a no-break space
};

TEST(FormatFloatTest, PatternsOfTheAxesAndTheReport) {
    // "#0.#######" keeps at most seven decimals, so 1e-9 prints "0" and 0.1 + 0.2 prints "0.3".
    // 999.9996 rounds to 1000 before grouping, and -0.0004 rounds to zero and loses its sign. In
    // "0.0E+0", 9.96 rounds to 10.0 and is renormalised to 1.0E+1. Sections are
    // positive;negative;zero: the negative one carries no minus sign of its own, and -0.01 still
    // uses it although it rounds to 0.0.
    const NumberCase cases[] = {
        // the left axis' default and the series' default
        {"#0.#######", 1.5, "1.5", "1,5"},
        {"#0.#######", 0.00001, "0.00001", "0,00001"},
        {"#0.#######", 1e-9, "0", "0"},
        {"#0.#######", -3, "-3", "-3"},
        {"#0.#######", 0.1 + 0.2, "0.3", "0,3"},
        {"#0.#######", 123456789.125, "123456789.125", "123456789,125"},
        {"#,##0.###", 1234567.891, "1,234,567.891",
         "1\xC2\xA0"
         "234\xC2\xA0"
         "567,891"},
        {"#,##0.###", -1234.5, "-1,234.5",
         "-1\xC2\xA0"
         "234,5"},
        {"#,##0.###", 999.9996, "1,000",
         "1\xC2\xA0"
         "000"},
        {"#,##0.###", 100, "100", "100"},
        {"#,##0.###", 0.0004, "0", "0"},
        {"#,##0.###", -0.0004, "0", "0"},
        // digits, rounding half away from zero
        {"0.00", 1, "1.00", "1,00"},
        {"0.00", 0.125, "0.13", "0,13"},
        {"0", 2.5, "3", "3"},
        {"0", -2.5, "-3", "-3"},
        {"#.##", 0.5, ".5", ",5"},
        {"000", 7, "007", "007"},
        {".00", 12.5, "12.50", "12,50"},
        // scientific
        {"0.00E+00", 12345, "1.23E+04", "1,23E+04"},
        {"0.0E-0", 0.00123, "1.2E-3", "1,2E-3"},
        {"0.0e-0", 1234, "1.2e3", "1,2e3"},
        {"0.00E+00", 0, "0.00E+00", "0,00E+00"},
        {"0.0E+0", 9.96, "1.0E+1", "1,0E+1"},
        // sections and literals
        {"0.0;(0.0);\"ноль\"", -2, "(2.0)", "(2,0)"},
        {"0.0;(0.0);\"ноль\"", 0, "ноль", "ноль"},
        {"0.0;(0.0)", -0.01, "(0.0)", "(0,0)"},
        {"0 'кг'", 5, "5 кг", "5 кг"},
        {"\"t=\"0.0", 3, "t=3.0", "t=3,0"},
        {"", 1.5, "1.5", "1,5"},
        {";;;", -2, "-2", "-2"},
    };
    // Each case runs with both separator pairs, so a separator taken from anywhere but the
    // arguments shows as a mismatch.
    for (const NumberCase& c : cases) {
        EXPECT_EQ(Point(c.pattern, c.value), c.point)
            << "pattern \"" << c.pattern << "\" value " << c.value;
        EXPECT_EQ(Comma(c.pattern, c.value), c.comma)
            << "pattern \"" << c.pattern << "\" value " << c.value;
    }
}

TEST(FormatFloatTest, AnyTextAUserTypesFormatsWithoutFailing) {
    // What a user may type into the settings dialog: nothing of it may crash or hang.
    const char* const patterns[] = {"abc",       "\"",
                                    "'",         "E+",
                                    "0E+",       "#,",
                                    "..",        ",,,",
                                    "E-E+0",     "0.0000000000000000000000000000000000000000",
                                    "#;#;#;#;#", "\"unterminated 0",
                                    "0'",        "\xD0",
                                    "%d%s%n",    "000000000000000000000000000000E+0000"};
    // Signed zero, the extremes, a subnormal (1e-320), NaN and both infinities are each run
    // against every pattern.
    const double values[] = {0,
                             -0.0,
                             1,
                             -1,
                             0.5,
                             1e308,
                             -1e308,
                             1e-320,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()};
    for (const char* p : patterns)
        for (double v : values) {
            const std::string text = Point(p, v);
            EXPECT_LT(text.size(), 500u) << p;  // 1e308 with group separators: 411
        }
    // Unknown letters stay as literal text before the number; "0E+" with no decimals gives "5E+0";
    // "#," still groups thousands.
    EXPECT_EQ(Point("abc", 5), "abc5");
    EXPECT_EQ(Point("0E+", 5), "5E+0");
    EXPECT_EQ(Point("#,", 1234), "1,234");
    // NaN and the infinities come out as "NAN" and "-INF" rather than as digits.
    EXPECT_EQ(Point("#0.##", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(Point("#0.##", -std::numeric_limits<double>::infinity()), "-INF");
    // Large numbers are written in full with grouping, never switched to an exponent.
    EXPECT_EQ(Point("#,##0", 1e20), "100,000,000,000,000,000,000");
    EXPECT_EQ(Point("0.0000000000000000000000000000000000000000", 0.5),
              "0.5000000000000000000000000000000000000000");
}

// Whatever the machine's locale, the two system separators must be non-empty and differ, and
// FormatFloatInUserLocale must use them.
TEST(FormatFloatTest, SystemSeparatorsDiffer) {
    const std::string thousands = SystemThousandSeparator();
    EXPECT_FALSE(thousands.empty());
    EXPECT_NE(thousands, std::string(1, SystemDecimalSeparator()));
    EXPECT_EQ(FormatFloatInUserLocale("#,##0.###", 1234.5),
              "1" + thousands + "234" + SystemDecimalSeparator() + "5");
}

struct DateCase {
    const char* pattern;
    const char* expected;  // "{mon}" stands for the short month name
};

TEST(AxisDateTimeTextTest, BottomAxisPatterns) {
    const TDateTime t = EncodeDateTime(2013, 7, 15, 14, 5, 9, 400);
    // The month name comes from ShortMonthName, so the expected text holds in any locale. Single
    // letters print without padding ("h:n" gives 14:5), doubled ones pad to two digits, and "zzz"
    // gives the milliseconds.
    const std::string mon = ShortMonthName(7);
    const DateCase cases[] = {{"d mmm h:n", "15 {mon} 14:5"},
                              {"d mmm h:n:s", "15 {mon} 14:5:9"},
                              {"h:n:s", "14:5:9"},
                              {"dd.mm.yyyy hh:nn:ss", "15.07.2013 14:05:09"},
                              {"hh:nn:ss.zzz", "14:05:09.400"}};
    for (const DateCase& c : cases) {
        std::string expected = c.expected;
        const size_t at = expected.find("{mon}");
        // 5 is the length of "{mon}".
        if (at != std::string::npos) expected.replace(at, 5, mon);
        EXPECT_EQ(AxisDateTimeText(c.pattern, t), expected) << c.pattern;
    }
    // A tick a hair below a whole second still reads as that second.
    EXPECT_EQ(AxisDateTimeText("h:n:s", EncodeDateTime(2013, 7, 15, 10, 0, 0) - 1e-12), "10:0:0");
    // Values outside the calendar are written as numbers instead of failing.
    const char sep = SystemDecimalSeparator();
    // The fallback uses FloatToStr with the system decimal separator.
    EXPECT_EQ(AxisDateTimeText("h:n:s", 1e300), FloatToStr(1e300, sep));
    EXPECT_EQ(AxisDateTimeText("h:n:s", -1e7), FloatToStr(-1e7, sep));
    EXPECT_EQ(AxisDateTimeText("h:n:s", std::nan("")), FloatToStr(std::nan(""), sep));
    // The editor writes 0 as "0" rather than as a time of day; other values read as they do on the
    // axis.
    EXPECT_EQ(EditorDateTimeText("h:n:s", 0), "0");
    EXPECT_EQ(EditorDateTimeText("h:n:s", t), "14:5:9");
}

// Values are in days. Under a day the text is h:mm:ss; from a day on, the whole days come first
// with "д". A negative span gets one leading minus sign, and NaN or too large a value gives "–".
// For example, 2 days plus 3 h 4 min 5 s gives "2 д 3:04:05".
TEST(DeltaTimeTextTest, HoursMinutesSecondsAndDaysWhenLonger) {
    const double second = 1.0 / 86400;
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0, "0:00:00"},
        {65 * 60 * second, "1:05:00"},
        {-30 * second, "-0:00:30"},
        {(23 * 3600 + 59 * 60 + 59) * second, "23:59:59"},
        {1, "1 д 0:00:00"},
        {2 + (3 * 3600 + 4 * 60 + 5) * second, "2 д 3:04:05"},
        {-(2 + 3600 * second), "-2 д 1:00:00"},
        {0.4 * second, "0:00:00"},  // whole seconds
        {std::nan(""), "–"},
        {1e300, "–"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeltaTimeText(c.days), c.text) << c.days;
}

// The step is a readable length no shorter than the span divided by the label count: a day over 8
// labels is exactly 3 h, and a day over 30 labels, 48 min, rounds up to 1 h. A zero or NaN span
// still gives a positive step.
TEST(TickStepTest, ReadableStepsThatFitTheAxis) {
    const double sec = 1.0 / 86400;
    EXPECT_DOUBLE_EQ(DateTimeTickStep(1.0, 8), 3.0 / 24) << "a day over 8 labels: 3 hours";
    EXPECT_DOUBLE_EQ(DateTimeTickStep(1.0, 30), 1.0 / 24);
    EXPECT_DOUBLE_EQ(DateTimeTickStep(60 * sec, 6), 10 * sec);
    EXPECT_DOUBLE_EQ(DateTimeTickStep(30.0, 10), 3.0);
    EXPECT_DOUBLE_EQ(DateTimeTickStep(3650.0, 10), 365.0);
    EXPECT_GT(DateTimeTickStep(0.0, 5), 0.0);
    EXPECT_GT(DateTimeTickStep(std::nan(""), 5), 0.0);

    // 100 over 5 gives 20 and 1 over 10 gives 0.1; a step below the increment 1e-5 is raised to
    // it; 7 over one label rounds up to 10.
    EXPECT_DOUBLE_EQ(ValueTickStep(100, 5, 1e-5), 20);
    EXPECT_DOUBLE_EQ(ValueTickStep(1, 10, 1e-5), 0.1);
    EXPECT_DOUBLE_EQ(ValueTickStep(1e-7, 10, 1e-5), 1e-5) << "never below the increment";
    EXPECT_DOUBLE_EQ(ValueTickStep(7, 1, 1e-5), 10);

    // 600 / (100 + 20) = 5 labels; a length too short for one label still gives 1.
    EXPECT_EQ(MaxLabelCount(600, 100, 20), 5);
    EXPECT_EQ(MaxLabelCount(10, 100, 20), 1);
}

}  // namespace
