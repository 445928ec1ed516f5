#pragma once

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>

#include "widgets/string_grid.h"

namespace test {

template <class T>
T* Child(const QObject& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

// Runs action on the next modal window that opens (a dialog's exec() or a box), from inside
// its own event loop.
inline void OnNextModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        QWidget* m = QApplication::activeModalWidget();
        if (!m) return;
        timer->stop();
        timer->deleteLater();
        action(m);
    });
    timer->start();
}

// The colour drawn in the middle of a cell's left part (where no text is).
inline QColor CellColour(TStringGrid* grid, const QImage& img, int col, int row) {
    const QRect r = grid->CellRect(col, row);
    return img.pixelColor(r.right() - 3, r.top() + 3);
}

inline QImage GridPicture(TStringGrid* grid) {
    return grid->viewport()->grab().toImage();
}

}  // namespace test
