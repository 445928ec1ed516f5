/*
 * Formats a double through a number-format pattern. FormatFloat picks one ';'-separated section by
 * the value's sign and ParseSection turns it into a Section. FormatSection then renders the
 * absolute value with that Section. The digits come from SignificantDigits, a 17-digit "%.16e"
 * print made under CNumericScope, and Fixed or Scientific round that digit string themselves,
 * halves away from zero, before padding, grouping and the sign are applied.
 * SystemThousandSeparator reads the user's locale once and keeps the result for the rest of the
 * process.
 */
#include "frame/format_float.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/text_utils.h"

namespace {

// The conversions below must print a decimal point whatever LC_NUMERIC the GUI toolkit set.
class CNumericScope {
public:
    // The C locale object is created on first use and kept for the process; uselocale affects only
    // the calling thread, and the destructor puts back whatever that thread had before.
    CNumericScope() {
        static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        prev_ = uselocale(c);
    }
    ~CNumericScope() { uselocale(prev_); }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;

private:
    locale_t prev_;
};

// One section of a pattern, taken apart.
struct Section {
    std::string prefix;  // literal text before the first digit placeholder
    std::string suffix;  // every other literal text
    int minInt = 0;      // placeholders from the first '0' up to the decimal separator
    bool grouping = false;
    int minDec = 0;  // decimal placeholders up to the last '0'
    int maxDec = 0;  // all decimal placeholders
    bool scientific = false;
    bool expPlus = false;
    char expChar = 'E';
    // Minimal exponent width: the count of '0' or '#' right after E+ or E-.
    int expDigits = 0;
};

// Splits on ';' outside quotes, and the quote characters stay in the section text for
// ParseSection. There is always at least one element, so "0.00;" gives "0.00" and an empty
// negative section, which FormatFloat then skips.
std::vector<std::string> SplitSections(const std::string& pattern) {
    std::vector<std::string> out(1);
    char quote = 0;
    for (char ch : pattern) {
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += ch;
    }
    return out;
}

Section ParseSection(const std::string& s) {
    Section sec;
    bool seenDigit = false, seenPoint = false, seenZero = false, inExponent = false;
    int intPlaceholders = 0;
    // Literal text goes to prefix until the first placeholder or point, then to suffix, so
    // "'$'#,##0.00' USD'" gives prefix "$", suffix " USD", minInt 1 and two forced decimals.
    auto literal = [&](const std::string& text) { (seenDigit ? sec.suffix : sec.prefix) += text; };
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (ch == '\'' || ch == '"') {
            // An unclosed quote takes the rest of the section as literal text.
            const size_t end = s.find(ch, i + 1);
            const size_t stop = end == std::string::npos ? s.size() : end;
            literal(s.substr(i + 1, stop - i - 1));
            i = stop;
            continue;
        }
        // After E+ or E- the placeholders only count exponent width; the first other character
        // ends the exponent and is copied as literal.
        if (inExponent) {
            if (ch == '0' || ch == '#') {
                ++sec.expDigits;
                continue;
            }
            inExponent = false;
            literal(std::string(1, ch));
            continue;
        }
        if (ch == '0' || ch == '#') {
            seenDigit = true;
            if (seenPoint) {
                ++sec.maxDec;
                // minDec is the position of the last '0' after the point: "0.0#0#" gives minDec 3
                // and maxDec 4.
                if (ch == '0') sec.minDec = sec.maxDec;
            } else {
                // Integer placeholders count only from the first '0': "#,##0" gives minInt 1, so
                // zeros are forced only where the pattern asks.
                if (ch == '0') seenZero = true;
                if (seenZero) ++intPlaceholders;
            }
        } else if (ch == '.' && !seenPoint && !sec.scientific) {
            seenPoint = true;
            seenDigit = true;
        } else if (ch == ',' && !sec.scientific) {
            sec.grouping = true;
        } else if ((ch == 'E' || ch == 'e') && seenDigit && !sec.scientific && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            // E counts as the exponent only after a placeholder or point and when a sign follows;
            // ++i consumes that sign. Any other E is literal text.
            sec.scientific = true;
            sec.expChar = ch;
            sec.expPlus = s[i + 1] == '+';
            inExponent = true;
            ++i;
        } else {
            literal(std::string(1, ch));
        }
    }
    sec.minInt = intPlaceholders;
    return sec;
}

std::string Group(const std::string& digits, const std::string& sep) {
    if (sep.empty() || digits.size() <= 3) return digits;
    std::string out;
    // The first group takes the remainder: "1234567" gives first 1 and then "1,234,567"; three
    // digits or fewer stay unchanged.
    const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first);
    for (size_t i = first; i < digits.size(); i += 3) {
        out += sep;
        out.append(digits, i, 3);
    }
    return out;
}

// Drops trailing zeros only down to minDec: "500" with minDec 1 becomes "5".
void TrimDecimals(std::string& frac, int minDec) {
    while (static_cast<int>(frac.size()) > minDec && frac.back() == '0') frac.pop_back();
}

// Only '1' to '9' count, so separators and an empty string read as zero.
bool AllZeros(const std::string& s) {
    for (char c : s)
        if (c >= '1' && c <= '9') return false;
    return true;
}

// Adds one to a string of decimal digits.
void Increment(std::string& n) {
    // Carries from the right: "199" becomes "200", and an all-nines "99" grows to "100".
    for (size_t i = n.size(); i-- > 0;) {
        if (n[i] != '9') {
            ++n[i];
            return;
        }
        n[i] = '0';
    }
    n.insert(0, "1");
}

// The 17 significant digits of a ≥ 0 and its decimal exponent: a = d[0].d[1…16] × 10^exp.
void SignificantDigits(double a, std::string& d, int& exp) {
    char buf[64];
    {
        CNumericScope c;
        // "%.16e" prints one digit, a point, sixteen digits and the exponent: 1234.5 gives
        // "1.2345000000000000e+03", so d is "12345000000000000" and exp is 3.
        std::snprintf(buf, sizeof buf, "%.16e", a);
    }
    d.assign(1, buf[0]);
    d.append(buf + 2, 16);
    exp = std::atoi(std::strchr(buf, 'e') + 1);
}

// a ≥ 0 with `decimals` decimals, halves rounded away from zero as the platform's formatting
// does (printf would round an exact half to even): integer and fraction digits.
void Fixed(double a, int decimals, std::string& intPart, std::string& frac) {
    std::string d;
    int exp;
    SignificantDigits(a, d, exp);
    // 1234.5 with 0 decimals: keep is 4, n is "1234", and d[4] is '5', so n becomes "1235".
    const int keep = exp + 1 + decimals;  // digits of d left of the rounding point
    std::string n;
    if (keep >= 17) {
        n = d + std::string(keep - 17, '0');
    } else if (keep <= 0) {
        // keep 0 puts the first significant digit right at the rounding point: 0.005 with two
        // decimals has exp -3, keep 0 and d[0] '5', giving "1", that is 0.01. Any keep below zero
        // rounds to "0".
        n = keep == 0 && d[0] >= '5' ? "1" : "0";
    } else {
        n = d.substr(0, keep);
        if (d[keep] >= '5') Increment(n);
    }
    const size_t nz = n.find_first_not_of('0');
    n = nz == std::string::npos ? "0" : n.substr(nz);
    // Padding to decimals+1 digits leaves at least one integer digit: "1" with two decimals
    // becomes "001", split into "0" and "01".
    if (static_cast<int>(n.size()) < decimals + 1) n.insert(0, decimals + 1 - n.size(), '0');
    intPart = n.substr(0, n.size() - decimals);
    frac = n.substr(n.size() - decimals);
}

// a ≥ 0 as d.ddd × 10^exp with `decimals` mantissa decimals, halves away from zero.
void Scientific(double a, int decimals, std::string& intPart, std::string& frac, int& exp) {
    std::string d;
    SignificantDigits(a, d, exp);
    const int keep = std::min(decimals + 1, 17);
    std::string n = d.substr(0, keep);
    if (keep < 17 && d[keep] >= '5') Increment(n);
    // A carry lengthened the mantissa: 9.996 with two decimals rounds "999" to "1000", which is
    // cut back to "100" with exp one higher, giving 1.00E+01.
    if (static_cast<int>(n.size()) > keep) {
        n.pop_back();
        ++exp;
    }
    // Zero gets exponent 0 whatever the printed exponent was.
    if (a == 0) exp = 0;
    // Decimals beyond the 17 significant digits are filled with zeros.
    n.append(decimals + 1 - n.size(), '0');
    intPart = n.substr(0, 1);
    frac = n.substr(1);
}

// The section's text of |v|; negative tells whether the value printed is below zero.
std::string FormatSection(const Section& sec, double a, bool negative, char dec,
                          const std::string& thousands) {
    std::string intPart, frac, exponent;
    if (sec.scientific) {
        int exp = 0;
        Scientific(a, sec.maxDec, intPart, frac, exp);
        std::string digits = std::to_string(exp < 0 ? -exp : exp);
        while (static_cast<int>(digits.size()) < sec.expDigits) digits.insert(0, "0");
        exponent =
            std::string(1, sec.expChar) + (exp < 0 ? "-" : (sec.expPlus ? "+" : "")) + digits;
    } else {
        Fixed(a, sec.maxDec, intPart, frac);
    }
    TrimDecimals(frac, sec.minDec);
    // Without a '0' integer placeholder a zero integer part disappears: "#.##" prints 0.5 as ".5".
    if (intPart == "0" && sec.minInt == 0 && !sec.scientific) intPart.clear();
    while (static_cast<int>(intPart.size()) < sec.minInt) intPart.insert(0, "0");
    if (sec.grouping) intPart = Group(intPart, thousands);
    std::string out;
    // A value that rounds to zero carries no sign.
    if (negative && !(AllZeros(intPart) && AllZeros(frac))) out += '-';
    // The sign goes before the prefix, so "'$'0.00" prints -1.5 as "-$1.50".
    out += sec.prefix;
    out += intPart;
    if (!frac.empty()) {
        out += dec;
        out += frac;
    }
    out += exponent;
    out += sec.suffix;
    return out;
}

}  // namespace

std::string FormatFloat(const std::string& pattern, double value, char decimalSeparator,
                        const std::string& thousandSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (pattern.empty()) return FloatToStr(value, decimalSeparator);
    const std::vector<std::string> sections = SplitSections(pattern);
    const double a = std::fabs(value);
    // The zero section gets 0.0 and no sign; -0.0 compares equal to zero and takes it too.
    if (value == 0 && sections.size() > 2 && !sections[2].empty())
        return FormatSection(ParseSection(sections[2]), 0.0, false, decimalSeparator,
                             thousandSeparator);
    // The negative section gets the absolute value and negative false, so its own literals carry
    // the sign: "0.00;(0.00)" prints -1.5 as "(1.50)".
    if (value < 0 && sections.size() > 1 && !sections[1].empty())
        return FormatSection(ParseSection(sections[1]), a, false, decimalSeparator,
                             thousandSeparator);
    return FormatSection(ParseSection(sections[0]), a, value < 0, decimalSeparator,
                         thousandSeparator);
}

std::string FormatFloatInUserLocale(const std::string& pattern, double value) {
    return FormatFloat(pattern, value, SystemDecimalSeparator(), SystemThousandSeparator());
}

std::string SystemThousandSeparator() {
    // Computed on the first call only; locale changes after that are not seen.
    static const std::string sep = [] {
        std::string s;
        // The empty name builds the locale from the environment; the locale object is freed once
        // the separator is copied.
        locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            const char* t = nl_langinfo_l(THOUSEP, loc);
            if (t) s = t;
            freelocale(loc);
        }
        if (s.empty()) s = SystemDecimalSeparator() == '.' ? "," : "\xC2\xA0";
        return s;
    }();
    return sep;
}
