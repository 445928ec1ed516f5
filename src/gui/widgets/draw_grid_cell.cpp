/*
 * Takes over the cell painting of a string grid. The manager installs a draw-cell hook that
 * resolves each cell's merged region, colours and font, draws centred text and the grid lines, and
 * calls the owner's hooks at fixed points. All state lives in a shared Impl; the hook captures it
 * only through a weak pointer, so it does nothing once the manager is destroyed. Column widening
 * requested during a paint is gathered in pendingWiden and applied by a queued call after the
 * paint. Changes to regions, full rows, draw data and the hot cell repaint the affected cells
 * through RefreshCell, RefreshRow or the viewport.
 */
#include "widgets/draw_grid_cell.h"

#include <QPointer>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "frame/my_exception.h"
#include "qt_hooks/text_width.h"
#include "widgets/bgr_color.h"
#include "widgets/grid_cell.h"

namespace my {

namespace {

// The grid line colour.
constexpr uint32_t kLineBgr = 0xBCBCBC;

using Region = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;  // left, top, right, bottom

// The registry holds non-owning shared_ptrs. The manager's lifetime is its owner's, and its
// destructor removes the entry.
struct NullDeleter {
    void operator()(DrawGridCellManager*) const {}
};

// Maps each grid to its manager. A second manager built for the same grid replaces the first one's
// entry.
std::map<TStringGrid*, PDrawGridCellManager>& AssociatedGrids() {
    static std::map<TStringGrid*, PDrawGridCellManager> grids;
    return grids;
}

}  // namespace

// Each setter stores the value and then calls onChange_, which for draw data built by MakeDrawData
// repaints the cell.
void DrawFont::SetFont(const QFont& font) {
    font_ = font;
    if (onChange_) onChange_();
}

void DrawFont::SetColor(const QColor& color) {
    color_ = color;
    if (onChange_) onChange_();
}

void DrawBrush::SetColor(const QColor& color) {
    color_ = color;
    if (onChange_) onChange_();
}

// The shared state of one manager. It is held through a shared_ptr so that the draw and queued
// lambdas can check, through a weak_ptr, whether it still exists.
struct DrawGridCellManager::Impl {
    BeforeTextHook onBeforeText;
    AutoWidthHook onAutoWidth;
    AfterDrawHook onAfterDraw;
    DrawBorderHook onDrawBorder;
    ColWidthChangedHook onColWidthChanged;
    QPointer<TStringGrid> grd_;
    std::vector<Region> regions;
    std::set<int> fullRows;
    CellDrawDataMap cells;
    RowDrawDataMap rows;
    // (-1, -1) means there is no hot cell.
    std::pair<int, int> hot{-1, -1};
    // The width Draw last saw for each column. A missing column reads as 0, so its first paint
    // reports an old width of 0.
    std::map<int, int> colWidths;
    std::map<int, int> pendingWiden;  // column -> width asked for during the last paint
    // Set while an ApplyWiden call is queued, so one paint queues at most one call however many
    // cells ask to widen.
    bool widenQueued = false;

    CellDrawDataTag MakeDrawData(int col, int row);
    std::optional<Region> RegionOf(int col, int row) const;
    QRect RegionRect(const Region& region) const;
    void Draw(TStringGrid* grid, GridCanvas& canvas, int col, int row, const QRect& cellRect,
              uint8_t state);
    void ApplyWiden();
    void SetHot(int col, int row);
};

// Starts from the grid's current font, font colour and background, using the fixed colour for
// fixed cells. Both font and brush are wired to repaint cell (col, row) on change. The grid is
// captured as a QPointer, so a change made after the grid is gone does nothing.
CellDrawDataTag DrawGridCellManager::Impl::MakeDrawData(int col, int row) {
    TStringGrid* grid = grd_;
    CellDrawDataTag d;
    d.col = col;
    d.row = row;
    d.grid = grid;
    d.font = std::make_shared<DrawFont>(grid->font(), grid->FontColor());
    d.brush = std::make_shared<DrawBrush>(grid->Color());
    if (IsFixedCell(grid, col, row)) d.brush->SetColor(grid->FixedColor());
    QPointer<TStringGrid> g = grid;
    auto refresh = [g, col, row] {
        if (g) RefreshCell(g, col, row);
    };
    d.font->SetOnChange(refresh);
    d.brush->SetOnChange(refresh);
    return d;
}

std::optional<Region> DrawGridCellManager::Impl::RegionOf(int col, int row) const {
    // A full row wins over any region and spans columns 0 to ColCount - 1, clamped to 0 for a grid
    // with no columns.
    if (fullRows.count(row))
        return Region(0, row, static_cast<uint32_t>(std::max(0, grd_->ColCount() - 1)), row);
    const auto c = static_cast<uint32_t>(col);
    const auto r = static_cast<uint32_t>(row);
    // Regions are scanned in insertion order, and the first one containing the cell is returned.
    for (const Region& reg : regions) {
        const auto& [left, top, right, bottom] = reg;
        if (left <= c && c <= right && top <= r && r <= bottom) return reg;
    }
    return std::nullopt;
}

QRect DrawGridCellManager::Impl::RegionRect(const Region& region) const {
    const auto& [left, top, right, bottom] = region;
    // Hidden columns or rows at the region's edges have no rectangle: the region then spans
    // from its first to its last shown cell.
    QRect first;
    // Scans column by column from the top-left until CellRect gives a non-empty rectangle, which
    // is the first shown cell.
    for (auto c = left; c <= right && first.isEmpty(); ++c)
        for (auto r = top; r <= bottom && first.isEmpty(); ++r)
            first = grd_->CellRect(static_cast<int>(c), static_cast<int>(r));
    QRect last;
    // int64_t counters let the downward loops stop below column or row 0 without unsigned
    // wrap-around. For example, with left 0 the loop ends when c reaches -1.
    for (auto c = static_cast<int64_t>(right); c >= left && last.isEmpty(); --c)
        for (auto r = static_cast<int64_t>(bottom); r >= top && last.isEmpty(); --r)
            last = grd_->CellRect(static_cast<int>(c), static_cast<int>(r));
    return QRect(first.topLeft(), last.bottomRight());
}

void DrawGridCellManager::Impl::Draw(TStringGrid* grid, GridCanvas& canvas, int col, int row,
                                     const QRect& cellRect, uint8_t state) {
    // The hook is meant only for the grid this manager was built for.
    MY_CHECK_TEXT(grid == grd_, "grd_ == dynamic_cast<TStringGrid*>(sender)");
    // Only the selected, focused and fixed bits of the grid's state pass to the hooks. The hot and
    // merged bits are added here.
    uint8_t flags = state & (cfSelected | cfFocused | cfFixed);
    if (hot == std::make_pair(col, row)) flags |= cfHot;

    // Merged region or single cell.
    QRect drawRect = cellRect;
    QString text;
    const std::optional<Region> region = RegionOf(col, row);
    const bool merged = region.has_value();
    if (merged) {
        // Every cell in a merged region uses the whole region's rectangle and the text of the
        // region's top-left cell.
        drawRect = RegionRect(*region);
        text = grid->Cell(static_cast<int>(std::get<0>(*region)),
                          static_cast<int>(std::get<1>(*region)));
        flags |= cfMerged;
    } else {
        text = grid->Cell(col, row);
    }

    // Draw data: the cell's, else the row's, else the grid's own colours.
    const CellDrawDataTag* data = nullptr;
    // Cell data is looked up first, then row data. For a merged region the lookup uses the cell
    // being painted, not the region's top-left cell.
    if (auto it = cells.find(IntPair(col, row)); it != cells.end())
        data = &it->second;
    else if (auto rit = rows.find(row); rit != rows.end())
        data = &rit->second;
    if (data) {
        canvas.SetBrushColor(data->brush->Color());
        canvas.SetFont(data->font->Font());
        canvas.SetFontColor(data->font->Color());
    } else {
        canvas.SetBrushColor((flags & cfFixed) ? grid->FixedColor() : grid->Color());
        canvas.SetFont(grid->font());
        canvas.SetFontColor(grid->FontColor());
    }
    if (flags & cfHot) {
        QFont f = canvas.Font();
        f.setUnderline(true);
        canvas.SetFont(f);
    }
    canvas.SetPenColor(FromBgr(kLineBgr));

    int textWidth = canvas.TextWidth(text);
    const int textHeight = canvas.TextHeight(text);
    // Only unmerged cells may widen. The hook can turn widening off, which makes the text shorten
    // instead; a merged cell never widens even if the hook sets true.
    bool autoWiden = !merged;
    if (onAutoWidth) onAutoWidth(grid, col, row, autoWiden);
    // The request includes a 10-pixel margin: a column 50 wide holding text 45 wide asks for 55.
    // When several rows of the same column ask, the largest request is kept.
    if (autoWiden && !merged && grid->ColWidth(col) < textWidth + 10) {
        int& w = pendingWiden[col];
        w = std::max(w, textWidth + 10);
    }
    // With widening off, the text is shortened once less than 3 pixels of margin would remain.
    if (!autoWiden && drawRect.width() < textWidth + 3) {
        text = FitTextToWidth(text, canvas.Metrics(), drawRect.width());
        // Centred by what is drawn: the full text's width would push the start of the
        // shortened text out of the cell.
        textWidth = canvas.TextWidth(text);
    }

    // Integer centring. For example, with a rectangle at x 100 and width 60 and text 40 wide, x is
    // 100 + 20 / 2 = 110.
    int x = drawRect.x() + (drawRect.width() - textWidth) / 2;
    int y = drawRect.y() + (drawRect.height() - textHeight) / 2;
    if (onBeforeText) onBeforeText(grid, canvas, col, row, flags, drawRect, x, y);
    canvas.TextRect(cellRect, x, y, text);

    // Lines. Edges in the platform's terms: right and bottom are one past the last pixel.
    const int left = drawRect.x();
    const int top = drawRect.y();
    const int right = drawRect.x() + drawRect.width();
    const int bottom = drawRect.y() + drawRect.height();
    const int cellRight = cellRect.x() + cellRect.width();
    const int cellLeft = cellRect.x();
    const int cellTop = cellRect.y();
    const int cellBottom = cellRect.y() + cellRect.height();
    // Starts at the bottom-left corner, so the left line is drawn upward and the top line
    // continues from its end.
    canvas.MoveTo(left, bottom);
    if (!onDrawBorder || onDrawBorder(grid, col, row, flags, drawRect, 1))
        canvas.LineTo(left, top);
    else
        canvas.MoveTo(left, top);  // no diagonal from the bottom corner to the top line
    bool topDrawn = false;
    if (!onDrawBorder || onDrawBorder(grid, col, row, flags, drawRect, 0)) {
        canvas.LineTo(right - 1, top);
        topDrawn = true;
    }
    // Only the last visible column draws a right edge, at the cell's own right pixel rather than
    // the region's. When the top line was skipped, the pen is first moved so no stray line joins.
    if (col == grid->LastVisibleCol()) {
        if (!topDrawn) canvas.MoveTo(cellRight - 1, cellTop);
        canvas.LineTo(cellRight - 1, cellBottom);
    }
    // The last visible row draws its bottom line from right to left across the cell.
    if (row == grid->LastVisibleRow()) {
        canvas.MoveTo(cellRight, cellBottom - 1);
        canvas.LineTo(cellLeft, cellBottom - 1);
    }

    if (onAfterDraw) onAfterDraw(grid, canvas, col, row, flags, drawRect);

    // Width changes are noticed at paint time, after the hooks have run, whatever caused them.
    const int width = grid->ColWidth(col);
    int& seen = colWidths[col];
    if (width != seen) {
        const int old = seen;
        seen = width;
        if (onColWidthChanged) onColWidthChanged(grid, col, old);
    }
}

// Repaints both the previous and the new hot cell, so the underline moves. A column of -1 means no
// cell and skips that repaint. The new hot cell is stored even when the grid is gone.
void DrawGridCellManager::Impl::SetHot(int col, int row) {
    const std::pair<int, int> cell(col, row);
    if (hot == cell) return;
    const auto old = hot;
    hot = cell;
    if (!grd_) return;
    if (old.first != -1) RefreshCell(grd_, old.first, old.second);
    if (col != -1) RefreshCell(grd_, col, row);
}

// Clears the queued flag and swaps the requests out first, so requests made by the repaint that
// widening triggers start from an empty map. A column of width 0 or less is left unchanged, and a
// column already wider than its request is never narrowed.
void DrawGridCellManager::Impl::ApplyWiden() {
    widenQueued = false;
    std::map<int, int> pending;
    pending.swap(pendingWiden);
    if (!grd_) return;
    for (const auto& [col, width] : pending) {
        const int now = grd_->ColWidth(col);
        if (now > 0 && now < width) grd_->SetColWidth(col, width);
    }
}

// Replaces the grid's default drawing and grid lines with this class's own drawing, and registers
// the manager in the grid map.
DrawGridCellManager::DrawGridCellManager(TStringGrid* grid, bool hotTracking)
    : impl_(std::make_shared<Impl>()) {
    impl_->grd_ = grid;
    std::weak_ptr<Impl> weak = impl_;
    grid->SetOnDrawCell([weak](TStringGrid* g, GridCanvas& canvas, int col, int row,
                               const QRect& rect, uint8_t state) {
        std::shared_ptr<Impl> impl = weak.lock();
        if (!impl) return;
        impl->Draw(g, canvas, col, row, rect, state);
        // Widening during the paint would move the cells being painted: it waits until the
        // paint is over.
        if (!impl->pendingWiden.empty() && !impl->widenQueued) {
            impl->widenQueued = true;
            QMetaObject::invokeMethod(
                g,
                [weak] {
                    if (std::shared_ptr<Impl> i = weak.lock()) i->ApplyWiden();
                },
                Qt::QueuedConnection);
        }
    });
    grid->SetDefaultDrawing(false);
    grid->SetGridLineWidth(0);
    if (hotTracking) {
        // Hover tracking runs in the grid's context, so the connection ends with the grid. The
        // lambda also checks that Impl and its grid still exist.
        QObject::connect(grid, &TStringGrid::cellHovered, grid, [weak](int col, int row) {
            std::shared_ptr<Impl> impl = weak.lock();
            if (!impl || !impl->grd_) return;
            TStringGrid* g = impl->grd_;
            // Off and on again: a hint shown for the previous cell goes away.
            const bool showHint = g->ShowHint();
            g->SetShowHint(false);
            g->SetShowHint(showHint);
            impl->SetHot(col, row);
        });
    }
    // A no-op deleter, so the map never deletes the manager.
    AssociatedGrids()[grid] = PDrawGridCellManager(this, NullDeleter());
}

// Searches by manager pointer rather than by grid key, because Impl's grid pointer may already be
// null here.
DrawGridCellManager::~DrawGridCellManager() {
    auto& grids = AssociatedGrids();
    for (auto it = grids.begin(); it != grids.end(); ++it) {
        if (it->second.get() == this) {
            grids.erase(it);
            break;
        }
    }
}

void DrawGridCellManager::SetOnBeforeText(BeforeTextHook hook) {
    impl_->onBeforeText = std::move(hook);
}

void DrawGridCellManager::SetOnAutoWidth(AutoWidthHook hook) {
    impl_->onAutoWidth = std::move(hook);
}

void DrawGridCellManager::SetOnAfterDraw(AfterDrawHook hook) {
    impl_->onAfterDraw = std::move(hook);
}

void DrawGridCellManager::SetOnDrawBorder(DrawBorderHook hook) {
    impl_->onDrawBorder = std::move(hook);
}

void DrawGridCellManager::SetOnColWidthChanged(ColWidthChangedHook hook) {
    impl_->onColWidthChanged = std::move(hook);
}

CellDrawDataTag& DrawGridCellManager::RowDrawData(int row) {
    auto it = impl_->rows.find(row);
    if (it != impl_->rows.end()) return it->second;
    // A new row entry. MY_CHECK confirms that emplace really inserted after the failed find.
    auto ins = impl_->rows.emplace(row, impl_->MakeDrawData(0, row));
    MY_CHECK(ins.second);
    return ins.first->second;
}

bool DrawGridCellManager::HasRowDrawData(int row) const {
    return impl_->rows.count(row) != 0;
}

void DrawGridCellManager::EraseRowDrawData(int row) {
    impl_->rows.erase(row);
    if (impl_->grd_) RefreshRow(impl_->grd_, row);
}

CellDrawDataTag& DrawGridCellManager::CellDrawData(int col, int row) {
    const IntPair key(col, row);
    auto it = impl_->cells.find(key);
    if (it == impl_->cells.end())
        it = impl_->cells.emplace(key, impl_->MakeDrawData(col, row)).first;
    return it->second;
}

void DrawGridCellManager::EraseCellDrawData(int col, int row) {
    impl_->cells.erase(IntPair(col, row));
    if (impl_->grd_) RefreshCell(impl_->grd_, col, row);
}

void DrawGridCellManager::AddRegion(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) {
    impl_->regions.emplace_back(left, top, right, bottom);
    // A region may span many cells, so the whole viewport repaints.
    if (impl_->grd_) impl_->grd_->viewport()->update();
}

void DrawGridCellManager::ClearRegions() {
    impl_->regions.clear();
    if (impl_->grd_) impl_->grd_->viewport()->update();
}

void DrawGridCellManager::AddFullRow(int row) {
    impl_->fullRows.insert(row);
    if (impl_->grd_) RefreshRow(impl_->grd_, row);
}

void DrawGridCellManager::RemoveFullRow(int row) {
    impl_->fullRows.erase(row);
    if (impl_->grd_) RefreshRow(impl_->grd_, row);
}

void DrawGridCellManager::SetHotCell(int col, int row) {
    impl_->SetHot(col, row);
}

std::pair<int, int> DrawGridCellManager::HotCell() const {
    return impl_->hot;
}

TStringGrid* DrawGridCellManager::Grid() const {
    return impl_->grd_;
}

// The returned shared_ptr does not own the manager and must not be used after the manager's owner
// is gone.
PDrawGridCellManager FindDrawGridCellManager(TStringGrid* grid) {
    auto& grids = AssociatedGrids();
    auto i = grids.find(grid);
    const auto e = grids.end();
    MY_CHECK_TEXT(i != e, "i!=e");
    return i->second;
}

}  // namespace my
