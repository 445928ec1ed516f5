#pragma once

#include <QDialog>

class QListWidget;
class QListWidgetItem;
class TStringGrid;

// The dialog in which the user ticks the columns (or rows) of a table that are to be visible.
// The items are the texts of row `index` (columns mode) or of column `index` (rows mode) and
// a last item "Показать все" that ticks or unticks all but the first. The first column (row)
// is always shown and its item cannot be changed. A tick applies at once; Esc or Enter closes.
// `columns` lays the items out in that many columns (top to bottom, then the next column).
// The size and place persist in "form1.ini", section "ДИАЛОГ_ВИДИМЫХ_СТОЛБЦОВ_ТАБЛИЦЫ".
// Shown modally by its caller and destroyed afterwards.
class TFormGridColsDlg : public QDialog {
    Q_OBJECT

public:
    TFormGridColsDlg(QWidget* owner, int index, bool columnsMode, TStringGrid* grid,
                     int columns = 1);
    ~TFormGridColsDlg() override;

    QListWidget* CheckList() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ItemChanged(QListWidgetItem* item);
    void Apply(int i, bool visible);
    void LayOutColumns();

    TStringGrid* grid_;
    bool columnsMode_;
    int columns_;
    QListWidget* list_;
    bool placed_ = false;
    bool updating_ = false;
};
