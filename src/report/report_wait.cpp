#include "report/report_wait.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <thread>

namespace {

// Holds back socket notifiers and timers, which the platform's event dispatcher may serve in
// spite of the flags. Nothing is lost: a held-back notifier fires again as its descriptor
// stays ready, and a timer fires again at its next interval.
class HoldNotifiersAndTimers : public QObject {
public:
    HoldNotifiersAndTimers() { qApp->installEventFilter(this); }
    ~HoldNotifiersAndTimers() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        return e->type() == QEvent::SockAct || e->type() == QEvent::SockClose ||
               e->type() == QEvent::Timer;
    }
};

}  // namespace

void PaintWaitWindowNow(WaitWindow& wait) {
    wait.Repaint();
    QWidget* widget = dynamic_cast<QWidget*>(&wait);
    if (!widget || !qApp || !widget->isVisible()) return;
    constexpr auto flags = QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                           QEventLoop::X11ExcludeTimers;
    // The exposure comes back from the window system; a window that is never exposed (a
    // minimised session) must not hold the report up for long.
    const HoldNotifiersAndTimers hold;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        QCoreApplication::processEvents(flags);
        const QWindow* window = widget->windowHandle();
        if ((window && window->isExposed()) || std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    widget->repaint();
}
