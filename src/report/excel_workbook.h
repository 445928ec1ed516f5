#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The workbook that the "Excel.Application" backend holds in process: sheets of typed cells
// with their shading, column widths and pictures. Plain data; the automation objects and the
// file writer work on it. Rows and columns count from 1 as in the spreadsheet.
namespace my::Excel {

constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;
constexpr double kDefaultColumnWidth = 8.43;  // in characters of the default font
constexpr int kRowHeightPx = 20;              // the default row height, 15 points
constexpr int32_t kColorIndexNone = -4142;    // xlColorIndexNone
constexpr int32_t kColorIndexAutomatic = -4105;
constexpr uint32_t kSystemColorBit = 0x80000000u;

enum class CellKind : uint8_t { Empty, Number, Text, Bool };

// 16 bytes a cell: a full minute sheet and the event table stay in a few tens of megabytes.
struct Cell {
    union {
        double number;
        uint32_t text;  // index into the sheet's text pool
    };
    CellKind kind = CellKind::Empty;
    uint8_t format = 0;    // index into the sheet's number formats; 0 is "General"
    uint16_t style = 0;    // index into the sheet's styles; 0 is plain
    uint16_t widthPx = 0;  // width of the shown text in pixels (for AutoFit)
    Cell() : number(0) {}
};
static_assert(sizeof(Cell) == 16);

struct CellStyle {
    bool hasFontColor = false;
    int32_t fontColor = 0;  // as set: blue-green-red, or the system-colour bit and an index
    int32_t colorIndex = kColorIndexNone;
    bool operator==(const CellStyle&) const = default;
};

// What the spreadsheet makes of a text put into a cell's value: a number when it reads as one
// (digit groups, the decimal separator), a date "dd.mm.yyyy" (or "dd.mm.yy"), a time "hh:nn"
// (or "hh:nn:ss"), each with the number format that shows it as it was given; else the text.
struct TypedValue {
    CellKind kind = CellKind::Empty;
    double number = 0;
    std::string format;  // number format code; empty for "General"
};
TypedValue ParseCellText(std::string_view text, char decimalSeparator,
                         const std::string& thousandSeparator);
// With the user's separators.
TypedValue ParseCellText(std::string_view text);

// Approximate pixel width of a text in the default font (Calibri 11 at 96 dpi).
int TextWidthPx(std::string_view utf8);

// Column width in characters ↔ pixels, as the spreadsheet converts them.
int ColumnWidthToPx(double width);

// A picture embedded in a sheet, anchored at a cell with an offset in pixels.
struct Picture {
    int row = 1, col = 1;
    int xOffsetPx = 0, yOffsetPx = 0;
    std::vector<uint8_t> png;
    int widthPx = 0, heightPx = 0;  // in pixels
    double xScale = 1, yScale = 1;
};

class Sheet {
public:
    explicit Sheet(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    // Cells. SetText parses as ParseCellText; an empty text empties the value (the style
    // stays).
    void SetText(int row, int col, std::string_view text);
    void SetNumber(int row, int col, double v);
    void SetBool(int row, int col, bool v);
    void SetFontColor(int row, int col, int32_t color);
    void SetColorIndex(int row, int col, int32_t index);
    // Null when the cell was never touched.
    const Cell* Find(int row, int col) const;
    const std::string& Text(const Cell& c) const { return texts_[c.text]; }
    const std::string& FormatCode(uint8_t index) const { return formats_[index]; }
    const CellStyle& Style(uint16_t index) const { return styles_[index]; }

    int RowCount() const { return static_cast<int>(rows_.size()); }
    // Cells of row r (1-based) from column 1; shorter than the sheet when its tail is empty.
    std::span<const Cell> Row(int row) const { return rows_[row - 1]; }

    double ColumnWidth(int col) const;
    void SetColumnWidth(int col, double width);
    // Columns whose width was set (1-based column, width in characters).
    std::vector<std::pair<int, double>> ChangedWidths() const;
    // Left edge of a column and top edge of a row, in pixels from the sheet's corner.
    int64_t ColumnLeftPx(int col) const;
    int64_t RowTopPx(int row) const;
    // Fits every column of c1…c2 that holds a value to its widest shown text.
    void AutoFitColumns(int c1, int c2);

    // Anchors a picture at the cell under (leftPx, topPx); the picture moves with that cell.
    void AddPicture(int64_t leftPx, int64_t topPx, Picture picture);
    const std::vector<Picture>& Pictures() const { return pictures_; }

private:
    Cell& At(int row, int col);
    uint8_t FormatIndex(const std::string& code);
    uint32_t TextIndex(std::string_view text);
    void ChangeStyle(int row, int col, const CellStyle& style);

    std::string name_;
    std::vector<std::vector<Cell>> rows_;
    int widestRow_ = 0;
    std::vector<std::string> formats_{""};
    std::vector<CellStyle> styles_{CellStyle{}};
    std::vector<std::string> texts_;
    std::unordered_map<std::string, uint32_t> textIndex_;
    std::vector<double> widths_;  // 0 = default
    std::vector<Picture> pictures_;
};

// A workbook: its sheets in tab order. A new sheet goes before the active one and becomes
// active, as in the spreadsheet.
class Workbook {
public:
    explicit Workbook(int sheets);
    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    // index 1…count
    const std::shared_ptr<Sheet>& SheetAt(int index) const { return sheets_[index - 1]; }
    std::shared_ptr<Sheet> AddSheet();
    // "" when the name is fine, else why not.
    std::string CheckSheetName(const Sheet& sheet, const std::string& name) const;

private:
    std::vector<std::shared_ptr<Sheet>> sheets_;
    int active_ = 0;
    int created_ = 0;
};

// The 56 colours of the spreadsheet's default palette, 0xRRGGBB; index 1…56.
uint32_t PaletteRgb(int index);

}  // namespace my::Excel
