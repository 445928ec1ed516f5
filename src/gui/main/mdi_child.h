#pragma once

#include <QMdiSubWindow>
#include <QString>

class QMdiArea;
class QMenu;

// A document window of the main window. Closing it (its close box, Ctrl+F4 or "Закрыть" of the
// "Окно" menu) minimises it instead: the main window keeps using what lives inside it (the
// tables, the graph frames and their series) for its whole life. It is never deleted on close.
class TFormMdiChild : public QMdiSubWindow {
    Q_OBJECT
public:
    TFormMdiChild(const QString& caption, QWidget* content, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The standard window actions of a multi-document window, as the "Окно" menu offers them.
namespace mdi {
// Minimised windows in a row along the bottom edge of the area, left to right.
void ArrangeIcons(QMdiArea* area);
// Every window minimised.
void MinimizeAll(QMdiArea* area);
// The windows that are not minimised, one above the other, each as wide as the area
// (horizontally) or side by side, each as high as the area (vertically).
void TileHorizontally(QMdiArea* area);
void TileVertically(QMdiArea* area);
}  // namespace mdi
