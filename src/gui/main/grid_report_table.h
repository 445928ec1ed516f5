#pragma once

#include <string>

#include "report/report_sources.h"

class TStringGrid;

// The main window's event table as the report reads it.
class GridReportTable : public ReportTable {
public:
    explicit GridReportTable(const TStringGrid& grid) : grid_(grid) {}
    int RowCount() const override;
    int ColCount() const override;
    int ColWidth(int col) const override;
    std::string CellText(int col, int row) const override;

private:
    const TStringGrid& grid_;
};
