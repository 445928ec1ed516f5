/*
 * Keeps one exit handler and one key-down handler per editor control in a process-wide map keyed
 * by the control, and delivers both through one shared event filter. The first handler set on a
 * control installs the filter and connects the control's destroyed signal, so the entry is erased
 * along with the control. Controls of other kinds are turned away by HasEditorHandlers. The filter
 * turns a key press into a KeyDownEvent that the handler may change, and turns a focus loss into
 * an exit call only when the focus has really left the control. Each handler call runs inside
 * RunGuarded.
 */
#include "widgets/control_handlers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <map>

#include "qt_hooks/exception_display.h"

namespace {

// The two handlers of one control. Either may be empty, and the filter treats an empty handler as
// no handler.
struct Handlers {
    ExitHandler exit;
    KeyDownHandler keyDown;
};

// A function-local static, so the map exists before the first control registers, whatever the
// order of static initialisation.
std::map<const QObject*, Handlers>& Registry() {
    static std::map<const QObject*, Handlers> registry;
    return registry;
}

class HandlerFilter : public QObject {
public:
    // Focus-out events are never consumed, so the control's own focus handling still runs. Only a
    // key press can be stopped here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) return KeyPress(watched, event);
        if (event->type() == QEvent::FocusOut) FocusOut(watched, event);
        return false;
    }

private:
    // Returns true only when the handler set key to 0. The event is then accepted and filtered
    // out, so neither the control nor its window receives it.
    static bool KeyPress(QObject* watched, QEvent* event) {
        auto it = Registry().find(watched);
        if (it == Registry().end() || !it->second.keyDown) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        KeyDownEvent k{ke->key(), ke->modifiers(), ke->text()};
        // A copy: the handler may replace or remove itself.
        KeyDownHandler handler = it->second.keyDown;
        RunGuarded([&] { handler(static_cast<QWidget*>(watched), k); });
        if (k.key != 0) return false;
        ke->accept();
        return true;
    }

    // The handler is looked up only after the focus checks below, so an exit is reported only when
    // the focus has gone to a widget outside the control.
    static void FocusOut(QObject* watched, QEvent* event) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The control's own drop-down list or calendar (a popup, which also moves the focus
        // into itself), a part of the control, or another window taking the activation (a
        // message box): the user has not left the control.
        if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return;
        // An open popup means the focus went into a floating list or menu, not to another control.
        if (QApplication::activePopupWidget()) return;
        QWidget* now = QApplication::focusWidget();
        // Focus that moved to a child of the control, such as the line edit inside an editable
        // combo box, is still within the control.
        if (now && static_cast<QWidget*>(watched)->isAncestorOf(now)) return;
        auto it = Registry().find(watched);
        if (it == Registry().end() || !it->second.exit) return;
        // Copied for the same reason as in KeyPress.
        ExitHandler handler = it->second.exit;
        RunGuarded([&] { handler(static_cast<QWidget*>(watched)); });
    }
};

// One filter object, created on first use and never deleted, serves every control.
HandlerFilter* Filter() {
    static HandlerFilter* filter = new HandlerFilter;
    return filter;
}

// Returns the control's entry, creating it only when create is true. Returns null for controls of
// other kinds and, when create is false, for controls never given a handler. The filter and the
// destroyed connection are set up once, when the entry is created.
Handlers* Entry(QWidget* control, bool create) {
    if (!HasEditorHandlers(control)) return nullptr;
    auto it = Registry().find(control);
    if (it != Registry().end()) return &it->second;
    if (!create) return nullptr;
    control->installEventFilter(Filter());
    // Erasing on destruction keeps a later object at the same address from inheriting stale
    // handlers.
    QObject::connect(control, &QObject::destroyed, [](QObject* o) { Registry().erase(o); });
    return &Registry()[control];
}

}  // namespace

bool HasEditorHandlers(const QWidget* control) {
    return qobject_cast<const QComboBox*>(control) || qobject_cast<const QLineEdit*>(control) ||
           qobject_cast<const QCheckBox*>(control) || qobject_cast<const QDateTimeEdit*>(control);
}

ExitHandler GetExitHandler(QWidget* control) {
    Handlers* h = Entry(control, false);
    return h ? h->exit : ExitHandler();
}

void SetExitHandler(QWidget* control, ExitHandler handler) {
    // An empty handler leaves the entry in place with that slot empty.
    if (Handlers* h = Entry(control, true)) h->exit = std::move(handler);
}

KeyDownHandler GetKeyDownHandler(QWidget* control) {
    Handlers* h = Entry(control, false);
    return h ? h->keyDown : KeyDownHandler();
}

void SetKeyDownHandler(QWidget* control, KeyDownHandler handler) {
    if (Handlers* h = Entry(control, true)) h->keyDown = std::move(handler);
}
