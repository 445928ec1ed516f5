#pragma once

#include <QString>
#include <Qt>
#include <functional>

class QWidget;

// A key-down handler sees a key before the control does. Setting key to 0 swallows it: the
// control and its window never see it.
struct KeyDownEvent {
    int key = 0;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    QString text;  // the characters the key types, "" for keys that type none
};
using KeyDownHandler = std::function<void(QWidget* sender, KeyDownEvent& event)>;

// Called when the control loses the focus to another control of its window. Focus lost to a
// popup (the control's own drop-down list or calendar) or to another window (a message box)
// is not leaving the control.
using ExitHandler = std::function<void(QWidget* sender)>;

// The exit and key-down handlers of editor controls: combo boxes, line edits (labelled or not),
// check boxes and date or time pickers. For any other control the getters return an empty
// handler and the setters do nothing.
//
// Qt has no handler properties, so a control holds one handler of each kind here. Chaining is
// explicit: a service that takes a control over reads the handler first and calls it from its
// own, e.g.
//     ExitHandler prev = GetExitHandler(edit);
//     SetExitHandler(edit, [prev](QWidget* w) { Mine(w); if (prev) prev(w); });
// and puts the saved handler back when it lets the control go. An empty handler removes it.
// The entries go away with their controls.
ExitHandler GetExitHandler(QWidget* control);
void SetExitHandler(QWidget* control, ExitHandler handler);
KeyDownHandler GetKeyDownHandler(QWidget* control);
void SetKeyDownHandler(QWidget* control, KeyDownHandler handler);

// Whether the control is of a kind that carries these handlers.
bool HasEditorHandlers(const QWidget* control);
