#pragma once

class QAction;
class QMenu;

namespace my {

// Shows the menu at the mouse position and waits until it closes. Afterwards the mouse is put
// back where the menu opened and at once where it is now, so the control under it sees a move
// and updates its hover look. Returns the chosen action or null.
QAction* PopupAtCursor(QMenu* menu);

}  // namespace my
