#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class ConsoleScreenBuffer;
class ConsoleView;
class QTimer;

// The debug console inside the main window: a view over the core's screen buffer (its colours,
// 80 columns, scroll-back to 9999 rows, a monospaced font). It repaints on a timer when the
// buffer's version changed and reads the buffer row by row, so a writing thread waits at most
// for one row to be copied and never for the window. A child window of the main window's
// central area (not an MDI child, not in the "Окно" list): a caption strip "Консоль" to drag it
// by, a button that hides it, and a size grip. Created hidden. Ctrl+C or Ctrl+Break in it prints
// "---Ctrl+Break pressed!---" on the console and ends nothing.
class TConsoleWindow : public QWidget {
    Q_OBJECT
public:
    // How often the window looks at the buffer's version.
    static constexpr int kRefreshMs = 50;

    explicit TConsoleWindow(QWidget* parent);
    // A view over another buffer (the tests' own); the process's console otherwise.
    TConsoleWindow(QWidget* parent, ConsoleScreenBuffer& buffer);

    // The buffer row shown at the top of the view and the number of rows the view shows.
    int TopRow() const;
    int VisibleRows() const;
    // The pixel rectangle of a buffer cell inside the view's viewport (for the tests and the
    // screenshots: where a character is drawn).
    QRect CellRect(int col, int row) const;
    QWidget* Viewport() const;
    // Looks at the buffer's version now instead of at the next tick; true when it repainted.
    bool Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Build();
    // Moves the window by the caption strip, keeping the strip inside the parent's top edge.
    void DragTo(const QPoint& globalPos);

    ConsoleScreenBuffer& buffer_;
    ConsoleView* view_ = nullptr;
    QWidget* caption_ = nullptr;
    QTimer* timer_ = nullptr;
    bool dragging_ = false;
    QPoint dragStart_;    // global mouse position at the press
    QPoint windowStart_;  // the window's position at the press
};

// form1.ini section "Консоль", through the core's placement record.
// At the main window's first activation: hidden, then restored; shown only for the show states
// SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_SHOWNOACTIVATE and SW_SHOW; no section leaves it hidden.
void LoadConsolePlacement(TConsoleWindow& console);
// At the main window's destruction; a hidden console is stored hidden.
void SaveConsolePlacement(const TConsoleWindow& console);
// The "Отладка" toggle: a hidden or minimised console is shown normally, a shown one hidden.
// Then a console whose normal position lies beyond the main area's width or height minus 100
// comes back to (10, 10), keeping its size, and is shown.
void ToggleConsole(TConsoleWindow& console, QSize mainArea);
