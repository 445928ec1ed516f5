/*
 * Implements the shared table helpers on top of TStringGrid: turning a block of cells into
 * clipboard text, a copy menu item, showing and hiding by zero sizes, grey row marks, the
 * column-widths text, and content-based widths for a ColumnFitter. Row marks are the row draw data
 * of the grid's drawing manager, recoloured to one grey. The copy item finds its grid through the
 * MenuToGrdMap registry. Its entry is erased when the item is destroyed, and its QPointer turns
 * null when the grid goes. Mark toggling works on the grid's current Selection, so
 * ToggleAllRowMarks widens the selection first and puts the old one back afterwards.
 */
#include "widgets/grid_helpers.h"

#include <QAction>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "frame/my_exception.h"
#include "qt_hooks/exception_display.h"
#include "widgets/bgr_color.h"
#include "widgets/column_fitter.h"
#include "widgets/draw_grid_cell.h"
#include "widgets/grid_cell.h"
#include "widgets/string_grid.h"

namespace {

// The grey of a marked row in BGR order (equal bytes, so the same grey in RGB). IsRowMarked
// compares the row brush with it, so a row drawn in any other colour counts as unmarked.
constexpr uint32_t kMarkBgr = 0xDDDDDD;
// Room beside a text: the cell drawing widens a title's column to its width + 10 and puts
// other texts 3 pixels from the left edge.
constexpr int kTextMargin = 10;
// Ф, the Russian layout's letter on the A key (a key code is the letter's upper case).
constexpr int kKeyCyrillicEf = 0x0424;
// Texts measured of one column at most; the others only by their length.
constexpr size_t kMeasuredTexts = 256;

}  // namespace

QString SelectionText(const TStringGrid* grid, int left, int right, int top, int bottom) {
    QString result;
    for (int row = top; row <= bottom; ++row) {
        // A hidden row adds nothing, not even a line feed. A row whose columns are all hidden
        // still adds an empty line.
        if (grid->RowHeight(row) <= 0) continue;
        for (int col = left; col <= right; ++col) {
            if (grid->ColWidth(col) <= 0) continue;
            result += grid->Cell(col, row);
            result += '\t';
        }
        // Drops only the tab after the row's last cell, so an empty last cell still keeps its
        // separator. Example: cells "a","b" over "c","d" give "a\tb\nc\td" once the final line
        // feed is chopped below.
        if (result.endsWith('\t')) result.chop(1);
        result += '\n';
    }
    if (result.endsWith('\n')) result.chop(1);
    return result;
}

void PutClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

void CopySelectionToClipboard(const TStringGrid* grid) {
    // When no range is selected, Selection falls back to the current cell, so that one cell is
    // copied.
    const GridRect s = grid->Selection();
    PutClipboardText(SelectionText(grid, s.left, s.right, s.top, s.bottom));
}

namespace my::Grd {

// A function-local static, so the registry exists before the first item is added, whatever order
// static objects start in.
MenuToGrdMapT& MenuToGrdMap() {
    static MenuToGrdMapT map;
    return map;
}

}  // namespace my::Grd

QAction* AddCopyMenuItem(TStringGrid* grid) {
    QMenu* menu = grid->PopupMenu();
    // A menu is created only when the grid has none, and it is parented to the grid. A second call
    // adds a second item to the same menu.
    if (!menu) {
        menu = new QMenu(grid);
        menu->setObjectName(grid->objectName() + "PopupMenu");
        grid->SetPopupMenu(menu);
    }
    auto* item = new QAction("Копировать", menu);
    item->setObjectName("copyMenuItem");
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // WidgetWithChildrenShortcut limits Ctrl+C to the grid and its children (such as an open cell
    // editor), so copy items of other tables in the same window do not clash.
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    menu->addAction(item);
    grid->addAction(item);  // the shortcut works with the menu closed
    my::Grd::MenuToGrdMap()[item] = grid;
    // Erasing on destroyed keeps the map free of keys of deleted actions. The lambda uses the
    // pointer only as a key and never dereferences it.
    QObject::connect(item, &QObject::destroyed, [item] { my::Grd::MenuToGrdMap().erase(item); });
    QObject::connect(item, &QAction::triggered, item, [item] {
        RunGuarded([item] {
            auto it = my::Grd::MenuToGrdMap().find(item);
            // The QPointer reads null once the grid is destroyed, so a late trigger fails MY_CHECK
            // instead of using a deleted grid.
            TStringGrid* grd = it == my::Grd::MenuToGrdMap().end() ? nullptr : it->second.data();
            MY_CHECK(grd);
            CopySelectionToClipboard(grd);
        });
    });
    return item;
}

bool IsColVisible(const TStringGrid* grid, int col) {
    return grid->ColWidth(col) != 0;
}

void SetColVisible(TStringGrid* grid, int col, bool visible) {
    // Without this early return, showing a column that is already visible would reset its user-set
    // width to the default.
    if (IsColVisible(grid, col) == visible) return;
    grid->SetColWidth(col, visible ? grid->DefaultColWidth() : 0);
}

bool IsRowVisible(const TStringGrid* grid, int row) {
    return grid->RowHeight(row) != 0;
}

void SetRowVisible(TStringGrid* grid, int row, bool visible) {
    // Showing a row that is already visible therefore resets its height to the default.
    grid->SetRowHeight(row, visible ? grid->DefaultRowHeight() : 0);
}

bool IsRowMarked(TStringGrid* grid, int row) {
    my::PDrawGridCellManager m = my::FindDrawGridCellManager(grid);
    // Only asked, never created or erased: draw data the owner gave a row for another purpose
    // stays.
    return m->HasRowDrawData(row) && ToBgr(m->RowDrawData(row).brush->Color()) == kMarkBgr;
}

void SetRowMarked(TStringGrid* grid, int row, bool marked) {
    my::PDrawGridCellManager m = my::FindDrawGridCellManager(grid);
    if (!marked) {
        m->EraseRowDrawData(row);
        return;
    }
    // Marking recolours the row brush and repaints the row. Unmarking erases the row's draw data
    // as a whole.
    m->RowDrawData(row).brush->SetColor(FromBgr(kMarkBgr));
    RefreshRow(grid, row);
}

void ToggleRowMarks(TStringGrid* grid) {
    const GridRect s = grid->Selection();
    bool allMarked = true;
    // Stops at the first unmarked row, and the false result then marks every row. Example: rows 3
    // to 5 with only row 4 marked: row 3 ends the scan and all three get marked. A second call
    // finds them all marked and clears them.
    for (int row = s.top; row <= s.bottom && allMarked; ++row) allMarked = IsRowMarked(grid, row);
    for (int row = s.top; row <= s.bottom; ++row) SetRowMarked(grid, row, !allMarked);
}

void ToggleAllRowMarks(TStringGrid* grid) {
    // Needs a body row and column beyond the first ones. With fewer, SetSelection gets an empty
    // rectangle and keeps the old selection, and ToggleRowMarks would act on that instead.
    if (grid->ColCount() < 2 || grid->RowCount() < 2) return;
    const GridRect before = grid->Selection();
    // The order is left, top, right, bottom. SetSelection clamps this to the body further, so with
    // two fixed rows, row 1 is left out.
    grid->SetSelection({1, 1, grid->ColCount() - 1, grid->RowCount() - 1});
    ToggleRowMarks(grid);
    grid->SetSelection(before);
}

void AddRowMarkKeys(TStringGrid* grid) {
    // Setting k.key to 0 marks the key as handled, so the grid's own key handling does not act on
    // it as well (Ctrl+A would otherwise select all cells).
    grid->SetOnKeyDown([grid](QWidget*, KeyDownEvent& k) {
        const bool ctrl = k.modifiers & Qt::ControlModifier;
        // Ctrl+Esc is left to the grid's usual handling.
        if (k.key == Qt::Key_Escape && !ctrl) {
            ToggleRowMarks(grid);
            k.key = 0;
        } else if (ctrl && (k.key == Qt::Key_A || k.key == kKeyCyrillicEf)) {
            ToggleAllRowMarks(grid);
            k.key = 0;
        }
    });
}

QString ColWidthsToText(const TStringGrid* grid) {
    QString text;
    // Hidden columns are written as 0, so reading the text back with ColWidthsFromText hides them
    // again.
    for (int col = 0; col < grid->ColCount(); ++col)
        text += QString::number(grid->ColWidth(col)) + ' ';
    return text;
}

void ColWidthsFromText(TStringGrid* grid, const QString& text) {
    // Static, so the pattern is built once. SkipEmptyParts ignores leading, trailing and repeated
    // blanks, including the trailing blank that ColWidthsToText writes.
    static const QRegularExpression kBlanks("\\s+");
    const QStringList numbers = text.split(kBlanks, Qt::SkipEmptyParts);
    for (int col = 0; col < numbers.size() && col < grid->ColCount(); ++col) {
        bool ok = false;
        const int width = numbers[col].toInt(&ok, 10);
        // A non-number stops the whole scan: "64 x 120" sets column 0 to 64 and leaves columns 1
        // and 2 as they were. A 0 or a negative number hides its column, since SetColWidth hides a
        // column for any width of 0 or less.
        if (!ok) break;
        grid->SetColWidth(col, width);
    }
}

int ColContentWidth(const TStringGrid* grid, int col, bool* hasValues) {
    const int rows = grid->RowCount();
    // Title rows are the fixed rows, capped by the row count. They are always measured in full and
    // never count toward hasValues.
    const int titles = std::min(grid->FixedRows(), rows);
    const QFontMetrics fm(grid->font());
    int widest = 0;
    auto measure = [&](const std::string& text) {
        if (!text.empty())
            widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(text)));
    };
    // measure skips empty texts, so an empty title adds nothing.
    for (int row = 0; row < titles; ++row) measure(grid->CellUtf8(col, row));
    // The texts looked at: those a source names as the widest candidates of the column, or
    // every row's.
    std::vector<std::string> texts;
    const GridTextSource* source = grid->TextSource();
    // With no source, or a source that returns false, every body row's text is gathered. A source
    // that returns true supplies its own candidate list in texts.
    if (!source || !source->WidestTexts(col, texts)) {
        texts.reserve(static_cast<size_t>(std::max(0, rows - titles)));
        for (int row = titles; row < rows; ++row) texts.push_back(grid->CellUtf8(col, row));
    }
    // The widest value is among the longest texts: their lengths cost nothing, and of those a
    // bounded sample is measured, so a hundred thousand rows stay cheap.
    size_t longest = 0;
    int longestAt = -1;
    // longestAt stays -1 when every text is empty or there are none, because only a length above 0
    // raises it. Such a column reports no values.
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].size() > longest) {
            longest = texts[i].size();
            longestAt = static_cast<int>(i);
        }
    if (hasValues) *hasValues = longestAt >= 0;
    // Example: only a title 40 pixels wide gives 50. A column with no text at all gives 0.
    if (longestAt < 0) return widest > 0 ? widest + kTextMargin : 0;
    measure(texts[static_cast<size_t>(longestAt)]);
    // Texts at least three quarters as long as the longest are candidates: a longest length of 40
    // gives a least of 30.
    const size_t least = longest - longest / 4;
    size_t candidates = 0;
    for (const std::string& text : texts)
        if (text.size() >= least) ++candidates;
    // Every stride-th candidate is measured, so at most kMeasuredTexts are. Example: 1000
    // candidates give a stride of 4 and 250 measured texts; 100 candidates give a stride of 1 and
    // all are measured. The single longest text was measured above in case the sampling skips it.
    const size_t stride = (candidates + kMeasuredTexts - 1) / kMeasuredTexts;
    size_t seen = 0;
    for (const std::string& text : texts)
        if (text.size() >= least && seen++ % stride == 0) measure(text);
    return widest + kTextMargin;
}

ColumnFitter* FitColumnsToContents(TStringGrid* grid) {
    // need.values comes from the hasValues output of ColContentWidth, so the fitter learns whether
    // any body row holds text.
    auto* fitter = new ColumnFitter(grid, [grid](int col) {
        ColumnFitter::Need need;
        need.width = ColContentWidth(grid, col, &need.values);
        return need;
    });
    // textsChanged arrives queued, once per batch of changes (see TStringGrid::ScheduleRepaint),
    // so refitting does not run for each SetCell.
    QObject::connect(grid, &TStringGrid::textsChanged, fitter, &ColumnFitter::ContentsChanged);
    QObject::connect(grid, &TStringGrid::colWidthDragged, fitter, &ColumnFitter::UserResized);
    QObject::connect(grid, &TStringGrid::colEdgeDoubleClicked, fitter, &ColumnFitter::FitColumn);
    return fitter;
}
