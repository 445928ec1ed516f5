/*
 * Passes each of the report's table questions straight to the wrapped string grid, with cell texts
 * read as UTF-8.
 */
#include "main/grid_report_table.h"

#include "widgets/string_grid.h"

int GridReportTable::RowCount() const {
    return grid_.RowCount();
}

int GridReportTable::ColCount() const {
    return grid_.ColCount();
}

int GridReportTable::ColWidth(int col) const {
    return grid_.ColWidth(col);
}

std::string GridReportTable::CellText(int col, int row) const {
    return grid_.CellUtf8(col, row);
}
