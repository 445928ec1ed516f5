#pragma once

#include <limits>
#include <map>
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

    // What the records model did, told by its owner: the texts of the records added join each
    // column's widest candidates; anything else has them looked for again when next asked.
    void RecordsAdded(const RecordsModel::Change& change);
    void RecordsReset() { candidatesStale_ = true; }
    bool WidestTexts(int col, std::vector<std::string>& texts) const override;

private:
    void NoteTexts(const Zelmar::ArchItem& item) const;

    const RecordsModel& minutes_;
    std::vector<std::string> titles_;
    // Per column the texts of differing form (a digit counts as any digit, as wide as any in
    // the tables' fonts), one of each; of a form at least three characters shorter than the
    // longest none: a value's text has at most two characters narrower than a digit (its sign
    // and its decimal separator), so such a text is narrower than the longest. A few per column,
    // whatever the number of records. Worked out again from the records only when stale.
    struct ColumnTexts {
        std::map<std::string, std::string> forms;  // form → a text of it
        size_t longest = 0;
        double lastValue = std::numeric_limits<double>::quiet_NaN();
    };
    mutable std::vector<ColumnTexts> widest_;
    mutable bool candidatesStale_ = true;
};
