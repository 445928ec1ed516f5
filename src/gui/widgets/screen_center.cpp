/*
 * Centres using the window's current size and the screen's available geometry. A null window or a
 * missing primary screen leaves the window unmoved.
 */
#include "widgets/screen_center.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CenterOnScreen(QWidget* window) {
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!window || !s) return;
    const QRect area = s->availableGeometry();
    window->move(area.left() + (area.width() - window->width()) / 2,
                 area.top() + (area.height() - window->height()) / 2);
}
