#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "widgets/string_grid.h"

namespace my {

// The font of draw data: a font and its colour; every change is reported.
class DrawFont {
public:
    DrawFont(const QFont& font, const QColor& color) : font_(font), color_(color) {}
    const QFont& Font() const { return font_; }
    QColor Color() const { return color_; }
    void SetFont(const QFont& font);
    void SetColor(const QColor& color);
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    QFont font_;
    QColor color_;
    std::function<void()> onChange_;
};

// The background of draw data; every change is reported.
class DrawBrush {
public:
    explicit DrawBrush(const QColor& color) : color_(color) {}
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    void SetOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    QColor color_;
    std::function<void()> onChange_;
};

// Draw data of one cell or one row.
struct CellDrawDataTag {
    std::shared_ptr<DrawFont> font;
    std::shared_ptr<DrawBrush> brush;
    int32_t col = 0;
    int32_t row = 0;
    TStringGrid* grid = nullptr;
};

using IntPair = std::pair<uint32_t, uint32_t>;  // (column, row)
using CellDrawDataMap = std::map<IntPair, CellDrawDataTag>;
using RowDrawDataMap = std::map<int32_t, CellDrawDataTag>;

// Cell state flags handed to the hooks.
enum CellFlags : uint8_t {
    cfSelected = 0x01,
    cfFocused = 0x02,
    cfFixed = 0x04,
    cfHot = 0x08,
    cfMerged = 0x10,  // drawn as part of a merged region
};

// Takes over the drawing of one string grid: each cell gets the colours and font of its draw
// data (cell, then row, then the grid's), centred text, a column widened to its text or the
// text shortened with "...", thin grey lines (each cell draws its left and top line; only the
// last visible column and row close the table) and the owner's hooks. A column that must widen
// is widened after the paint, never during it.
//
// Lives as long as the window that owns it (a member); enters itself in the registry of
// FindDrawGridCellManager while it lives. The grid's draw hook it installs does nothing once
// the manager is gone.
class DrawGridCellManager {
public:
    // x and y: the text's top-left corner, which the hook may move; drawRect: the cell, or
    // the whole merged region.
    using BeforeTextHook =
        std::function<void(TStringGrid* grid, GridCanvas& canvas, int col, int row, uint8_t flags,
                           const QRect& drawRect, int& x, int& y)>;
    // autoWiden true: the column widens to its text; false: the text is shortened.
    using AutoWidthHook = std::function<void(TStringGrid* grid, int col, int row, bool& autoWiden)>;
    using AfterDrawHook = std::function<void(TStringGrid* grid, GridCanvas& canvas, int col,
                                             int row, uint8_t flags, const QRect& drawRect)>;
    // side 1: the left line, side 0: the top line; true draws it.
    using DrawBorderHook = std::function<bool(TStringGrid* grid, int col, int row, uint8_t flags,
                                              const QRect& drawRect, int side)>;
    // The first paint of a column reports 0 as its old width.
    using ColWidthChangedHook = std::function<void(TStringGrid* grid, int col, int oldWidth)>;

    explicit DrawGridCellManager(TStringGrid* grid, bool hotTracking = false);
    ~DrawGridCellManager();
    DrawGridCellManager(const DrawGridCellManager&) = delete;
    DrawGridCellManager& operator=(const DrawGridCellManager&) = delete;

    void SetOnBeforeText(BeforeTextHook hook);
    void SetOnAutoWidth(AutoWidthHook hook);
    void SetOnAfterDraw(AfterDrawHook hook);
    void SetOnDrawBorder(DrawBorderHook hook);
    void SetOnColWidthChanged(ColWidthChangedHook hook);

    // The row's draw data, created (column 0, copies of the grid's font and brush; the fixed
    // colour when column 0 is fixed) when absent. A change of its font or brush repaints.
    CellDrawDataTag& RowDrawData(int row);
    bool HasRowDrawData(int row) const;
    // Removes the row's draw data and repaints the row.
    void EraseRowDrawData(int row);
    // Draw data of a single cell, looked up before the row's.
    CellDrawDataTag& CellDrawData(int col, int row);
    void EraseCellDrawData(int col, int row);

    // Merged regions (inclusive cell coordinates; the first match wins) and full rows (one
    // region over all columns). The region's text is that of its top-left cell.
    void AddRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom);
    void ClearRegions();
    void AddFullRow(int row);
    void RemoveFullRow(int row);

    // The cell drawn underlined; (-1, -1) for none.
    void SetHotCell(int col, int row);
    std::pair<int, int> HotCell() const;

    TStringGrid* Grid() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

using PDrawGridCellManager = std::shared_ptr<DrawGridCellManager>;

// The manager of a grid; a grid without one is a programming error (failed check "i!=e").
PDrawGridCellManager FindDrawGridCellManager(TStringGrid* grid);

}  // namespace my
