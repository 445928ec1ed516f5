/*
 * Lets any control act as an in-place cell editor for string grids, through one process-wide
 * Ctrl2DtT. Attaching saves the control's exit and key-down handlers and the grid's edit-text and
 * key-down hooks, then installs this object's own. When the grid starts an edit, GridEditText
 * picks the editor by row, then column, then whole grid, places it over the cell, fills it and
 * replays the starting key. The editor's exit writes its value back to the cell, and Escape
 * restores the old text. Entries are dropped when a control or grid is destroyed, and
 * DetachEditorsUnder also gives the saved handlers back.
 */
#include "widgets/grid_editors.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <vector>

#include "widgets/control_text.h"

namespace StringgridControl {

namespace {

// A typed key replaces the editor's text, as it would in the grid's own editor.
void SelectAllText(QWidget* editor) {
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
    else if (auto* picker = qobject_cast<QDateTimeEdit*>(editor))
        picker->selectAll();
}

// Sends the press and release synchronously, so the key is typed before GridEditText returns.
void ReplayKey(QWidget* editor, const KeyDownEvent& k) {
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
    QCoreApplication::sendEvent(editor, &release);
}

// Erases while iterating, using the iterator that erase returns to continue.
template <class Map, class Pred>
void EraseIf(Map& map, Pred pred) {
    for (auto it = map.begin(); it != map.end();) it = pred(*it) ? map.erase(it) : std::next(it);
}

}  // namespace

Ctrl2DtT& Ctrl2DtT::Instance() {
    static Ctrl2DtT instance;
    return instance;
}

// The first attach of a control or grid saves its current handlers for chaining and for giving
// back. Later attaches keep that saved state and only set this object's handlers again. The
// control stays hidden until an edit opens it.
void Ctrl2DtT::Attach(QWidget* control, TStringGrid* grid) {
    if (!controls_.count(control)) {
        controls_[control] = Data{GetExitHandler(control), GetKeyDownHandler(control), QString()};
        QObject::connect(control, &QObject::destroyed,
                         [this, control] { ForgetControl(control, false); });
    }
    if (!grids_.count(grid)) {
        // A default KeyDownEvent has key 0, meaning no key has been kept.
        grids_[grid] = GrdDt{grid->OnGetEditText(), grid->OnKeyDown(), KeyDownEvent()};
        grid->SetOnGetEditText([this](TStringGrid* g, int col, int row, QString& value) {
            return GridEditText(g, col, row, value);
        });
        grid->SetOnKeyDown([this, grid](QWidget*, KeyDownEvent& e) { GridKeyDown(grid, e); });
        QObject::connect(grid, &QObject::destroyed, [this, grid] { ForgetGrid(grid, false); });
    }
    SetExitHandler(control, [this](QWidget* w) { EditorExit(w); });
    SetKeyDownHandler(control, [this](QWidget* w, KeyDownEvent& e) { EditorKeyDown(w, e); });
    control->hide();
}

void Ctrl2DtT::AttachRowEditor(QWidget* control, TStringGrid* grid, int row) {
    Attach(control, grid);
    // One editor per grid and index: a later attach for the same row replaces the earlier editor.
    rowEditors_[GridKey(grid, row)] = control;
}

void Ctrl2DtT::AttachColEditor(QWidget* control, TStringGrid* grid, int col) {
    Attach(control, grid);
    colEditors_[GridKey(grid, col)] = control;
}

void Ctrl2DtT::AttachGridEditor(QWidget* control, TStringGrid* grid) {
    Attach(control, grid);
    // The grid-wide editor is stored under index 0 in its own map.
    gridEditors_[GridKey(grid, 0)] = control;
}

// Priority is row, then column, then grid. For example, with a row editor for row 2 and a column
// editor for column 3, cell (3, 2) gets the row editor.
QWidget* Ctrl2DtT::EditorFor(TStringGrid* grid, int col, int row) const {
    if (auto it = rowEditors_.find(GridKey(grid, row)); it != rowEditors_.end()) return it->second;
    if (auto it = colEditors_.find(GridKey(grid, col)); it != colEditors_.end()) return it->second;
    if (auto it = gridEditors_.find(GridKey(grid, 0)); it != gridEditors_.end()) return it->second;
    return nullptr;
}

// Keeps the key so that GridEditText can replay it into the editor, then passes the event to the
// grid's earlier hook, which may still zero it.
void Ctrl2DtT::GridKeyDown(TStringGrid* grid, KeyDownEvent& event) {
    auto it = grids_.find(grid);
    if (it == grids_.end()) return;
    it->second.lastKey = event;
    if (KeyDownHandler prev = it->second.prevKeyDown) prev(grid, event);
}

// Returns true when an external editor takes the edit. current_ is set even when it does not, so
// CurrentEditGrid names the last grid that asked.
bool Ctrl2DtT::GridEditText(TStringGrid* grid, int col, int row, QString& value) {
    current_ = grid;
    auto git = grids_.find(grid);
    QWidget* editor = EditorFor(grid, col, row);
    if (!editor || git == grids_.end()) return false;  // the grid edits the cell itself

    // The editor is reparented to the grid's parent so it can float over the grid. The cell
    // rectangle, given in viewport coordinates, is mapped into that parent.
    QWidget* parent = grid->parentWidget() ? grid->parentWidget() : grid;
    if (editor->parentWidget() != parent) editor->setParent(parent);
    controls_[editor].cellText = value;
    editCol_ = col;
    editRow_ = row;
    const QRect cell = grid->CellRect(col, row);
    QRect bounds(grid->viewport()->mapTo(parent, cell.topLeft()), cell.size());
    // A combo box is widened to fit the cell text plus 5 pixels when that is wider than the cell.
    // For example, a cell 80 wide with a text advance of 100 gives 105.
    if (qobject_cast<QComboBox*>(editor))
        bounds.setWidth(
            std::max(cell.width(), QFontMetrics(grid->font()).horizontalAdvance(value) + 5));
    editor->setGeometry(bounds);
    editor->show();
    editor->raise();
    SetControlText(value, editor);
    // A picker shows the date last stored for this cell, or the current date and time on the first
    // edit. This overrides the text set just above.
    if (auto* picker = qobject_cast<QDateTimeEdit*>(editor)) {
        auto d = cellDates_.find(CellKey(grid, col, row));
        picker->setDateTime(d != cellDates_.end() ? d->second : QDateTime::currentDateTime());
    }
    grid->NoteExternalEditor(editor);
    // The previous hook receives a copy, so it cannot change value for this call.
    if (TStringGrid::EditTextHook prev = git->second.prevEditText) {
        QString v = value;
        prev(grid, col, row, v);
    }
    editor->setFocus(Qt::OtherFocusReason);
    SelectAllText(editor);
    // The key that started the edit goes on into the editor. A key kept from earlier (an
    // arrow that moved the cell) is not typed into an editor the mouse opened.
    const KeyDownEvent key = git->second.lastKey;
    git->second.lastKey = KeyDownEvent();
    // The key is replayed only when the grid reports that a key started the edit.
    if (key.key != 0 && grid->EditStartKey()) ReplayKey(editor, key);
    editor->setFocus(Qt::OtherFocusReason);
    return true;
}

// Writes the editor's value to the cell being edited. A picker stores its date for the next edit
// and writes its displayed text; other controls write their trimmed text. Nothing is written when
// no grid is current, and the editor's previous exit handler runs last.
void Ctrl2DtT::EditorExit(QWidget* editor) {
    auto it = controls_.find(editor);
    if (it == controls_.end()) return;
    const ExitHandler prev = it->second.prevExit;
    if (TStringGrid* grid = current_) {
        if (auto* picker = qobject_cast<QDateTimeEdit*>(editor)) {
            cellDates_[CellKey(grid, editCol_, editRow_)] = picker->dateTime();
            grid->SetCell(editCol_, editRow_, picker->text());
        } else {
            grid->SetCell(editCol_, editRow_, GetControlText(editor).trimmed());
        }
    }
    editor->hide();
    if (prev) prev(editor);
}

void Ctrl2DtT::EditorKeyDown(QWidget* editor, KeyDownEvent& event) {
    auto it = controls_.find(editor);
    if (it == controls_.end()) return;
    const KeyDownHandler prev = it->second.prevKeyDown;
    const QString oldText = it->second.cellText;
    const bool esc = event.key == Qt::Key_Escape;
    const bool enter = event.key == Qt::Key_Return || event.key == Qt::Key_Enter;
    TStringGrid* grid = current_;
    if (esc) {
        // Hidden without its exit reaction, so nothing is written; then the old text back.
        const ExitHandler own = GetExitHandler(editor);
        SetExitHandler(editor, ExitHandler());
        editor->hide();
        SetExitHandler(editor, own);
        if (grid) grid->SetCell(editCol_, editRow_, oldText);
    }
    // For Enter, moving the focus to the grid fires the editor's exit handler, which writes the
    // value. For Escape, the editor is already hidden by this point.
    if ((esc || enter) && grid) grid->setFocus(Qt::OtherFocusReason);
    if (prev) prev(editor, event);
    // The keys that end the edit end nothing else (the window's default or cancel button).
    if (esc || enter) event.key = 0;
}

// Drops every editor mapping and stored date for the grid. giveBack also restores the grid's saved
// hooks; the destroyed connection passes false, so nothing is set on a grid that is being
// destroyed.
void Ctrl2DtT::ForgetGrid(TStringGrid* grid, bool giveBack) {
    auto pred = [grid](const auto& entry) { return entry.first.first == grid; };
    EraseIf(rowEditors_, pred);
    EraseIf(colEditors_, pred);
    EraseIf(gridEditors_, pred);
    EraseIf(cellDates_, [grid](const auto& entry) { return std::get<0>(entry.first) == grid; });
    auto it = grids_.find(grid);
    if (it != grids_.end()) {
        if (giveBack) {
            grid->SetOnGetEditText(it->second.prevEditText);
            grid->SetOnKeyDown(it->second.prevKeyDown);
        }
        grids_.erase(it);
    }
    if (current_.data() == grid) current_ = nullptr;
}

// Removes the control from every editor map. giveBack restores the handlers saved when the control
// was first attached.
void Ctrl2DtT::ForgetControl(QWidget* control, bool giveBack) {
    auto pred = [control](const auto& entry) { return entry.second == control; };
    EraseIf(rowEditors_, pred);
    EraseIf(colEditors_, pred);
    EraseIf(gridEditors_, pred);
    auto it = controls_.find(control);
    if (it == controls_.end()) return;
    if (giveBack) {
        SetExitHandler(control, it->second.prevExit);
        SetKeyDownHandler(control, it->second.prevKeyDown);
    }
    controls_.erase(it);
}

// Walks the window and all its descendants. Grids are released as grids and other widgets as
// controls, with their saved handlers restored; widgets that were never attached are passed over
// by the lookups.
void Ctrl2DtT::DetachEditorsUnder(QWidget* window) {
    if (!window) return;
    QList<QWidget*> all = window->findChildren<QWidget*>();
    all.push_back(window);
    for (QWidget* w : all) {
        if (auto* grid = qobject_cast<TStringGrid*>(w))
            ForgetGrid(grid, true);
        else
            ForgetControl(w, true);
    }
}

TStringGrid* Ctrl2DtT::CurrentEditGrid() const {
    return current_;
}

QString Ctrl2DtT::OriginalCellText(QWidget* control) const {
    auto it = controls_.find(control);
    return it == controls_.end() ? QString() : it->second.cellText;
}

// Returns an invalid QDateTime when the cell never had a date stored.
QDateTime Ctrl2DtT::CellDateTime(TStringGrid* grid, int col, int row) const {
    auto it = cellDates_.find(CellKey(grid, col, row));
    return it == cellDates_.end() ? QDateTime() : it->second;
}

// These free functions forward to the single instance.
void AttachRowEditor(QWidget* control, TStringGrid* grid, int row) {
    Ctrl2DtT::Instance().AttachRowEditor(control, grid, row);
}

void AttachColEditor(QWidget* control, TStringGrid* grid, int col) {
    Ctrl2DtT::Instance().AttachColEditor(control, grid, col);
}

void AttachGridEditor(QWidget* control, TStringGrid* grid) {
    Ctrl2DtT::Instance().AttachGridEditor(control, grid);
}

void DetachEditorsUnder(QWidget* window) {
    Ctrl2DtT::Instance().DetachEditorsUnder(window);
}

TStringGrid* CurrentEditGrid() {
    return Ctrl2DtT::Instance().CurrentEditGrid();
}

QString OriginalCellText(QWidget* control) {
    return Ctrl2DtT::Instance().OriginalCellText(control);
}

}  // namespace StringgridControl
