#pragma once

#include <string>

// Number-format patterns of the platform's family, as charts and reports use them
// ("#,##0.###", "#0.#######", "0.00E+00"):
//   0  a digit, always shown        #  a digit, shown when significant
//   .  the decimal separator (the first one)
//   ,  in the integer part: digits in groups of three
//   E+ E- e+ e-  scientific form; the zeros that follow give the exponent's minimal width
//   '…' "…"  literal text;   any other character is copied
// Up to three sections separated by ';': positive, negative (printed without its sign) and
// zero. An empty pattern gives the general form (FloatToStr). NaN and infinities give "NAN",
// "INF" and "-INF".
std::string FormatFloat(const std::string& pattern, double value, char decimalSeparator,
                        const std::string& thousandSeparator);
// The same with the user's separators (SystemDecimalSeparator, SystemThousandSeparator).
std::string FormatFloatInUserLocale(const std::string& pattern, double value);

// The digit-group separator of the user's locale (LC_ALL / LC_NUMERIC / LANG), as UTF-8.
// A locale without one (C, POSIX) gets "," beside a decimal point and a no-break space beside
// a decimal comma, so that grouped numbers stay readable and parse back.
std::string SystemThousandSeparator();
