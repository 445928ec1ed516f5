/*
 * Text helpers for the core: whole-text number parsing, number, byte and date formatting, the
 * input-error box, width fitting, UTF-8 case folding for ASCII and Cyrillic letters, and Russian
 * noun agreement with a count. The parsers run in one process-wide "C" locale made by CLocale, so
 * their result does not depend on LC_NUMERIC; FloatToStr gets the same independence from
 * std::to_chars, while SystemDecimalSeparator reads the user's locale on its own, once, for
 * display.
 */
#include "frame/text_utils.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "frame/format.h"
#include "frame/message_box.h"

namespace {

// Numbers are parsed in the "C" locale whatever the process locale says (a GUI toolkit may
// switch LC_NUMERIC to one with a decimal comma).
locale_t CLocale() {
    // Made on first use and never freed, so every parse shares one locale object for the life of
    // the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// Length of the UTF-8 sequence that lead starts: 0xD0 gives 2 because 0xD0 & 0xE0 is 0xC0.
// Continuation bytes and invalid leads count as 1, so a caller stepping by this value always
// advances.
size_t Utf8Len(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

}  // namespace

// value is written only on success. strtoll skips leading white space, so "  5" is accepted, while
// "12abc" stops at 'a' and fails.
bool TryStrToIntBase(const std::string& text, int base, int32_t& value) {
    if (text.empty()) return false;
    // strtoll sets errno only on failure, so a stale value must be cleared first.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll_l(text.c_str(), &end, base, CLocale());
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || errno == EINVAL) return false;
    // Embedded NULs would end the C string early.
    if (static_cast<size_t>(end - text.c_str()) != text.size()) return false;
    // long long is wider than int32_t: "3000000000" converts without ERANGE and is rejected only
    // here.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool TryStrToFloatAnyComma(const std::string& text, double& value) {
    if (text.empty()) return false;
    // Every comma becomes a dot before parsing, so a text with both, such as "1,000.5", turns into
    // "1.000.5" and fails at the second dot.
    const std::string s = ReplaceChar(text, ',', '.');
    errno = 0;
    char* end = nullptr;
    double v = strtod_l(s.c_str(), &end, CLocale());
    if (end == s.c_str() || *end != '\0') return false;
    if (static_cast<size_t>(end - s.c_str()) != s.size()) return false;
    // "inf", "nan" and overflowing inputs are not numbers a user means to enter.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

// Byte-wise, so from and to must be single-byte (ASCII) characters; the caller's string is
// untouched because text arrives by value.
std::string ReplaceChar(std::string text, char from, char to) {
    for (char& ch : text)
        if (ch == from) ch = to;
    return text;
}

void ShowInputError(const std::string& fieldName, const std::string& text) {
    // An empty text gets the "no data in field" message; any other text is quoted back to the
    // user.
    const std::string msg =
        text.empty()
            ? Format("Отсутствуют данные в поле \"%s\"!", fieldName.c_str())
            : Format("Не корректные данные \"%s\" в поле \"%s\"!", text.c_str(), fieldName.c_str());
    MyMessageBox(nullptr, msg, "Некорректный ввод!", MB_ICONERROR);
}

std::string FitTextToWidth(const std::string& text, const TextWidthFn& measure, int width) {
    // Text strictly narrower than width comes back unchanged, without dots.
    if (measure(text) < width) return text;
    const int dots = measure("...");
    std::string kept;
    size_t i = 0;
    while (i < text.size()) {
        size_t len = Utf8Len(static_cast<unsigned char>(text[i]));
        std::string candidate = kept + text.substr(i, len);
        // Characters are kept while text, dots and a 3-pixel margin fit: with width 100 and "..."
        // measuring 12, a prefix may measure at most 85. When not even the first character fits,
        // the result is "..." alone.
        if (width < measure(candidate) + dots + 3) break;
        kept = std::move(candidate);
        i += len;
    }
    return kept + "...";
}

// An empty range gives "[]"; Format's "%x" has no padding, so 0x05 prints as "5".
std::string BytesToHexList(const uint8_t* first, const uint8_t* last) {
    std::string out = "[";
    for (const uint8_t* p = first; p != last; ++p) {
        if (p != first) out += ", ";
        out += Format("%x", static_cast<unsigned>(*p));
    }
    out += "]";
    return out;
}

std::string HexDump(const uint8_t* first, const uint8_t* last, const std::string& prefix,
                    uint32_t address, int addressDigits) {
    std::string out;
    const size_t n = static_cast<size_t>(last - first);
    // Line count is n / 16 rounded up, and an empty range gives "". For 20 bytes at address 0x100
    // with 4 digits: "0100\t" and 16 bytes, then "\n", "0110\t" and 4 bytes; every byte, the last
    // too, is followed by a space.
    for (size_t line = 0; line * 16 < n; ++line) {
        if (line) out += "\n";
        out += prefix;
        // The "*" takes the field width from addressDigits.
        out += Format("%0*X", addressDigits, static_cast<unsigned>(address + line * 16));
        out += "\t";
        for (size_t k = line * 16; k < n && k < line * 16 + 16; ++k)
            out += Format("%02X ", static_cast<unsigned>(first[k]));
    }
    return out;
}

std::string DateTimeText(TDateTime dt) {
    // Only the date part depends on DatePart; the time part is always formatted.
    std::string date = DatePart(dt) == 0 ? "00.00.00" : FormatDateTime("dd.mm.yy", dt);
    return date + ", " + FormatDateTime("hh:nn", dt);
}

std::string FloatToStr(double v, char decimalSeparator) {
    // printf's "%.15g" in the "C" locale, without a locale switch: tables format a hundred
    // thousand of these at once.
    char buf[64];
    // General format with precision 15 matches "%.15g", and to_chars never consults the locale; 64
    // bytes hold any such result.
    const std::to_chars_result r =
        std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    // Applied afterwards: 1.5 with ',' gives "1,5", while "1e+20" has no dot to swap.
    if (decimalSeparator != '.') s = ReplaceChar(s, '.', decimalSeparator);
    return s;
}

char SystemDecimalSeparator() {
    // Computed once per process; a later locale change is not seen. The "" name reads the locale
    // from the environment.
    static const char sep = [] {
        char c = '.';
        locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
        if (loc != static_cast<locale_t>(0)) {
            const char* r = nl_langinfo_l(RADIXCHAR, loc);
            // Only a single-byte radix character is taken; an empty or multi-byte one keeps '.'.
            if (r && r[0] && !r[1]) c = r[0];
            freelocale(loc);
        }
        return c;
    }();
    return sep;
}

std::string LowerCaseCI(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if ((c == 0xD0 || c == 0xD1) && i + 1 < s.size()) {
            unsigned char d = static_cast<unsigned char>(s[i + 1]);
            // Cyrillic capitals: U+0410..U+042F (D0 90..D0 AF), U+0400..U+040F (D0 80..D0 8F).
            if (c == 0xD0 && d >= 0x90 && d <= 0x9F) {
                out += static_cast<char>(0xD0);
                out += static_cast<char>(d + 0x20);  // а..п = D0 B0..D0 BF
            } else if (c == 0xD0 && d >= 0xA0 && d <= 0xAF) {
                out += static_cast<char>(0xD1);
                out += static_cast<char>(d - 0x20);  // р..я = D1 80..D1 8F
            } else if (c == 0xD0 && d >= 0x80 && d <= 0x8F) {
                out += static_cast<char>(0xD1);
                out += static_cast<char>(d + 0x10);  // ѐ..џ = D1 90..D1 9F (Ё → ё)
            } else {
                out += static_cast<char>(c);
                out += static_cast<char>(d);
            }
            // The second byte of the pair has been consumed. Example: "Я" (D0 AF) becomes D1 8F,
            // "я".
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool SameTextCI(const std::string& a, const std::string& b) {
    // Equal bytes return early, sparing the two lower-case copies.
    if (a == b) return true;
    return LowerCaseCI(a) == LowerCaseCI(b);
}

std::string CountText(size_t n, const char* one, const char* few, const char* many) {
    // 111 gives d = 1 but dd = 11, so "many"; 22 gives d = 2, dd = 22, so "few"; 0 gives "many".
    const size_t d = n % 10, dd = n % 100;
    const char* word = d == 1 && dd != 11                         ? one
                       : d >= 2 && d <= 4 && (dd < 12 || dd > 14) ? few
                                                                  : many;
    return Format("%zu %s", n, word);
}
