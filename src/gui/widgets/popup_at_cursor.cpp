/*
 * Pops the menu modally with QMenu::exec at the cursor, then moves the cursor with two setPos
 * calls to refresh hover state.
 */
#include "widgets/popup_at_cursor.h"

#include <QCursor>
#include <QMenu>

namespace my {

QAction* PopupAtCursor(QMenu* menu) {
    if (!menu) return nullptr;
    const QPoint opened = QCursor::pos();
    QAction* chosen = menu->exec(opened);
    const QPoint now = QCursor::pos();
    QCursor::setPos(opened);
    QCursor::setPos(now);
    return chosen;
}

}  // namespace my
