#pragma once

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <functional>

#include <memory>

#include "transfer/ctrl_sys.h"
#include "transfer/instrument_session.h"
#include "transfer/transfer_manager.h"
#include "transfer/wait_window.h"
#include "widgets/string_grid.h"

namespace test {

// The instrument session of a test program of the windows: made where its test case begins,
// after the wait windows' factory, and ended where it ends, the wait windows with it.
inline std::unique_ptr<InstrumentSession>& TestSession() {
    static std::unique_ptr<InstrumentSession> session;
    return session;
}
inline InstrumentSession& StartSession() {
    TestSession() = std::make_unique<InstrumentSession>();
    return *TestSession();
}
inline void EndSession() {
    TestSession().reset();
    SetWaitWindowFactory(nullptr);
}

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

// Where the tests put their pictures: $ZELMAR_SCREENSHOTS, else a folder under the system's temp.
inline QString ScreenshotDir() {
    const QByteArray env = qgetenv("ZELMAR_SCREENSHOTS");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("zelmar-screenshots"))
                         : QString::fromLocal8Bit(env);
}

// Drags the right edge of column col's title, as the user does, until the column is width wide.
inline void DragColumnEdge(TStringGrid* grid, int col, int width) {
    QWidget* vp = grid->viewport();
    const int edge = grid->CellRect(col, 0).right() + 1;
    const int to = edge + width - grid->ColWidth(col);
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(edge, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(to, 5), vp->mapToGlobal(QPointF(to, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(to, 5));
}

inline QImage GridPicture(TStringGrid* grid) {
    return grid->viewport()->grab().toImage();
}

// The folder of the pictures for a reviewer: $ZELMAR_SCREENSHOTS, else a temporary one.
inline QString ShotDir() {
    const QByteArray env = qgetenv("ZELMAR_SCREENSHOTS");
    return env.isEmpty() ? QDir::temp().filePath(QStringLiteral("zelmar-screenshots"))
                         : QString::fromLocal8Bit(env);
}

// Grabs the shown widget to <dir>/<name>.png and checks the picture holds more than one colour.
inline void Shoot(QWidget& w, const QString& name) {
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(QDir().mkpath(ShotDir()));
    const QImage img = w.grab().toImage();
    QVERIFY(!img.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) colours.insert(img.pixel(x, y));
    QVERIFY2(colours.size() > 2, "the picture is blank");
    const QString path = QDir(ShotDir()).filePath(name + QStringLiteral(".png"));
    QVERIFY(img.save(path));
}

}  // namespace test
