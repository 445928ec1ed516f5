/*
 * Small adapters between the graph code and Qt. They convert between packed blue-green-red
 * integers and QColor, run commands under a catch-all, report enter and leave through an event
 * filter, and show a menu at the cursor.
 */
#include "graph/toolkit_seams.h"

#include <QCursor>
#include <QEvent>
#include <QMenu>

#include "frame/error_report.h"

namespace graph_toolkit {

QColor ColourFromBgr(uint32_t bgr) {
    // Red is the low byte and blue is bits 16 to 23; the top byte is ignored, so 0x0000FF gives
    // pure red.
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

uint32_t BgrFromColour(const QColor& colour) {
    return static_cast<uint32_t>(colour.red()) | (static_cast<uint32_t>(colour.green()) << 8) |
           (static_cast<uint32_t>(colour.blue()) << 16);
}

void RunGuarded(const std::function<void()>& command) noexcept {
    try {
        command();
    } catch (...) {
        ReportCurrentException(MY_HERE, true);
    }
}

namespace {

class EnterLeaveFilter : public QObject {
public:
    // The filter is parented to the control, so Qt deletes it together with the control.
    EnterLeaveFilter(QWidget* control, std::function<void(QWidget*, bool)> handler)
        : QObject(control), control_(control), handler_(std::move(handler)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == control_ &&
            (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
            handler_(control_, event->type() == QEvent::Enter);
        // Returns false, so the control still receives its enter and leave events.
        return false;
    }

private:
    QWidget* control_;
    std::function<void(QWidget*, bool)> handler_;
};

}  // namespace

void SubscribeMouseEnterLeave(QWidget* control, std::function<void(QWidget*, bool)> handler) {
    control->installEventFilter(new EnterLeaveFilter(control, std::move(handler)));
}

void PopupAtCursor(QMenu* menu) {
    menu->exec(QCursor::pos());
}

bool EditGraphSettings(GraphSettingsValues&) {
    return false;
}

bool AskDateTimeRange(TDateTime&, TDateTime&) {
    return false;
}

}  // namespace graph_toolkit
