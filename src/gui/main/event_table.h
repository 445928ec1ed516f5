#pragma once

#include <string>
#include <vector>

#include "main/records_model.h"
#include "widgets/string_grid.h"

// The event table's texts over the minute records: row 0 the titles, then one row per record
// of the model, oldest first: its number, date ("dd.mm.yy"), time ("hh:nn"), channels 1…4,
// temperature, pressure (numbers in the general form with the system's decimal separator) and
// a "*" under each event bit it carries. Without records, row 1 is there and empty. Nothing is
// kept per cell: a text is made when the table asks for it.
class EventTableSource : public GridTextSource {
public:
    static constexpr int kColumns = 17;

    explicit EventTableSource(const RecordsModel& minutes);
    int RowCount() const override;
    std::string Text(int col, int row) const override;
    const std::vector<std::string>& Titles() const { return titles_; }

private:
    const RecordsModel& minutes_;
    std::vector<std::string> titles_;
};
