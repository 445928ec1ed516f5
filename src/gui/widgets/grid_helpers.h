#pragma once

#include <QPointer>
#include <QString>
#include <map>

class ColumnFitter;
class QAction;
class TStringGrid;

// Helpers every table shares: copying cells, hiding and showing columns and rows, grey row
// marks and the column-widths text of the settings files.

// The block's texts: cells of a row separated by a tab, rows by a line feed; hidden (0-size)
// columns and rows left out; no trailing tab or line feed.
QString SelectionText(const TStringGrid* grid, int left, int right, int top, int bottom);
// Puts text on the clipboard as Unicode text.
void PutClipboardText(const QString& text);
void CopySelectionToClipboard(const TStringGrid* grid);
// Gives the grid a context menu when it has none and adds "Копировать" (Ctrl+C, also without
// opening the menu) that copies the grid's selection. Returns the item.
QAction* AddCopyMenuItem(TStringGrid* grid);

namespace my::Grd {
// Which grid each copy item serves; entries go with their items.
using MenuToGrdMapT = std::map<const QAction*, QPointer<TStringGrid>>;
MenuToGrdMapT& MenuToGrdMap();
}  // namespace my::Grd

// Visible: width (height) not 0. Showing gives the default width (height), not the old one.
bool IsColVisible(const TStringGrid* grid, int col);
// Changes the width only when the visibility changes.
void SetColVisible(TStringGrid* grid, int col, bool visible);
bool IsRowVisible(const TStringGrid* grid, int row);
// Sets the height every time.
void SetRowVisible(TStringGrid* grid, int row, bool visible);

// A marked row has row draw data of the grid's drawing manager with the brush 0xDDDDDD (the
// grid must have a manager: failed check "i!=e" otherwise).
bool IsRowMarked(TStringGrid* grid, int row);
void SetRowMarked(TStringGrid* grid, int row, bool marked);
// Over the selected rows: when one of them is not marked, marks all; else unmarks all.
void ToggleRowMarks(TStringGrid* grid);
// ToggleRowMarks over every data row (columns 1 … last, rows 1 … last); the selection stays.
void ToggleAllRowMarks(TStringGrid* grid);
// Keys of a table whose rows the user marks: Esc toggles the marks of the selected rows,
// Ctrl+A those of all data rows (ToggleAllRowMarks). Replaces the grid's key-down handler.
void AddRowMarkKeys(TStringGrid* grid);

// Every column's width in decimal, each followed by one blank ("64 0 120 ").
QString ColWidthsToText(const TStringGrid* grid);
// Widths for columns 0, 1, ... from whitespace-separated numbers, up to the first text that
// is not a number or the last column; other columns keep their widths.
void ColWidthsFromText(TStringGrid* grid, const QString& text);

// The width column col needs to show its widest text whole in the grid's font, with the margins
// the cell drawing leaves (0 when it holds no text); hasValues tells whether a row below the
// titles holds one. Of a long column only a bounded sample of its longest texts is measured;
// of a grid over a text source that keeps its widest texts, only those.
int ColContentWidth(const TStringGrid* grid, int col, bool* hasValues = nullptr);
// Columns that follow their contents until the user sets them (ColumnFitter over the grid's
// texts, its edge drags and its double clicks on a title's edge). The fitter is the grid's child.
ColumnFitter* FitColumnsToContents(TStringGrid* grid);
