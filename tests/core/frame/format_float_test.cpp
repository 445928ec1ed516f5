/*
 * Checks FormatFloat against patterns used by charts and reports, with the decimal character and
 * group text passed in. It then checks that the user-locale variant uses the system's two
 * separators.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "frame/format_float.h"
#include "frame/text_utils.h"

namespace {

const std::string kNbsp = "\xC2\xA0";

struct FloatCase {
    const char* pattern;
    double value;
    char dec;
    std::string group;
    std::string expected;
};

TEST(FormatFloatTest, PatternsOfChartsAndReports) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case gives pattern, value, decimal character and group text. For example, 999.9996 with
    // three optional decimals rounds to 1000.000: the zeros drop and grouping gives 1,000. -0.0001
    // rounds to zero and loses its sign.
    const FloatCase cases[] = {
        // The chart's default value format.
        {"#,##0.###", 1234.5, '.', ",", "1,234.5"},
        {"#,##0.###", 1234567.891, '.', ",", "1,234,567.891"},
        {"#,##0.###", 1234.5, ',', kNbsp, "1" + kNbsp + "234,5"},
        {"#,##0.###", 12.3456, ',', kNbsp, "12,346"},
        {"#,##0.###", 0, '.', ",", "0"},
        {"#,##0.###", 5, '.', ",", "5"},
        {"#,##0.###", -1234.5, '.', ",", "-1,234.5"},
        {"#,##0.###", -0.0001, '.', ",", "0"},
        {"#,##0.###", 999.9996, '.', ",", "1,000"},
        {"#,##0.###", 123456, '.', ",", "123,456"},
        // The left axis' format, fixed decimals, optional integer digit.
        {"#0.#######", 0.1234567891, '.', ",", "0.1234568"},
        {"0.00", 2.5, ',', kNbsp, "2,50"},
        {"#.##", 0.5, '.', ",", ".5"},
        {"000", 7, '.', ",", "007"},
        // Scientific form.
        {"0.00E+00", 12345, '.', ",", "1.23E+04"},
        {"0.00E+00", 0.00012, '.', ",", "1.20E-04"},
        {"0.0e-0", 250, '.', ",", "2.5e2"},
        // Sections and literals.
        {"0;(0);\"ноль\"", -5, '.', ",", "(5)"},
        {"0;(0);\"ноль\"", 0, '.', ",", "ноль"},
        {"0;(0)", 3, '.', ",", "3"},
        {"'т='0.0", 3, '.', ",", "т=3.0"},
        {"0.0 \"В\"", 3.25, ',', kNbsp, "3,3 В"},
        // Halves round away from zero, also where they are exact in binary.
        {"0.000", 0.0625, '.', ",", "0.063"},
        {"0.0", -3.25, '.', ",", "-3.3"},
        {"0.0E+0", 9.95, '.', ",", "9.9E+0"},
        {"0.0E+0", 9.96, '.', ",", "1.0E+1"},
        // No pattern: the general form; values that are no numbers.
        {"", 2.5, ',', kNbsp, "2,5"},
        {"#,##0.###", nan, '.', ",", "NAN"},
        {"#,##0.###", inf, '.', ",", "INF"},
        {"#,##0.###", -inf, '.', ",", "-INF"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(c.pattern, c.value, c.dec, c.group), c.expected)
            << "pattern \"" << c.pattern << "\" value " << c.value;
}

TEST(FormatFloatTest, SystemSeparatorsAreDistinctAndUsed) {
    // The group separator is compared as a string, since it may be several bytes, while the
    // decimal separator is one char. They must differ, and both must appear when 1234.5 is
    // formatted with grouping.
    const std::string group = SystemThousandSeparator();
    ASSERT_FALSE(group.empty());
    EXPECT_NE(group, std::string(1, SystemDecimalSeparator()));
    EXPECT_EQ(FormatFloatInUserLocale("#,##0.###", 1234.5),
              "1" + group + "234" + std::string(1, SystemDecimalSeparator()) + "5");
}

}  // namespace
