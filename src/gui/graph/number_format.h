#pragma once

#include <string>

// Separators a formatted number is written with.
struct NumberSeparators {
    char decimal = '.';
    std::string thousands = ",";  // may be a multi-byte character (a no-break space)
};

// The user's locale: its decimal separator (as the ini files use it) and its group separator
// (a no-break space where the locale names an empty one and the decimal separator is a comma,
// "," otherwise).
const NumberSeparators& SystemNumberSeparators();

// Formats v by a number-format pattern of the platform's kind:
//   0 digit (zero when absent)   # digit (nothing when absent)   . decimal point
//   , group separators on         E+0 / E-0 / e+0 / e-0 scientific notation
//   "…" and '…' literal text       ; sections: positive;negative;zero
// Any other character is copied. An empty pattern gives the general form (FloatToStr).
// Every text is accepted: a pattern a user typed never fails, it only formats oddly.
std::string FormatFloat(const std::string& pattern, double v, const NumberSeparators& sep);
std::string FormatFloat(const std::string& pattern, double v);
