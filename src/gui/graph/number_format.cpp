/*
 * Formats a double by a spreadsheet-style number pattern. FormatFloat splits the pattern into
 * sections on semicolons outside quotes and picks the positive or negative section. That section
 * is parsed into tokens and digit counts, the absolute value is turned into rounded integer and
 * decimal digit strings, and the tokens are rendered with the given separators. The digits come
 * from the shortest decimal text that reads back as the value, then are rounded half away from
 * zero in decimal, so 0.125 with "0.00" gives 0.13. A value that rounds to zero takes the zero
 * section, or else the positive section without a sign.
 */
#include "graph/number_format.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/text_utils.h"

namespace {

// One pattern element, kept in pattern order; adjacent literal text is merged into one token, so
// rendering appends one string per run.
struct Token {
    enum Kind { kLiteral, kDigit0, kDigitHash, kPoint, kExponent } kind = kLiteral;
    std::string text;  // literal text, or "E"/"e" for the exponent
    bool expAlwaysSign = false;
    int expDigits = 0;
};

// intZeros counts from the first '0' before the point to the end of the integer part, so "#0##"
// gives 3; decZeros runs up to the last '0' after the point, so ".#0#" gives 2.
struct Section {
    std::vector<Token> tokens;
    int intPlaceholders = 0;
    int intZeros = 0;  // minimum integer digits
    int decPlaceholders = 0;
    int decZeros = 0;  // minimum decimals
    bool grouping = false;
    bool scientific = false;
    bool HasDigits() const { return intPlaceholders + decPlaceholders > 0; }
};

// Starts with one empty section, so a pattern without semicolons gives exactly one. Quote
// characters stay in the text for ParseSection, and a semicolon inside quotes is literal. Example:
// a;"x;y"; gives a, "x;y" and an empty third section.
std::vector<std::string> SplitSections(const std::string& pattern) {
    std::vector<std::string> out(1);
    char quote = 0;
    for (char c : pattern) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back() += c;
    }
    return out;
}

Section ParseSection(const std::string& s) {
    Section sec;
    bool afterPoint = false;
    int firstIntZero = -1;
    // A 1-based count of decimal placeholders, so decZeros is the number of decimals up to and
    // including the last '0'.
    int lastDecZero = 0;
    auto literal = [&sec](const std::string& text) {
        if (!sec.tokens.empty() && sec.tokens.back().kind == Token::kLiteral)
            sec.tokens.back().text += text;
        else
            sec.tokens.push_back({Token::kLiteral, text});
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        // After the exponent, every character is literal text; quote characters are dropped there
        // without starting a quoted run.
        if (sec.scientific) {  // everything after the exponent is text
            if (c != '"' && c != '\'') literal(std::string(1, c));
            continue;
        }
        if (c == '"' || c == '\'') {
            // An unclosed quote runs to the end of the section; i lands on the closing quote (or
            // at the end), so the loop step moves past it.
            const size_t end = s.find(c, i + 1);
            const size_t stop = end == std::string::npos ? s.size() : end;
            if (stop > i + 1) literal(s.substr(i + 1, stop - i - 1));
            i = stop;
        } else if (c == '0' || c == '#') {
            sec.tokens.push_back({c == '0' ? Token::kDigit0 : Token::kDigitHash, ""});
            if (afterPoint) {
                ++sec.decPlaceholders;
                if (c == '0') lastDecZero = sec.decPlaceholders;
            } else {
                if (c == '0' && firstIntZero < 0) firstIntZero = sec.intPlaceholders;
                ++sec.intPlaceholders;
            }
        } else if (c == '.') {
            // Only the first point makes a token; later points change nothing, since the decimal
            // part has already begun.
            if (!afterPoint) sec.tokens.push_back({Token::kPoint, ""});
            afterPoint = true;
        } else if (c == ',') {
            // A comma anywhere before the point turns grouping on; commas after the point are
            // dropped.
            if (!afterPoint) sec.grouping = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() &&
                   (s[i + 1] == '+' || s[i + 1] == '-')) {
            // 'E' or 'e' starts an exponent only when a sign follows, otherwise it is literal. The
            // zeros after the sign give the exponent's minimum digits, clamped to 1..4, so "E+"
            // alone gives 1.
            Token t{Token::kExponent, std::string(1, c)};
            t.expAlwaysSign = s[i + 1] == '+';
            i += 2;
            while (i < s.size() && s[i] == '0') {
                ++t.expDigits;
                ++i;
            }
            // Steps back so that the loop's increment lands on the first character after the
            // zeros.
            --i;
            t.expDigits = std::clamp(t.expDigits, 1, 4);
            sec.tokens.push_back(t);
            sec.scientific = true;
        } else {
            literal(std::string(1, c));
        }
    }
    sec.intZeros = firstIntZero < 0 ? 0 : sec.intPlaceholders - firstIntZero;
    sec.decZeros = lastDecZero;
    return sec;
}

struct Digits {
    std::string integer;
    std::string decimals;
    int exponent = 0;
    bool IsZero() const {
        return integer.find_first_not_of('0') == std::string::npos &&
               decimals.find_first_not_of('0') == std::string::npos;
    }
};

// The shortest decimal digits that read back as a (what the user sees of the value), with
// pointPos digits before the decimal point (it may be <= 0 or beyond the digits).
struct Decimal {
    std::string digits;
    int pointPos = 1;
};

// a >= 0 and finite.
Decimal ShortestDecimal(double a) {
    // to_chars in scientific form without a precision gives the shortest text that reads back as
    // a. For example, 1234.5 gives "1.2345e+03", which yields digits "12345" and pointPos 4.
    Decimal d;
    if (a == 0.0) {
        d.digits = "0";
        return d;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    const std::string text(buf, r.ptr);
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') d.digits += text[i];
    d.pointPos = std::atoi(text.c_str() + e + 1) + 1;
    return d;
}

// Keeps the first `keep` digits, rounding half away from zero (keep may be <= 0).
void RoundDigits(Decimal& d, int keep) {
    // A keep at or past the length changes nothing. A keep below 0 means even the first dropped
    // digit is an implicit zero, so the value is under half a unit and becomes 0.
    if (keep >= static_cast<int>(d.digits.size())) return;
    if (keep < 0) {
        d.digits = "0";
        d.pointPos = 1;
        return;
    }
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    // Carry: trailing nines become zeros, and a carry out of the first digit prepends 1 and moves
    // the point right. Example: 9.99 with one decimal is "999", keep 2, which gives "100" with
    // pointPos 2, that is 10.0.
    if (up) {
        int i = keep - 1;
        for (; i >= 0 && d.digits[static_cast<size_t>(i)] == '9'; --i)
            d.digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
            ++d.digits[static_cast<size_t>(i)];
        } else {
            d.digits.insert(d.digits.begin(), '1');
            ++d.pointPos;
        }
    }
    // A keep of 0 with no carry leaves no digits, which means a plain zero.
    if (d.digits.empty()) {
        d.digits = "0";
        d.pointPos = 1;
    }
}

// Digit i of the number (0 = the first digit of d.digits), zero outside them.
char DigitAt(const Decimal& d, long i) {
    return i >= 0 && i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<size_t>(i)]
                                                            : '0';
}

// Scientific: keeps intN + decPlaceholders significant digits and picks the exponent so that intN
// digits stand before the point. Example: 1234.5 with "0.00E+0" gives sig 3 and digits "123", so
// integer "1", decimals "23" and exponent 4 - 1 = 3.
Digits MakeDigits(const Section& sec, double a) {
    Digits out;
    Decimal d = ShortestDecimal(a);
    if (sec.scientific) {
        const int intN = std::max(1, sec.intPlaceholders);
        const int sig = intN + sec.decPlaceholders;
        const bool zero = a == 0.0;
        RoundDigits(d, sig);
        for (int i = 0; i < intN; ++i) out.integer += DigitAt(d, i);
        for (int i = intN; i < sig; ++i) out.decimals += DigitAt(d, i);
        // Zero keeps pointPos 1, which would give an exponent of 1 - intN, so it is forced to 0.
        out.exponent = zero ? 0 : d.pointPos - intN;
    } else {
        // Fixed: rounds at the last decimal placeholder, then reads integer digits up to the
        // point, with zeros where the point lies beyond the digits. Example: 1.5e6 is "15" with
        // pointPos 7, which gives 1500000.
        RoundDigits(d, d.pointPos + sec.decPlaceholders);
        for (long i = 0; i < d.pointPos; ++i) out.integer += DigitAt(d, i);
        if (out.integer.empty()) out.integer = "0";
        for (long i = 0; i < sec.decPlaceholders; ++i) out.decimals += DigitAt(d, d.pointPos + i);
        // An all-zero integer collapses to "0", which vanishes when no '0' placeholder asks for
        // it, so 0.5 with "#.##" gives ".5". The integer is then padded to intZeros.
        if (out.integer.find_first_not_of('0') == std::string::npos) out.integer = "0";
        if (out.integer == "0" && sec.intZeros == 0) out.integer.clear();
        if (static_cast<int>(out.integer.size()) < sec.intZeros)
            out.integer.insert(0, static_cast<size_t>(sec.intZeros) - out.integer.size(), '0');
    }
    // Trailing zero decimals are trimmed down to the '0' count; decimals for '#' positions that
    // end in zero disappear.
    while (static_cast<int>(out.decimals.size()) > sec.decZeros && !out.decimals.empty() &&
           out.decimals.back() == '0')
        out.decimals.pop_back();
    return out;
}

// With no digit placeholders, only the sign and the literals are written. Integer digits are
// written when integer placeholders are reached, and they are flushed at the point, at the
// exponent or at the end.
std::string Render(const Section& sec, const Digits& d, bool minus, const NumberSeparators& sep) {
    std::string out = minus ? "-" : "";
    if (!sec.HasDigits()) {
        for (const Token& t : sec.tokens)
            if (t.kind == Token::kLiteral) out += t.text;
        return out;
    }
    const int n = static_cast<int>(d.integer.size());
    int nextInt = 0;  // next integer digit to write
    int intSeen = 0;
    int decSeen = 0;
    auto writeIntDigits = [&](int upTo) {  // writes digits [nextInt, upTo)
        for (; nextInt < upTo; ++nextInt) {
            out += d.integer[static_cast<size_t>(nextInt)];
            // remaining counts the digits still to the right of this one; a separator follows
            // where that is a positive multiple of 3, so 1234567 gives 1,234,567.
            const int remaining = n - nextInt - 1;
            if (sec.grouping && remaining > 0 && remaining % 3 == 0) out += sep.thousands;
        }
    };
    for (const Token& t : sec.tokens) {
        switch (t.kind) {
            case Token::kLiteral:
                out += t.text;
                break;
            case Token::kDigit0:
            case Token::kDigitHash:
                if (intSeen < sec.intPlaceholders) {
                    ++intSeen;
                    // The first placeholder also takes the digits the pattern has no room for.
                    writeIntDigits(std::max(0, n - (sec.intPlaceholders - intSeen)));
                } else {
                    // Decimal placeholders beyond the trimmed decimals write nothing, which is how
                    // '#' drops trailing zeros.
                    if (decSeen < static_cast<int>(d.decimals.size()))
                        out += d.decimals[static_cast<size_t>(decSeen)];
                    ++decSeen;
                }
                break;
            case Token::kPoint:
                writeIntDigits(n);
                // The decimal separator is left out when no decimals remain, so 3 with "0.##"
                // gives "3".
                if (!d.decimals.empty()) out += sep.decimal;
                break;
            case Token::kExponent: {
                writeIntDigits(n);
                out += t.text;
                // The exponent gets '-' when negative, or '+' only for E+; it is zero-padded to
                // its digit count, so exponent 3 with E+00 gives "E+03".
                if (d.exponent < 0)
                    out += '-';
                else if (t.expAlwaysSign)
                    out += '+';
                std::string e = std::to_string(std::abs(d.exponent));
                if (static_cast<int>(e.size()) < t.expDigits)
                    e.insert(0, static_cast<size_t>(t.expDigits) - e.size(), '0');
                out += e;
                break;
            }
        }
    }
    writeIntDigits(n);
    return out;
}

std::string General(double v, const NumberSeparators& sep) {
    return FloatToStr(v, sep.decimal);
}

}  // namespace

// Computed once, on the first call, from the user's LC_NUMERIC through a separate locale object,
// so the process's global locale is left alone.
const NumberSeparators& SystemNumberSeparators() {
    static const NumberSeparators sep = [] {
        NumberSeparators s;
        s.decimal = SystemDecimalSeparator();
        std::string thousands;
        locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            if (const char* t = nl_langinfo_l(THOUSEP, loc)) thousands = t;
            freelocale(loc);
        }
        // An empty thousands separator, or one equal to the decimal separator, is replaced so that
        // groups stay distinct from the decimal point: a no-break space with a decimal comma, a
        // comma otherwise.
        if (thousands.empty() || thousands == std::string(1, s.decimal))
            thousands = s.decimal == ',' ? "\xC2\xA0" : ",";
        s.thousands = thousands;
        return s;
    }();
    return sep;
}

std::string FormatFloat(const std::string& pattern, double v, const NumberSeparators& sep) {
    // NaN and infinities bypass the pattern entirely.
    if (std::isnan(v)) return "NAN";
    if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
    if (pattern.empty()) return General(v, sep);
    const std::vector<std::string> sections = SplitSections(pattern);
    // Negative zero counts as not negative, so -0.0 formats like 0.
    const bool negative = std::signbit(v) && v != 0.0;
    const double a = std::fabs(v);

    bool useSign = negative;
    size_t index = 0;
    // The negative section replaces the minus sign only when it exists and is non-empty; "0.0;"
    // keeps section 0 and writes a sign.
    if (negative && sections.size() > 1 && !sections[1].empty()) {
        index = 1;
        useSign = false;
    }
    // An empty chosen section, such as the first one of ";x" for a positive value, falls back to
    // the general form.
    if (sections[index].empty()) return General(v, sep);
    Section sec = ParseSection(sections[index]);
    Digits digits = MakeDigits(sec, a);
    // The test runs after rounding. Example: -0.001 with "0.00;(0.00)" rounds to zero, and with no
    // zero section it is written "0.00" by the positive section.
    if (digits.IsZero()) {
        if (sections.size() > 2 && !sections[2].empty()) {
            Section zero = ParseSection(sections[2]);
            // The zero section is rendered from 0 and never with a sign.
            return Render(zero, MakeDigits(zero, 0.0), false, sep);
        }
        // A value that rounds to zero is written as zero, by the positive section.
        if (index != 0) {
            if (sections[0].empty()) return General(0.0, sep);
            sec = ParseSection(sections[0]);
            digits = MakeDigits(sec, 0.0);
        }
        useSign = false;
    }
    return Render(sec, digits, useSign, sep);
}

std::string FormatFloat(const std::string& pattern, double v) {
    return FormatFloat(pattern, v, SystemNumberSeparators());
}
