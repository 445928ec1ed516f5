#pragma once

#include <QString>

class TStringGrid;

// Cell helpers shared by every window with a string grid.

// Column below the fixed-column count or row below the fixed-row count.
bool IsFixedCell(const TStringGrid* grid, int col, int row);
QString GetCellText(const TStringGrid* grid, int col, int row);
void SetCellText(TStringGrid* grid, int col, int row, const QString& text);
// Leaves alone the cell that is being edited in place (the grid is in editor mode and the
// cell is its current one), so a refresh never overwrites what the user is typing.
void SetCellTextUnlessEditing(TStringGrid* grid, int col, int row, const QString& text);
// Writes the cell's own text back, which repaints it.
void RefreshCell(TStringGrid* grid, int col, int row);
void RefreshRow(TStringGrid* grid, int row);
// "" in every cell with column >= col0 and row >= row0.
void ClearCells(TStringGrid* grid, int col0, int row0);
// The grid's in-place editing option.
void SetGridEditing(TStringGrid* grid, bool on);
