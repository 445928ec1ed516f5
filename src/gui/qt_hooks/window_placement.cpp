#include "qt_hooks/window_placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

QRect NormalRect(const QWidget* w) {
    if (w->isWindow() && (w->isMinimized() || w->isMaximized()) && w->normalGeometry().isValid())
        return w->normalGeometry();
    return w->geometry();
}

// A top-level window must be reachable: one outside every screen goes onto the primary one.
QRect OnScreen(const QRect& rect) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(rect)) return rect;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return rect;
    QRect moved = rect;
    moved.moveCenter(primary->availableGeometry().center());
    moved.moveTop(std::max(moved.top(), primary->availableGeometry().top()));
    moved.moveLeft(std::max(moved.left(), primary->availableGeometry().left()));
    return moved;
}

}  // namespace

QtPlacementTarget::QtPlacementTarget(QWidget* window, HiddenState hidden)
    : window_(window), hidden_(hidden) {}

WindowPlacement QtPlacementTarget::GetPlacement() const {
    WindowPlacement wp;
    wp.ptMinPosition = {-1, -1};
    wp.ptMaxPosition = {-1, -1};
    if (!window_) return wp;
    const QWidget* w = window_;
    // The window's own state, whatever its parent's: a console in a main window that is going
    // away is not hidden by that.
    if (hidden_ == HiddenState::Kept && w->isHidden())
        wp.showCmd = SW_HIDE;
    else if (w->isMinimized())
        wp.showCmd = SW_SHOWMINIMIZED;
    else if (w->isMaximized())
        wp.showCmd = SW_SHOWMAXIMIZED;
    else
        wp.showCmd = SW_SHOWNORMAL;
    const QRect r = NormalRect(w);
    wp.rcNormalPosition = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return wp;
}

void QtPlacementTarget::SetPlacement(const WindowPlacement& wp) {
    if (!window_) return;
    QWidget* w = window_;
    const auto& n = wp.rcNormalPosition;
    QRect rect(n.left, n.top, n.right - n.left, n.bottom - n.top);
    if (rect.width() <= 0 || rect.height() <= 0) rect = QRect(rect.topLeft(), NormalRect(w).size());
    if (w->isWindow()) rect = OnScreen(rect);
    if (wp.showCmd == SW_HIDE && hidden_ == HiddenState::Kept) {
        w->setGeometry(rect);
        w->hide();
        return;
    }
    Qt::WindowStates state = w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    // Back to the normal state first, so the rectangle is the normal one.
    if (state != w->windowState()) w->setWindowState(state);
    w->setGeometry(rect);
    switch (wp.showCmd) {
        case SW_SHOWMINIMIZED:
        case 6:  // SW_MINIMIZE
        case 7:  // SW_SHOWMINNOACTIVE
            w->setWindowState(state | Qt::WindowMinimized);
            break;
        case SW_SHOWMAXIMIZED:
            w->setWindowState(state | Qt::WindowMaximized);
            break;
        default:
            break;
    }
    // A shown state shows a window that keeps its hidden state in the record; the others keep
    // their visibility (a hidden one takes the state when it is shown).
    if (hidden_ == HiddenState::Kept && w->isHidden()) w->show();
}

void QtPlacementTarget::Hide() {
    if (window_) window_->hide();
}

void SaveWindowPlacement(QWidget* window, IniFile& ini, const std::string& section,
                         QtPlacementTarget::HiddenState hidden) {
    SaveWindowPlacement(QtPlacementTarget(window, hidden), ini, section);
}

void LoadWindowPlacement(QWidget* window, const IniFile& ini, const std::string& section,
                         QtPlacementTarget::HiddenState hidden) {
    QtPlacementTarget target(window, hidden);
    LoadWindowPlacement(target, ini, section);
}
