/*
 * Turns typed cell text into numbers, dates and times with matching spreadsheet number formats,
 * estimates text widths in pixels, and holds a sheet's cell grid, styles, column widths and
 * pictures, plus a workbook's list of sheets. SetText runs ParseCellText, then stores either a
 * number with an index into the sheet's format list or an index into its deduplicated text list.
 * It also stores a pixel width, which AutoFitColumns later turns into column widths. Styles are
 * shared by index in the same way: SetFontColor and SetColorIndex copy the cell's current style,
 * change one field, then look up or append the result. Rows and columns are 1-based; At grows the
 * grid on demand while Find only reads it.
 */
#include "report/excel_workbook.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/console.h"
#include "frame/date_time.h"
#include "frame/format.h"
#include "frame/format_float.h"
#include "frame/my_exception.h"
#include "frame/text_utils.h"

namespace my::Excel {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Counts consecutive ASCII digits starting at i; returns 0 when i is at or past the end.
size_t DigitRun(std::string_view s, size_t i) {
    size_t n = 0;
    while (i + n < s.size() && IsDigit(s[i + n])) ++n;
    return n;
}

// Callers pass only digit runs of at most four characters, so no sign or overflow handling is
// needed.
int ToInt(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// The three spellings of a space-like group separator in UTF-8: ASCII space, no-break space and
// narrow no-break space.
const std::string kSpace = " ";
const std::string kNoBreakSpace = "\xC2\xA0";
const std::string kNarrowNoBreakSpace = "\xE2\x80\xAF";

bool IsSpaceLike(const std::string& s) {
    return s == kSpace || s == kNoBreakSpace || s == kNarrowNoBreakSpace;
}

// Length of the group separator at s[i], or 0. Any of the spaces stands for a space-like
// separator: users and other programs mix them.
size_t GroupSeparatorAt(std::string_view s, size_t i, const std::string& sep) {
    // Returns the length of t when s holds t at position i, else 0; an empty t never matches, so
    // an empty group separator disables grouping.
    auto at = [&](const std::string& t) {
        return !t.empty() && s.compare(i, t.size(), t) == 0 ? t.size() : 0;
    };
    if (size_t n = at(sep)) return n;
    // A non-space separator such as "," matches only itself, while with a no-break space as
    // separator the text "1 234" typed with a plain space still groups.
    if (!IsSpaceLike(sep)) return 0;
    for (const std::string* t : {&kSpace, &kNoBreakSpace, &kNarrowNoBreakSpace})
        if (size_t n = at(*t)) return n;
    return 0;
}

// Accepts "H:MM" or "HH:MM" with an optional ":SS" and nothing more; "9:05" gives format "h:mm",
// "09:05:30" gives "hh:mm:ss", and values TryEncodeTime rejects stay unparsed.
bool ParseTime(std::string_view s, TypedValue& out) {
    const size_t h = DigitRun(s, 0);
    if (h < 1 || h > 2 || h >= s.size() || s[h] != ':') return false;
    if (DigitRun(s, h + 1) != 2) return false;
    size_t end = h + 3;
    int second = 0;
    bool withSeconds = false;
    if (end < s.size()) {
        // After the minutes only ":SS" may follow and it must end the text, so "9:05:3" and
        // "9:05x" fail.
        if (s[end] != ':' || DigitRun(s, end + 1) != 2 || end + 3 != s.size()) return false;
        second = ToInt(s.substr(end + 1, 2));
        withSeconds = true;
    }
    const int hour = ToInt(s.substr(0, h)), minute = ToInt(s.substr(h + 1, 2));
    TDateTime t;
    if (!TryEncodeTime(hour, minute, second, 0, t)) return false;
    out.kind = CellKind::Number;
    out.number = t;
    out.format = std::string(h == 2 ? "hh" : "h") + ":mm" + (withSeconds ? ":ss" : "");
    return true;
}

// Accepts "D.M.YY" up to "DD.MM.YYYY" and mirrors the digit counts in the format; "5.07.13" gives
// year 2013 and format "d.mm.yy".
bool ParseDate(std::string_view s, TypedValue& out) {
    const size_t d = DigitRun(s, 0);
    if (d < 1 || d > 2 || d >= s.size() || s[d] != '.') return false;
    const size_t m = DigitRun(s, d + 1);
    if (m < 1 || m > 2 || d + 1 + m >= s.size() || s[d + 1 + m] != '.') return false;
    const size_t yPos = d + m + 2;
    const size_t y = DigitRun(s, yPos);
    if ((y != 2 && y != 4) || yPos + y != s.size()) return false;
    int year = ToInt(s.substr(yPos, y));
    // Two-digit years as the spreadsheet reads them: 00…29 this century, 30…99 the last.
    if (y == 2) year += year < 30 ? 2000 : 1900;
    TDateTime date;
    // Years before 1900 are refused and the text stays text; day and month are validated by
    // TryEncodeDate.
    if (year < 1900 || !TryEncodeDate(year, ToInt(s.substr(d + 1, m)), ToInt(s.substr(0, d)), date))
        return false;
    out.kind = CellKind::Number;
    // Day numbers agree with the spreadsheet's from 1 March 1900 on; before, the spreadsheet
    // counts one day less (it believes in a 29 February 1900).
    out.number = date < 61 ? date - 1 : date;
    out.format =
        std::string(d == 2 ? "dd" : "d") + (m == 2 ? ".mm" : ".m") + (y == 4 ? ".yyyy" : ".yy");
    return true;
}

// A date and a time of day with one blank between ("15.07.2013 09:05"), as the spreadsheet
// takes a typed date-time.
bool ParseDateTime(std::string_view s, TypedValue& out) {
    // Only the first blank splits, so "15.07.2013  09:05" with two blanks fails because the time
    // part starts with a blank.
    const size_t blank = s.find(' ');
    if (blank == std::string_view::npos) return false;
    TypedValue date, time;
    if (!ParseDate(s.substr(0, blank), date) || !ParseTime(s.substr(blank + 1), time)) return false;
    out.kind = CellKind::Number;
    // The date and time values are summed into one serial value, and their formats are joined with
    // a blank, e.g. "dd.mm.yyyy hh:mm".
    out.number = date.number + time.number;
    out.format = date.format + " " + time.format;
    return true;
}

// Rebuilds the text as a "C" number: sign, integer digits without group separators, '.', decimals,
// exponent, and the whole text must be consumed. With dec ',' and separator " ", "-1 234,5"
// becomes "-1234.5", grouped with one decimal, format "#,##0.0".
bool ParseNumber(std::string_view s, char dec, const std::string& groupSep, TypedValue& out) {
    std::string plain;  // the number in the "C" form for strtod
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) plain += s[i++];
    const size_t first = DigitRun(s, i);
    plain.append(s.substr(i, first));
    i += first;
    bool grouped = false;
    // Grouping needs digits before it and exactly three digits after each separator; "1 23" or "1
    // 2345" break out here and then fail the end check.
    while (first > 0 && i < s.size()) {
        const size_t sepLen = GroupSeparatorAt(s, i, groupSep);
        if (sepLen == 0 || DigitRun(s, i + sepLen) != 3) break;
        plain.append(s.substr(i + sepLen, 3));
        i += sepLen + 3;
        grouped = true;
    }
    // A leading group of more than three digits, as in "1234 567", is not a grouped number.
    if (grouped && first > 3) return false;
    size_t decimals = 0;
    if (i < s.size() && s[i] == dec) {
        ++i;
        decimals = DigitRun(s, i);
        plain += '.';
        plain.append(s.substr(i, decimals));
        i += decimals;
    }
    // A lone sign or separator is refused, but with dec ',' both ",5" and "5," are numbers.
    if (first == 0 && decimals == 0) return false;
    bool exponent = false;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        size_t j = i + 1;
        std::string e = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) e += s[j++];
        const size_t n = DigitRun(s, j);
        if (n == 0) return false;
        e.append(s.substr(j, n));
        plain += e;
        i = j + n;
        exponent = true;
    }
    if (i != s.size()) return false;
    // Created once per process; strtod_l with the "C" locale reads '.' as the decimal point
    // whatever the process locale, matching how plain was built.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char* end = nullptr;
    const double v = strtod_l(plain.c_str(), &end, c);
    // Overflow such as "1e999" yields infinity and the text stays text.
    if (!std::isfinite(v) || *end != '\0') return false;
    out.kind = CellKind::Number;
    out.number = v;
    // The format keeps the typed decimals: "1,50" gives "0.00", "1,5e3" gives "0.0E+00"; a plain
    // integer sets no format.
    const std::string zeros(decimals, '0');
    if (exponent)
        out.format = (decimals ? "0." + zeros : std::string("0")) + "E+00";
    else if (grouped)
        out.format = "#,##0" + (decimals ? "." + zeros : std::string());
    else if (decimals)
        out.format = "0." + zeros;
    return true;
}

// Decodes one UTF-8 sequence from its lead byte and advances i; a sequence cut off by the end of
// the text counts as a single byte.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (i + len > s.size()) len = 1;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Fixed pixel estimates per character: digits 7, narrow punctuation and i/l/j/I 3, wide letters 10
// or 11, other capitals 8, other ASCII 7; Cyrillic has its own wide letters and capitals, and
// everything else counts 8.
int CharWidthPx(uint32_t cp) {
    if (cp >= '0' && cp <= '9') return 7;
    if (cp < 0x80) {
        switch (cp) {
            case ' ':
                return 3;
            case '.':
            case ',':
            case ':':
            case ';':
            case '\'':
            case '!':
            case '|':
            case 'i':
            case 'l':
            case 'j':
            case 'I':
                return 3;
            case '-':
            case '(':
            case ')':
            case '[':
            case ']':
            case 'f':
            case 't':
            case 'r':
                return 4;
            case '*':
                return 6;
            case 'm':
            case 'w':
            case '#':
            case '%':
            case '&':
            case '@':
                return 10;
            case 'M':
            case 'W':
                return 11;
            default:
                return cp >= 'A' && cp <= 'Z' ? 8 : 7;
        }
    }
    if (cp == 0xA0 || cp == 0x202F) return 3;
    if (cp >= 0x400 && cp <= 0x4FF) {
        switch (cp) {
            case 0x416:
            case 0x428:
            case 0x429:
            case 0x42E:
            case 0x41C:
                return 11;  // Ж Ш Щ Ю М
            case 0x436:
            case 0x448:
            case 0x449:
            case 0x44E:
            case 0x43C:
            case 0x44B:
                return 10;
            default:
                return (cp >= 0x410 && cp <= 0x42F) || cp == 0x401 ? 8 : 7;
        }
    }
    return 8;
}

// Clamps into the 16-bit widthPx field, so a 70000-pixel text stores 65535.
uint16_t Saturate(int v) {
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

}  // namespace

// Tries time, date, date-time, then number; the first parser that succeeds fills out, and text
// that none accepts becomes Text. Empty text returns the default TypedValue.
TypedValue ParseCellText(std::string_view text, char decimalSeparator,
                         const std::string& thousandSeparator) {
    TypedValue out;
    if (text.empty()) return out;
    if (ParseTime(text, out) || ParseDate(text, out) || ParseDateTime(text, out) ||
        ParseNumber(text, decimalSeparator, thousandSeparator, out))
        return out;
    out = TypedValue{};
    out.kind = CellKind::Text;
    return out;
}

// Uses the system's decimal and group separators.
TypedValue ParseCellText(std::string_view text) {
    return ParseCellText(text, SystemDecimalSeparator(), SystemThousandSeparator());
}

int TextWidthPx(std::string_view utf8) {
    int px = 0;
    for (size_t i = 0; i < utf8.size();) px += CharWidthPx(NextCodePoint(utf8, i));
    return px;
}

// Converts a width in characters to pixels: below 1 at 12 px per unit, otherwise 7 px per
// character plus 5, so 8.43 gives 59 + 5 = 64.
int ColumnWidthToPx(double width) {
    if (width <= 0) return 0;
    if (width < 1) return static_cast<int>(width * 12 + 0.5);
    return static_cast<int>(width * 7 + 0.5) + 5;
}

// ---------------------------------------------------------------------------------------

Cell& Sheet::At(int row, int col) {
    // Grows rows on demand; row and col must be at least 1 since they index with row-1 and col-1.
    if (static_cast<int>(rows_.size()) < row) rows_.resize(row);
    std::vector<Cell>& r = rows_[row - 1];
    if (static_cast<int>(r.size()) < col) {
        // A new row gets room for as many cells as the widest row so far: one allocation.
        if (static_cast<int>(r.capacity()) < col) r.reserve(std::max(col, widestRow_));
        r.resize(col);
        // widestRow_ tracks the largest column count any row has reached; AutoFitColumns clamps
        // its range to it.
        widestRow_ = std::max(widestRow_, col);
    }
    return r[col - 1];
}

const Cell* Sheet::Find(int row, int col) const {
    if (row < 1 || row > static_cast<int>(rows_.size())) return nullptr;
    const std::vector<Cell>& r = rows_[row - 1];
    if (col < 1 || col > static_cast<int>(r.size())) return nullptr;
    return &r[col - 1];
}

// Linear search keeps one entry per distinct format code; indexes are stored as uint8_t, so a
// sheet holds at most 256 codes.
uint8_t Sheet::FormatIndex(const std::string& code) {
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i] == code) return static_cast<uint8_t>(i);
    MY_CHECK(formats_.size() < 256);
    formats_.push_back(code);
    return static_cast<uint8_t>(formats_.size() - 1);
}

// textIndex_ maps each text to its position in texts_, so repeated strings share one index.
uint32_t Sheet::TextIndex(std::string_view text) {
    auto it = textIndex_.find(std::string(text));
    if (it != textIndex_.end()) return it->second;
    const uint32_t index = static_cast<uint32_t>(texts_.size());
    texts_.emplace_back(text);
    textIndex_.emplace(texts_.back(), index);
    return index;
}

// Empty text on a cell that does not exist creates nothing; on an existing cell it clears value
// and width but keeps the style.
void Sheet::SetText(int row, int col, std::string_view text) {
    const TypedValue v = ParseCellText(text);
    if (v.kind == CellKind::Empty && !Find(row, col)) return;
    Cell& c = At(row, col);
    c.kind = v.kind;
    // The width comes from the text as typed, so "1 234,50" keeps its own width although it is
    // stored as a number.
    c.widthPx = Saturate(TextWidthPx(text));
    if (v.kind == CellKind::Number) {
        c.number = v.number;
        c.format = FormatIndex(v.format);
    } else if (v.kind == CellKind::Text) {
        c.text = TextIndex(text);
        c.format = 0;
    } else {
        c.number = 0;
        c.format = 0;
        c.widthPx = 0;
    }
}

void Sheet::SetNumber(int row, int col, double v) {
    Cell& c = At(row, col);
    c.kind = CellKind::Number;
    c.number = v;
    c.format = 0;
    // The width comes from the value printed with the system decimal separator.
    c.widthPx = Saturate(TextWidthPx(FloatToStr(v, SystemDecimalSeparator())));
}

void Sheet::SetBool(int row, int col, bool v) {
    Cell& c = At(row, col);
    c.kind = CellKind::Bool;
    c.number = v ? 1 : 0;
    c.format = 0;
    c.widthPx = Saturate(TextWidthPx(v ? "TRUE" : "FALSE"));
}

// Styles are deduplicated by equality in styles_ and referenced by a 16-bit index; At creates the
// cell if needed, so styling an unused position makes an empty styled cell.
void Sheet::ChangeStyle(int row, int col, const CellStyle& style) {
    uint16_t index = 0;
    auto it = std::find(styles_.begin(), styles_.end(), style);
    if (it != styles_.end()) {
        index = static_cast<uint16_t>(it - styles_.begin());
    } else {
        MY_CHECK(styles_.size() < 65536);
        styles_.push_back(style);
        index = static_cast<uint16_t>(styles_.size() - 1);
    }
    At(row, col).style = index;
}

void Sheet::SetFontColor(int row, int col, int32_t color) {
    const Cell* c = Find(row, col);
    // A missing cell starts from a default CellStyle; an existing one copies its style so the
    // other fields survive.
    CellStyle s = c ? styles_[c->style] : CellStyle{};
    s.hasFontColor = true;
    s.fontColor = color;
    ChangeStyle(row, col, s);
}

void Sheet::SetColorIndex(int row, int col, int32_t index) {
    const Cell* c = Find(row, col);
    CellStyle s = c ? styles_[c->style] : CellStyle{};
    // Mapping automatic to none makes both settings compare equal and share one style entry.
    s.colorIndex = index == kColorIndexAutomatic ? kColorIndexNone : index;
    ChangeStyle(row, col, s);
}

// Unset, zero or negative widths read as kDefaultColumnWidth; ChangedWidths reports only positive
// ones.
double Sheet::ColumnWidth(int col) const {
    if (col < 1 || col > static_cast<int>(widths_.size()) || widths_[col - 1] <= 0)
        return kDefaultColumnWidth;
    return widths_[col - 1];
}

void Sheet::SetColumnWidth(int col, double width) {
    // New slots get 0, which ColumnWidth reads as the default width.
    if (static_cast<int>(widths_.size()) < col) widths_.resize(col, 0);
    widths_[col - 1] = width;
}

std::vector<std::pair<int, double>> Sheet::ChangedWidths() const {
    std::vector<std::pair<int, double>> out;
    for (size_t i = 0; i < widths_.size(); ++i)
        if (widths_[i] > 0) out.emplace_back(static_cast<int>(i + 1), widths_[i]);
    return out;
}

// Sums the pixel widths of the columns left of col, so column 1 starts at 0.
int64_t Sheet::ColumnLeftPx(int col) const {
    int64_t px = 0;
    for (int c = 1; c < col; ++c) px += ColumnWidthToPx(ColumnWidth(c));
    return px;
}

int64_t Sheet::RowTopPx(int row) const {
    return static_cast<int64_t>(row - 1) * kRowHeightPx;
}

// For columns c1..c2 up to widestRow_, takes the widest non-empty cell; columns with no such cell
// keep their width. A 56 px text gives 64 px, (64-5)/7 = 8.4286, rounded up to 2158/256 = 8.4297,
// which ColumnWidthToPx turns back into 64.
void Sheet::AutoFitColumns(int c1, int c2) {
    c2 = std::min(c2, widestRow_);
    if (c1 > c2) return;
    std::vector<int> widest(c2 - c1 + 1, -1);
    for (const std::vector<Cell>& r : rows_) {
        const int last = std::min(c2, static_cast<int>(r.size()));
        for (int c = c1; c <= last; ++c) {
            const Cell& cell = r[c - 1];
            if (cell.kind != CellKind::Empty)
                widest[c - c1] = std::max<int>(widest[c - c1], cell.widthPx);
        }
    }
    for (int c = c1; c <= c2; ++c) {
        if (widest[c - c1] < 0) continue;
        // The text plus the cell's margins; widths go in 1/256 of a character.
        const int px = widest[c - c1] + 8;
        // Inverts ColumnWidthToPx on its two ranges.
        const double width = px < 12 ? px / 12.0 : (px - 5) / 7.0;
        SetColumnWidth(c, std::ceil(width * 256) / 256);
    }
}

// Anchors the picture to a cell: walks columns until the one containing leftPx, stopping at
// kMaxCols, takes the row from the fixed row height capped at kMaxRows, and keeps the remainders
// as offsets. With 64 px columns, leftPx 150 gives column 3 and x offset 22.
void Sheet::AddPicture(int64_t leftPx, int64_t topPx, Picture picture) {
    leftPx = std::max<int64_t>(leftPx, 0);
    topPx = std::max<int64_t>(topPx, 0);
    int col = 1;
    int64_t x = 0;
    for (;;) {
        const int w = ColumnWidthToPx(ColumnWidth(col));
        if (col == kMaxCols || x + w > leftPx) break;
        x += w;
        ++col;
    }
    const int64_t row = std::min<int64_t>(topPx / kRowHeightPx + 1, kMaxRows);
    picture.col = col;
    picture.row = static_cast<int>(row);
    picture.xOffsetPx = static_cast<int>(leftPx - x);
    picture.yOffsetPx = static_cast<int>(topPx - RowTopPx(picture.row));
    pictures_.push_back(std::move(picture));
}

// ---------------------------------------------------------------------------------------

Workbook::Workbook(int sheets) {
    // Sheet names are "Лист" followed by the running counter created_.
    for (int i = 0; i < sheets; ++i) {
        ++created_;
        sheets_.push_back(std::make_shared<Sheet>(Format("Лист%d", created_)));
    }
}

// created_ is incremented before each try, skipping names another sheet already has in any letter
// case; the new sheet is inserted at index active_.
std::shared_ptr<Sheet> Workbook::AddSheet() {
    std::string name;
    auto taken = [&](const std::string& n) {
        for (const auto& s : sheets_)
            if (SameTextCI(s->Name(), n)) return true;
        return false;
    };
    do name = Format("Лист%d", ++created_);
    while (taken(name));
    auto sheet = std::make_shared<Sheet>(name);
    sheets_.insert(sheets_.begin() + active_, sheet);
    return sheet;
}

// Returns an empty string when the name is acceptable, else a message: non-empty, at most 31
// characters by Utf8Length, none of the listed characters, no apostrophe at either end, and unique
// case-insensitively among the other sheets.
std::string Workbook::CheckSheetName(const Sheet& sheet, const std::string& name) const {
    if (name.empty()) return "пустое имя листа";
    if (Utf8Length(name) > 31) return "имя листа длиннее 31 знака";
    if (name.find_first_of(":\\/?*[]") != std::string::npos)
        return "имя листа содержит один из знаков : \\ / ? * [ ]";
    if (name.front() == '\'' || name.back() == '\'')
        return "имя листа начинается или кончается апострофом";
    for (const auto& s : sheets_)
        if (s.get() != &sheet && SameTextCI(s->Name(), name)) return "лист с таким именем уже есть";
    return "";
}

// Returns the table entry for a 1-based index from 1 to 56; any other index fails MY_CHECK.
uint32_t PaletteRgb(int index) {
    static const uint32_t palette[56] = {
        0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
        0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
        0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
        0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
        0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
        0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
        0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
    MY_CHECK(index >= 1 && index <= 56);
    return palette[index - 1];
}

}  // namespace my::Excel
