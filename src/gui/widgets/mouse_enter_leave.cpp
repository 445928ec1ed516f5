#include "widgets/mouse_enter_leave.h"

#include <QEvent>
#include <QWidget>

#include "qt_hooks/exception_display.h"

namespace my {
namespace {

// Lives as a child of its control, so the entry goes with the control and never dangles.
class MouseEnterLeaveFilter : public QObject {
public:
    MouseEnterLeaveFilter(QWidget* control, MouseEnterLeaveHandler handler)
        : QObject(control), control_(control), handler_(std::move(handler)) {
        setObjectName(QStringLiteral("mouseEnterLeave"));
    }

    void SetHandler(MouseEnterLeaveHandler handler) {
        handler_ = std::move(handler);
        entered_ = false;
    }
    bool Entered() const { return entered_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != control_) return false;
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::MouseMove:
            case QEvent::HoverMove:
                // A move inside counts as an entry too: the platform may deliver the first move
                // before (or instead of) the enter event.
                if (!entered_) {
                    entered_ = true;
                    Report(true);
                }
                break;
            case QEvent::Leave:
            case QEvent::Hide:
                if (entered_) {
                    entered_ = false;
                    Report(false);
                }
                break;
            default:
                break;
        }
        return false;  // the control sees every event as before
    }

private:
    void Report(bool entered) {
        if (!handler_) return;
        RunGuarded([&] { handler_(control_, entered); });
    }

    QWidget* control_;
    MouseEnterLeaveHandler handler_;
    bool entered_ = false;
};

MouseEnterLeaveFilter* FilterOf(const QWidget* control) {
    return control ? control->findChild<MouseEnterLeaveFilter*>(QStringLiteral("mouseEnterLeave"),
                                                                Qt::FindDirectChildrenOnly)
                   : nullptr;
}

}  // namespace

void SubscribeMouseEnterLeave(QWidget* control, MouseEnterLeaveHandler handler) {
    if (!control) return;
    if (MouseEnterLeaveFilter* f = FilterOf(control)) {
        f->SetHandler(std::move(handler));
        return;
    }
    auto* f = new MouseEnterLeaveFilter(control, std::move(handler));
    control->installEventFilter(f);
}

bool IsMouseInside(const QWidget* control) {
    const MouseEnterLeaveFilter* f = FilterOf(control);
    return f && f->Entered();
}

}  // namespace my
