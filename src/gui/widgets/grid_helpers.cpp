#include "widgets/grid_helpers.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QRegularExpression>

#include "frame/my_exception.h"
#include "qt_hooks/exception_display.h"
#include "widgets/bgr_color.h"
#include "widgets/draw_grid_cell.h"
#include "widgets/grid_cell.h"
#include "widgets/string_grid.h"

namespace {

constexpr uint32_t kMarkBgr = 0xDDDDDD;

}  // namespace

QString SelectionText(const TStringGrid* grid, int left, int right, int top, int bottom) {
    QString result;
    for (int row = top; row <= bottom; ++row) {
        if (grid->RowHeight(row) <= 0) continue;
        for (int col = left; col <= right; ++col) {
            if (grid->ColWidth(col) <= 0) continue;
            result += grid->Cell(col, row);
            result += '\t';
        }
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
    const GridRect s = grid->Selection();
    PutClipboardText(SelectionText(grid, s.left, s.right, s.top, s.bottom));
}

namespace my::Grd {

MenuToGrdMapT& MenuToGrdMap() {
    static MenuToGrdMapT map;
    return map;
}

}  // namespace my::Grd

QAction* AddCopyMenuItem(TStringGrid* grid) {
    QMenu* menu = grid->PopupMenu();
    if (!menu) {
        menu = new QMenu(grid);
        menu->setObjectName(grid->objectName() + "PopupMenu");
        grid->SetPopupMenu(menu);
    }
    auto* item = new QAction("Копировать", menu);
    item->setObjectName("copyMenuItem");
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    menu->addAction(item);
    grid->addAction(item);  // the shortcut works with the menu closed
    my::Grd::MenuToGrdMap()[item] = grid;
    QObject::connect(item, &QObject::destroyed, [item] { my::Grd::MenuToGrdMap().erase(item); });
    QObject::connect(item, &QAction::triggered, item, [item] {
        RunGuarded([item] {
            auto it = my::Grd::MenuToGrdMap().find(item);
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
    if (IsColVisible(grid, col) == visible) return;
    grid->SetColWidth(col, visible ? grid->DefaultColWidth() : 0);
}

bool IsRowVisible(const TStringGrid* grid, int row) {
    return grid->RowHeight(row) != 0;
}

void SetRowVisible(TStringGrid* grid, int row, bool visible) {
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
    m->RowDrawData(row).brush->SetColor(FromBgr(kMarkBgr));
    RefreshRow(grid, row);
}

void ToggleRowMarks(TStringGrid* grid) {
    const GridRect s = grid->Selection();
    bool allMarked = true;
    for (int row = s.top; row <= s.bottom && allMarked; ++row) allMarked = IsRowMarked(grid, row);
    for (int row = s.top; row <= s.bottom; ++row) SetRowMarked(grid, row, !allMarked);
}

QString ColWidthsToText(const TStringGrid* grid) {
    QString text;
    for (int col = 0; col < grid->ColCount(); ++col)
        text += QString::number(grid->ColWidth(col)) + ' ';
    return text;
}

void ColWidthsFromText(TStringGrid* grid, const QString& text) {
    static const QRegularExpression kBlanks("\\s+");
    const QStringList numbers = text.split(kBlanks, Qt::SkipEmptyParts);
    for (int col = 0; col < numbers.size() && col < grid->ColCount(); ++col) {
        bool ok = false;
        const int width = numbers[col].toInt(&ok, 10);
        if (!ok) break;
        grid->SetColWidth(col, width);
    }
}
