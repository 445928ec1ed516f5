/*
 * Makes the document windows, which minimise instead of closing, and lays out the visible windows
 * of an MDI area for the "Окно" menu. Windows lists the shown windows, minimised or not, in
 * creation order. Tile splits the area's viewport into equal strips for the windows that are not
 * minimised. ArrangeIcons stacks the minimised windows in rows from the bottom-left corner
 * upwards.
 */
#include "main/mdi_child.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <algorithm>

TFormMdiChild::TFormMdiChild(const QString& caption, QWidget* content, QWidget* parent)
    : QMdiSubWindow(parent) {
    // A sub-window made by its owner is not deleted on close unless asked; it must not be.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(caption);
    setWidget(content);
}

void TFormMdiChild::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the sub-window and its content alive, and minimising is the only
    // visible effect of a close.
    event->ignore();
    showMinimized();
}

namespace mdi {

namespace {

QList<QMdiSubWindow*> Windows(QMdiArea* area, bool minimised) {
    QList<QMdiSubWindow*> out;
    for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && w->isMinimized() == minimised) out.push_back(w);
    return out;
}

void Tile(QMdiArea* area, bool horizontally) {
    const QList<QMdiSubWindow*> windows = Windows(area, false);
    if (windows.isEmpty()) return;
    const QRect r = area->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* w = windows[i];
        // A maximised window is restored first, so that it takes its strip's geometry.
        if (w->isMaximized()) w->showNormal();
        if (horizontally) {
            // Integer division makes the strips meet and end exactly at the area's edge: with a
            // height of 100 and 3 windows the bounds are 0, 33, 66 and 100.
            const int top = r.height() * i / n, bottom = r.height() * (i + 1) / n;
            w->setGeometry(0, top, r.width(), bottom - top);
        } else {
            const int left = r.width() * i / n, right = r.width() * (i + 1) / n;
            w->setGeometry(left, 0, right - left, r.height());
        }
    }
}

}  // namespace

void ArrangeIcons(QMdiArea* area) {
    const QRect r = area->viewport()->rect();
    int x = 0;
    int bottom = r.bottom() + 1;  // of the row being filled
    int rowHeight = 0;
    for (QMdiSubWindow* w : Windows(area, true)) {
        const QSize s = w->size();
        // Because of the x > 0 test, a window wider than the area still takes a row of its own and
        // does not open an endless run of empty rows.
        if (x > 0 && x + s.width() > r.width()) {  // the row is full: the next one above it
            x = 0;
            bottom -= rowHeight;
            rowHeight = 0;
        }
        w->move(x, bottom - s.height());
        x += s.width();
        rowHeight = std::max(rowHeight, s.height());
    }
}

void MinimizeAll(QMdiArea* area) {
    for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) w->showMinimized();
}

void TileHorizontally(QMdiArea* area) {
    Tile(area, true);
}

void TileVertically(QMdiArea* area) {
    Tile(area, false);
}

}  // namespace mdi
