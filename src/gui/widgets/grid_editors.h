#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <map>
#include <tuple>
#include <utility>

#include "widgets/control_handlers.h"
#include "widgets/string_grid.h"

class QWidget;

namespace StringgridControl {

// Editors (combo boxes, line edits, date pickers) that float over the cells of a string grid
// while a cell is edited. An editor is attached to one row, one column or the rest of a grid;
// a cell uses its row's editor, else its column's, else the grid's, else the grid edits the
// cell itself. The grid must allow in-place editing (SetGridEditing).
//
// The editor opens over the cell (in the grid's parent, which it joins), filled with the
// cell's text; a key typed in the grid to start the edit arrives in the editor. Esc restores
// the cell's old text; Enter or leaving the editor writes its text without leading and
// trailing blanks; a date picker writes its shown text and keeps its date-time for the cell.
//
// The service takes over the grid's edit-text and key-down hooks and the editors' exit and
// key-down handlers, and calls the ones it found there after its own (explicit chaining, see
// control_handlers.h). DetachEditorsUnder gives them back.
class Ctrl2DtT {
public:
    static Ctrl2DtT& Instance();

    void AttachRowEditor(QWidget* control, TStringGrid* grid, int row);
    void AttachColEditor(QWidget* control, TStringGrid* grid, int col);
    void AttachGridEditor(QWidget* control, TStringGrid* grid);
    // For every control inside window (and window itself): a grid loses its editors, its
    // dates and its hooks; any other control stops being an editor. Windows call it when they
    // go; entries of destroyed objects also go by themselves.
    void DetachEditorsUnder(QWidget* window);

    // The grid whose cell an editor opened last (null when none, or when it is gone).
    TStringGrid* CurrentEditGrid() const;
    // The cell text the editor was opened with; "" for a control that is not an editor.
    QString OriginalCellText(QWidget* control) const;
    // The date-time a date picker left in a cell; invalid when none.
    QDateTime CellDateTime(TStringGrid* grid, int col, int row) const;

private:
    struct Data {
        ExitHandler prevExit;
        KeyDownHandler prevKeyDown;
        QString cellText;
    };
    struct GrdDt {
        TStringGrid::EditTextHook prevEditText;
        KeyDownHandler prevKeyDown;
        KeyDownEvent lastKey;  // key 0: none
    };
    using GridKey = std::pair<TStringGrid*, int>;
    using CellKey = std::tuple<TStringGrid*, int, int>;

    Ctrl2DtT() = default;
    void Attach(QWidget* control, TStringGrid* grid);
    bool GridEditText(TStringGrid* grid, int col, int row, QString& value);
    void GridKeyDown(TStringGrid* grid, KeyDownEvent& event);
    void EditorExit(QWidget* editor);
    void EditorKeyDown(QWidget* editor, KeyDownEvent& event);
    QWidget* EditorFor(TStringGrid* grid, int col, int row) const;
    void ForgetGrid(TStringGrid* grid, bool giveBack);
    void ForgetControl(QWidget* control, bool giveBack);

    std::map<QWidget*, Data> controls_;
    std::map<TStringGrid*, GrdDt> grids_;
    std::map<GridKey, QWidget*> rowEditors_;
    std::map<GridKey, QWidget*> colEditors_;
    std::map<GridKey, QWidget*> gridEditors_;
    QPointer<TStringGrid> current_;
    int editCol_ = -1;
    int editRow_ = -1;
    std::map<CellKey, QDateTime> cellDates_;
};

// The same, on the one instance.
void AttachRowEditor(QWidget* control, TStringGrid* grid, int row);
void AttachColEditor(QWidget* control, TStringGrid* grid, int col);
void AttachGridEditor(QWidget* control, TStringGrid* grid);
void DetachEditorsUnder(QWidget* window);
TStringGrid* CurrentEditGrid();
QString OriginalCellText(QWidget* control);

}  // namespace StringgridControl
