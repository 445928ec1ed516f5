/*
 * Thin helpers over TStringGrid cell access. A cell is repainted by writing its own text back to
 * it, which skips the cell currently being edited in place.
 */
#include "widgets/grid_cell.h"

#include "widgets/string_grid.h"

bool IsFixedCell(const TStringGrid* grid, int col, int row) {
    return col < grid->FixedCols() || row < grid->FixedRows();
}

QString GetCellText(const TStringGrid* grid, int col, int row) {
    return grid->Cell(col, row);
}

void SetCellText(TStringGrid* grid, int col, int row, const QString& text) {
    grid->SetCell(col, row, text);
}

void SetCellTextUnlessEditing(TStringGrid* grid, int col, int row, const QString& text) {
    if (grid->IsEditorMode() && grid->Col() == col && grid->Row() == row) return;
    grid->SetCell(col, row, text);
}

// The cell being edited is left out, so it is not repainted either.
void RefreshCell(TStringGrid* grid, int col, int row) {
    SetCellTextUnlessEditing(grid, col, row, GetCellText(grid, col, row));
}

void RefreshRow(TStringGrid* grid, int row) {
    for (int col = 0; col < grid->ColCount(); ++col) RefreshCell(grid, col, row);
}

// A negative starting column or row is clamped to 0.
void ClearCells(TStringGrid* grid, int col0, int row0) {
    for (int row = std::max(0, row0); row < grid->RowCount(); ++row)
        for (int col = std::max(0, col0); col < grid->ColCount(); ++col)
            grid->SetCellUtf8(col, row, std::string());
}

void SetGridEditing(TStringGrid* grid, bool on) {
    grid->SetEditing(on);
}
