#pragma once

#include <QDialog>
#include <vector>

#include "dialogs/date_time_pickers.h"
#include "store/archive_store.h"

class QListWidget;

// "Архив прибора": the instruments the archive store holds, one per line with its cells, its
// last connection and what it holds of each archive, and the date-time range to show. Choosing
// an instrument proposes the last day of its stored records.
class TFormStoredArchiveDlg : public QDialog {
public:
    TFormStoredArchiveDlg(std::vector<Zelmar::Store::StoredInstrument> instruments,
                          QWidget* parent = nullptr);

    // The chosen line (-1: none) and range.
    int Chosen() const;
    void Choose(int index);
    TDateTime From() const { return from_.Value(); }
    TDateTime To() const { return to_.Value(); }
    QListWidget* List() const { return list_; }

    // One line of the list.
    static QString Describe(const Zelmar::Store::StoredInstrument& instrument);

private:
    void ProposeRange(int index);

    std::vector<Zelmar::Store::StoredInstrument> instruments_;
    QListWidget* list_ = nullptr;
    DateTimePickers from_;
    DateTimePickers to_;
};
